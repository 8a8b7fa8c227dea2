// A stream over one growable memory block that it owns.
//
// The capacity grows in steps of 4096 bytes and never shrinks; the position
// may be sought beyond the size (a later write fills the gap with zeros).
// Blocks come from std::malloc: a block given to the adopting constructor
// must be one, and DetachMemory hands one back for std::free.
#pragma once

#include <cstdint>

#include "engine/foundation/runtime_errors.h"

namespace vaz {

class TvwMemoryStream : public TStream {
 public:
  TvwMemoryStream() = default;
  // Adopts `memory` (std::malloc'd, `size` bytes): capacity and size become
  // `size`, position 0; the stream frees it.
  TvwMemoryStream(void* memory, int32_t size);
  ~TvwMemoryStream() override;
  TvwMemoryStream(const TvwMemoryStream&) = delete;
  TvwMemoryStream& operator=(const TvwMemoryStream&) = delete;

  // min(count, size - position) bytes; 0 when nothing is left or the
  // position is negative.
  int32_t Read(void* buffer, int32_t count) override;
  // Grows the block as needed, copies at the position, moves the size up to
  // the position; returns count (0 for a negative position or a size beyond
  // 2 GB).
  int32_t Write(const void* buffer, int32_t count) override;
  // Origins 0, 1, 2 from start, position, size; any other origin leaves the
  // position. Not clamped.
  int64_t Seek(int64_t offset, int origin) override;
  int64_t GetSize() override { return size_; }
  // Grows the capacity as needed, stores the size (0..2 GB, else
  // EStreamError) and clamps the position to it.
  void SetSize(int64_t new_size) override;

  void* Memory() const { return memory_; }
  int32_t Capacity() const { return capacity_; }
  // Never shrinks; a larger value is rounded up to a multiple of 4096.
  void SetCapacity(int32_t new_capacity);

  // Gives the block up (the caller frees it with std::free): memory nil,
  // size and position 0. Capacity still reads the detached block's size
  // until the stream allocates again.
  void* DetachMemory();

 private:
  void Grow(int64_t needed);

  uint8_t* memory_ = nullptr;
  int64_t position_ = 0;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
  int32_t allocated_ = 0;  // bytes of memory_; 0 after DetachMemory
};

}  // namespace vaz
