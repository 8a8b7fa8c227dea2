// The memo file of a table: zero-terminated ANSI texts in chains of
// 256-byte blocks (4 bytes of chain link, 252 bytes of text). A text ends at
// the first byte 0 or 26 (Ctrl-Z); every block of a chain but the last is
// full. Line breaks are stored as a single byte 13 and read back as CR LF.
#pragma once

#include <functional>

#include "engine/storage/blocked_file.h"

namespace vaz {

inline constexpr int32_t kMemoBlockSize = 256;
inline constexpr int32_t kMemoTextSize = kMemoBlockSize - 4;

class TVazMemoFile : public TVazBlockedBinaryFile {
 public:
  explicit TVazMemoFile(std::unique_ptr<TVazClientStorage> Storage);

  int16_t FreeBlocks(int32_t FirstBlock) override;
  void CheckBlock(TBlobBlockListItem& Item) override;
  // ReadMemo without a length limit and without suppression.
  int16_t ReadString(int32_t BlockIdx, std::string& S) override;
  // Stores S (CR LF, lone LF and lone CR each as one byte 13) followed by a
  // byte 0; an empty S stores nothing and gives 0.
  int32_t WriteString(int32_t BlockIdx, const std::string& S) override;
  // Walks the free list and the chains over the block list: the number of
  // inconsistencies found, or a negative result of building the list.
  int16_t Check() override;

  // The text from BlockIdx, at most MaxLen characters (negative: no
  // limit): 13 gives CR LF (a blank with SupressCrLf), 10 a blank; a CR LF
  // that would pass the limit is dropped whole. 0 or a negative error.
  int16_t ReadMemo(int32_t BlockIdx, std::string& Memo, int32_t MaxLen, bool SupressCrLf);
  // The length ReadString would deliver (0 for block 0), or a negative
  // error.
  int32_t CalcMemoLength(int32_t BlockIdx);

 protected:
  int16_t ChainError() override;

 private:
  // Visits the blocks of the chain from FirstBlock with their text length
  // (up to the first 0 or 26) and text; -112 when the chain leaves the
  // block range or runs longer than the file has blocks.
  int16_t WalkChain(int32_t FirstBlock,
                    const std::function<void(int32_t Block, int32_t Length, const uint8_t* Text)>& Visit);
};

}  // namespace vaz
