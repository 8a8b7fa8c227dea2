#include "engine/foundation/short_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vaz {
namespace {

using Bytes = std::vector<uint8_t>;

// A copy of every size from none to past the inline ones takes each byte
// from its own place and writes nothing before or beyond the copy.
TEST(SqlShortCopy, EverySizeTakesEachByteAndNoMore) {
  Bytes source(24);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i + 1);
  for (size_t size = 0; size <= 20; ++size) {
    Bytes target(size + 8, 0xAA);
    CopyShort(target.data() + 3, source.data() + 1, size);
    Bytes expected(size + 8, 0xAA);
    std::copy_n(source.begin() + 1, size, expected.begin() + 3);
    EXPECT_EQ(target, expected) << size;
  }
}

// Bytes of every size from none to past the inline ones are the same only
// where every one of them is: a difference at any place, the first and the
// last too, tells them apart, and bytes beyond the size do not count.
TEST(SqlShortCopy, EverySizeIsSameOnlyWhereEachByteIs) {
  Bytes a(24);
  for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t size = 0; size <= 20; ++size) {
    Bytes b = a;
    b[size] ^= 0x5A;  // past the size
    EXPECT_TRUE(SameShort(a.data(), b.data(), size)) << size;
    for (size_t at = 0; at < size; ++at) {
      Bytes c = a;
      c[at] ^= 0x01;
      EXPECT_FALSE(SameShort(a.data(), c.data(), size)) << size << " at " << at;
      EXPECT_FALSE(SameShort(c.data(), a.data(), size)) << size << " at " << at;
    }
  }
}

}  // namespace
}  // namespace vaz
