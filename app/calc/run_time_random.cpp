// The run time's linear congruential generator.
#include "app/calc/run_time_random.h"

#include <chrono>
#include <utility>

namespace app {

namespace {

// Draws numbers from a 32-bit linear congruential state, seeded on request from the steady clock
// or from a source given at construction.
uint32_t HighResolutionCounter() {
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ticks));
}

}  // namespace

TRunTimeRandom::TRunTimeRandom() : TRunTimeRandom(HighResolutionCounter) {}

TRunTimeRandom::TRunTimeRandom(TSeedSource seed_source) : seed_source_(std::move(seed_source)) {}

void TRunTimeRandom::Randomize() { seed_ = seed_source_(); }

uint32_t TRunTimeRandom::Random(uint32_t range) {
  seed_ = seed_ * 134775813u + 1u;  // wraps modulo 2^32
  // The high half of the product stays below range: state 2^31 with range 10 gives 5. Range 0
  // gives 0.
  return static_cast<uint32_t>((static_cast<uint64_t>(seed_) * range) >> 32);
}

uint32_t TRunTimeRandom::RandomReseeded(uint32_t range) {
  Randomize();
  return Random(range);
}

}  // namespace app
