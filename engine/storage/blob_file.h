// The blob file of a table: byte strings in chains of blocks of the size
// the file was created with. The first block of an item holds its Int32
// length at offset 4 and data from offset 8; later blocks hold data from
// offset 4.
#pragma once

#include "engine/storage/blocked_file.h"

namespace vaz {

// The block size of new blob files unless the session says otherwise.
inline constexpr int32_t kDefaultBlobBlockSize = 512;

class TVazBlobFile : public TVazBlockedBinaryFile {
 public:
  explicit TVazBlobFile(std::unique_ptr<TVazClientStorage> Storage);

  int16_t FreeBlocks(int32_t FirstBlock) override;
  void CheckBlock(TBlobBlockListItem& Item) override;
  // The item's bytes; -113 (the file marked damaged) when its length is
  // negative or beyond what the file holds, or its chain breaks off.
  int16_t ReadString(int32_t BlockIdx, std::string& S) override;
  int32_t WriteString(int32_t BlockIdx, const std::string& S) override;
  int16_t Check() override { return 0; }

  // Replaces the item at BlockIdx (0: none) by Size bytes of Data: the new
  // first block, 0 for no bytes, or a negated error code.
  int32_t WriteData(int32_t BlockIdx, const void* Data, int32_t Size);
  // The item's length, or -113 (damaged) for a negative one or one beyond
  // what the file holds.
  int32_t CalcBlobLength(int32_t BlockIdx);
  // The first 2 data bytes as UInt16, 0 for an item shorter than that, or a
  // negated read error.
  int32_t ReadBlobType(int32_t BlockIdx);

 protected:
  int16_t ChainError() override;

 private:
  // Reads the item's first block into the work block and checks its
  // length: the length, or a negated error.
  int32_t ReadFirstBlock(int32_t BlockIdx);
  // The most bytes one item can hold in the blocks the file has.
  int64_t Capacity() const;
};

}  // namespace vaz
