#include <gtest/gtest.h>

#include <set>

#include "platform/os/clock.h"
#include "platform/os/random.h"
#include "tests/support/child_process.h"

namespace plat::os {
namespace {

TEST(OsClock, TicksCompareAcrossTheWrap) {
  EXPECT_EQ(TicksBetween(0xFFFFFFF0u, 0x00000010u), 0x20u);
  uint32_t before = GetTickCount();
  Sleep(20);
  uint32_t elapsed = TicksBetween(before, GetTickCount());
  EXPECT_GE(elapsed, 19u);
}

TEST(OsRandom, SeededSequenceRepeatsAndStaysInRange) {
  SeedRandom(42);
  std::vector<uint32_t> first;
  for (int i = 0; i < 100; ++i) first.push_back(RandomInt(1000));
  SeedRandom(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(RandomInt(1000), first[i]);
  for (uint32_t v : first) EXPECT_LT(v, 1000u);
  EXPECT_EQ(RandomInt(0), 0u);
  Randomize();
}

TEST(OsRandom, TwoProcessesDrawDifferentNumbers) {
  // Forked copies share the parent's generator state; reseeding from the OS
  // and the process id is what separates them, as it separates two program
  // starts.
  auto draw = [](testsupport::ChildChannel& ch) {
    Randomize();
    ch.Signal(std::to_string(RandomInt(0x7FFFFFFF)));
    return 0;
  };
  testsupport::ChildProcess a(draw), b(draw);
  std::string ra = a.Expect(), rb = b.Expect();
  ASSERT_FALSE(ra.empty());
  ASSERT_FALSE(rb.empty());
  EXPECT_NE(ra, rb);
  EXPECT_EQ(a.Join(), 0);
  EXPECT_EQ(b.Join(), 0);
}

TEST(OsRandom, ForkedCopiesReseedOnTheirOwn) {
  // The parent has drawn already, so its generator state is what both
  // children inherit; neither child reseeds by hand.
  (void)RandomInt(1000);
  auto draw = [](testsupport::ChildChannel& ch) {
    ch.Signal(std::to_string(RandomInt(0x7FFFFFFF)) + " " + std::to_string(RandomInt(0x7FFFFFFF)));
    return 0;
  };
  testsupport::ChildProcess a(draw), b(draw);
  const std::string ra = a.Expect(), rb = b.Expect();
  ASSERT_FALSE(ra.empty());
  ASSERT_FALSE(rb.empty());
  EXPECT_NE(ra, rb);
  EXPECT_EQ(a.Join(), 0);
  EXPECT_EQ(b.Join(), 0);
}

}  // namespace
}  // namespace plat::os
