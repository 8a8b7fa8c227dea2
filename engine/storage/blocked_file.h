// Block files: the memo and blob files of a table keep their items outside
// the records, as chains of equal-sized blocks with a free list of released
// blocks. A record field holds only the number of its item's first block.
//
// Block n covers file bytes n * B to (n + 1) * B - 1. Block 0 is the header
// (first 12 bytes plain): Int32 NextBlock (head of the free list, LastBlock
// + 1 when it is empty), Int32 LastBlock (highest block in use), Int32
// BlockSize. Every data block is encrypted as a whole with the table's
// encryption and starts with Int32 NextBlock: the next block of its chain,
// -1 in the last one, or the next free block.
//
// The file reaches its bytes through a client storage of the page manager;
// the storage itself applies no encryption (pass it no cryptor). Blocks of
// sizes that do not divide a tile are spread over the storage's pages.
//
// Every walk along a chain or the free list is bounded by the number of
// blocks in use, and a stored length never drives an allocation beyond what
// the file can hold: a damaged file gives an error, never a hang.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/client_storage.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/runtime_errors.h"

namespace vaz {

// The largest block size a header may hold, and the smallest this engine
// accepts (a blob block must have room for data after its 8 header bytes).
inline constexpr int32_t kMaxBlockSize = 65768;
inline constexpr int32_t kMinBlockSize = 16;
// The highest block number a file may reach.
inline constexpr int32_t kMaxBlockNo = 0x0FFFFFFF;

// Engine message codes of block files; results carry them negated.
inline constexpr int16_t kBlockReadError = 2;
inline constexpr int16_t kBlockWriteError = 3;
inline constexpr int16_t kMemoDamagedError = 112;
inline constexpr int16_t kBlobDamagedError = 113;
inline constexpr int16_t kBlockFileTooLargeError = 156;

// One data block as the storage check sees it.
struct TBlobBlockListItem {
  int32_t BlobSize = 0;
  int32_t NextBlockNo = 0;
  int32_t RecordNo = 0;
  int32_t FieldNo = 0;
  bool IsLast = false;
};
// Item k - 1 describes block k.
using TBlobBlockList = std::vector<TBlobBlockListItem>;

class TVazBlockedBinaryFile : public TObject {
 public:
  // Owns the storage (closed, named by the owner).
  explicit TVazBlockedBinaryFile(std::unique_ptr<TVazClientStorage> Storage);
  // Closes the file.
  ~TVazBlockedBinaryFile() override;
  TVazBlockedBinaryFile(const TVazBlockedBinaryFile&) = delete;
  TVazBlockedBinaryFile& operator=(const TVazBlockedBinaryFile&) = delete;

  // Puts an item's chain on the free list, finding its end by the file
  // kind's own mark (files below level 5).
  virtual int16_t FreeBlocks(int32_t FirstBlock) = 0;
  // Fills BlobSize and IsLast from the block just read.
  virtual void CheckBlock(TBlobBlockListItem& Item) = 0;
  // The item that starts at BlockIdx (1 or above).
  virtual int16_t ReadString(int32_t BlockIdx, std::string& S) = 0;
  // Replaces the item at BlockIdx (0: none) by S: the new first block, 0 for
  // an empty item, or a negated error code.
  virtual int32_t WriteString(int32_t BlockIdx, const std::string& S) = 0;
  virtual int16_t Check() = 0;

  // Creates the file with an empty header and closes it again: -72 when
  // something has its name already (it is left as it is), -3 on any other
  // failure. Items are read and written after Open.
  int16_t NewFile();
  // Opens the file and reads its header: -2 on failure.
  int16_t Open(bool ReadOnly, bool Exclusive);
  void Close();
  bool IsOpen() const { return FStorage->IsOpen() && FPage != nullptr; }
  // Drops every item: -3 on failure.
  int16_t Empty();
  // Stores a header changed since the last flush, then the storage's flush
  // (raises EVazPageManager when a tile cannot be written).
  void Flush();
  // Sets room aside on the disk for what the next Flush writes; raises
  // EVazPMWriteFailed.
  void ReserveFlushRoom();
  // The storage's undo or invalidation, then the header is read again.
  int16_t Undo();
  int16_t Update();
  void UpdateDir();

  void Assign(const TVazBlockedBinaryFile& Other);
  // Writes the item BlockIdx of Other here as a new item: its first block,
  // or a negative result of the read or the write.
  int32_t CopyFrom(TVazBlockedBinaryFile& Other, int32_t BlockIdx);
  // One item per data block 1 to CountBlocks; 1 when the file is shorter
  // than its header says, else 0, or a negative read result.
  int16_t CreateBlockList(TBlobBlockList& BlockList, int32_t& CountBlocks, int32_t& FirstFreeBlock);
  // Makes every data block that Owned (indexed by block number) does not
  // mark free, in one list from the lowest block up, and clears the damage
  // mark: blocks a killed writer left allocated but unused, or a free list
  // it left half linked, are whole again. Each block of ChainEnds, where a
  // chain's contents end, is marked as its chain's last: a chain freed by a
  // writer killed before its record changed still links on into the free
  // list, and freeing it again would take other chains' blocks along.
  // 0 or the failing write.
  int16_t RebuildFreeList(const std::vector<bool>& Owned, const std::vector<int32_t>& ChainEnds = {});

  int16_t Version() const { return FVersion; }
  void SetVersion(int16_t Value) { FVersion = Value; }
  TVazEncryption* Encryption() const { return FEncryption; }
  void SetEncryption(TVazEncryption* Value) { FEncryption = Value; }
  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t Value);
  bool FixedBlockSize() const { return FFixedBlockSize; }
  bool Damaged() const { return FDamaged; }
  int64_t FileSize() const { return FStorage->Size(); }
  // The header as last read or written.
  int32_t NextBlock() const { return FNextBlock; }
  int32_t LastBlock() const { return FLastBlock; }
  TVazClientStorage& Storage() const { return *FStorage; }

 protected:
  // Reads block n into Buffer and decrypts it: -2 on failure.
  int16_t ReadBlock(int32_t n, uint8_t* Buffer);
  // Stores Buffer (encrypted on the way, left plain) as block n: -3 on
  // failure.
  int16_t WriteBlock(int32_t n, uint8_t* Buffer);
  int16_t ReadHeader();
  int16_t WriteHeader();
  // Keeps the header's change for the next flush or close: an item write
  // need not put it into page 0 every time, since only a flush brings the
  // item's blocks to the file, and the file's readers take the header from
  // there. An undo or a reread forgets it with the blocks it counted.
  void DeferHeader() { FHeaderPending = true; }
  // WriteHeader's work, raising what the page does.
  void StoreHeader();
  // Stores a filled block buffer (its NextBlock set here) and returns its
  // number, or -156 / -113 / a write error.
  int32_t AllocBlock(uint8_t* Block, bool IsLast);
  // Puts the chain from FirstBlock to the block ending in -1 on the free
  // list (level 5 and above).
  int16_t FreeChain(int32_t FirstBlock);
  int16_t FreeItem(int32_t FirstBlock);
  // What every item write starts with: a closed file gives -3, a damaged
  // one -113, and the old item at BlockIdx (0: none) is released. 0 or the
  // negated error.
  int32_t StartItemWrite(int32_t BlockIdx);
  // Links a chain whose last block LastOfChain is in FWorkBlock to the head
  // of the free list and stores the header.
  int16_t JoinFreeList(int32_t FirstBlock, int32_t LastOfChain);
  // The error a chain that leaves the block range gives (the file kind's
  // "damaged" message), negated; the file is marked damaged.
  virtual int16_t ChainError() = 0;
  int16_t MarkDamaged(int16_t Code) {
    FDamaged = true;
    return static_cast<int16_t>(-Code);
  }
  bool IsDataBlock(int32_t n) const { return n >= 1 && n <= FLastBlock; }
  // The most blocks one chain can have: the blocks in use that the file
  // really holds.
  int32_t ChainLimit() const;
  static int32_t NextOf(const uint8_t* Block);
  static void SetNextOf(uint8_t* Block, int32_t Next);

  void SetFixedBlockSize(bool Value) { FFixedBlockSize = Value; }

  std::unique_ptr<TVazClientStorage> FStorage;
  std::unique_ptr<TVazStoragePageSite> FPage;
  TVazEncryption* FEncryption = nullptr;
  bool FFixedBlockSize = false;
  int32_t FBlockSize = 4096;
  int16_t FVersion = 6;
  int32_t FNextBlock = 1;
  int32_t FLastBlock = 0;
  bool FDamaged = false;
  // The header in memory differs from page 0 (DeferHeader).
  bool FHeaderPending = false;
  std::vector<uint8_t> FWorkBlock;
  std::vector<uint8_t> FTempBlock;

 private:
  // The storage page size for the block size: the block size when it
  // divides a tile, else the tile size.
  int32_t PageSizeFor(int32_t BlockSize) const;
  // Moves Count bytes between Buffer and the file at Pos, page by page.
  void ReadBytes(int64_t Pos, uint8_t* Buffer, int32_t Count);
  void WriteBytes(int64_t Pos, const uint8_t* Buffer, int32_t Count);
  void AllocateBuffers();
};

}  // namespace vaz
