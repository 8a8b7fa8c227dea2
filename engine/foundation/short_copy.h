// Copies of a few bytes made inline: the index and order entries and short
// fields a walk or a query moves for every entry or row it finds, where a
// call of the library's copy would cost more than the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vaz {

namespace short_copy_detail {

// The first and the last sizeof(T) bytes of size (from sizeof(T) to
// 2 * sizeof(T)), which together cover them all.
template <typename T>
void CopyEnds(void* to, const void* from, size_t size) {
  T head;
  T tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, static_cast<const uint8_t*>(from) + size - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(static_cast<uint8_t*>(to) + size - sizeof tail, &tail, sizeof tail);
}

}  // namespace short_copy_detail

// Copies size bytes between buffers that do not overlap; 4 to 16 of them as
// two overlapping words.
inline void CopyShort(void* to, const void* from, size_t size) {
  if (size >= 8 && size <= 16)
    short_copy_detail::CopyEnds<uint64_t>(to, from, size);
  else if (size >= 4 && size < 8)
    short_copy_detail::CopyEnds<uint32_t>(to, from, size);
  else
    std::memcpy(to, from, size);
}

}  // namespace vaz
