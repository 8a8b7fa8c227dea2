// A condition of plain comparisons compiled once into compares on the bytes
// of a record: the AND of predicates each of which compares an integer
// column (Byte, Int16, LongInt, Int64) of one relation with an integer
// literal (=, <>, <, <=, >, >=, BETWEEN) or tests it for null, each
// predicate optionally negated. A filter of that form holds for a record
// exactly when its tree does, without switching the accessor's buffer or
// computing a value through the types. Any other condition does not compile
// and is evaluated through its tree.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/named_defs.h"
#include "engine/foundation/numeric_types.h"

namespace vaz {

class TVazAccessor;
class TVazBooleanFactor;
class TVazDataType;
class TVazSearchCondition;

class TVazDirectCondition {
 public:
  // Compiles a prepared tree; false, with nothing compiled, when the tree
  // is of another form.
  bool Compile(const TVazSearchCondition* condition);
  void Clear();
  bool Compiled() const { return FAccessor != nullptr; }
  // The relation whose records it reads.
  TVazRltnIdx RltnIdx() const;
  // Sets `holds` to whether the condition holds (is true, not false or
  // unknown) for `record`, a record buffer of that relation. False when it
  // cannot tell: a column is no longer an integer column read in place.
  bool Decide(const uint8_t* record, bool& holds);

 private:
  // One predicate: the column's value within [Low, High] (or null, for a
  // null test), then negated with Negate. A null column makes a comparison
  // unknown, which no negation turns true.
  struct TTest {
    int16_t FieldNo = 0;
    bool NullTest = false;
    bool Negate = false;
    int64_t Low = 0;
    int64_t High = 0;
    // The column's place, found again when its definition changes.
    const TVazDataType* Type = nullptr;
    int32_t Position = -1;
    TVazIntegerType::TStoredNumber Stored{-1, 0, 0, false};
  };

  bool AddTerms(const TVazSearchCondition* condition);
  bool AddFactor(const TVazBooleanFactor* factor);
  // Binds `test` to the current place of its column; false when the column
  // is no longer an integer column read in place.
  bool Place(TTest& test) const;

  std::vector<TTest> FTests;
  TVazAccessor* FAccessor = nullptr;  // not owned: the tree's columns read through it
};

}  // namespace vaz
