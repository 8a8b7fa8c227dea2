// Index entries: a record number followed by the key bytes of a record for
// an index definition. The relation builds, compares and parses them
// (index_keys.cpp); IndexLess is the order of every index file and of every
// sort the engine makes.
#pragma once

#include <cstdint>
#include <memory>

namespace vaz {

inline constexpr int32_t kMaxIndexKeyBytes = 32768;
// Record numbers that mark a range bound in a parsed key.
inline constexpr int32_t kLowerBoundRecordNo = 1;
inline constexpr int32_t kUpperBoundRecordNo = 2147483647;
// The record number of a range's first end whose key holds a prefix key (a
// text that equals every text it begins): below every record's, so that the
// end comes before all the entries it begins. With record number 1 it would
// be the equal of record 1's entry among them while the entries of later
// records that it begins too come before that one in a descending level:
// no order, and a search for the end could start the range behind them.
inline constexpr int32_t kBeforePrefixRecordNo = -1;

// How a cursor walks a relation: by record number, by a bookmark list, or
// along an index.
enum TVazAccessType : uint8_t { tatRecordNo = 0, tatBookmarks, tatIndex, tatNone };

struct TVazLongIndexInfo {
  int32_t DateiVerweis = 0;  // record number; 0 = none
  uint8_t Key[kMaxIndexKeyBytes];
};
static_assert(sizeof(TVazLongIndexInfo) == 32772);

// An entry holding none (record number 0) whose key bytes are left as they
// come: a key is written before it is read, and clearing 32 KB for every
// cursor and every range cost more than the work they serve.
inline std::unique_ptr<TVazLongIndexInfo> NewIndexInfo() {
  return std::unique_ptr<TVazLongIndexInfo>(new TVazLongIndexInfo);
}

}  // namespace vaz
