// The run time's own random generator, as the calculation session ids and the
// statistics session keys are drawn: a linear congruential generator on a
// 32-bit seed. A draw advances the seed to seed * 134775813 + 1 (mod 2^32)
// and returns the high 32 bits of seed * range. Re-seeding takes the low 32
// bits of a high-resolution counter; tests inject their own source.
#pragma once

#include <cstdint>
#include <functional>

namespace app {

// Ranges of the two kinds of draw.
inline constexpr uint32_t kCalcSessionIdRange = 215752192;
inline constexpr uint32_t kStatSessionKeyRange = 1310065408;

class TRunTimeRandom {
 public:
  using TSeedSource = std::function<uint32_t()>;

  // Seeds from the monotonic clock's nanoseconds (low 32 bits).
  TRunTimeRandom();
  explicit TRunTimeRandom(TSeedSource seed_source);

  // The seed := the source's next value.
  void Randomize();
  // A number in [0, range); 0 for range 0.
  uint32_t Random(uint32_t range);
  // Randomize, then Random: how both session routines draw.
  uint32_t RandomReseeded(uint32_t range);

  uint32_t RandSeed() const { return seed_; }
  void SetRandSeed(uint32_t seed) { seed_ = seed; }

 private:
  TSeedSource seed_source_;
  uint32_t seed_ = 0;
};

}  // namespace app
