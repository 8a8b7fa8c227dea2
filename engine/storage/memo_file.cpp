// Memo file: texts in chains of 256-byte blocks.
#include "engine/storage/memo_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vaz {

namespace {

constexpr int32_t kTextOffset = 4;
// Block numbers in memo chains keep flags in their top 4 bits.
constexpr int32_t kBlockNoMask = 0x0FFFFFFF;

bool EndsText(uint8_t c) { return c == 0 || c == 26; }
// The bytes a run of plain characters stops at when read or written.
bool StopsRead(uint8_t c) { return EndsText(c) || c == 10 || c == 13; }
bool StopsWrite(uint8_t c) { return c == 10 || c == 13; }

// The first byte from First on (Last when none) that Stops, which holds
// only for bytes below 32. Eight bytes at a time are passed over where none
// of them is below 32: the lowest such byte of a word makes the word less
// 32 in each byte borrow into its own top bit, which the byte has clear.
template <typename Stops>
const uint8_t* FindStop(const uint8_t* First, const uint8_t* Last, Stops stops) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kTops = 0x8080808080808080;
  while (Last - First >= 8) {
    uint64_t word;
    std::memcpy(&word, First, 8);
    if (((word - kOnes * 32) & ~word & kTops) != 0) {
      for (int i = 0; i < 8; ++i)
        if (stops(First[i])) return First + i;
    }
    First += 8;
  }
  return std::find_if(First, Last, stops);
}

// The text length of a block: up to its first 0 or 26.
int32_t TextLength(const uint8_t* Text) {
  return static_cast<int32_t>(FindStop(Text, Text + kMemoTextSize, EndsText) - Text);
}

}  // namespace

TVazMemoFile::TVazMemoFile(std::unique_ptr<TVazClientStorage> Storage)
    : TVazBlockedBinaryFile(std::move(Storage)) {
  SetFixedBlockSize(true);
  FBlockSize = kMemoBlockSize;
}

int16_t TVazMemoFile::ChainError() { return MarkDamaged(kMemoDamagedError); }

int16_t TVazMemoFile::WalkChain(
    int32_t FirstBlock, const std::function<void(int32_t Block, int32_t Length, const uint8_t* Text)>& Visit) {
  int32_t block = FirstBlock;
  const int32_t limit = ChainLimit();
  // A chain holds each block once: more steps than blocks is a cycle.
  for (int32_t steps = 0;; ++steps) {
    if (!IsDataBlock(block) || steps >= limit) return ChainError();
    const int16_t read = ReadBlock(block, FWorkBlock.data());
    if (read < 0) return read;
    const uint8_t* text = FWorkBlock.data() + kTextOffset;
    const int32_t length = TextLength(text);
    Visit(block, length, text);
    if (length < kMemoTextSize) return 0;
    block = NextOf(FWorkBlock.data());
  }
}

int16_t TVazMemoFile::FreeBlocks(int32_t FirstBlock) {
  int32_t last = 0;
  const int16_t walked = WalkChain(FirstBlock, [&](int32_t Block, int32_t, const uint8_t*) { last = Block; });
  if (walked < 0) return walked;
  return JoinFreeList(FirstBlock, last);
}

void TVazMemoFile::CheckBlock(TBlobBlockListItem& Item) {
  Item.BlobSize = -1;
  Item.IsLast = TextLength(FWorkBlock.data() + kTextOffset) < kMemoTextSize;
}

int16_t TVazMemoFile::ReadString(int32_t BlockIdx, std::string& S) { return ReadMemo(BlockIdx, S, -1, false); }

int16_t TVazMemoFile::ReadMemo(int32_t BlockIdx, std::string& Memo, int32_t MaxLen, bool SupressCrLf) {
  Memo.clear();
  if (!IsDataBlock(BlockIdx)) return ChainError();
  int16_t read = ReadBlock(BlockIdx, FWorkBlock.data());
  if (read < 0) return read;
  const auto limit = static_cast<size_t>(MaxLen);
  int32_t pos = kTextOffset;
  int32_t blocks = 1;
  // Most memos end in their first block: the bound is worked out when a
  // chain goes on.
  int32_t max_blocks = -1;
  while (MaxLen < 0 || Memo.size() < limit) {
    if (pos == kMemoBlockSize) {
      const int32_t next = NextOf(FWorkBlock.data()) & kBlockNoMask;
      if (max_blocks < 0) max_blocks = ChainLimit();
      if (!IsDataBlock(next) || blocks >= max_blocks) {
        Memo.clear();
        return ChainError();
      }
      read = ReadBlock(next, FWorkBlock.data());
      if (read < 0) {
        Memo.clear();
        return read;
      }
      ++blocks;
      pos = kTextOffset;
    }
    // The plain characters up to the next end or line break, at once.
    const uint8_t* text = FWorkBlock.data();
    const auto room = MaxLen < 0 ? SIZE_MAX : limit - Memo.size();
    const int32_t run_end =
        pos + static_cast<int32_t>(std::min<size_t>(room, static_cast<size_t>(kMemoBlockSize - pos)));
    const uint8_t* stop = FindStop(text + pos, text + run_end, StopsRead);
    Memo.append(reinterpret_cast<const char*>(text + pos), static_cast<size_t>(stop - (text + pos)));
    pos = static_cast<int32_t>(stop - text);
    if (pos == run_end) continue;
    const uint8_t c = FWorkBlock[static_cast<size_t>(pos++)];
    if (EndsText(c)) break;
    if (c == 10) {
      Memo += ' ';
    } else if (c == 13) {
      Memo += SupressCrLf ? " " : "\r\n";
    } else {
      Memo += static_cast<char>(c);
    }
  }
  // Only a CR LF can pass the limit, by one: it is dropped whole.
  if (MaxLen >= 0 && Memo.size() > limit) Memo.resize(Memo.size() - 2);
  return 0;
}

int32_t TVazMemoFile::CalcMemoLength(int32_t BlockIdx) {
  if (BlockIdx == 0) return 0;
  int32_t length = 0;
  const int16_t walked = WalkChain(BlockIdx, [&](int32_t, int32_t Length, const uint8_t* Text) {
    length += Length + static_cast<int32_t>(std::count(Text, Text + Length, uint8_t{13}));
  });
  return walked < 0 ? walked : length;
}

int32_t TVazMemoFile::WriteString(int32_t BlockIdx, const std::string& S) {
  const int32_t started = StartItemWrite(BlockIdx);
  if (started < 0 || S.empty()) return started;
  uint8_t* block = FWorkBlock.data();
  std::memset(block, 0, kMemoBlockSize);
  int32_t first = 0;
  int32_t fill = 0;
  int32_t failure = 0;
  // Stores the work block and starts the next one.
  auto store = [&](bool IsLast) {
    const int32_t n = AllocBlock(block, IsLast);
    if (n < 0) {
      failure = n;
      return false;
    }
    if (first == 0) first = n;
    // The next block starts clear; after the last there is none.
    if (!IsLast) std::memset(block, 0, kMemoBlockSize);
    fill = 0;
    return true;
  };
  auto put = [&](uint8_t c) {
    if (fill == kMemoTextSize && !store(false)) return false;
    block[kTextOffset + fill++] = c;
    return true;
  };
  // Runs without a line break go in at once; every line break (CR LF, a
  // lone LF or a lone CR) is stored as one CR.
  const char* text = S.data();
  const size_t size = S.size();
  bool ok = true;
  for (size_t i = 0; ok && i < size;) {
    if (fill == kMemoTextSize && !store(false)) {
      ok = false;
      break;
    }
    const size_t room = std::min(static_cast<size_t>(kMemoTextSize - fill), size - i);
    const auto* run = reinterpret_cast<const uint8_t*>(text + i);
    const auto plain = static_cast<size_t>(FindStop(run, run + room, StopsWrite) - run);
    std::memcpy(block + kTextOffset + fill, run, plain);
    fill += static_cast<int32_t>(plain);
    i += plain;
    if (plain == room) continue;
    if (text[i] == 13 && i + 1 < size && text[i + 1] == '\n') ++i;
    ++i;
    ok = put(13);
  }
  ok = ok && put(0) && store(true);
  DeferHeader();
  return ok ? first : failure;
}

int16_t TVazMemoFile::Check() {
  TBlobBlockList list;
  int32_t count = 0;
  int32_t first_free = 0;
  const int16_t built = CreateBlockList(list, count, first_free);
  if (built < 0) return built;
  std::vector<bool> is_free(static_cast<size_t>(count) + 1, false);
  int32_t problems = 0;
  // The free list: each block once, ending just beyond the blocks in use.
  int32_t f = first_free;
  for (; f >= 1 && f <= count; f = list[static_cast<size_t>(f - 1)].NextBlockNo) {
    if (is_free[static_cast<size_t>(f)]) break;
    is_free[static_cast<size_t>(f)] = true;
  }
  if (f != int64_t{FLastBlock} + 1) ++problems;
  // Every full block of a chain leads to a block in use.
  for (int32_t k = 1; k <= count; ++k) {
    const TBlobBlockListItem& item = list[static_cast<size_t>(k - 1)];
    if (is_free[static_cast<size_t>(k)] || item.IsLast) continue;
    const int32_t next = item.NextBlockNo;
    if (next < 1 || next > count || is_free[static_cast<size_t>(next)]) ++problems;
  }
  return static_cast<int16_t>(std::min(problems, 32767));
}

}  // namespace vaz
