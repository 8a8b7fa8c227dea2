/*
 * Pins down the edge cases of GUID ordering, tolerant float comparison, precondition errors and
 * the re-entrant lock, using small values for which a plausible wrong rule would give a different
 * answer.
 */
#include "engine/foundation/engine_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "engine/foundation/critical_section.h"
#include "engine/foundation/guid.h"

namespace vaz {
namespace {

TEST(CompareGuids, OrderOfTheParts) {
  TGUID a{}, b{};
  EXPECT_EQ(CompareGuids(a, b), 0);
  // Bytes 8 and 9 form one word in which byte 9 weighs more.
  a.D4[0] = 0xFF;
  // As words these are 0x00FF and 0x0100, so a sorts first; a plain byte-by-byte comparison would
  // say the opposite.
  b.D4[1] = 0x01;
  EXPECT_EQ(CompareGuids(a, b), -1);
  EXPECT_EQ(CompareGuids(b, a), 1);
  // The last bytes count from byte 15 down: 15 beats 10.
  TGUID c{}, d{};
  c.D4[2] = 0xFF;  // byte 10
  d.D4[7] = 0x01;  // byte 15
  EXPECT_EQ(CompareGuids(c, d), -1);
  // D1 is unsigned and comes first.
  TGUID e{}, f{};
  // Read as signed, this D1 would be negative and e would sort first.
  e.D1 = 0x80000000u;
  f.D2 = 0xFFFF;
  EXPECT_EQ(CompareGuids(e, f), 1);
  TGUID max, zero;
  SetGuidMax(max);
  ClearGuid(zero);
  EXPECT_EQ(max.D1, 0xFFFFFFFFu);
  EXPECT_EQ(max.D4[7], 0xFF);
  EXPECT_EQ(CompareGuids(zero, max), -1);
  EXPECT_EQ(CompareGuids(zero, TGUID{}), 0);
}

TEST(SameFloat, Table) {
  struct Case {
    int16_t digits;
    double x, y;
    bool same;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 0.1 + 0.2 misses 0.3 only in its last bits and must match at 15 digits. Equal infinities must
  // match too, although their difference is NaN.
  for (const Case c : {Case{2, 0.0, 0.001, true}, Case{2, 1.0, 1.05, false}, Case{2, 1.0, 1.001, true},
                       Case{15, 0.1 + 0.2, 0.3, true}, Case{15, 1.0, 1.0 + 1e-9, false}, Case{0, 1, 2, true},
                       Case{4, -1.0, 1.0, false}, Case{4, inf, inf, true}, Case{4, std::nan(""), 1.0, false}}) {
    EXPECT_EQ(SameFloat(c.digits, c.x, c.y), c.same) << c.digits << " " << c.x << " " << c.y;
  }
}

TEST(Precondition, RaisesWithTheMessage) {
  EXPECT_NO_THROW(Precondition(true, "never"));
  try {
    Precondition(false, "Index out of range");
    FAIL();
  } catch (const EdwPreconditionFailed& e) {
    EXPECT_STREQ(e.what(), "Index out of range");
  }
  DebugAssert(false, "ignored");
}

TEST(TvwCriticalSection, ExcludesOtherThreadsAndReentersItsOwn) {
  TvwCriticalSection cs;
  cs.Enter(true);
  EXPECT_TRUE(cs.TryEnter(false));  // re-entrant for its thread
  bool other_got_it = true;
  // Joining at once makes it valid to read the flag, which starts as true so that only a refused
  // TryEnter can clear it.
  std::thread([&] { other_got_it = cs.TryEnter(false); }).join();
  EXPECT_FALSE(other_got_it);
  // Each successful entry needs its own Leave; after only one, the second thread would still be
  // shut out.
  cs.Leave(false);
  cs.Leave(true);
  std::thread([&] {
    other_got_it = cs.TryEnter();
    // The thread that entered must also leave, before cs is destroyed.
    if (other_got_it) cs.Leave();
  }).join();
  EXPECT_TRUE(other_got_it);
}

}  // namespace
}  // namespace vaz
