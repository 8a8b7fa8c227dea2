// The members of a relation index set in ascending order, found from the
// set's bits that are set, 64 at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/foundation/named_defs.h"

namespace vaz {

// Calls visit(i) for every index i of the set, ascending, until it answers
// false; returns the index it answered false for (0: none). Index i is bit
// i % 8 of byte i / 8, so that on a little-endian machine it is bit i % 64
// of word i / 64.
template <typename TVisit>
TVazRltnIdx VisitRltnIdxs(const TVazRltnIdxSet& set, TVisit&& visit) {
  static_assert(std::endian::native == std::endian::little);
  constexpr size_t kWordBytes = sizeof(uint64_t);
  static_assert(sizeof(set.Bits) % kWordBytes == 0);
  for (size_t word = 0; word < sizeof(set.Bits) / kWordBytes; ++word) {
    uint64_t bits = 0;
    std::memcpy(&bits, set.Bits.data() + word * kWordBytes, kWordBytes);
    for (; bits != 0; bits &= bits - 1) {
      const auto i = static_cast<TVazRltnIdx>(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
      if (!visit(i)) return i;
    }
  }
  return 0;
}

}  // namespace vaz
