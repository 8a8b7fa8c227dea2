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

}  // namespace
}  // namespace vaz
