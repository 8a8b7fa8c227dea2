// The ranges a plan's relation has read, kept by the bytes of their ends:
// every key kept is found with what was kept for it, through the table's
// growth, and nothing else is; a key kept twice keeps its first answer, and
// a cleared table knows nothing until it is filled again.
#include "engine/languages/sql_known_ranges.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Short keys, as a plan makes them of an outer row's value (a mark byte and
// the value's four bytes) and of the ends of a small index: every length up
// to a long key's, the same bytes at two lengths, and values of every sign
// and size, each found with its own answer through the table's growth.
TEST(SqlKnownRanges, ShortKeysOfEveryLengthAreFoundEachWithItsOwnAnswer) {
  TVazKnownRanges known;
  std::map<std::string, std::string> expected;
  const auto value_key = [](int32_t value, size_t size) {
    std::string key(size, '\1');
    for (size_t i = 1; i < size && i <= sizeof value; ++i)
      key[i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * (i - 1)));
    return key;
  };
  for (size_t size = 1; size <= 17; ++size)
    for (const int32_t value : {0, 1, -1, 255, 256, 65536, 2147483647, -2147483647 - 1})
      expected.emplace(value_key(value, size), std::to_string(size) + ":" + std::to_string(value));
  for (int32_t value = -3000; value < 3000; value += 3) expected.emplace(value_key(value, 5), std::to_string(value));
  for (const auto& [key, answer] : expected) known.Add(key, answer);
  ExpectKnows(known, expected);
  std::string_view found;
  for (const int32_t absent : {-2999, 3000, 1000000})
    EXPECT_FALSE(known.Find(value_key(absent, 5), found)) << absent;
  EXPECT_FALSE(known.Find(std::string(5, '\0'), found));
}

// Room kept under no key, between keyed records and through the table's
// growth, keeps its bytes where PlaceOf says, is found by no key (not even
// the empty one) and leaves every keyed answer as it was; Count counts both
// kinds, and a cleared table forgets both.
TEST(SqlKnownRanges, RoomUnderNoKeyIsFoundOnlyWhereItLies) {
  TVazKnownRanges known;
  std::map<std::string, std::string> keyed;
  std::vector<std::pair<uint32_t, std::string>> rooms;
  for (uint32_t n = 0; n < 300; ++n) {
    const std::string bytes = "room " + std::to_string(n);
    uint8_t* room = known.AppendRoom(bytes.size());
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(room), bytes.size()), std::string(bytes.size(), '\0'));
    std::memcpy(room, bytes.data(), bytes.size());
    rooms.emplace_back(known.PlaceOf(room), bytes);
    known.Add(Key(n, 9), std::to_string(n));
    keyed.emplace(Key(n, 9), std::to_string(n));
  }
  EXPECT_EQ(known.Count(), 2 * keyed.size());
  for (const auto& [key, value] : keyed) {
    std::string_view found;
    ASSERT_TRUE(known.Find(key, found));
    EXPECT_EQ(found, value);
  }
  for (const auto& [place, bytes] : rooms)
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(known.At(place)), bytes.size()), bytes);
  std::string_view found;
  EXPECT_FALSE(known.Find("", found));

  known.Clear();
  EXPECT_EQ(known.Count(), 0u);
  EXPECT_FALSE(known.Find(Key(0, 9), found));
  known.AppendRoom(4);
  EXPECT_EQ(known.Count(), 1u);
  EXPECT_FALSE(known.Find("", found));
}

// Rooms that together take several times the room a table starts with:
// each new one is zeros, every one keeps its bytes where PlaceOf says as
// the table grows past its first room, and so again after a clear.
TEST(SqlKnownRanges, RoomsPastTheFirstRoomKeepTheirBytes) {
  TVazKnownRanges known;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::vector<std::pair<uint32_t, std::string>> rooms;
    size_t total = 0;
    for (uint32_t n = 0; total < (size_t{3} << 20); ++n) {
      const size_t length = 1 + (n * 97 + static_cast<uint32_t>(pass)) % 1500;
      uint8_t* room = known.AppendRoom(length);
      ASSERT_NE(room, nullptr);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(room), length), std::string(length, '\0')) << n;
      std::string bytes(length, static_cast<char>('a' + n % 26));
      bytes.replace(0, std::min(length, std::to_string(n).size()), std::to_string(n).substr(0, length));
      std::memcpy(room, bytes.data(), length);
      rooms.emplace_back(known.PlaceOf(room), std::move(bytes));
      total += length;
    }
    EXPECT_EQ(known.Count(), rooms.size());
    for (const auto& [place, bytes] : rooms)
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(known.At(place)), bytes.size()), bytes);
    known.Clear();
    EXPECT_EQ(known.Count(), 0u);
  }
}

// The places of what was kept for integer values: every value, of every
// sign and size and in runs that follow each other (which the table spreads
// over its slots), is found with its own place and length through the
// table's growth; a value kept twice keeps its first place, no other value
// is found, and a cleared table knows nothing until it is filled again.
TEST(SqlKnownValues, EachValueIsFoundWithItsOwnPlaceAndNoOtherValueIs) {
  TVazKnownValues known;
  uint32_t place = 7;
  uint32_t length = 7;
  EXPECT_FALSE(known.Find(0, place, length));

  std::map<int32_t, std::pair<uint32_t, uint32_t>> expected;
  for (const int32_t value : {0, 1, -1, 255, 256, 65536, 2147483647, -2147483647 - 1})
    expected.emplace(value, std::make_pair(static_cast<uint32_t>(expected.size()) * 40, 17u));
  for (int32_t value = -3000; value < 3000; value += 3)
    expected.emplace(value, std::make_pair(static_cast<uint32_t>(value + 3000) * 11, static_cast<uint32_t>(value & 63)));
  for (const auto& [value, kept] : expected) known.Add(value, kept.first, kept.second);
  known.Add(1, 99999, 5);
  EXPECT_EQ(known.Count(), expected.size());
  for (const auto& [value, kept] : expected) {
    ASSERT_TRUE(known.Find(value, place, length)) << value;
    EXPECT_EQ(place, kept.first) << value;
    EXPECT_EQ(length, kept.second) << value;
  }
  for (const int32_t absent : {-2999, 3000, 2, 1000000, -2147483647})
    EXPECT_FALSE(known.Find(absent, place, length)) << absent;

  known.Clear();
  EXPECT_EQ(known.Count(), 0u);
  for (const int32_t value : {0, -3000, 2147483647}) EXPECT_FALSE(known.Find(value, place, length)) << value;
  known.Add(-3000, 0, 3);
  ASSERT_TRUE(known.Find(-3000, place, length));
  EXPECT_EQ(place, 0u);
  EXPECT_EQ(length, 3u);
  EXPECT_FALSE(known.Find(0, place, length));
}

// Values from 0 on are held in a table indexed by the value while few values
// far apart stay hashed; a value hashed before the indexed table reaches it
// moves there with its place. Against a map, through several runs of the
// table between clears, with values dense, sparse, large and negative.
TEST(SqlKnownValues, ValuesKeepTheirPlacesWhileTheIndexedTableWidensOverHashedOnes) {
  TVazKnownValues known;
  std::mt19937 rng(11);
  for (int run = 0; run < 4; ++run) {
    std::map<int32_t, std::pair<uint32_t, uint32_t>> expected;
    const auto add = [&](int32_t value) {
      const auto place = static_cast<uint32_t>(rng() % 100000);
      const auto length = static_cast<uint32_t>(rng() % 64);
      known.Add(value, place, length);
      expected.emplace(value, std::make_pair(place, length));  // the first answer stays
    };
    // Large values first (hashed), then a dense run that widens the indexed
    // table over them, mixed with values it never reaches.
    for (const int32_t value : {9000, 5000, 70000, 4095, 4096, -1, -2147483647 - 1, 2147483647}) add(value);
    const int32_t span = run % 2 == 0 ? 12000 : 3000;
    for (int i = 0; i < 4000; ++i) {
      add(static_cast<int32_t>(rng() % static_cast<uint32_t>(span)));
      if (i % 500 == 0) add(static_cast<int32_t>(rng()));
    }
    add(9000);
    EXPECT_EQ(known.Count(), expected.size());
    uint32_t place = 0;
    uint32_t length = 0;
    for (const auto& [value, kept] : expected) {
      ASSERT_TRUE(known.Find(value, place, length)) << value;
      EXPECT_EQ(place, kept.first) << value;
      EXPECT_EQ(length, kept.second) << value;
    }
    for (int32_t value = -5; value < span + 5; ++value)
      EXPECT_EQ(known.Find(value, place, length), expected.count(value) != 0) << value;
    known.Clear();
    EXPECT_EQ(known.Count(), 0u);
    for (const auto& [value, kept] : expected) EXPECT_FALSE(known.Find(value, place, length)) << value;
  }
}

}  // namespace
}  // namespace vaz
