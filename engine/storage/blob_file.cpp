// Blob file: byte strings in chains of blocks.
#include "engine/storage/blob_file.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/memory_access.h"

namespace vaz {

namespace {

// Stores each byte string as a chain of blocks, with the length in the first block and a link at
// the start of every block. Reads, frees and type checks all begin by loading and checking that
// first block, then follow the links. They share one work block, so a link must be taken from it
// before the next block is read over it.
constexpr int32_t kFirstDataOffset = 8;
constexpr int32_t kDataOffset = 4;

}  // namespace

TVazBlobFile::TVazBlobFile(std::unique_ptr<TVazClientStorage> Storage) : TVazBlockedBinaryFile(std::move(Storage)) {
  FBlockSize = kDefaultBlobBlockSize;
}

int16_t TVazBlobFile::ChainError() { return MarkDamaged(kBlobDamagedError); }

int64_t TVazBlobFile::Capacity() const {
  const int64_t blocks = ChainLimit();
  // With no data blocks the sum below would go negative. With 512-byte blocks, three of them hold
  // 504 + 2 * 508 = 1520 bytes.
  if (blocks < 1) return 0;
  return (FBlockSize - kFirstDataOffset) + (blocks - 1) * (FBlockSize - kDataOffset);
}

int32_t TVazBlobFile::ReadFirstBlock(int32_t BlockIdx) {
  if (!IsDataBlock(BlockIdx)) return ChainError();
  const int16_t read = ReadBlock(BlockIdx, FWorkBlock.data());
  if (read < 0) return read;
  const int32_t size = TvwMemory::ReadInt32(FWorkBlock.data(), 4);
  // Checked before any caller sizes a buffer or walks a chain by this length.
  if (size < 0 || size > Capacity()) return ChainError();
  return size;
}

// The length, not an end mark in the links, decides where the chain stops. The work block must
// still hold the last block at the end, because JoinFreeList changes the link there and writes it
// back.
int16_t TVazBlobFile::FreeBlocks(int32_t FirstBlock) {
  const int32_t size = ReadFirstBlock(FirstBlock);
  if (size < 0) return static_cast<int16_t>(size);
  int32_t last = FirstBlock;
  // Each block adds at least one byte and the length fits the file, so
  // the walk ends.
  for (int64_t held = FBlockSize - kFirstDataOffset; held < size; held += FBlockSize - kDataOffset) {
    const int32_t next = NextOf(FWorkBlock.data());
    if (!IsDataBlock(next)) return MarkDamaged(kMemoDamagedError);
    const int16_t read = ReadBlock(next, FWorkBlock.data());
    if (read < 0) return read;
    last = next;
  }
  return JoinFreeList(FirstBlock, last);
}

// Relies on the caller having just read the block into the work block. In a later block of a chain
// offset 4 is data, so BlobSize means a length only for a first block.
void TVazBlobFile::CheckBlock(TBlobBlockListItem& Item) {
  Item.BlobSize = TvwMemory::ReadInt32(FWorkBlock.data(), 4);
  Item.IsLast = false;
}

int16_t TVazBlobFile::ReadString(int32_t BlockIdx, std::string& S) {
  S.clear();
  const int32_t size = ReadFirstBlock(BlockIdx);
  if (size < 0) return static_cast<int16_t>(size);
  S.resize(static_cast<size_t>(size));
  int32_t got = std::min(size, FBlockSize - kFirstDataOffset);
  std::memcpy(S.data(), FWorkBlock.data() + kFirstDataOffset, static_cast<size_t>(got));
  while (got < size) {
    const int32_t next = NextOf(FWorkBlock.data());
    int16_t read = IsDataBlock(next) ? ReadBlock(next, FWorkBlock.data()) : ChainError();
    if (read < 0) {
      S.clear();
      return read;
    }
    const int32_t n = std::min(size - got, FBlockSize - kDataOffset);
    std::memcpy(S.data() + got, FWorkBlock.data() + kDataOffset, static_cast<size_t>(n));
    got += n;
  }
  return 0;
}

int32_t TVazBlobFile::WriteString(int32_t BlockIdx, const std::string& S) {
  if (S.size() > static_cast<size_t>(INT32_MAX)) return -kBlockWriteError;
  return WriteData(BlockIdx, S.data(), static_cast<int32_t>(S.size()));
}

int32_t TVazBlobFile::WriteData(int32_t BlockIdx, const void* Data, int32_t Size) {
  if (Size < 0) return -kBlockWriteError;
  const int32_t started = StartItemWrite(BlockIdx);
  // The old item is already freed here, so writing zero bytes deletes it.
  if (started < 0 || Size == 0) return started;
  const auto* bytes = static_cast<const uint8_t*>(Data);
  uint8_t* block = FWorkBlock.data();
  std::memset(block, 0, static_cast<size_t>(FBlockSize));
  TvwMemory::WriteInt32(block, 4, Size);
  int32_t done = std::min(Size, FBlockSize - kFirstDataOffset);
  std::memcpy(block + kFirstDataOffset, bytes, static_cast<size_t>(done));
  int32_t first = 0;
  for (;;) {
    // Decided before the block is written, since AllocBlock stores the link with the data. 1000
    // bytes in 512-byte blocks go as 504, then 496 with the end mark.
    const bool last = done >= Size;
    const int32_t n = AllocBlock(block, last);
    if (n < 0) {
      // Blocks taken before the failure have already moved the free list's head.
      DeferHeader();
      return n;
    }
    if (first == 0) first = n;
    if (last) break;
    std::memset(block, 0, static_cast<size_t>(FBlockSize));
    const int32_t part = std::min(Size - done, FBlockSize - kDataOffset);
    std::memcpy(block + kDataOffset, bytes + done, static_cast<size_t>(part));
    done += part;
  }
  DeferHeader();
  return first;
}

int32_t TVazBlobFile::CalcBlobLength(int32_t BlockIdx) { return ReadFirstBlock(BlockIdx); }

int32_t TVazBlobFile::ReadBlobType(int32_t BlockIdx) {
  const int32_t size = ReadFirstBlock(BlockIdx);
  if (size < 0) return size;
  if (size < 2) return 0;
  // Unsigned, so a type of 0x8000 or more isn't taken for a negative error.
  return static_cast<uint16_t>(TvwMemory::ReadInt16(FWorkBlock.data(), kFirstDataOffset));
}

}  // namespace vaz
