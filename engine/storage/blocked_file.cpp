// Block files: header, block transfer, allocation and the free list.
#include "engine/storage/blocked_file.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/memory_access.h"
#include "platform/os/errors.h"

namespace vaz {

namespace {

constexpr int32_t kDefaultBlockSize = 4096;
constexpr int16_t kErrFileExists = 72;
// How far past the file's end a new block may lie before the header that
// puts it there is taken for damage.
constexpr int64_t kFarBehindEnd = int64_t{1} << 20;

int16_t Negated(int16_t code) { return static_cast<int16_t>(-code); }

}  // namespace

TVazBlockedBinaryFile::TVazBlockedBinaryFile(std::unique_ptr<TVazClientStorage> Storage)
    : FStorage(std::move(Storage)) {}

TVazBlockedBinaryFile::~TVazBlockedBinaryFile() {
  try {
    Close();
  } catch (...) {
  }
}

int32_t TVazBlockedBinaryFile::NextOf(const uint8_t* Block) { return TvwMemory::ReadInt32(Block, 0); }
void TVazBlockedBinaryFile::SetNextOf(uint8_t* Block, int32_t Next) { TvwMemory::WriteInt32(Block, 0, Next); }

int32_t TVazBlockedBinaryFile::ChainLimit() const {
  const int64_t in_file = FileSize() / FBlockSize - 1;
  return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(FLastBlock, in_file)));
}

void TVazBlockedBinaryFile::SetBlockSize(int32_t Value) { FBlockSize = Value; }

int32_t TVazBlockedBinaryFile::PageSizeFor(int32_t BlockSize) const {
  const int32_t tile = FStorage->FileSystem()->GetPageSize();
  return tile % BlockSize == 0 ? BlockSize : tile;
}

// ---- Byte transfer ---------------------------------------------------------

void TVazBlockedBinaryFile::ReadBytes(int64_t Pos, uint8_t* Buffer, int32_t Count) {
  const int32_t ps = FStorage->PageSize();
  while (Count > 0) {
    const auto page = static_cast<int32_t>(Pos / ps);
    const auto offset = static_cast<int32_t>(Pos % ps);
    const int32_t n = std::min(Count, ps - offset);
    FPage->LoadPage(page);
    FPage->CopyTo(offset, Buffer, 0, n);
    Pos += n;
    Buffer += n;
    Count -= n;
  }
}

void TVazBlockedBinaryFile::WriteBytes(int64_t Pos, const uint8_t* Buffer, int32_t Count) {
  const int32_t ps = FStorage->PageSize();
  while (Count > 0) {
    const auto page = static_cast<int32_t>(Pos / ps);
    const auto offset = static_cast<int32_t>(Pos % ps);
    const int32_t n = std::min(Count, ps - offset);
    if (page >= FStorage->PageCount()) {
      FPage->InitPage(page);
    } else {
      FPage->LoadPage(page);
    }
    FPage->CopyFrom(Buffer, 0, offset, n);
    Pos += n;
    Buffer += n;
    Count -= n;
  }
}

int16_t TVazBlockedBinaryFile::ReadBlock(int32_t n, uint8_t* Buffer) {
  if (!IsOpen()) return Negated(kBlockReadError);
  try {
    ReadBytes(int64_t{n} * FBlockSize, Buffer, FBlockSize);
  } catch (const Exception&) {
    return Negated(kBlockReadError);
  }
  if (FEncryption != nullptr) FEncryption->DecryptBlock(Buffer, FBlockSize);
  return 0;
}

int16_t TVazBlockedBinaryFile::WriteBlock(int32_t n, uint8_t* Buffer) {
  if (!IsOpen()) return Negated(kBlockWriteError);
  if (FEncryption != nullptr) FEncryption->EncryptBlock(Buffer, FBlockSize);
  int16_t result = 0;
  try {
    WriteBytes(int64_t{n} * FBlockSize, Buffer, FBlockSize);
  } catch (const Exception&) {
    result = Negated(kBlockWriteError);
  }
  if (FEncryption != nullptr) FEncryption->DecryptBlock(Buffer, FBlockSize);
  return result;
}

// ---- Header ----------------------------------------------------------------

int16_t TVazBlockedBinaryFile::ReadHeader() {
  FHeaderPending = false;
  try {
    FPage->LoadPage(0);
    FNextBlock = FPage->ReadInt32(0);
    FLastBlock = FPage->ReadInt32(4);
    if (!FFixedBlockSize) {
      int32_t size = FPage->ReadInt32(8);
      if (size == 0) size = kDefaultBlockSize;
      if (size < kMinBlockSize || size > kMaxBlockSize) {
        // Read on with a block size that cannot harm; nothing is written.
        FDamaged = true;
        size = kDefaultBlockSize;
      }
      FBlockSize = size;
    }
    FPage->UnloadPage();
    FStorage->SetPageSize(PageSizeFor(FBlockSize));
    FPage->LoadPage(0);
  } catch (const Exception&) {
    return Negated(kBlockReadError);
  }
  // No file holds more blocks than a block number can name: a greater last
  // block is damage, and the sums below stay within their type.
  if (FLastBlock < 0 || FLastBlock > kMaxBlockNo) FDamaged = true;
  return 0;
}

int16_t TVazBlockedBinaryFile::WriteHeader() {
  try {
    StoreHeader();
  } catch (const Exception&) {
    return Negated(kBlockWriteError);
  }
  return 0;
}

void TVazBlockedBinaryFile::StoreHeader() {
  FPage->LoadPage(0);
  FPage->WriteInt32(0, FNextBlock);
  FPage->WriteInt32(4, FLastBlock);
  FPage->WriteInt32(8, FBlockSize);
  FHeaderPending = false;
}

// ---- Life cycle ------------------------------------------------------------

void TVazBlockedBinaryFile::AllocateBuffers() {
  FWorkBlock.assign(static_cast<size_t>(FBlockSize), 0);
  FTempBlock.assign(static_cast<size_t>(FBlockSize), 0);
}

int16_t TVazBlockedBinaryFile::NewFile() {
  if (FBlockSize < kMinBlockSize || FBlockSize > kMaxBlockSize) return Negated(kBlockWriteError);
  try {
    Close();
    FStorage->SetPageSize(PageSizeFor(FBlockSize));
    // Never over a file that is there already, nor through a link.
    FStorage->NewStorage(true);
    FPage = FStorage->CreatePageSite();
    std::vector<uint8_t> header(static_cast<size_t>(FBlockSize), 0);
    TvwMemory::WriteInt32(header.data(), 0, 1);
    TvwMemory::WriteInt32(header.data(), 4, 0);
    TvwMemory::WriteInt32(header.data(), 8, FBlockSize);
    WriteBytes(0, header.data(), FBlockSize);
    FPage.reset();
    FStorage->Flush();
    FStorage->Close();
  } catch (const Exception&) {
    FPage.reset();
    const bool taken = !FStorage->IsOpen() && FStorage->FileSystem()->GetLastError() == plat::os::kErrorFileExists;
    FStorage->Close();
    return Negated(taken ? kErrFileExists : kBlockWriteError);
  }
  FNextBlock = 1;
  FLastBlock = 0;
  return 0;
}

int16_t TVazBlockedBinaryFile::Open(bool ReadOnly, bool Exclusive) {
  try {
    Close();
    FStorage->SetPageSize(PageSizeFor(FBlockSize >= kMinBlockSize && FBlockSize <= kMaxBlockSize
                                          ? FBlockSize
                                          : kDefaultBlockSize));
    FStorage->Open(ReadOnly, Exclusive);
    FPage = FStorage->CreatePageSite();
  } catch (const Exception&) {
    Close();
    return Negated(kBlockReadError);
  }
  if (ReadHeader() < 0) {
    Close();
    return Negated(kBlockReadError);
  }
  if (FNextBlock > FileSize() / FBlockSize) FDamaged = true;
  AllocateBuffers();
  return 0;
}

void TVazBlockedBinaryFile::Close() {
  if (!FStorage->IsOpen() && FPage == nullptr) return;
  // A header the last items changed goes with their blocks.
  if (FHeaderPending && IsOpen()) WriteHeader();
  FHeaderPending = false;
  FWorkBlock.clear();
  FTempBlock.clear();
  FPage.reset();
  FStorage->Close();
}

int16_t TVazBlockedBinaryFile::Empty() {
  try {
    FNextBlock = 1;
    FLastBlock = 0;
    FPage->UnloadPage();
    const int32_t ps = FStorage->PageSize();
    FStorage->SetPageCount((FBlockSize + ps - 1) / ps);
  } catch (const Exception&) {
    return Negated(kBlockWriteError);
  }
  return WriteHeader();
}

void TVazBlockedBinaryFile::Flush() {
  // The header before the storage's flush, in the same write: a header
  // that cannot be stored fails the flush as a tile that cannot be written.
  if (FHeaderPending && IsOpen()) StoreHeader();
  FStorage->Flush();
}

void TVazBlockedBinaryFile::ReserveFlushRoom() {
  if (IsOpen()) FStorage->ReserveFlushRoom(false);
}

int16_t TVazBlockedBinaryFile::Undo() {
  if (FPage) FPage->UnloadPage();
  FStorage->Undo();
  return ReadHeader();
}

int16_t TVazBlockedBinaryFile::Update() {
  if (FPage) FPage->UnloadPage();
  FStorage->Invalidate();
  return ReadHeader();
}

void TVazBlockedBinaryFile::UpdateDir() { FStorage->UpdateDir(); }

void TVazBlockedBinaryFile::Assign(const TVazBlockedBinaryFile& Other) {
  FEncryption = Other.FEncryption;
  FFixedBlockSize = Other.FFixedBlockSize;
  FBlockSize = Other.FBlockSize;
  FDamaged = Other.FDamaged;
}

int32_t TVazBlockedBinaryFile::CopyFrom(TVazBlockedBinaryFile& Other, int32_t BlockIdx) {
  std::string item;
  const int16_t read = Other.ReadString(BlockIdx, item);
  if (read < 0) return read;
  return WriteString(0, item);
}

// ---- Allocation and the free list ------------------------------------------

int32_t TVazBlockedBinaryFile::AllocBlock(uint8_t* Block, bool IsLast) {
  if (FNextBlock > kMaxBlockNo) return Negated(kBlockFileTooLargeError);
  if (FNextBlock < 1 || FNextBlock > FLastBlock) {
    const int32_t n = FLastBlock + 1;
    // The file holds every block up to its last: a last block far past the
    // blocks it holds is the header's damage, and a new block behind it
    // would leave a gap up to a number no write made. A header only a few
    // blocks ahead (as a write that failed half way may leave it) is
    // written on from where it stands.
    if ((int64_t{n} - FileSize() / FBlockSize) * FBlockSize > kFarBehindEnd) return ChainError();
    SetNextOf(Block, IsLast ? -1 : FLastBlock + 2);
    const int16_t written = WriteBlock(n, Block);
    if (written < 0) return written;
    FLastBlock = n;
    FNextBlock = FLastBlock + 1;
    return n;
  }
  const int32_t free_block = FNextBlock;
  const int16_t read = ReadBlock(free_block, FTempBlock.data());
  if (read < 0) return read;
  int32_t successor = NextOf(FTempBlock.data());
  // A chain written over free blocks by a flush that could not write the
  // header behind them (a full disk, a killed writer) leaves its last
  // block where the list went on. The blocks up to it are free (the chain
  // never came to be named), the list ends there, and the blocks it led to
  // wait for the repair of the free list.
  if (successor == -1) successor = FLastBlock + 1;
  if (successor < 1 || successor > FLastBlock + 1) {
    FNextBlock = FLastBlock + 1;
    return MarkDamaged(kBlobDamagedError);
  }
  SetNextOf(Block, IsLast ? -1 : successor);
  const int16_t written = WriteBlock(free_block, Block);
  if (written < 0) return written;
  FNextBlock = successor;
  return free_block;
}

int16_t TVazBlockedBinaryFile::JoinFreeList(int32_t FirstBlock, int32_t LastOfChain) {
  SetNextOf(FWorkBlock.data(), FNextBlock);
  const int16_t written = WriteBlock(LastOfChain, FWorkBlock.data());
  if (written < 0) return written;
  FNextBlock = FirstBlock;
  return WriteHeader();
}

int16_t TVazBlockedBinaryFile::FreeChain(int32_t FirstBlock) {
  if (!IsDataBlock(FirstBlock)) return ChainError();
  int32_t block = FirstBlock;
  const int32_t limit = ChainLimit();
  // A chain holds each block once: more steps than blocks is a cycle.
  for (int32_t steps = 1;; ++steps) {
    const int16_t read = ReadBlock(block, FWorkBlock.data());
    if (read < 0) return read;
    const int32_t next = NextOf(FWorkBlock.data());
    if (next == -1) break;
    if (!IsDataBlock(next) || steps >= limit) return ChainError();
    block = next;
  }
  return JoinFreeList(FirstBlock, block);
}

int16_t TVazBlockedBinaryFile::FreeItem(int32_t FirstBlock) {
  return FVersion < 5 ? FreeBlocks(FirstBlock) : FreeChain(FirstBlock);
}

int32_t TVazBlockedBinaryFile::StartItemWrite(int32_t BlockIdx) {
  if (!IsOpen()) return Negated(kBlockWriteError);
  if (FDamaged) return Negated(kBlobDamagedError);
  return BlockIdx > 0 ? FreeItem(BlockIdx) : 0;
}

int16_t TVazBlockedBinaryFile::CreateBlockList(TBlobBlockList& BlockList, int32_t& CountBlocks,
                                               int32_t& FirstFreeBlock) {
  BlockList.clear();
  // In 64 bits: a damaged header may give any last block.
  const int64_t in_file = FileSize() / FBlockSize - 1;
  CountBlocks = static_cast<int32_t>(in_file > int64_t{FLastBlock} + 1 ? int64_t{FLastBlock} : in_file);
  if (CountBlocks < 0) CountBlocks = 0;
  FirstFreeBlock = FNextBlock;
  BlockList.resize(static_cast<size_t>(CountBlocks));
  for (int32_t k = 1; k <= CountBlocks; ++k) {
    const int16_t read = ReadBlock(k, FWorkBlock.data());
    if (read < 0) {
      BlockList.clear();
      return read;
    }
    TBlobBlockListItem& item = BlockList[static_cast<size_t>(k - 1)];
    item.NextBlockNo = NextOf(FWorkBlock.data());
    CheckBlock(item);
  }
  return CountBlocks < FLastBlock ? 1 : 0;
}

int16_t TVazBlockedBinaryFile::RebuildFreeList(const std::vector<bool>& Owned, const std::vector<int32_t>& ChainEnds) {
  if (!IsOpen()) return Negated(kBlockWriteError);
  // A last block past the blocks the file holds (or one no file can have)
  // is the header's damage: the blocks the list was made of are the file's.
  // The blocks up to a last block far past the end are not written to
  // fill the gap.
  if (FLastBlock > kMaxBlockNo || int64_t{FLastBlock} >= static_cast<int64_t>(Owned.size()))
    FLastBlock = static_cast<int32_t>(Owned.size()) - 1;
  for (const int32_t b : ChainEnds) {
    if (b < 1 || b > FLastBlock) continue;
    const int16_t read = ReadBlock(b, FWorkBlock.data());
    if (read < 0) return read;
    if (NextOf(FWorkBlock.data()) == -1) continue;
    SetNextOf(FWorkBlock.data(), -1);
    const int16_t written = WriteBlock(b, FWorkBlock.data());
    if (written < 0) return written;
  }
  int32_t next = FLastBlock + 1;
  for (int32_t b = FLastBlock; b >= 1; --b) {
    if (static_cast<size_t>(b) < Owned.size() && Owned[static_cast<size_t>(b)]) continue;
    // A block the file does not reach yet is written whole.
    if (ReadBlock(b, FWorkBlock.data()) < 0) std::fill(FWorkBlock.begin(), FWorkBlock.end(), 0);
    if (NextOf(FWorkBlock.data()) != next) {
      SetNextOf(FWorkBlock.data(), next);
      const int16_t written = WriteBlock(b, FWorkBlock.data());
      if (written < 0) return written;
    }
    next = b;
  }
  FNextBlock = next;
  FDamaged = false;
  return WriteHeader();
}

}  // namespace vaz
