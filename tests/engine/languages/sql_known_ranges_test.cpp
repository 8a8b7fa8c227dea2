// The ranges a plan's relation has read, kept by the bytes of their ends:
// every key kept is found with what was kept for it, through the table's
// growth, and nothing else is; a key kept twice keeps its first answer, and
// a cleared table knows nothing until it is filled again.
#include "engine/languages/sql_known_ranges.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace vaz {
namespace {

// A key of the bytes of two range ends, as a plan makes it: n's bytes,
// zeros, then n's bytes again.
std::string Key(uint32_t n, size_t size) {
  std::string key(2 * size, '\0');
  for (size_t i = 0; i < sizeof n && i < size; ++i) key[i] = key[size + i] = static_cast<char>(n >> (8 * i));
  return key;
}

void ExpectKnows(const TVazKnownRanges& known, const std::map<std::string, std::string>& expected) {
  EXPECT_EQ(known.Count(), expected.size());
  for (const auto& [key, value] : expected) {
    std::string_view found("unset");
    ASSERT_TRUE(known.Find(key, found)) << "key of " << key.size() << " bytes";
    EXPECT_EQ(found, value);
  }
}

TEST(SqlKnownRanges, EachKeyIsFoundWithItsOwnAnswerAndNoOtherKeyIs) {
  TVazKnownRanges known;
  std::string_view found;
  EXPECT_FALSE(known.Find(Key(1, 9), found));

  // Keys of other lengths and keys that begin alike, answers of no entry
  // and of entries with zero bytes in them.
  const std::map<std::string, std::string> cases{
      {Key(1, 9), std::string("\x01\0\0\0\x07", 5)},
      {Key(1, 8), ""},
      {Key(1, 9).substr(0, 17), "x"},
      {Key(256, 9), std::string(9, '\0')},
      {"", "empty key"},
  };
  for (const auto& [key, value] : cases) known.Add(key, value);
  ExpectKnows(known, cases);
  for (const std::string& absent : {Key(2, 9), Key(1, 4), Key(256, 8), std::string(1, '\0')})
    EXPECT_FALSE(known.Find(absent, found)) << "key of " << absent.size() << " bytes";

  // Kept again, a key keeps what it had.
  known.Add(Key(1, 8), "later");
  ExpectKnows(known, cases);
}

TEST(SqlKnownRanges, ManyKeysStayFoundAsTheTableGrowsAndAClearedTableKnowsNothing) {
  TVazKnownRanges known;
  std::map<std::string, std::string> expected;
  for (uint32_t n = 0; n < 5000; ++n) {
    const std::string value = n % 3 == 0 ? std::string() : Key(n * 7, 9).substr(0, 9);
    known.Add(Key(n, 9), value);
    expected.emplace(Key(n, 9), value);
  }
  ExpectKnows(known, expected);
  std::string_view found;
  EXPECT_FALSE(known.Find(Key(5000, 9), found));

  known.Clear();
  EXPECT_EQ(known.Count(), 0u);
  for (uint32_t n : {0u, 1u, 4999u}) EXPECT_FALSE(known.Find(Key(n, 9), found));
  known.Add(Key(4999, 9), "again");
  ExpectKnows(known, {{Key(4999, 9), "again"}});
}

}  // namespace
}  // namespace vaz
