// Decimal digits of unsigned numbers, written from the last one back two at
// a time: the quick way to put a number's digits into a text of any
// character type.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace plat::os {

// Writes the last `count` decimal digits of `number` (zeros where it has
// fewer) to end just before `end`, and leaves in `number` what comes before
// them; returns where they start.
template <typename Char, typename Unsigned>
Char* PutDigitsBefore(Char* end, Unsigned& number, int count) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  for (; count >= 2; count -= 2) {
    const auto pair = static_cast<size_t>(number % 100) * 2;
    number /= 100;
    *--end = static_cast<Char>(kPairs[pair + 1]);
    *--end = static_cast<Char>(kPairs[pair]);
  }
  if (count == 1) {
    *--end = static_cast<Char>('0' + number % 10);
    number /= 10;
  }
  return end;
}

// How many decimal digits a number has (one for zero).
inline int DecimalLength(uint64_t number) {
  static constexpr uint64_t kPowers[] = {1,
                                         10,
                                         100,
                                         1000,
                                         10000,
                                         100000,
                                         1000000,
                                         10000000,
                                         100000000,
                                         1000000000,
                                         10000000000,
                                         100000000000,
                                         1000000000000,
                                         10000000000000,
                                         100000000000000,
                                         1000000000000000,
                                         10000000000000000,
                                         100000000000000000,
                                         1000000000000000000,
                                         10000000000000000000u};
  if (number == 0) return 1;
  // Nearly the logarithm from the bit count (1233 / 4096 is just below the
  // logarithm of two), one short for numbers at or above the power.
  const int guess = (static_cast<int>(std::bit_width(number)) * 1233) >> 12;
  return guess + (number >= kPowers[guess] ? 1 : 0);
}

}  // namespace plat::os
