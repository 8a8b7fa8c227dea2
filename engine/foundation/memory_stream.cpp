/*
 * Keeps a byte stream in one heap block that grows in steps of 4096 bytes. Write and SetSize
 * extend the block through Grow, while size_ marks how much of it is content and position_ is
 * where the next Read or Write starts. The stream owns the block until DetachMemory hands it over.
 * The block is resized and freed with realloc and free, so memory passed to the constructor must
 * come from malloc or its relatives.
 */
#include "engine/foundation/memory_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vaz {

namespace {

constexpr int64_t kMemoryDelta = 4096;
constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();

}  // namespace

TvwMemoryStream::TvwMemoryStream(void* memory, int32_t size)
    : memory_(static_cast<uint8_t*>(memory)),
      size_(memory && size > 0 ? size : 0),
      capacity_(size_),
      allocated_(size_) {}

TvwMemoryStream::~TvwMemoryStream() { std::free(memory_); }

void TvwMemoryStream::Grow(int64_t needed) {
  if (needed <= allocated_) return;
  // Rounds up to a whole step: 5000 becomes 8192. Near the top the cap applies instead, so only a
  // request above the int32_t maximum fails the next test.
  int64_t rounded = (needed + kMemoryDelta - 1) / kMemoryDelta * kMemoryDelta;
  if (rounded > kMaxBytes) rounded = kMaxBytes;
  if (needed > rounded) throw EStreamError(std::string("Out of memory while expanding memory stream"));
  auto* block = static_cast<uint8_t*>(std::realloc(memory_, static_cast<size_t>(rounded)));
  // The members are still unchanged here, so after this error the stream keeps its old block and
  // contents.
  if (!block) throw EStreamError(std::string("Out of memory while expanding memory stream"));
  // New bytes are zero, so that a gap left by a seek beyond the size never
  // carries stale memory into what the stream is written to.
  std::memset(block + allocated_, 0, static_cast<size_t>(rounded - allocated_));
  memory_ = block;
  allocated_ = static_cast<int32_t>(rounded);
  capacity_ = allocated_;
  if (size_ > capacity_) size_ = capacity_;
  if (position_ > capacity_) position_ = capacity_;
}

// Only ever enlarges the block; a smaller value has no effect.
void TvwMemoryStream::SetCapacity(int32_t new_capacity) { Grow(new_capacity); }

int32_t TvwMemoryStream::Read(void* buffer, int32_t count) {
  if (position_ < 0 || count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min<int64_t>(count, size_ - position_);
  std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

// Writes all of count or, for a bad position or an end beyond the int32_t maximum, nothing.
// Writing 2 bytes at position 10 of a 4-byte stream zeroes bytes 4 to 9 and makes the size 12.
int32_t TvwMemoryStream::Write(const void* buffer, int32_t count) {
  if (position_ < 0 || count <= 0) return 0;
  const int64_t end = position_ + count;
  if (end > kMaxBytes) return 0;
  if (end > allocated_) Grow(end);
  // Bytes between the size and the position may have been written before
  // the size was cut; the gap must read as zeros.
  if (position_ > size_) std::memset(memory_ + size_, 0, static_cast<size_t>(position_ - size_));
  std::memcpy(memory_ + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  if (position_ > size_) size_ = static_cast<int32_t>(position_);
  return count;
}

// The position is not limited to the content: Read and Write return 0 for a negative one, and a
// Write past the end extends the stream.
int64_t TvwMemoryStream::Seek(int64_t offset, int origin) {
  switch (origin) {
    case soBeginning:
      position_ = offset;
      break;
    case soCurrent:
      position_ += offset;
      break;
    case soEnd:
      position_ = size_ + offset;
      break;
    default:
      break;
  }
  return position_;
}

void TvwMemoryStream::SetSize(int64_t new_size) {
  if (new_size < 0 || new_size > kMaxBytes)
    throw EStreamError("Invalid memory stream size (" + std::to_string(new_size) + ")");
  Grow(new_size);
  size_ = static_cast<int32_t>(new_size);
  if (position_ > size_) position_ = size_;
}

// The caller must release the block with std::free, and must ask for the size beforehand, since it
// is reset here.
void* TvwMemoryStream::DetachMemory() {
  void* block = memory_;
  memory_ = nullptr;
  allocated_ = 0;
  size_ = 0;
  position_ = 0;
  return block;
}

}  // namespace vaz
