// The comparison operators of a SQL predicate.
#pragma once

#include <cstdint>

namespace vaz {

enum TVazComparisonOperator : uint8_t {
  tcoNone,
  tcoIsNull,
  tcoIsNotNull,
  tcoEqual,
  tcoEqualNull,  // null-safe equality: true also when both sides are null
  tcoUnequal,
  tcoLess,
  tcoLessOrEqual,
  tcoGreater,
  tcoGreaterOrEqual,
  tcoIn,
  tcoBetween,
  tcoLike,
  tcoHas,
  tcoContains,
  tcoFullTextRank,
  tcoExists,
};
static_assert(tcoExists == 16);

}  // namespace vaz
