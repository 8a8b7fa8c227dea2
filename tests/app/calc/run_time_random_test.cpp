// The run time's random generator draws exactly its sequence.
#include "app/calc/run_time_random.h"

#include <gtest/gtest.h>

#include <vector>

namespace app {
namespace {

TEST(RunTimeRandom, DrawFromSeedOne) {
  TRunTimeRandom random([] { return 1u; });
  EXPECT_EQ(random.RandomReseeded(kCalcSessionIdRange), 6770290u);
  // One step from seed 1 gives 1 * 134775813 + 1 = 134775814, and that stepped value stays as the
  // seed for the next draw.
  EXPECT_EQ(random.RandSeed(), 134775814u);
}

TEST(RunTimeRandom, SeedWrapsModulo2To32AndDrawStaysInRange) {
  TRunTimeRandom random([] { return 0xFFFFFFFFu; });
  random.Randomize();
  const uint32_t drawn = random.Random(kStatSessionKeyRange);
  // (2^32 - 1) * 134775813 + 1 wraps to 2^32 - 134775812.
  EXPECT_EQ(random.RandSeed(), 4160191484u);
  // The draw is the high 32 bits of seed * range, so it stays below the range; without the 64-bit
  // operand the product would wrap first.
  EXPECT_EQ(drawn, static_cast<uint32_t>((uint64_t{4160191484u} * kStatSessionKeyRange) >> 32));
  EXPECT_LT(drawn, kStatSessionKeyRange);
  // A range of 0 makes the product 0, whatever the seed.
  EXPECT_EQ(random.Random(0), 0u);
}

TEST(RunTimeRandom, ReseedsFromTheSourceBeforeEveryDraw) {
  std::vector<uint32_t> seeds{7, 7, 8};
  size_t next = 0;
  // The source has three values to give, so a further read would run past the vector; the final
  // count of 3 shows one read per draw.
  TRunTimeRandom random([&] { return seeds[next++]; });
  const uint32_t first = random.RandomReseeded(kCalcSessionIdRange);
  const uint32_t second = random.RandomReseeded(kCalcSessionIdRange);
  const uint32_t third = random.RandomReseeded(kCalcSessionIdRange);
  EXPECT_EQ(first, second);  // the same counter value gives the same id
  EXPECT_NE(first, third);
  EXPECT_EQ(next, 3u);
}

TEST(RunTimeRandom, DefaultSourceIsAClock) {
  TRunTimeRandom random;
  EXPECT_LT(random.RandomReseeded(kCalcSessionIdRange), kCalcSessionIdRange);
}

}  // namespace
}  // namespace app
