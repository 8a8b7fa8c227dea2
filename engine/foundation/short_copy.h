// Copies and comparisons of a few bytes made inline: the index and order entries and short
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

// Whether the first and the last sizeof(T) bytes of size (from sizeof(T)
// to 2 * sizeof(T)) are the same in both.
template <typename T>
bool SameEnds(const void* a, const void* b, size_t size) {
  T head_a;
  T head_b;
  T tail_a;
  T tail_b;
  std::memcpy(&head_a, a, sizeof head_a);
  std::memcpy(&head_b, b, sizeof head_b);
  std::memcpy(&tail_a, static_cast<const uint8_t*>(a) + size - sizeof tail_a, sizeof tail_a);
  std::memcpy(&tail_b, static_cast<const uint8_t*>(b) + size - sizeof tail_b, sizeof tail_b);
  return head_a == head_b && tail_a == tail_b;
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

// Whether size bytes are the same in both; 4 to 16 of them compared as two
// overlapping words.
inline bool SameShort(const void* a, const void* b, size_t size) {
  if (size >= 8 && size <= 16) return short_copy_detail::SameEnds<uint64_t>(a, b, size);
  if (size >= 4 && size < 8) return short_copy_detail::SameEnds<uint32_t>(a, b, size);
  return std::memcmp(a, b, size) == 0;
}

}  // namespace vaz
