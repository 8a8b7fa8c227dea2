/*
 * Turns the text of a filter into a prepared condition tree, evaluates that tree for a record, and
 * works out which index and key range can stand in for a full scan. On the way to a range, the
 * comparisons joined by AND are rated per column, the ratings pick an index, the index's levels
 * turn the rated operands into pairs of end expressions, and those are calculated into a scratch
 * record from which the relation makes the two keys. A condition or calculation with a text has to
 * be prepared before it is evaluated, and a failed preparation leaves it without a tree. The range
 * may hold more rows than the condition accepts, so rows are still checked unless the range is
 * shown to decide the condition by itself. A reusable equality range does the same work faster for
 * joins, and a second class prepares and calculates single expressions.
 */
#include "engine/languages/sql_conditions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/services.h"
#include "engine/foundation/short_copy.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/raz_db_environment.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/languages/sql_parser.h"
#include "engine/languages/sql_parser_errors.h"
#include "engine/languages/sql_std_functions.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

constexpr int16_t kInvalidConditionCode = 7;
constexpr int16_t kSyntaxErrorCode = 25;
constexpr int16_t kMissingPartCode = 135;
// The greatest record number a 32-bit integer can hold. Paired with a key it marks the position
// after the entries of that key, as record number 1 marks the position before them.
constexpr int32_t kLastRecNo = 2147483647;

TVazCatalog* CatalogOf(const TRazDbEnvironment* environment) {
  return environment != nullptr ? environment->Catalog() : nullptr;
}

bool IsEqualityOp(TVazComparisonOperator op) { return op == tcoEqual || op == tcoEqualNull; }

// Weighs how far a comparison narrows a column: 4 for equality down to 1 for an open inequality.
// Zero means the comparison gives no usable range, and AddFieldRating then drops it; that covers
// IN, IS NULL, unequal and the other operators not listed.
int16_t RatingOf(TVazComparisonOperator op, const TVazExpression* bound) {
  switch (op) {
    case tcoEqual:
    case tcoEqualNull:
      return 4;
    case tcoLessOrEqual:
    case tcoGreaterOrEqual:
      return 2;
    case tcoLess:
    case tcoGreater:
      return 1;
    case tcoLike: {
      // LIKE 'abc%' has a fixed start and rates 3, while LIKE '%abc' can match a text with any
      // beginning and rates 0. An empty pattern also rates 3.
      const std::u16string pattern = bound->LiteralValue();
      return !pattern.empty() && pattern[0] == u'%' ? 0 : 3;
    }
    default:
      return 0;
  }
}

// Equality and LIKE answer true here and in GivesUpper, so one such comparison fills both ends of
// a column's range; an inequality fills a single end.
bool GivesLower(TVazComparisonOperator op) {
  return IsEqualityOp(op) || op == tcoLike || op == tcoGreater || op == tcoGreaterOrEqual;
}

bool GivesUpper(TVazComparisonOperator op) {
  return IsEqualityOp(op) || op == tcoLike || op == tcoLess || op == tcoLessOrEqual;
}

bool IsConstantOperand(const TVazExpression* expression) {
  return expression != nullptr && expression->IsConstant();
}

// The bound of one side: a copy of the operand, or for LIKE the pattern's
// fixed prefix (lower) or its greatest fill (upper).
std::unique_ptr<TVazExpression> MakeBound(TVazComparisonOperator op, bool upper, const TVazExpression* bound,
                                          char16_t escape_char, TRazContext* context) {
  // Operators other than LIKE keep the operand unchanged, strict ones included: A > 3 starts the
  // range at 3, and the row with 3 is left to the condition to reject.
  if (op != tcoLike) return std::unique_ptr<TVazExpression>(bound->Clone());
  auto function = std::make_unique<TSqlStdFunction>(upper ? sftLikeUpper : sftLikeLower);
  function->AddArgument(bound->Clone());
  function->AddArgument(
      TVazExpression::CreateFactor(TVazSimpleFactor::CreateLiteral(std::u16string(1, escape_char), ctWideString)));
  auto factor = std::make_unique<TVazSimpleFactor>();
  // Ownership moves inward to outward: the function is released to the factor and the factor to
  // the expression, which the returned pointer then owns.
  factor->SetSqlFunction(function.release());
  std::unique_ptr<TVazExpression> expression(TVazExpression::CreateFactor(factor.release()));
  // The function call is a newly built tree that no earlier preparation has covered, so it is
  // prepared here, before CalculateBound asks for its type and value.
  expression->Prepare(context, 0, {});
  return expression;
}

// A literal of the column type's least or greatest value.
std::unique_ptr<TVazExpression> ExtremeLiteral(const TVazDataType* data_type, bool maximum) {
  TOwnedValue extreme;
  extreme.type = data_type;
  if (maximum) {
    data_type->GetMaximum(extreme.value);
  } else {
    data_type->GetMinimum(extreme.value);
  }
  std::unique_ptr<TVazExpression> expression(
      TVazExpression::CreateFactor(TVazSimpleFactor::CreateLiteral(extreme.value, data_type)));
  // A literal reads no relation, so it is prepared without a context.
  expression->Prepare(nullptr, 0, {});
  return expression;
}

// The bound itself where nothing needs it after (taken), a copy where
// something does. Without a bound: none at an ascending level, whose ends
// CalculateBound makes the type's least and greatest value without a
// literal being made, prepared and evaluated for them; the type's extreme
// at a descending one, whose first end is the greatest value.
std::unique_ptr<TVazExpression> TakeOrExtreme(std::unique_ptr<TVazExpression>& bound, bool needed_after,
                                              const TVazDataType* data_type, bool descending, bool maximum) {
  if (!bound) return descending ? ExtremeLiteral(data_type, maximum) : nullptr;
  if (needed_after) return std::unique_ptr<TVazExpression>(bound->Clone());
  // Moving empties the rating's own bound. The ratings therefore serve for one calculation of
  // index bounds and have to be computed anew for another.
  return std::move(bound);
}

// Ratings is TVazFieldRatingArray, const or not.
template <typename Ratings>
auto FirstRatingOf(Ratings& field_ratings, int16_t field_no) -> decltype(&*field_ratings.begin()) {
  // Takes the first match in array order. After FindBestIndex has merged duplicates, a column has
  // at most one entry left, so the first is also the best.
  for (auto& rating : field_ratings)
    if (rating.FieldNo == field_no) return &rating;
  return nullptr;
}

// 1 to 4 for the integer types from the narrowest on; 0 for the others.
int IntegerRank(int16_t column_type) {
  // The ranks are compared with each other: a source rank not above the target rank means that the
  // value fits without narrowing. Zero doubles as the test for "not one of these integer types".
  switch (column_type) {
    case ctByte:
      return 1;
    case ctInt16:
      return 2;
    case ctLongInt:
      return 3;
    case ctInt64:
      return 4;
    default:
      return 0;
  }
}

bool IsIntegerType(int16_t column_type) { return IntegerRank(column_type) > 0; }

// Whether every entry of the index's range for `condition` satisfies it and
// no record outside does: the whole condition is "column = constant" on an
// integer column that the index orders by alone, and the constant is a value
// of the column's type (so the bound keys are the constant itself, not a
// rounded or clipped neighbour). Anything else is evaluated record by record.
bool RangeDecidesCondition(TVazSearchCondition* condition, TVazRltnIdx rltn_idx, TVazRelation* relation,
                           const TVazSortDef& index_def) {
  // A further search condition is an alternative joined by OR, and a further boolean term below is
  // another requirement joined by AND. Either one means that the index range of a single
  // comparison cannot settle the whole condition.
  if (condition == nullptr || condition->SearchCondition() != nullptr) return false;
  const TVazBooleanTerm* term = condition->BooleanTerm();
  if (term == nullptr || term->BooleanTerm() != nullptr) return false;
  const TVazBooleanFactor* factor = term->BooleanFactor();
  // The exact type is compared, so a factor of a derived class is refused even if its operator and
  // operands look the same. NOT, a value set, a nested condition and a second right operand are
  // refused too.
  if (factor == nullptr || typeid(*factor) != typeid(TVazBooleanFactor) || factor->IsNot() ||
      factor->ComparisonOperator() != tcoEqual || factor->SearchCondition() != nullptr ||
      factor->ValueSet() != nullptr || factor->ExpressionRightEx() != nullptr)
    return false;
  const TVazSimpleFactor* column = PlainColumn(factor->ExpressionLeft());
  TVazExpression* constant = factor->ExpressionRight();
  // The column may stand on either side. Equality reads the same both ways, so swapping the
  // operands needs no mirrored operator here.
  if (column == nullptr) {
    column = PlainColumn(factor->ExpressionRight());
    constant = factor->ExpressionLeft();
  }
  if (column == nullptr || !IsConstantOperand(constant) || column->RltnIdx() != rltn_idx) return false;
  // With a second level, or a calculated key, the entries would depend on more than this column's
  // value.
  if (index_def.LevelCount != 1 || index_def.IsCalculated || index_def.Items[0].FieldNo != column->FieldNo())
    return false;
  const TVazDataType* column_type = relation->GetColumnDef(column->FieldNo())->DataType;
  const TVazDataType* constant_type = constant->DataType();
  if (column_type == nullptr || constant_type == nullptr || !IsIntegerType(column_type->ColumnType()) ||
      !IsIntegerType(constant_type->ColumnType()))
    return false;
  // Converts the constant to the column's type and back and demands the same value. For 70000
  // against a 16-bit column, keeping the low bits would give 4464, which differs from 70000 on the
  // way back, so the range does not decide.
  try {
    TOwnedValue value;
    value.type = constant_type;
    constant->Calculate(value.value);
    TOwnedValue stored;
    stored.type = column_type;
    TVazDataType::Convert(value.value, stored.value, constant_type, column_type, true);
    TOwnedValue back;
    back.type = constant_type;
    TVazDataType::Convert(stored.value, back.value, column_type, constant_type, true);
    return TVazDataType::Compare(value.value, back.value, constant_type, constant_type, TStrCmpOptions{}) ==
           kCmpEqual;
  } catch (const EVazEngine&) {
    // A constant that cannot be calculated or converted is no error at this point. The answer is
    // merely that the range does not decide, and the rows go through the condition.
    return false;
  }
}

}  // namespace

// Gives the column's factor, from which callers read the relation and field number, or null for a
// missing expression and for anything beyond a bare column name, such as A + 1.
const TVazSimpleFactor* PlainColumn(const TVazExpression* expression) {
  if (expression == nullptr || !expression->IsColumnName()) return nullptr;
  return SimpleFactorOf(expression->FirstFactor());
}

bool TVazInitNodesVisitor::PerformOperation(TObject* node) {
  // Made for simple factors alone: every node handed over is one.
  static_cast<TVazSimpleFactor*>(node)->SetVariables(FVariables);
  return true;
}

// ---- condition --------------------------------------------------------------------------------

TVazSqlCondition::TVazSqlCondition(std::u16string source, TRazDbEnvironment* environment, TRazContext* context)
    : TVazContextCondition(std::move(source), environment, context) {}

// Takes ownership of the tree, which must not be null because its text is read for the base class
// first. The direct check is not compiled here, so evaluation by record buffer goes through the
// base class. With no environment stored, a later Prepare without a new one parses the text
// against no catalog.
TVazSqlCondition::TVazSqlCondition(TVazSearchCondition* search_condition, TRazContext* context)
    : TVazContextCondition(search_condition->SqlText(), nullptr, context), FSearchCondition(search_condition) {}

TVazSqlCondition::TVazSqlCondition(const TVazSqlCondition& source)
    : TVazContextCondition(source),
      FSearchCondition(source.FSearchCondition ? source.FSearchCondition->Clone() : nullptr) {
  // The direct check is compiled anew from the copy's own tree, and only if the source had one, so
  // that it does not rest on a tree owned by another object.
  if (source.FDirect.Compiled()) FDirect.Compile(FSearchCondition.get());
}

// The qualified call names this class's own version, since virtual dispatch in a destructor does
// not reach a derived class.
TVazSqlCondition::~TVazSqlCondition() { TVazSqlCondition::Unprepare(); }

void TVazSqlCondition::Prepare(TRazDbEnvironment* environment, TRazContext* db_context,
                               TVazPrepareOptions options) {
  FEnvironment = environment;
  FContext = db_context;
  Prepare(options);
}

// Discards the old state first and stores the new tree last, so an error in parsing, optimizing or
// preparing leaves the condition unprepared rather than holding a half-finished tree. The direct
// check goes before the tree it was compiled from.
void TVazSqlCondition::Prepare(TVazPrepareOptions options) {
  FDirect.Clear();
  FSearchCondition.reset();
  // An empty text is a valid filter without a tree; Evaluate then accepts every record.
  if (FSource.empty()) return;
  std::unique_ptr<TVazSearchCondition> tree;
  {
    TSqlParser parser;
    parser.SetAllowLocalFormats((options & tpoLocalFormats) != 0);
    parser.SetStatementText(FSource);
    try {
      tree = parser.ParseCondition(CatalogOf(FEnvironment));
    } catch (const ESqlParser& e) {
      // Callers see an ordinary engine error with the syntax error code, carrying the parser's own
      // message as its argument.
      throw EVazEngine::CreateMsg(kSyntaxErrorCode, e.MessageW());
    }
  }
  // The tree is optimized before it is prepared, so the preparation works on its final shape.
  tree->Optimize();
  // A filter has no execution that runs full-text searches first; CONTAINS
  // would find nothing, so it is refused rather than answered wrongly.
  int32_t current = 0;
  if (tree->GetFullTextSearchCondition(1, current) != nullptr)
    throw EVazEngine(187, FormatArgs{FormatArg(std::u16string(u"CONTAINS in a filter"))});
  tree->Prepare(&RequireContext(), options, {});
  FSearchCondition = std::move(tree);
  FDirect.Compile(FSearchCondition.get());
}

void TVazSqlCondition::Unprepare() {
  FDirect.Clear();
  FSearchCondition.reset();
}

// Tries the compiled direct check on the raw record first. Decide reports whether it could settle
// the record and puts the verdict in `holds`, so a false return means "undecided", not "rejected".
// Without a compiled check, without a buffer, or for another relation, the base class evaluates.
bool TVazSqlCondition::Evaluate(TVazRltnIdx rltn_idx, const void* rec_buffer) {
  bool holds = false;
  if (FDirect.Compiled() && rec_buffer != nullptr && rltn_idx == FDirect.RltnIdx() &&
      FDirect.Decide(static_cast<const uint8_t*>(rec_buffer), holds))
    return holds;
  return TVazContextCondition::Evaluate(rltn_idx, rec_buffer);
}

bool TVazSqlCondition::Evaluate(TVazRltnIdxSet& rltn_idxs) {
  // Without a text the condition holds and the set of relations is emptied, since no column was
  // looked at.
  if (FSource.empty()) {
    rltn_idxs = TVazRltnIdxSet{};
    return true;
  }
  // A text without a tree means that Prepare did not run or did not succeed; this is raised as an
  // error instead of being taken for true or false.
  if (!FSearchCondition) throw EVazEngine(kInvalidConditionCode, FSource);
  return FSearchCondition->Evaluate(rltn_idxs);
}

// Rates the condition for one relation, picks an index and writes the two ends of its range. On
// each return of kNoIndexNo the two range arguments are left unwritten. The call can also create a
// temporary index, through FindBestIndex.
TVazIndexNo TVazSqlCondition::FindBestIndexAndBounds(TVazRltnIdx rltn_idx, TVazLongIndexInfo* range_lower_bound,
                                                     TVazLongIndexInfo* range_upper_bound) {
  // Cleared before any early return, so a result from an earlier call cannot make a caller skip
  // the condition for a range it does not belong to.
  FRangeDecides = false;
  TVazTableRatingArray table_ratings(1);
  // With this single entry, AddFieldRating discards comparisons on columns of other relations.
  // Such columns can still appear as the bound of a column of this relation.
  table_ratings[0].RltnIdx = rltn_idx;
  CalculateFieldRatings(FSearchCondition.get(), FContext, table_ratings);
  TVazFieldRatingArray& field_ratings = table_ratings[0].FieldRatings;
  // A column compared with another column of the same record bounds
  // nothing: its value differs from record to record.
  std::erase_if(field_ratings, [rltn_idx](const TVazFieldRating& rating) { return rating.JoinedRltnIdx == rltn_idx; });
  if (field_ratings.empty()) return kNoIndexNo;
  TVazAccessorSet* accessors = RequireContext().AccessorSet();
  TVazAccessor* accessor = accessors != nullptr ? accessors->GetAccessor(rltn_idx) : nullptr;
  if (accessor == nullptr) return kNoIndexNo;
  TVazRelation* relation = accessor->Relation();
  bool index_reverse = false;
  // This call also merges and sorts the ratings, which the bounds calculation below relies on when
  // it takes the first entry of a column.
  const TVazIndexNo index_no = FindBestIndex(relation, field_ratings, index_reverse);
  if (index_no < 0) return kNoIndexNo;
  const TVazSortDef* index_def = relation->OpenIndexDef(index_no);
  if (index_def == nullptr) return kNoIndexNo;
  TVazExpressionArray expressions;
  // From here on the bounds belong to `expressions`; the ratings have given up those they were
  // asked for.
  CalculateIndexBounds(relation, *index_def, field_ratings, expressions);
  CalculateIndexRange(relation, index_no, expressions, *range_lower_bound, *range_upper_bound, nullptr);
  FRangeDecides = RangeDecidesCondition(FSearchCondition.get(), rltn_idx, relation, *index_def);
  return index_no;
}

// ---- rating -----------------------------------------------------------------------------------

void TVazSqlCondition::CalculateFieldRatings(TVazSearchCondition* search_condition, TRazContext* context,
                                             TVazTableRatingArray& table_ratings) {
  // With an OR nothing may be rated: for A = 1 OR B = 2, a range on A = 1 would lose the rows that
  // match by B alone. The terms joined by AND must all hold, so each of them may narrow the range
  // on its own.
  if (search_condition == nullptr || search_condition->SearchCondition() != nullptr) return;
  for (TVazBooleanTerm* term = search_condition->BooleanTerm(); term != nullptr; term = term->BooleanTerm())
    if (term->BooleanFactor() != nullptr) RateBooleanFactor(term->BooleanFactor(), context, table_ratings);
}

void TVazSqlCondition::RateBooleanFactor(TVazBooleanFactor* factor, TRazContext* context,
                                         TVazTableRatingArray& table_ratings) {
  if (factor->SearchCondition() != nullptr) {
    // A nested condition in parentheses adds its requirements to the outer ones. Under NOT it does
    // not: NOT (A = 1 AND B = 2) also holds for A = 1 with B = 3, so its parts bound nothing.
    if (!factor->IsNot()) CalculateFieldRatings(factor->SearchCondition(), context, table_ratings);
    return;
  }
  const TVazExpression* left = factor->ExpressionLeft();
  const TVazExpression* right = factor->ExpressionRight();
  if (left == nullptr || right == nullptr) return;
  const TVazComparisonOperator own_op = factor->ComparisonOperator();
  // The NOT is folded into the operator before rating, so that NOT A < 5 can bound A from below
  // like A >= 5.
  const TVazComparisonOperator op = factor->IsNot() ? NegateComparison(own_op) : own_op;
  const bool left_column = PlainColumn(left) != nullptr;
  const bool right_column = PlainColumn(right) != nullptr;
  if (left_column && IsConstantOperand(right)) {
    // BETWEEN 3 AND 7 is rated as two comparisons. The first, >= 3, makes an entry rated 2, and
    // the second, <= 7, completes it to a closed range rated 3. Under NOT the matching values lie
    // on both sides of a gap, so no single range fits.
    if (own_op == tcoBetween) {
      // The parser keeps the lower bound beside the upper one.
      const TVazExpression* lower = factor->ExpressionRightEx();
      if (factor->IsNot() || !IsConstantOperand(lower)) return;
      AddFieldRating(tcoGreaterOrEqual, left, lower, factor->LikeEscapeChar(), context, table_ratings);
      AddFieldRating(tcoLessOrEqual, left, right, factor->LikeEscapeChar(), context, table_ratings);
      return;
    }
    AddFieldRating(op, left, right, factor->LikeEscapeChar(), context, table_ratings);
  } else if (right_column && IsConstantOperand(left)) {
    // Ratings are kept from the column's point of view, so 5 < A has to be mirrored to A > 5;
    // without that the bound would land on the wrong end.
    AddFieldRating(MirrorComparison(op), right, left, factor->LikeEscapeChar(), context, table_ratings);
  } else if (left_column && right_column) {
    // Both columns are rated, each with the other as its bound, so either relation can be the one
    // searched by index while the other supplies the value. The side whose relation is not being
    // rated is dropped in AddFieldRating.
    AddFieldRating(op, left, right, factor->LikeEscapeChar(), context, table_ratings);
    AddFieldRating(MirrorComparison(op), right, left, factor->LikeEscapeChar(), context, table_ratings);
  }
}

// Merges one comparison into the ratings of its column. Entries are kept apart by the relation
// their bound comes from, so a constant bound and a join bound on the same column do not mix until
// FindBestIndex chooses between them.
void TVazSqlCondition::AddFieldRating(TVazComparisonOperator op, const TVazExpression* column,
                                      const TVazExpression* bound, char16_t escape_char, TRazContext* context,
                                      TVazTableRatingArray& table_ratings) {
  const int16_t rating = RatingOf(op, bound);
  if (rating == 0) return;
  const TVazSimpleFactor* column_factor = PlainColumn(column);
  if (column_factor == nullptr) return;
  const bool lower = GivesLower(op);
  const bool upper = GivesUpper(op);
  const TVazSimpleFactor* bound_column = PlainColumn(bound);
  // Zero stands for a bound that is not a plain column, such as a constant.
  const TVazRltnIdx joined = bound_column != nullptr ? bound_column->RltnIdx() : 0;

  TVazTableRating* table_rating = nullptr;
  for (TVazTableRating& candidate : table_ratings)
    if (candidate.RltnIdx == column_factor->RltnIdx()) table_rating = &candidate;
  if (table_rating == nullptr) return;
  TVazFieldRating* entry = nullptr;
  for (TVazFieldRating& candidate : table_rating->FieldRatings)
    if (candidate.FieldNo == column_factor->FieldNo() && candidate.JoinedRltnIdx == joined) entry = &candidate;

  int16_t new_rating = rating;
  if (entry != nullptr) {
    // A one-sided comparison that supplies the missing side turns the entry into a closed range
    // rated 3, whatever the two parts rated. A > 3 rates 1; adding A <= 9 keeps the lower bound,
    // sets the upper one and gives 3.
    const bool completes = (lower && !upper && !entry->LowerBound) || (upper && !lower && !entry->UpperBound);
    if (completes) {
      new_rating = 3;
    } else if (entry->Rating >= rating) {
      return;
    }
  } else {
    table_rating->FieldRatings.emplace_back();
    // The pointer is taken after the insertion, because growing the array can move its entries.
    entry = &table_rating->FieldRatings.back();
  }
  // Just the sides this operator gives are replaced, so the opposite bound of a completed pair
  // survives.
  if (lower) entry->LowerBound = MakeBound(op, false, bound, escape_char, context);
  if (upper) entry->UpperBound = MakeBound(op, true, bound, escape_char, context);
  entry->FieldNo = column_factor->FieldNo();
  entry->JoinedRltnIdx = joined;
  entry->Rating = new_rating;
  entry->IsFixed = false;
}

// ---- index choice -----------------------------------------------------------------------------

namespace {

// ScoreSortDef of an order of these levels.
int16_t ScoreLevels(std::span<const TVazSortItem> levels, const TVazFieldRatingArray& field_ratings, bool& reverse) {
  // Adds rating times weight per level, with weights 100, 50, 25 and so on. For A = 5 AND B > 3,
  // an index on A, B scores 100 * 4 + 50 * 1 = 450, and one on B alone 100. The halving weights
  // keep even a long run of best ratings below 800, within 16 bits.
  reverse = false;
  int16_t score = 0;
  int16_t weight = 100;
  for (size_t level = 0; level < levels.size(); ++level) {
    const TVazSortItem& item = levels[level];
    const TVazFieldRating* rating = FirstRatingOf(field_ratings, item.FieldNo);
    // The first unrated column ends the sum: behind it the entries are no longer grouped by the
    // later columns, so their ratings would not narrow the range. What was scored before it
    // counts.
    if (rating == nullptr) break;
    if (item.Descending) {
      // A descending first level marks the index as reversed. A descending level after an
      // ascending first one sets the score to 0, which rules the index out in FindBestIndex.
      if (level == 0) {
        reverse = true;
      } else if (!reverse) {
        score = 0;
        break;
      }
    }
    score = static_cast<int16_t>(score + weight * rating->Rating);
    weight = static_cast<int16_t>(weight / 2);
  }
  return score;
}

}  // namespace

int16_t TVazSqlCondition::ScoreSortDef(const TVazSortDef& sort_def, const TVazFieldRatingArray& field_ratings,
                                       bool& reverse) {
  // A negative level count is taken as 0; cast directly to an unsigned size it would become an
  // enormous span.
  return ScoreLevels(std::span(sort_def.Items.data(), static_cast<size_t>(std::max<int16_t>(sort_def.LevelCount, 0))),
                     field_ratings, reverse);
}

// Returns the open index that scores best, or a new temporary one if no existing index is good
// enough and the services allow it. It reorders the caller's ratings and blanks the weaker
// duplicates, so the array is an output as well as an input.
TVazIndexNo TVazSqlCondition::FindBestIndex(TVazRelation* relation, TVazFieldRatingArray& field_ratings,
                                            bool& index_reverse) {
  index_reverse = false;
  // One entry per column: the better rating stays at the later place.
  const size_t count = field_ratings.size();
  // Duplicates arise when one column is bounded from several relations. The weaker entry is
  // blanked in place with field number 0 and rating 0; the sort below moves it behind the useful
  // ones, and no column looks it up.
  for (size_t i = count; i-- > 0;) {
    for (size_t j = i + 1; j < count; ++j) {
      TVazFieldRating& earlier = field_ratings[i];
      TVazFieldRating& later = field_ratings[j];
      if (earlier.FieldNo == 0 || earlier.FieldNo != later.FieldNo) continue;
      if (earlier.Rating > later.Rating) std::swap(earlier, later);
      earlier.FieldNo = 0;
      earlier.Rating = 0;
      earlier.LowerBound.reset();
      earlier.UpperBound.reset();
    }
  }
  if (field_ratings.empty()) return kNoIndexNo;
  // Stable: only a strictly better later entry moves forward.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 0; i + 1 < count; ++i) {
      if (field_ratings[i + 1].Rating > field_ratings[i].Rating) {
        std::swap(field_ratings[i], field_ratings[i + 1]);
        swapped = true;
      }
    }
  }

  // The ideal order, of the two best rated columns, is weighed by its
  // levels alone: a whole sort definition (its room for every level
  // cleared) is made of them only for a temporary index.
  std::array<TVazSortItem, 2> ideal_levels{};
  // Only the first two ratings are looked at. A column whose type cannot be indexed still uses up
  // its turn, so the ideal order may end with one level or none.
  size_t ideal_count = 0;
  int32_t key_size = 4;
  for (size_t i = 0; i < count && i < ideal_levels.size(); ++i) {
    const TVazFieldRating& rating = field_ratings[i];
    if (rating.Rating == 0) break;
    const int16_t column_type = relation->GetDataType(rating.FieldNo);
    if (!TVazRelation::CanIndexColumnType(column_type)) continue;
    TVazSortItem& item = ideal_levels[ideal_count++];
    item.FieldNo = rating.FieldNo;
    item.KeyType = static_cast<uint8_t>(column_type);
    item.Length = static_cast<int16_t>(relation->GetFieldSize(rating.FieldNo));
    item.Descending = false;
    key_size += item.Length;
  }

  bool reverse = false;
  // The ideal score is halved as a handicap for the cost of building an index. For A = 5 AND B > 3
  // it is 450 / 2 = 225: an existing index on A alone scores 400 and is used, whereas one on B
  // alone scores 100 and loses to the ideal order.
  int16_t best_score =
      static_cast<int16_t>(ScoreLevels(std::span(ideal_levels.data(), ideal_count), field_ratings, reverse) / 2);
  TVazIndexNo best_index = kNoIndexNo;
  bool best_reverse = false;
  for (int16_t index_no = relation->FirstIndexNo(); index_no <= relation->LastIndexNo(); ++index_no) {
    if (!relation->CheckIndexOpen(static_cast<TVazIndexNo>(index_no), false)) continue;
    const TVazSortDef* index_def = relation->OpenIndexDef(static_cast<TVazIndexNo>(index_no));
    // A calculated index is passed over because its key is not the plain column values that the
    // bounds describe.
    if (index_def == nullptr || index_def->IsCalculated) continue;
    const int16_t score = ScoreSortDef(*index_def, field_ratings, reverse);
    // Only a strictly higher score replaces the best one, so among equal indexes the lowest number
    // wins, and an existing index that merely ties with the halved ideal loses to it.
    if (score > best_score) {
      best_score = score;
      best_index = static_cast<TVazIndexNo>(index_no);
      best_reverse = reverse;
    }
  }
  // A score of zero means that neither an index nor the ideal order has a usable rated column to
  // start with.
  if (best_score <= 0) return kNoIndexNo;
  if (best_index >= 0) {
    index_reverse = best_reverse;
    return best_index;
  }
  TVazServices* services = relation->Services();
  // Without services, or with automatic creation switched off, the caller gets no index, even if
  // one below the halved ideal score exists.
  if (services == nullptr || !services->AutoCreateIndexes()) return kNoIndexNo;
  auto ideal = std::make_unique<TVazSortDef>(u"");
  std::copy_n(ideal_levels.begin(), ideal_count, ideal->Items.begin());
  ideal->LevelCount = static_cast<int16_t>(ideal_count);
  ideal->SetSize(key_size);
  const int16_t temp_index = relation->CreateTempIndex(std::move(ideal));
  // A failed creation is reported as "no index" and not as an error. The index_reverse flag stays
  // false, as the ideal levels are ascending.
  return temp_index >= 0 ? static_cast<TVazIndexNo>(temp_index) : kNoIndexNo;
}

// Fills two slots per level, first end then last end in the index's own order. For a descending
// level on A BETWEEN 3 AND 7 the first slot gets 7 and the second 3. Bounds are moved out of the
// ratings where possible.
void TVazSqlCondition::CalculateIndexBounds(TVazRelation* relation, const TVazSortDef& sort_def,
                                            TVazFieldRatingArray& field_ratings, TVazExpressionArray& expressions) {
  expressions.clear();
  expressions.resize(static_cast<size_t>(2 * sort_def.LevelCount));
  for (int16_t level = 0; level < sort_def.LevelCount; ++level) {
    const TVazSortItem& item = sort_def.Items[static_cast<size_t>(level)];
    // A level without a column keeps two empty slots, so the slot numbers of the later levels
    // still match; the functions that read the slots skip such a level.
    if (item.FieldNo <= 0) continue;
    const TVazDataType* data_type = relation->GetColumnDef(item.FieldNo)->DataType;
    TVazFieldRating* rating = FirstRatingOf(field_ratings, item.FieldNo);
    std::unique_ptr<TVazExpression> none_lower;
    std::unique_ptr<TVazExpression> none_upper;
    // References are bound to the rating's own pointers so that TakeOrExtreme can move from them;
    // an unrated column gets the two empty locals instead.
    std::unique_ptr<TVazExpression>& lower = rating != nullptr ? rating->LowerBound : none_lower;
    std::unique_ptr<TVazExpression>& upper = rating != nullptr ? rating->UpperBound : none_upper;
    // A column met again at a later level takes the same bounds there.
    bool needed_after = false;
    for (int16_t later = static_cast<int16_t>(level + 1); later < sort_def.LevelCount && !needed_after; ++later)
      needed_after = sort_def.Items[static_cast<size_t>(later)].FieldNo == item.FieldNo;
    const size_t first = static_cast<size_t>(2 * level);
    if (!item.Descending) {
      expressions[first] = TakeOrExtreme(lower, needed_after, data_type, false, false);
      expressions[first + 1] = TakeOrExtreme(upper, needed_after, data_type, false, true);
    } else {
      expressions[first] = TakeOrExtreme(upper, needed_after, data_type, true, true);
      expressions[first + 1] = TakeOrExtreme(lower, needed_after, data_type, true, false);
    }
  }
}

namespace {

// One end of a level: the bound's value in the column's type, or the
// type's extreme without a bound. Whether the end is the bound's own
// integer value, neither null nor clipped.
bool CalculateBound(const TVazExpression* expression, bool first_end, const TVazDataType* column_type,
                    TVazDataValue& value) {
  // An empty slot stands for an ascending level's open end: the type's least value for the first
  // end and its greatest for the last. Neither counts as exact.
  if (expression == nullptr) {
    if (first_end) {
      column_type->GetMinimum(value);
    } else {
      column_type->GetMaximum(value);
    }
    return false;
  }
  const TVazDataType* bound_type = expression->DataType();
  TOwnedValue calculated;
  calculated.type = bound_type;
  // Calculate is not a const method, while the bounds are handed around as const.
  const_cast<TVazExpression*>(expression)->Calculate(calculated.value);
  const int from = IntegerRank(bound_type->ColumnType());
  const int to = IntegerRank(column_type->ColumnType());
  // The check of the kind bits is what permits the cast to the integer type below. Nulls and
  // bounds of other types skip this part and take the general conversion.
  if (to > 0 && (column_type->KindBits() & kTypeKindInteger) != 0 && (from > 0 || IsFloatType(bound_type)) &&
      !bound_type->IsNull(calculated.value)) {
    const auto* integer_type = static_cast<const TVazIntegerType*>(column_type);
    // A number beyond the range of the column bounds the range at the
    // column's extreme on its side (narrowing would keep its low bits,
    // another number altogether); the condition decides the rows there.
    const bool above = from > 0 ? bound_type->GetInteger(calculated.value) > integer_type->Maximum()
                                : bound_type->GetDouble(calculated.value) > static_cast<double>(integer_type->Maximum());
    const bool below = from > 0 ? bound_type->GetInteger(calculated.value) < integer_type->Minimum()
                                : bound_type->GetDouble(calculated.value) < static_cast<double>(integer_type->Minimum());
    // For 40000 against a 16-bit column the end becomes 32767. It is reported as not exact, so
    // that the end is not mistaken for the bound's own value.
    if (above || below) {
      integer_type->SetInteger(value, above ? integer_type->Maximum() : integer_type->Minimum());
      return false;
    }
    // An integer inside the column's range is the end itself, a wider one
    // too: it narrows to itself, without a conversion there and back.
    if (from > 0) {
      integer_type->SetInteger(value, bound_type->GetInteger(calculated.value));
      return true;
    }
  }
  TVazDataType::Convert(calculated.value, value, bound_type, column_type, true);
  // A fractional number such as 3.5 is converted for the key but is not exact, since the converted
  // key may be a neighbouring value.
  if (from == 0 || to == 0 || bound_type->IsNull(calculated.value)) return false;
  // Integers get this far only if the column type's kind bits do not mark it as an integer type.
  // Widening keeps the value; narrowing is confirmed by converting back.
  if (from <= to) return true;
  TOwnedValue back;
  back.type = bound_type;
  TVazDataType::Convert(value, back.value, column_type, bound_type, true);
  return TVazDataType::Compare(calculated.value, back.value, bound_type, bound_type, TStrCmpOptions{}) == kCmpEqual;
}

const TVazExpression* BoundAt(const TVazExpressionArray& expressions, size_t slot) {
  // A list shorter than the index's levels is allowed: a missing slot reads like an empty one, as
  // an open end.
  return slot < expressions.size() ? expressions[slot].get() : nullptr;
}

// The end of a level that an earlier level's prefix key leaves open: the
// first or the last value of the level's own order.
void OpenEnd(const TVazDataType* column_type, bool first_end, bool descending, TVazDataValue& value) {
  // The least value belongs to the first end of an ascending level and to the last end of a
  // descending one; the other two cases take the greatest.
  if (first_end != descending)
    column_type->GetMinimum(value);
  else
    column_type->GetMaximum(value);
}

}  // namespace

// Every text of the level that starts with a prefix key compares equal to
// it, so the entries of the range past that level are not in the order of
// a later level's end, and an end there would cut the range short (or start
// it late) in the middle of it.
bool TVazSqlCondition::IsPrefixKeyEnd(const TVazDataType* column_type, const TVazDataValue& value) {
  // The kind is tested first because the cast to the string type is valid for string types alone.
  return (column_type->KindBits() & kTypeKindString) != 0 &&
         static_cast<const TVazStringType*>(column_type)->IsPrefixKey(value);
}

// Makes the key of one end. A rec_no of 1 asks for the first end and any other for the last, and
// index_reverse exchanges the two. The bounds are written as column values into a zeroed scratch
// record, and the relation derives the key from it.
void TVazSqlCondition::CalculateIndexInfo(TVazRelation* relation, TVazIndexNo index_no, bool index_reverse,
                                          int32_t rec_no, const TVazExpressionArray& expressions,
                                          TVazLongIndexInfo& index_info) {
  std::vector<uint8_t> buffer(static_cast<size_t>(relation->RecordSize()));
  relation->CheckIndexOpen(index_no);
  const TVazSortDef* index_def = relation->OpenIndexDef(index_no);
  if (index_def == nullptr) throw TVazRelation::CreateInternalError();
  const bool first_end = (rec_no == 1) != index_reverse;
  bool open = false;
  for (int16_t level = 0; level < index_def->LevelCount; ++level) {
    const TVazSortItem& item = index_def->Items[static_cast<size_t>(level)];
    if (item.FieldNo <= 0) continue;
    const TVazDataType* column_type = relation->GetColumnDef(item.FieldNo)->DataType;
    TOwnedValue value;
    value.type = column_type;
    if (open) {
      OpenEnd(column_type, first_end, item.Descending, value.value);
    } else {
      CalculateBound(BoundAt(expressions, static_cast<size_t>(2 * level + (first_end ? 0 : 1))), first_end,
                     column_type, value.value);
      // Once set, the flag stays set for the remaining levels, because the branch above no longer
      // recalculates it.
      open = IsPrefixKeyEnd(column_type, value.value);
    }
    CheckVazResult(relation->SetValue(buffer.data(), item.FieldNo, column_type, value.value));
  }
  // Decided after the loop, since the record number of a first end depends on whether some level
  // ended in a prefix key.
  if (rec_no == 1) rec_no = FirstEndRecordNo(open);
  CheckVazResult(relation->CalcIndexInfo(buffer.data(), *index_def, rec_no, index_info));
}

// Makes both ends in one pass, in two scratch records that lie one behind the other. When `ends`
// is given, it also reports what is known about them: exact, not null, at most one entry. A caller
// can pass null if it needs only the keys.
void TVazSqlCondition::CalculateIndexRange(TVazRelation* relation, TVazIndexNo index_no,
                                           const TVazExpressionArray& expressions, TVazLongIndexInfo& first,
                                           TVazLongIndexInfo& last, TVazRangeEnds* ends) {
  // A join computes the range for every row of its outer side: two short
  // records are made on the stack.
  const size_t record_size = static_cast<size_t>(relation->RecordSize());
  // Only the two records' bytes are cleared, not the whole stretch.
  std::array<uint8_t, 1024> short_records;
  std::vector<uint8_t> long_records;
  // Two records of up to 512 bytes each fit on the stack; longer ones go to the vector, which
  // zero-fills itself. Either way unset columns are zero in both records.
  if (2 * record_size > short_records.size()) long_records.resize(2 * record_size);
  uint8_t* first_record = long_records.empty() ? short_records.data() : long_records.data();
  if (long_records.empty()) std::memset(first_record, 0, 2 * record_size);
  uint8_t* last_record = first_record + record_size;
  relation->CheckIndexOpen(index_no);
  const TVazSortDef* index_def = relation->OpenIndexDef(index_no);
  if (index_def == nullptr) throw TVazRelation::CreateInternalError();
  if (ends != nullptr) *ends = TVazRangeEnds{};
  // A range can be called a single entry only on a unique index over plain columns, and only if
  // each level proves to have one exact value at both ends. The loop below can withdraw this but
  // not restore it.
  bool one_entry = index_def->IsUnique && !index_def->IsCalculated;
  // Whether an earlier level's first (last) end is a prefix key.
  bool first_open = false;
  bool last_open = false;
  for (int16_t level = 0; level < index_def->LevelCount; ++level) {
    const TVazSortItem& item = index_def->Items[static_cast<size_t>(level)];
    if (item.FieldNo <= 0) {
      one_entry = false;
      continue;
    }
    const TVazDataType* column_type = relation->GetColumnDef(item.FieldNo)->DataType;
    TOwnedValue low;
    TOwnedValue high;
    low.type = high.type = column_type;
    const TVazExpression* low_bound = BoundAt(expressions, static_cast<size_t>(2 * level));
    const TVazExpression* high_bound = BoundAt(expressions, static_cast<size_t>(2 * level + 1));
    // Past a level whose end is a prefix key the end is open: not exact.
    bool low_exact = false;
    bool high_exact = false;
    if (first_open)
      OpenEnd(column_type, true, item.Descending, low.value);
    else
      low_exact = CalculateBound(low_bound, true, column_type, low.value);
    if (last_open) {
      OpenEnd(column_type, false, item.Descending, high.value);
    } else if (!first_open && low_bound != nullptr && high_bound != nullptr && low_bound->IsColumnName() &&
               low_bound->IsSyntacticallyEqual(high_bound)) {
      // A join's equality has the other side's column at both ends: read once.
      column_type->Assign(high.value, low.value, column_type);
      high_exact = low_exact;
    } else {
      high_exact = CalculateBound(high_bound, false, column_type, high.value);
    }
    // The details of the ends are given for an ascending integer first level only; in other cases
    // they keep the defaults set above.
    if (level == 0 && ends != nullptr && !item.Descending && !index_def->IsCalculated && relation->Level() >= 4 &&
        IntegerRank(column_type->ColumnType()) > 0) {
      // Null keys come before every value.
      if (column_type->IsNull(low.value))
        if (const auto* integer_type = dynamic_cast<const TVazIntegerType*>(column_type))
          integer_type->SetInteger(low.value, integer_type->Minimum());
      ends->FirstNotNull = !column_type->IsNull(low.value);
      ends->FirstExact = low_exact;
      ends->LastExact = high_exact;
    }
    // Equality of the two ends is compared only while everything before it is exact; two clipped
    // ends that happen to be equal do not prove one entry.
    one_entry = one_entry && low_exact && high_exact &&
                TVazDataType::Compare(low.value, high.value, column_type, column_type, TStrCmpOptions{}) == kCmpEqual;
    CheckVazResult(relation->SetValue(first_record, item.FieldNo, column_type, low.value));
    CheckVazResult(relation->SetValue(last_record, item.FieldNo, column_type, high.value));
    // Updated after this level's own ends are written: a prefix key is a proper end for its own
    // level and opens just the levels behind it.
    first_open = first_open || IsPrefixKeyEnd(column_type, low.value);
    last_open = last_open || IsPrefixKeyEnd(column_type, high.value);
  }
  if (ends != nullptr) ends->OneEntry = one_entry;
  CheckVazResult(relation->CalcIndexInfo(first_record, *index_def, FirstEndRecordNo(first_open), first));
  CheckVazResult(relation->CalcIndexInfo(last_record, *index_def, kLastRecNo, last));
}

// Checks whether a join's range is the simple case of one ascending integer level with the same
// column at both ends, and keeps what Calculate needs for each outer row. On false the object is
// unprepared and the caller has to use the general range calculation.
bool TVazKeyEqualityRange::Prepare(TVazRelation* relation, TVazIndexNo index_no,
                                   const TVazExpressionArray& expressions) {
  // A null definition marks the object as unprepared; it is set again only after the last check
  // has passed.
  FIndexDef = nullptr;
  if (expressions.size() != 2 || !expressions[0] || !expressions[1] || !expressions[0]->IsColumnName() ||
      !expressions[0]->IsSyntacticallyEqual(expressions[1].get()) || relation->Level() < 4 ||
      !relation->CheckIndexOpen(index_no, false))
    return false;
  const TVazSortDef* index_def = relation->OpenIndexDef(index_no);
  if (index_def == nullptr || index_def->LevelCount != 1 || index_def->IsCalculated ||
      index_def->Items[0].FieldNo <= 0 || index_def->Items[0].Descending)
    return false;
  const TVazDataType* column_type = relation->GetColumnDef(index_def->Items[0].FieldNo)->DataType;
  const TVazDataType* bound_type = expressions[0]->DataType();
  const int to = IntegerRank(column_type->ColumnType());
  const int from = bound_type != nullptr ? IntegerRank(bound_type->ColumnType()) : 0;
  // The bound's every value is one the column holds.
  if (to == 0 || (column_type->KindBits() & kTypeKindInteger) == 0 || from == 0 || from > to) return false;
  FRelation = relation;
  FIndexNo = index_no;
  FIndexDef = index_def;
  // The bound is borrowed from the caller's list, so that list has to stay alive and unchanged as
  // long as this range is used.
  FBound = expressions[0].get();
  FColumnType = column_type;
  FFieldNo = index_def->Items[0].FieldNo;
  // Allocated once and reused for every outer row; at least one byte keeps the buffer non-empty.
  FRecord.assign(static_cast<size_t>(std::max(relation->RecordSize(), 1)), 0);
  // A key that is the column's stored bytes and nothing else, as the key of
  // a 32-bit column takes them where no null byte trails the value: written
  // straight into the entry.
  const TVazColumnDef* key_column = relation->GetColumnDef(FFieldNo);
  const bool nullable = key_column->HasNullByte();
  const TVazSortItem& item = index_def->Items[0];
  // A nullable column takes 5 bytes, value plus null byte, and must be at relation level 6 or
  // above; one that is not nullable takes 4. The place starts at 0 because it is a place in the
  // key, not in the record. A default place with size 0 turns the direct way off.
  FDirectKey = item.KeyType == ctLongInt && column_type->ColumnType() == ctLongInt &&
                       item.Length == key_column->Size && key_column->Size == (nullable ? 5 : 4) &&
                       (!nullable || relation->Level() >= 6)
                   ? TPlainPlace{0, key_column->Size, nullable, relation->Level()}
                   : TPlainPlace{};
  // A 32-bit column of another relation into a 32-bit key column: read
  // from the outer record and written into the key record as they are.
  const TVazSimpleFactor* column = PlainColumn(FBound);
  // Null here is no failure: Calculate then evaluates the bound as an ordinary expression.
  FPlainBound = column != nullptr && column->Accessor() != nullptr && column->FieldNo() > 0 &&
                        column->Accessor()->Relation()->GetDataType(column->FieldNo()) == ctLongInt &&
                        column_type->ColumnType() == ctLongInt
                    ? column
                    : nullptr;
  return true;
}

// The definition pointer is compared along with the relation and index number, so a range prepared
// for an index whose definition has since been replaced is not reused.
bool TVazKeyEqualityRange::Prepared(TVazRelation* relation, TVazIndexNo index_no) const {
  // OpenIndexDef gives no definition for an index that cannot be opened.
  return FIndexDef != nullptr && relation == FRelation && index_no == FIndexNo &&
         relation->OpenIndexDef(index_no) == FIndexDef;
}

inline const uint8_t* TVazKeyEqualityRange::PlainBoundRecord() const {
  if (FPlainBound == nullptr) return nullptr;
  TVazAccessor* accessor = FPlainBound->Accessor();
  const uint8_t* record = nullptr;
  // An outer row that is not there, or a read that fails, goes the way
  // of the calculation, which knows what each means.
  if (accessor->IsOnNoRow() || accessor->ViewCurrentRecord(record) < 0) return nullptr;
  return record;
}

// Answers in three ways: 1 for a value read, 0 for a null column, and -1 when the record could not
// be read directly and the caller must calculate the bound instead.
int TVazKeyEqualityRange::ReadPlainBound(int32_t& value) const {
  const uint8_t* record = PlainBoundRecord();
  if (record == nullptr) return -1;
  return FPlainBound->Accessor()->Relation()->GetInt32(record, FPlainBound->FieldNo(), value) ? 1 : 0;
}

// Notes position, size, null byte and level of the outer column once, so ReadFixedPlainBound can
// skip the column lookup per row. It has to run after Prepare has found a plain bound, and again
// if the outer relation's layout changes; without a plain bound it does nothing.
void TVazKeyEqualityRange::FixPlainPlace() {
  if (FPlainBound == nullptr) return;
  const TVazRelation* relation = FPlainBound->Accessor()->Relation();
  const TVazColumnDef* column = relation->GetColumnDef(FPlainBound->FieldNo());
  FPlainPlace = TPlainPlace{column->Position, column->Size, column->HasNullByte(), relation->Level()};
}

// Gives the same three answers as ReadPlainBound, but reads at the place noted by FixPlainPlace,
// which must have been called for the current bound.
int TVazKeyEqualityRange::ReadFixedPlainBound(int32_t& value) const {
  const uint8_t* record = PlainBoundRecord();
  if (record == nullptr) return -1;
  const TPlainPlace& p = FPlainPlace;
  return ReadInt32Field(record, p.Pos, p.Size, p.HasNullByte, p.Level, value) ? 1 : 0;
}

// Calculates the range for the current outer row. False means that the outer value is null: it
// equals nothing, so there are no rows to look up and the outputs are not to be used.
bool TVazKeyEqualityRange::Calculate(TVazLongIndexInfo& first, TVazLongIndexInfo& last, TVazRangeEnds& ends) {
  // Both ends are the one key, before its first record and after its last.
  int32_t plain_value = 0;
  const int plain = ReadPlainBound(plain_value);
  if (plain == 0) return false;
  if (plain > 0) {
    CalculatePlain(plain_value, first, last, ends);
    return true;
  }
  const TVazDataType* bound_type = FBound->DataType();
  TOwnedValue calculated;
  calculated.type = bound_type;
  FBound->Calculate(calculated.value);
  if (bound_type->IsNull(calculated.value)) return false;
  TOwnedValue value;
  value.type = FColumnType;
  // The cast rests on Prepare having accepted integer column types only.
  static_cast<const TVazIntegerType*>(FColumnType)->SetInteger(value.value, bound_type->GetInteger(calculated.value));
  CheckVazResult(FRelation->SetValue(FRecord.data(), FFieldNo, FColumnType, value.value));
  CheckVazResult(FRelation->CalcIndexInfo(FRecord.data(), *FIndexDef, 1, first));
  CheckVazResult(FRelation->CalcIndexInfo(FRecord.data(), *FIndexDef, kLastRecNo, last));
  SetEnds(ends);
  return true;
}

void TVazKeyEqualityRange::CalculatePlain(int32_t value, TVazLongIndexInfo& first, TVazLongIndexInfo& last,
                                          TVazRangeEnds& ends) {
  int16_t key_size = 0;
  // The relation's level is compared again because the stored byte layout depends on it; after a
  // change the slower way through the scratch record still gives a proper key.
  if (FDirectKey.Size > 0 && FRelation->Level() == FDirectKey.Level) {
    first.DateiVerweis = 1;
    WriteInt32Field(first.Key, 0, FDirectKey.Size, FDirectKey.HasNullByte, FDirectKey.Level, value, false);
    key_size = static_cast<int16_t>(FDirectKey.Size);
  } else {
    FRelation->SetInt32(FRecord.data(), FFieldNo, value, false);
    key_size = FRelation->CalcIndexInfo(FRecord.data(), *FIndexDef, 1, first);
    // The returned size doubles as the error code, so it is checked before it is used as a length.
    CheckVazResult(key_size);
  }
  // Copies just the part in use, the key plus 4 bytes, which makes 8 for a 4-byte key, and caps it
  // at the structure's size. The last end then differs from the first in its record number alone.
  CopyShort(&last, &first, std::min(sizeof(TVazLongIndexInfo), static_cast<size_t>(key_size) + 4));
  last.DateiVerweis = kLastRecNo;
  SetEnds(ends);
}

void TVazKeyEqualityRange::SetEnds(TVazRangeEnds& ends) const {
  // Holds without looking at the values: Prepare admitted only bounds that fit the column, and
  // null values have been turned away before this point. On a unique index one key means at most
  // one entry.
  ends.FirstNotNull = ends.FirstExact = ends.LastExact = true;
  ends.OneEntry = FIndexDef->IsUnique;
}

// ---- calculation ------------------------------------------------------------------------------

TVazSqlCalculation::TVazSqlCalculation(std::u16string source, TRazDbEnvironment* environment,
                                       TRazContext* context)
    : TVazContextCalculation(std::move(source), environment, context) {}

// The parsed expression is not copied, so the copy has to be prepared before it can calculate.
TVazSqlCalculation::TVazSqlCalculation(const TVazSqlCalculation& source) : TVazContextCalculation(source) {}

TVazSqlCalculation::~TVazSqlCalculation() { TVazSqlCalculation::Unprepare(); }

// Parses the text, hands the variables to the tree, prepares it and stores it last, so an error on
// the way leaves the calculation unprepared. Unlike the condition's Prepare, it lets parser errors
// through unchanged.
void TVazSqlCalculation::Prepare(TVazPrepareOptions options, TVazSqlVariableList* variables) {
  FExpression.reset();
  if (FContext == nullptr) throw EVazEngine(kMissingPartCode, u"The calculation has no evaluation context");
  std::unique_ptr<TVazExpression> expression;
  {
    TSqlParser parser;
    parser.SetStatementText(FSource);
    parser.InitParsing(CatalogOf(FEnvironment));
    expression = parser.ParseExpression();
    parser.ParseEnd();
  }
  TVazInitNodesVisitor visitor(variables);
  // The variables must reach the simple factors before the expression is prepared, since
  // preparation works with what the factors hold.
  expression->TraverseDepthFirst(visitor);
  expression->Prepare(FContext, options, {});
  // Remembered as the promised result type; Calculate converts to it if the expression later
  // reports another.
  FResultType = expression->DataType();
  // Records every relation the environment offers, not just those the expression mentions; without
  // an environment the set is empty.
  FUsedRelations = FEnvironment != nullptr ? FEnvironment->AvailableRltnIdxs() : TVazRltnIdxSet{};
  FExpression = std::move(expression);
}

void TVazSqlCalculation::Unprepare() { FExpression.reset(); }

// Compares the parsed trees, not the texts. If the other calculation is null or of another class,
// or if either one is unprepared, the answer is false, even for identical texts.
bool TVazSqlCalculation::IsSame(const TVazCalculation* other_calculation) const {
  const auto* other = dynamic_cast<const TVazSqlCalculation*>(other_calculation);
  if (other == nullptr || !FExpression || !other->FExpression) return false;
  return FExpression->IsSyntacticallyEqual(other->FExpression.get());
}

void TVazSqlCalculation::Calculate(TVazDataValue& calc_result) {
  if (!FExpression) throw EVazEngine(kMissingPartCode, u"The calculation " + FSource + u" is not prepared");
  const TVazDataType* expression_type = FExpression->DataType();
  // The types are compared by address. If they match, the result is written straight into the
  // caller's value; otherwise it is calculated into a temporary of the expression's own type and
  // converted.
  if (expression_type == FResultType) {
    FExpression->Calculate(calc_result);
    return;
  }
  TOwnedValue temporary;
  temporary.type = expression_type;
  FExpression->Calculate(temporary.value);
  FResultType->ConvertFrom(calc_result, temporary.value, expression_type);
}

}  // namespace vaz
