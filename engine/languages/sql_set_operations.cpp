// UNION, EXCEPT and INTERSECT. After the split both operands of a set
// operation are tables: named tables, read through alias relations of
// their own, or the results of the sub-commands that computed them. The
// result is a temporary table whose columns both operands convert into.
// UNION copies both operands into it and lets a unique index drop repeated
// rows (without ALL); EXCEPT and INTERSECT keep the left rows whose key is
// missing from, or present in, the right operand.
#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/string_types.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/languages/sql_statement.h"
#include "engine/storage/index_keys.h"

namespace vaz {

namespace {

// Every failure of the two execute methods ends as this one code.
constexpr int16_t kResultExecFailed = -60;
// What TOperandRow::Append hands back when the unique index already holds the row. ExecuteUnion
// takes it as a dropped duplicate and goes on.
constexpr int16_t kDuplicateKey = -30;

// Null for a primitive of another kind and also for a simple primitive without a name;
// SetupSetOpTables turns that null into error 187.
TVazSqlTableSimplePrimitive* NamedOperand(TVazSqlTablePrimitive* primitive) {
  auto* named = dynamic_cast<TVazSqlTableSimplePrimitive*>(primitive);
  return named != nullptr && !named->TableName().empty() ? named : nullptr;
}

bool IsStringType(int16_t type) { return type == ctString || type == ctWideString; }

// The column both operand columns convert into (left tried first); error
// 44 with both SQL type names when neither converts into the other.
const TVazDataType* SetOpColumnType(const TVazDataType* left, const TVazDataType* right) {
  // Both directions are tested because conversion need not work both ways; one that works is
  // enough.
  const bool into_left = TVazDataType::CanConvert(right, left, false);
  const bool into_right = TVazDataType::CanConvert(left, right, false);
  if (!into_left && !into_right) throw EVazEngine(44, left->SqlName() + u"<->" + right->SqlName());
  const bool nullable = left->Nullable() || right->Nullable();
  const int16_t left_kind = left->ColumnType();
  const int16_t right_kind = right->ColumnType();
  const TVazDataType* type = into_left ? left : right;
  // Two strings get a type of their own, since neither operand's type need hold the other's
  // values. ctString of length 10 with ctWideString of length 5 gives ctWideString of length 10.
  // The collation is that of the longer side, and of the left one when the lengths are equal.
  if (IsStringType(left_kind) && IsStringType(right_kind)) {
    const auto* a = static_cast<const TVazStringType*>(left);
    const auto* b = static_cast<const TVazStringType*>(right);
    const TVazStringType* longer = b->MaxLength() > a->MaxLength() ? b : a;
    const int16_t kind = left_kind == ctWideString || right_kind == ctWideString ? ctWideString : ctString;
    type = TVazDataType::GetStringType(kind, nullable, longer->MaxLength(), longer->CollationName(), left->Level());
  } else if (left_kind == ctFloat && right_kind == ctFloat) {
    // The larger scale is taken so that neither side loses decimals: scales 2 and 4 give 4.
    const auto* a = static_cast<const TVazFloatType*>(left);
    const auto* b = static_cast<const TVazFloatType*>(right);
    type = TVazDataType::GetFloatType(ctFloat, nullable, std::max(a->Scale(), b->Scale()), left->Level());
  } else if (type->ColumnType() == ctRecordId) {
    // The test looks at the chosen type, so a record id that the other side converts into leaves
    // the result with a plain ctLongInt column.
    type = TVazDataType::GetDataType(ctLongInt, nullable, left->Level());
  }
  // Nullability is set last, from both sides: a column that is nullable in one operand must be
  // able to hold that operand's nulls, even when the type comes from the other.
  return type->GetNullableType(nullable);
}

// The matched columns of two operands: by position, or the names of a
// CORRESPONDING BY list. Error 57 for different column counts, 50 for a
// listed name one side lacks.
void MatchSetOpColumns(TVazRelation* left, TVazRelation* right, const TVazCorrespondingFields& fields,
                       std::vector<int16_t>& left_columns, std::vector<int16_t>& right_columns) {
  // The two lists run in parallel: entry i of each names the operand column that feeds result
  // column i + 1.
  left_columns.clear();
  right_columns.clear();
  if (!fields) {
    if (left->ColumnCount() != right->ColumnCount()) throw EVazEngine(57, FormatArgs{});
    for (int16_t c = 1; c <= left->ColumnCount(); ++c) {
      left_columns.push_back(c);
      right_columns.push_back(c);
    }
    return;
  }
  // The result follows the order of the list, not that of either table. The list (b, a) over left
  // columns (a, b) and right columns (b, a, c) gives left 2, 1 and right 1, 2.
  for (const std::u16string& name : *fields) {
    const int16_t l = left->FindColumn(name, false);
    const int16_t r = right->FindColumn(name, false);
    if (l <= 0 || r <= 0) throw EVazEngine(50, name);
    left_columns.push_back(l);
    right_columns.push_back(r);
  }
}

// The values of one operand row in the result's column types.
class TOperandRow {
 public:
  // One value slot for each result column. Read fills the slots by position, so a column list
  // passed to it must not be longer than the result is wide; CreateSetOpResult makes one result
  // column for each matched pair.
  explicit TOperandRow(TVazRelation* result) : FResult(result), FValues(static_cast<size_t>(result->ColumnCount())) {}
  void Read(TVazAccessor& operand, const std::vector<int16_t>& columns) {
    for (size_t i = 0; i < columns.size(); ++i) {
      TOwnedValue& value = FValues[i];
      // The slots are used again for each row, so what the last row left is released before the
      // new value comes in.
      value.Release();
      value.type = FResult->GetColumnDef(static_cast<int16_t>(i + 1))->DataType;
      // A value that cannot be read becomes null in the result; the row itself is kept.
      if (operand.GetValue(columns[i], value.value, value.type) < 0) value.type->SetNull(value.value);
    }
  }
  // The row as a key of `order` over the result's layout.
  std::vector<uint8_t> Key(const TVazSortDef& order) {
    // The record starts out zeroed, so bytes that PutValue leaves alone are the same for two equal
    // rows. At least one byte is allocated, which keeps data() usable for a record size of 0.
    std::vector<uint8_t> record(static_cast<size_t>(std::max(FResult->RecordSize(), 1)));
    for (size_t i = 0; i < FValues.size(); ++i)
      FResult->PutValue(record.data(), static_cast<int16_t>(i + 1), FValues[i].type, FValues[i].value);
    auto info = std::make_unique<TVazLongIndexInfo>();
    if (FResult->CalcIndexInfo(record.data(), order, 0, *info) < 0) throw EVazEngine(9999, FormatArgs{});
    const auto* bytes = reinterpret_cast<const uint8_t*>(info.get());
    // Just the used front part of the index info is kept, which keeps the sets in
    // ExecuteExceptIntersect small: an order of size 20 gives a key of 24 bytes.
    return std::vector<uint8_t>(bytes, bytes + 4 + std::max(order.Size(), 0));
  }
  // Appends the row to the result; a unique index's refusal is passed on.
  int16_t Append(TVazAccessor& target) {
    // The first refused value ends the loop and skips Post. Cancel then drops the half-made row,
    // so the same accessor can take the next one, as ExecuteUnion does after a duplicate.
    int16_t r = target.Append();
    for (size_t i = 0; i < FValues.size() && r >= 0; ++i)
      r = target.SetValue(static_cast<int16_t>(i + 1), FValues[i].value, FValues[i].type);
    if (r >= 0) r = target.Post();
    if (r < 0) target.Cancel();
    return r;
  }

 private:
  TVazRelation* FResult;
  std::vector<TOwnedValue> FValues;
};

}  // namespace

// Finds the two operand relations and leaves them in FSetOpLeft and FSetOpRight, which
// CreateSetOpResult and the execute methods read. The sub-commands must have their result sets by
// now, because operands are looked up there by name first.
int16_t TVazQuery::SetupSetOpTables() {
  TVazSqlTableExpression* expression = GetSqlQuery()->TableExpression();
  TVazSqlTableTerm* term = expression->TableTerm();
  // The left operand is the first primitive of the term in either case. The right one hangs under
  // the nested table expression for UNION and EXCEPT, and under the nested term for INTERSECT,
  // which must then be there.
  TVazSqlTablePrimitive* right = expression->TableExpression() != nullptr
                                     ? expression->TableExpression()->TableTerm()->TablePrimitive()
                                     : term->TableTerm()->TablePrimitive();
  TVazRelation** targets[] = {&FSetOpLeft, &FSetOpRight};
  TVazSqlTablePrimitive* primitives[] = {term->TablePrimitive(), right};
  for (int side = 0; side < 2; ++side) {
    TVazSqlTableSimplePrimitive* named = NamedOperand(primitives[side]);
    if (named == nullptr) return FCatalog->Services()->SetLastError(187, FormatArg(u"Stand-alone table expression"));
    // A sub-command's result is read as it is; a named table through an
    // alias relation of this command.
    bool computed = false;
    for (int32_t i = 0; FSubCommands && i < FSubCommands->GetCommandCount() && !computed; ++i) {
      auto* sub = dynamic_cast<TVazQuery*>(FSubCommands->GetCommand(i));
      computed = sub != nullptr && sub->ResultSet() != nullptr &&
                 TVazCatalog::IsTableNameEqual(sub->ResultSet()->Name(), named->TableName());
      if (computed) *targets[side] = sub->ResultSet();
    }
    // A computed operand needs no alias: the relation its sub-command filled is used directly.
    if (computed) continue;
    std::u16string alias_name;
    const int16_t r = OpenTableAlias(named->TableName(), alias_name);
    // A table that could not be opened under code -88 is reported by its name; other codes go back
    // as they came.
    if (r < 0) return r == -88 ? FCatalog->Services()->SetLastError(88, FormatArg(named->TableName())) : r;
    // The alias just opened is the last entry of FTableAliases, so the relation has to be fetched
    // before another alias is opened.
    named->SetInternalName(alias_name);
    *targets[side] = FCatalog->GetRelation(FTableAliases.back());
  }
  return 0;
}

// Builds the result table and, where needed, its index; runs after SetupSetOpTables. Operands that
// do not match leave by an EVazEngine exception, as does a temporary table that cannot be created,
// while index failures come back as negative codes.
int16_t TVazQuery::CreateSetOpResult() {
  TVazSqlQuery* query = GetSqlQuery();
  TVazSqlTableExpression* expression = query->TableExpression();
  const bool by_expression = expression->TableExpression() != nullptr;
  const bool is_union = by_expression && expression->IsUnion();
  FSetOpAll = by_expression ? expression->WithDuplicates() : expression->TableTerm()->WithDuplicates();
  const TVazCorrespondingFields& fields =
      by_expression ? expression->CorrespondingFields() : expression->TableTerm()->CorrespondingFields();
  // EXCEPT has no query type of its own here and runs as tqtDirect; ExecuteExceptIntersect tells
  // the two apart by tqtIntersect alone.
  FQueryType = is_union ? tqtUnion : by_expression ? tqtDirect : tqtIntersect;
  MatchSetOpColumns(FSetOpLeft, FSetOpRight, fields, FSetOpLeftColumns, FSetOpRightColumns);
  TVazColumnDefs defs;
  for (size_t i = 0; i < FSetOpLeftColumns.size(); ++i) {
    const TVazColumnDef* left = FSetOpLeft->GetColumnDef(FSetOpLeftColumns[i]);
    const TVazColumnDef* right = FSetOpRight->GetColumnDef(FSetOpRightColumns[i]);
    const TVazDataType* type = SetOpColumnType(left->DataType, right->DataType);
    // Result columns take their names from the left operand.
    defs.Add(CreateColumnDef(left->Name, type, type->Nullable() ? kColNullable : 0));
  }
  const TVazRltnIdx result_idx = FCatalog->CreateAndOpenTempTable(FCatalog->CalcTemporaryTableName(u"SetOpResult"), defs);
  if (result_idx <= 0) {
    std::unique_ptr<EVazEngine> e = FCatalog->Services()->CreateLastErrorExc();
    throw e ? EVazEngine(*e) : EVazEngine(9999, FormatArgs{});
  }
  FResultSet = FCatalog->GetRelation(result_idx);
  const bool ordered = query->SortSpecificationList().GetCount() > 0;
  const bool unique = is_union && !FSetOpAll;
  // UNION ALL, EXCEPT and INTERSECT without a sort order need no index on the result.
  if (!ordered && !unique) return 0;
  std::u16string specification;
  if (ordered) {
    const int16_t r = OrderBySpecification(FResultSet, specification);
    if (r < 0) return r;
  }
  // One index serves both ends: the sort columns lead, the others follow to make the key cover the
  // row. With the order column alone as a unique key, the rows (1, 2) and (1, 3) ordered by the
  // first column would count as duplicates.
  if (unique) AppendIndexableColumns(FResultSet, specification);
  std::unique_ptr<TVazSortDef> index_def;
  if (FResultSet->CalcIndexDefinition(specification, unique, index_def) < 0) return kResultExecFailed;
  const int16_t index_no = FResultSet->CreateTempIndex(std::move(index_def));
  if (index_no < 0) return kResultExecFailed;
  // An index made just to drop duplicates is not published as the order of the result.
  if (ordered) FLiveResultIndexNo = static_cast<TVazIndexNo>(index_no);
  return 0;
}

// Copies the left operand, then the right, so of two equal rows the one from the left stays.
// Repeats within one operand are dropped the same way, by the unique index CreateSetOpResult made;
// with ALL there is no such index and each row goes in.
int16_t TVazQuery::ExecuteUnion() {
  // An empty table has nothing to clear (and its indexes nothing to rebuild).
  if (FResultSet->RecordCount() > 0 && FResultSet->ClearDat() < 0) return kResultExecFailed;
  int16_t result = 0;
  try {
    TVazAccessor target(FResultSet, u"SetOpResult");
    TOperandRow row(FResultSet);
    const std::pair<TVazRelation*, const std::vector<int16_t>*> operands[] = {{FSetOpLeft, &FSetOpLeftColumns},
                                                                               {FSetOpRight, &FSetOpRightColumns}};
    for (const auto& [relation, columns] : operands) {
      TVazAccessor operand(relation, u"SetOpOperand");
      // A negative code from First or Next ends the scan, so an empty operand adds nothing.
      for (int16_t r = operand.First(); r >= 0 && result >= 0; r = operand.Next()) {
        row.Read(operand, *columns);
        const int16_t appended = row.Append(target);
        if (appended < 0 && appended != kDuplicateKey) result = appended;
      }
    }
  } catch (const EVazEngine& e) {
    result = FCatalog->Services()->SetLastError(e);
  }
  // Runs after a failed copy too; the accessors are gone by then, as they live inside the try
  // block.
  FResultSet->Flush(0);
  return result < 0 ? kResultExecFailed : 0;
}

// Reads the whole right operand into a set of keys in memory, then scans the left operand once and
// looks each row up. Both sides are first converted to the result's column types, which makes
// their keys comparable.
int16_t TVazQuery::ExecuteExceptIntersect() {
  if (FResultSet->RecordCount() > 0 && FResultSet->ClearDat() < 0) return kResultExecFailed;
  const bool intersect = FQueryType == tqtIntersect;
  int16_t result = 0;
  try {
    // Rows are compared as keys over every indexable result column.
    std::u16string specification;
    AppendIndexableColumns(FResultSet, specification);
    std::unique_ptr<TVazSortDef> order;
    if (FResultSet->CalcIndexDefinition(specification, false, order) < 0)
      return FCatalog->Services()->SetLastError(6, FormatArg(u"Except/Intersect"));
    bool unique = false;
    // Two keys count as equal when neither is less under the index comparison, which need not mean
    // identical bytes. The comparison refers to order and unique, so both are declared before the
    // sets that use it.
    auto less = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
      return FResultSet->IndexLess(a.data(), b.data(), unique, TStrCmpOptions{}, *order);
    };
    std::set<std::vector<uint8_t>, decltype(less)> right_keys(less);
    std::set<std::vector<uint8_t>, decltype(less)> left_seen(less);
    TOperandRow row(FResultSet);
    TVazAccessor right(FSetOpRight, u"SetOpOperand");
    for (int16_t r = right.First(); r >= 0; r = right.Next()) {
      row.Read(right, FSetOpRightColumns);
      right_keys.insert(row.Key(*order));
    }
    TVazAccessor target(FResultSet, u"SetOpResult");
    TVazAccessor left(FSetOpLeft, u"SetOpOperand");
    for (int16_t r = left.First(); r >= 0 && result >= 0; r = left.Next()) {
      row.Read(left, FSetOpLeftColumns);
      std::vector<uint8_t> key = row.Key(*order);
      // Without ALL each distinct left row counts once.
      if (!FSetOpAll && !left_seen.insert(key).second) continue;
      // One test serves both operations. With left rows 1, 2, 2, 3 and right rows 2, 4, without
      // ALL, EXCEPT keeps 1 and 3 and INTERSECT keeps a single 2.
      if ((right_keys.count(key) > 0) == intersect) result = row.Append(target);
    }
  } catch (const EVazEngine& e) {
    result = FCatalog->Services()->SetLastError(e);
  }
  FResultSet->Flush(0);
  return result < 0 ? kResultExecFailed : 0;
}

}  // namespace vaz
