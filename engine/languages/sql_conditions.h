// Conditions and calculations written in SQL, and the choice of index and
// key range that serves a condition.
//
// A condition parses its text into a search condition when it is prepared
// and evaluates that tree on the current records. Asked for the best access
// to one relation, it rates the AND terms of its tree per column (an
// equality best, then a closed range, then one bound), scores every index of
// the relation against those ratings and hands back the winner together with
// the first and last key of the range the terms allow. The rating and
// scoring routines take no instance, so the query planner can use them too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/named_defs.h"
#include "engine/foundation/sort_def.h"
#include "engine/storage/index_keys.h"
#include "engine/languages/context_expressions.h"
#include "engine/languages/sql_direct_condition.h"
#include "engine/languages/sql_expressions.h"

namespace vaz {

class TVazRelation;
class TVazSortDef;
struct TVazLongIndexInfo;

// Hands a parameter list to every simple factor of a tree; the walk always
// goes on.
class TVazInitNodesVisitor : public TVazSyntaxNodeVisitor {
 public:
  explicit TVazInitNodesVisitor(TVazSqlVariableList* variables)
      : TVazSyntaxNodeVisitor(snkSimpleFactor), FVariables(variables) {}
  bool PerformOperation(TObject* node) override;

 private:
  TVazSqlVariableList* FVariables;  // not owned
};

// What the terms of a condition say about one column.
struct TVazFieldRating {
  int16_t FieldNo = 0;            // 1-based; 0 marks a cleared entry
  TVazRltnIdx JoinedRltnIdx = 0;  // relation of a column bound; 0 for a constant one
  int16_t Rating = 0;
  bool IsFixed = false;
  std::unique_ptr<TVazExpression> LowerBound;  // nil: unbounded
  std::unique_ptr<TVazExpression> UpperBound;
};
using TVazFieldRatingArray = std::vector<TVazFieldRating>;

struct TVazTableRating {
  TVazRltnIdx RltnIdx = 0;
  TVazFieldRatingArray FieldRatings;
};
using TVazTableRatingArray = std::vector<TVazTableRating>;

// Two entries per index level: the first and the last key value of the
// range in the index's order; nil for the column type's extreme.
using TVazExpressionArray = std::vector<std::unique_ptr<TVazExpression>>;

// The column an expression is when it is a column and nothing else; nil
// otherwise.
const TVazSimpleFactor* PlainColumn(const TVazExpression* expression);

// What the first index level of a computed range holds: whether the first
// key is not null (so the range leaves out the records whose first column
// is null), and whether each end is its bound's own value (not null, not
// rounded or clipped to the column's type).
struct TVazRangeEnds {
  bool FirstNotNull = false;
  bool FirstExact = false;
  bool LastExact = false;
  // A unique index whose range is one key: at most one entry.
  bool OneEntry = false;
};

// The range of an index of one integer column whose two ends are the same
// integer column of another relation, as a join's equality on the inner
// relation's key makes it: prepared once, each outer row's range is the
// column's value set into one record kept for it, where CalculateIndexRange
// would judge the bounds, make two records and compare their ends anew.
class TVazKeyEqualityRange {
 public:
  // Whether the range of `expressions` over the index has that shape; the
  // preparation holds while the index's definition stays the same.
  bool Prepare(TVazRelation* relation, TVazIndexNo index_no, const TVazExpressionArray& expressions);
  bool Prepared(TVazRelation* relation, TVazIndexNo index_no) const;
  // The range and its ends as CalculateIndexRange gives them; false, with
  // nothing set, when the outer value is null.
  bool Calculate(TVazLongIndexInfo& first, TVazLongIndexInfo& last, TVazRangeEnds& ends);
  // The same for the outer value the caller read as it is stored (1 from
  // ReadFixedPlainBound).
  void CalculatePlain(int32_t value, TVazLongIndexInfo& first, TVazLongIndexInfo& last, TVazRangeEnds& ends);
  // The outer row's value of a bound read as it is stored: 1 with the
  // value, 0 for a null, -1 where the bound is not read so (no such bound,
  // no outer row, a failed read).
  int ReadPlainBound(int32_t& value) const;
  // The same read through where the bound's column lies as FixPlainPlace
  // last found it: for the rows of a run that keeps the outer relation
  // read-locked, during which its columns stay where they are.
  void FixPlainPlace();
  int ReadFixedPlainBound(int32_t& value) const;
  // Whether each range has one entry at most.
  bool Unique() const { return FIndexDef != nullptr && FIndexDef->IsUnique; }

 private:
  TVazRelation* FRelation = nullptr;  // not owned
  TVazIndexNo FIndexNo = -1;
  const TVazSortDef* FIndexDef = nullptr;
  TVazExpression* FBound = nullptr;  // not owned
  // The bound's column where it is read from its record as it is stored.
  const TVazSimpleFactor* FPlainBound = nullptr;  // not owned
  struct TPlainPlace {
    int32_t Pos = 0;
    int32_t Size = 0;
    bool HasNullByte = false;
    int16_t Level = 0;
  } FPlainPlace;
  // Where the key's one part is the key column's value as the column
  // stores it (Size 0: the key is calculated from a record).
  TPlainPlace FDirectKey;
  const TVazDataType* FColumnType = nullptr;
  int16_t FFieldNo = 0;
  std::vector<uint8_t> FRecord;
  // The outer row's record where the bound is read as it is stored, else nil.
  const uint8_t* PlainBoundRecord() const;
  // The ends of a range of one key, not null and exact.
  void SetEnds(TVazRangeEnds& ends) const;
};

class TVazSqlCondition : public TVazContextCondition {
 public:
  TVazSqlCondition(std::u16string source, TRazDbEnvironment* environment, TRazContext* context);
  // Over a parsed tree, which the condition takes over; the source is the
  // tree's SQL text and there is no environment.
  TVazSqlCondition(TVazSearchCondition* search_condition, TRazContext* context);
  // What the base copy keeps, and a deep copy of the tree.
  TVazSqlCondition(const TVazSqlCondition& source);
  ~TVazSqlCondition() override;

  using TVazContextCondition::Evaluate;
  using TVazContextCondition::Prepare;

  TVazSearchCondition* SearchCondition() const { return FSearchCondition.get(); }

  TVazExpressionSyntax GetSyntax() const override { return tesVivedSQL; }
  TVazCondition* Clone() const override { return new TVazSqlCondition(*this); }
  // Parses the source (an empty one stays without a tree and holds for
  // every record), optimizes and prepares the tree in the context. A text
  // that does not parse is engine error 25 with the parser's message.
  void Prepare(TVazPrepareOptions options) override;
  void Prepare(TRazDbEnvironment* environment, TRazContext* db_context, TVazPrepareOptions options) override;
  void Unprepare() override;
  // Engine error 7 naming the source when a non-empty condition was not
  // prepared.
  bool Evaluate(TVazRltnIdxSet& rltn_idxs) override;
  // A condition of plain integer comparisons compiled at its preparation
  // reads the record's bytes; any other goes through the tree.
  bool Evaluate(TVazRltnIdx rltn_idx, const void* rec_buffer) override;
  // -1 with the bounds untouched when no index serves.
  TVazIndexNo FindBestIndexAndBounds(TVazRltnIdx rltn_idx, TVazLongIndexInfo* range_lower_bound,
                                     TVazLongIndexInfo* range_upper_bound) override;
  bool RangeDecides() const override { return FRangeDecides; }
  // Whether the preparation compiled the condition to read record buffers.
  bool Compiled() const { return FDirect.Compiled(); }

  // ---- index choice, shared with the query planner ----
  // Rates the AND terms of a condition without an OR part into the table
  // ratings of the columns' relations; bounds are prepared in `context`.
  static void CalculateFieldRatings(TVazSearchCondition* search_condition, TRazContext* context,
                                    TVazTableRatingArray& table_ratings);
  static void RateBooleanFactor(TVazBooleanFactor* factor, TRazContext* context,
                                TVazTableRatingArray& table_ratings);
  static void AddFieldRating(TVazComparisonOperator op, const TVazExpression* column, const TVazExpression* bound,
                             char16_t escape_char, TRazContext* context, TVazTableRatingArray& table_ratings);
  // The index that serves the ratings best, or -1. Merges duplicate
  // entries and sorts the ratings, highest first. With the services'
  // AutoCreateIndexes a temporary index is made when no index is good
  // enough.
  static TVazIndexNo FindBestIndex(TVazRelation* relation, TVazFieldRatingArray& field_ratings,
                                   bool& index_reverse);
  // 100, 50, 25, ... times the ratings of the definition's leading rated
  // levels; 0 for a definition that turns from ascending to descending at a
  // rated level.
  static int16_t ScoreSortDef(const TVazSortDef& sort_def, const TVazFieldRatingArray& field_ratings,
                              bool& reverse);
  // The bounds of the definition's levels, from the ratings. The ratings
  // are spent: their bounds are taken over where no later level needs them.
  static void CalculateIndexBounds(TVazRelation* relation, const TVazSortDef& sort_def,
                                   TVazFieldRatingArray& field_ratings, TVazExpressionArray& expressions);
  // The key of one end of the range: record number 1 for the first (or
  // kBeforePrefixRecordNo when its key holds a prefix key), 2147483647 for
  // the last.
  static void CalculateIndexInfo(TVazRelation* relation, TVazIndexNo index_no, bool index_reverse,
                                 int32_t rec_no, const TVazExpressionArray& expressions,
                                 TVazLongIndexInfo& index_info);
  // Both ends at once (each bound evaluated once), in the index's own order.
  // With `ends`, an ascending first level of an integer column whose first
  // bound is null starts at the column's least value instead: no record
  // whose column is null satisfies a comparison that rated the column.
  static void CalculateIndexRange(TVazRelation* relation, TVazIndexNo index_no, const TVazExpressionArray& expressions,
                                  TVazLongIndexInfo& first, TVazLongIndexInfo& last, TVazRangeEnds* ends);
  // Whether an end's value at a level is a prefix key: a text that every
  // text of the level that starts with it compares equal to.
  static bool IsPrefixKeyEnd(const TVazDataType* column_type, const TVazDataValue& value);
  // The record number of a range's first end: 1, or kBeforePrefixRecordNo
  // when its key holds a prefix key.
  static int32_t FirstEndRecordNo(bool holds_prefix_key) { return holds_prefix_key ? kBeforePrefixRecordNo : 1; }

 private:
  std::unique_ptr<TVazSearchCondition> FSearchCondition;
  TVazDirectCondition FDirect;
  bool FRangeDecides = false;
};

class TVazSqlCalculation : public TVazContextCalculation {
 public:
  TVazSqlCalculation(std::u16string source, TRazDbEnvironment* environment, TRazContext* context);
  // Source, environment and context; not prepared.
  TVazSqlCalculation(const TVazSqlCalculation& source);
  ~TVazSqlCalculation() override;

  using TVazContextCalculation::Calculate;
  using TVazContextCalculation::Prepare;

  TVazExpression* Expression() const { return FExpression.get(); }

  TVazExpressionSyntax GetKind() const override { return tesVivedSQL; }
  TVazCalculation* Clone() const override { return new TVazSqlCalculation(*this); }
  // Parses the whole source as one expression (parser errors pass on
  // unchanged) and prepares it with `variables` as its parameters.
  void Prepare(TVazPrepareOptions options, TVazSqlVariableList* variables) override;
  void Unprepare() override;
  // Another SQL calculation whose tree is syntactically equal.
  bool IsSame(const TVazCalculation* other_calculation) const override;
  // In the result type, converted when it was forced to another.
  void Calculate(TVazDataValue& calc_result) override;

 private:
  std::unique_ptr<TVazExpression> FExpression;
};

}  // namespace vaz
