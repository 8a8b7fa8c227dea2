// The query command: tables opened through alias relations, the result
// relation of each query kind, the execution plan and grouping.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/rltn_idx_set_walk.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/sort_def.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/sql_conditions.h"
#include "engine/languages/sql_execution_plan.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/languages/sql_result_set.h"
#include "engine/languages/sql_statement.h"
#include "engine/languages/sql_subquery_predicates.h"
#include "engine/languages/sql_std_functions.h"
#include "engine/storage/base_table.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_keys.h"

namespace vaz {

namespace {

// A statement's result relation as a result set. A grouped table and a set
// operation's result are base tables, told apart by a virtual call: a cast
// that fails searches the whole class tree.
TVazResultSet* AsResultSet(TVazRelation* relation) {
  return relation != nullptr && relation->AsBaseTable() == nullptr ? dynamic_cast<TVazResultSet*>(relation) : nullptr;
}

// The intermediate result, which CreateSelectResult makes a result set
// whenever there is one.
TVazResultSet* IntermediateRows(TVazRelation* relation) { return static_cast<TVazResultSet*>(relation); }

// Calls fn for every relation index (1 to 254) in the set, in ascending
// order.
template <typename TFn>
void ForEachRltnIdx(const TVazRltnIdxSet& set, TFn&& fn) {
  VisitRltnIdxs(set, [&](TVazRltnIdx rltn_idx) {
    if (rltn_idx >= 1 && rltn_idx <= 254) fn(rltn_idx);
    return true;
  });
}

constexpr int16_t kResultExecFailed = -60;
constexpr std::u16string_view kRestrictedIndexName = u"sys_Restricted";
constexpr int16_t kMaxColumnNameLength = 40;
constexpr uint16_t kQueryRights = 15;

bool SameText(std::u16string_view a, std::u16string_view b) { return CollateCompareText(a, b) == 0; }

// The simple factor of an expression that is one column; nil otherwise.
// Collects the aggregate functions of the trees it walks.
class TAggregateCollector : public TVazSyntaxNodeVisitor {
 public:
  explicit TAggregateCollector(std::pmr::memory_resource* memory)
      : TVazSyntaxNodeVisitor(snkFunction), Functions(memory) {}
  bool PerformOperation(TObject* node) override {
    // Functions alone are handed over.
    if (auto* function = static_cast<TVazFunction*>(node); function->IsAggregation())
      Functions.push_back(function);
    return true;
  }
  std::pmr::vector<TVazFunction*> Functions;
};

// The aggregate functions of the select list and of the HAVING condition,
// in the order of a depth-first walk; the list is taken from memory.
std::pmr::vector<TVazFunction*> AggregatesOf(TVazSqlSelectExpression& select,
                                             std::pmr::memory_resource* memory = std::pmr::get_default_resource()) {
  TAggregateCollector aggregates(memory);
  for (int32_t i = 0; i < select.SelectElementCount(); ++i)
    if (TVazExpression* e = select.GetSelectElement(i)->ScalarExpression()) e->TraverseDepthFirst(aggregates);
  if (select.HavingCondition() != nullptr) select.HavingCondition()->TraverseDepthFirst(aggregates);
  return std::move(aggregates.Functions);
}

TVazSimpleFactor* ColumnFactor(const TVazExpression* expression) {
  if (expression == nullptr || !expression->IsColumnName()) return nullptr;
  auto* factor = SimpleFactorOf(expression->FirstFactor());
  return factor != nullptr && factor->Accessor() != nullptr ? factor : nullptr;
}

// MAX, MIN, MAXN, MINN, FIRST, LAST or PICK over one plain column: the
// column's factor; nil otherwise.
TVazSimpleFactor* ColumnAggregateArgument(const TVazExpression* expression) {
  if (expression == nullptr || expression->Term() == nullptr || expression->Term()->Term() != nullptr) return nullptr;
  auto* factor = SimpleFactorOf(expression->FirstFactor());
  if (factor == nullptr || factor->SqlFunction() == nullptr) return nullptr;
  auto* function = StdFunctionOf(factor->SqlFunction());
  if (function == nullptr || function->ArgumentCount() != 1) return nullptr;
  const TFunctionId id = function->SqlFunction();
  if (!((id >= sftMax && id <= sftLast) || id == sftPick)) return nullptr;
  return ColumnFactor(function->GetArgument(0));
}

// Whether the expression is the base column of the relation's column def.
bool IsBaseColumn(const TVazExpression* expression, const TVazColumnDef& def) {
  const TVazSimpleFactor* column = ColumnFactor(expression);
  return column != nullptr && column->Accessor()->RltnIdx() == def.BaseRltnIdx && column->FieldNo() == def.BaseFieldNo;
}

bool IsIntegerColumnType(int16_t column_type) {
  return column_type == ctByte || column_type == ctInt16 || column_type == ctLongInt || column_type == ctInt64;
}

// A grouping by one integer column whose values the sorting run kept, or the
// one group of all rows without a key, needs no row of a group positioned
// for its aggregates when each is a COUNT of every row, of that column, or
// of an integer column that is never null
// where its relation has a row: a group counts its rows, those whose value
// is not null and those with a record of the relation. Those COUNT functions
// with what each counts, and the select elements that are the column (an
// integer column's value is the group's); nothing when another aggregate
// needs the rows (or the column is not a plain base column).
// Per select element: whether it is the integer column a grouping is by
// (the base column of group_column, nil when there is none): its value is
// the group's.
void GroupValueElements(TVazSqlSelectExpression& select, const TVazColumnDef* group_column,
                        std::pmr::vector<bool>& elements) {
  elements.clear();
  for (int32_t i = 0; i < select.SelectElementCount(); ++i) {
    const TVazExpression* expression = select.GetSelectElement(i)->ScalarExpression();
    const TVazDataType* type = expression != nullptr ? expression->DataType() : nullptr;
    const int16_t column_type = type != nullptr ? type->ColumnType() : 0;
    elements.push_back(group_column != nullptr && IsIntegerColumnType(column_type) && !expression->IsAggregated() &&
                       IsBaseColumn(expression, *group_column));
  }
}

// The column of the intermediate rows a grouping by one level is by, when
// it is a base column; nil otherwise.
const TVazColumnDef* GroupColumn(TVazResultSet& intermediate, const TVazSortDef& key_def) {
  if (key_def.LevelCount != 1) return nullptr;
  const int16_t field_no = key_def.Items[0].FieldNo;
  if (field_no < 1 || field_no > intermediate.ColumnCount() || intermediate.GetColumnOrigin(field_no).Kind != qckData)
    return nullptr;
  const TVazColumnDef* column = intermediate.GetColumnDef(field_no);
  return column->BaseRltnIdx > 0 ? column : nullptr;
}

// Whether the expression is one aggregate function (its sign aside): its
// value is the function's, with no row of the group positioned.
bool IsBareAggregate(const TVazExpression* expression) {
  if (expression == nullptr || expression->Expression() != nullptr || expression->Term() == nullptr ||
      expression->Term()->Term() != nullptr)
    return false;
  const auto* factor = SimpleFactorOf(expression->FirstFactor());
  return factor != nullptr && factor->IsFunction() && factor->SqlFunction() != nullptr &&
         factor->SqlFunction()->IsAggregation();
}

// The COUNT or SUM a select element is alone (a plus sign aside), when its
// type is the element's: the element's value is the function's as it
// stands, read without the expression's calculation; nil otherwise.
TSqlStdFunction* DirectAggregate(const TVazExpression* expression) {
  if (!IsBareAggregate(expression)) return nullptr;
  const auto* factor = SimpleFactorOf(expression->FirstFactor());
  auto* function = StdFunctionOf(factor->SqlFunction());
  if (factor->Sign() == sfsMinus || function == nullptr ||
      (function->SqlFunction() != sftCount && function->SqlFunction() != sftSum))
    return nullptr;
  const TVazDataType* type = function->DataType();
  return type != nullptr && type == factor->DataType() && type == expression->DataType() ? function : nullptr;
}

// Whether a group's row needs no row of the group positioned: no HAVING,
// and every element is the group's value (value_elements) or one aggregate.
bool GroupRowNeedsNoRow(TVazSqlSelectExpression& select, const std::pmr::vector<bool>& value_elements) {
  if (select.HavingCondition() != nullptr || value_elements.empty()) return false;
  for (int32_t i = 0; i < select.SelectElementCount(); ++i)
    if (TVazExpression* e = select.GetSelectElement(i)->ScalarExpression();
        e != nullptr && !value_elements[static_cast<size_t>(i)] && !IsBareAggregate(e))
      return false;
  return true;
}

struct TCountedGrouping {
  static constexpr int32_t kEveryRow = -1;
  static constexpr int32_t kGroupValue = -2;
  // A COUNT, what it counts, and the rows of its group so far: kept
  // together, one block for all the COUNTs of a run.
  struct TCount {
    TSqlStdFunction* Function;
    // kEveryRow, kGroupValue, or the place of the relation whose rows it
    // counts.
    int32_t What;
    int64_t Rows;
  };
  explicit TCountedGrouping(std::pmr::memory_resource* memory) : Counts(memory), ValueElements(memory) {}
  std::pmr::vector<TCount> Counts;
  std::pmr::vector<bool> ValueElements;
};
// Its lists are taken from memory.
std::optional<TCountedGrouping> CountedGrouping(std::span<TVazFunction* const> functions,
                                                TVazSqlSelectExpression& select, TVazResultSet& intermediate,
                                                const TVazSortDef* key_def,
                                                std::pmr::memory_resource* memory = std::pmr::get_default_resource()) {
  // Without a key every row is of the one group, and no column is the
  // group's value.
  const TVazColumnDef* group_column = nullptr;
  if (key_def != nullptr) {
    group_column = GroupColumn(intermediate, *key_def);
    if (group_column == nullptr) return std::nullopt;
  }
  TCountedGrouping counted(memory);
  for (TVazFunction* function : functions) {
    auto* count = StdFunctionOf(function);
    if (count == nullptr || count->SqlFunction() != sftCount || count->ArgumentCount() != 1) return std::nullopt;
    int32_t what = TCountedGrouping::kEveryRow;
    if (!count->CountsEveryRow() && group_column != nullptr && IsBaseColumn(count->GetArgument(0), *group_column)) {
      what = TCountedGrouping::kGroupValue;
    } else if (!count->CountsEveryRow()) {
      // Null where its relation has no row, never else.
      const TVazSimpleFactor* column = ColumnFactor(count->GetArgument(0));
      if (column == nullptr) return std::nullopt;
      const TVazColumnDef* def = column->Accessor()->Relation()->GetColumnDef(column->FieldNo());
      const TVazDataType* type = column->DataType();
      if (def == nullptr || def->Nullable() || def->HasNullByte() || !IsIntegerColumnType(def->DataType->ColumnType()) ||
          type == nullptr || !type->Nullable() || !IsIntegerColumnType(type->ColumnType()))
        return std::nullopt;
      what = intermediate.RowPlaceOf(column->Accessor());
      if (what < 0) return std::nullopt;
    }
    counted.Counts.push_back({count, what, 0});
  }
  GroupValueElements(select, group_column, counted.ValueElements);
  return counted;
}

// Aggregates that are each a COUNT of every row, or a COUNT or SUM of one
// plain integer or float column, add up their group from the column's value
// as the row's accessor reads it, without calculating the argument through
// the expression tree; what they reach is what the calculation would reach.
// A SUM of integers wraps as the addition does, and a SUM of floats adds in
// the same order; the values that are null (also where an outer join found
// no row) are skipped, and a group of none leaves the SUM null.
class TSummedGrouping {
 public:
  // Nothing when an aggregate is of another kind.
  static std::optional<TSummedGrouping> Of(std::span<TVazFunction* const> functions) {
    TSummedGrouping summed;
    for (TVazFunction* function : functions) {
      auto* aggregate = StdFunctionOf(function);
      if (aggregate == nullptr || aggregate->ArgumentCount() != 1) return std::nullopt;
      TItem item;
      item.Function = aggregate;
      const TFunctionId id = aggregate->SqlFunction();
      if (id == sftCount && aggregate->CountsEveryRow()) {
        item.Kind = kEveryRow;
        summed.FItems.push_back(item);
        continue;
      }
      item.Column = ColumnFactor(aggregate->GetArgument(0));
      const TVazDataType* type = item.Column != nullptr ? item.Column->DataType() : nullptr;
      const TVazDataType* result = aggregate->DataType();
      if (type == nullptr || result == nullptr) return std::nullopt;
      const bool integer = IsIntegerColumnType(type->ColumnType());
      if (id == sftCount && (integer || IsFloatType(type)))
        item.Kind = kCountValues;
      else if (id == sftSum && integer && result->ColumnType() == ctInt64)
        item.Kind = kIntegerSum;
      else if (id == sftSum && IsFloatType(type) && IsFloatType(result))
        item.Kind = kFloatSum;
      else
        return std::nullopt;
      summed.FItems.push_back(item);
    }
    return summed;
  }

  // The row the accessors stand on.
  void Accumulate() {
    for (TItem& item : FItems) {
      if (item.Kind == kEveryRow) {
        ++item.Count;
        continue;
      }
      const TVazDataType* type = item.Column->DataType();
      TVazAccessor* accessor = item.Column->Accessor();
      if (accessor->IsOnNoRow() && type->Nullable()) continue;
      TOwnedValue& value = *FValue;
      value.Release();
      value.type = type;
      CheckVazResult(accessor->GetValue(item.Column->FieldNo(), value.value, type));
      if (type->IsNull(value.value)) continue;
      Add(item, item.Kind == kIntegerSum ? type->GetInteger(value.value) : 0,
          item.Kind == kFloatSum ? type->GetDouble(value.value) : 0);
    }
  }

  // The columns the items add up or count, for a sorting run to keep.
  std::vector<TVazResultSet::TKeptColumn> KeptColumns() const {
    std::vector<TVazResultSet::TKeptColumn> columns;
    for (const TItem& item : FItems)
      if (item.Kind != kEveryRow) columns.push_back({item.Column->Accessor(), item.Column->FieldNo(), item.Column->DataType()});
    return columns;
  }

  // Whether the rows' sorting run kept the values of these items' columns
  // for AccumulateKept.
  bool KeptBy(const TVazResultSet& rows) const {
    if (rows.KeptRowColumns() != KeptColumns()) return false;
    int64_t value = 0;
    bool is_null = false;
    return rows.KeptRowColumns().empty() || rows.RowColumn(1, 0, value, is_null);
  }

  // Row rec_no, from the values its sorting run kept (KeptBy): as
  // Accumulate on its positioned row.
  void AccumulateKept(const TVazResultSet& rows, int32_t rec_no) {
    size_t k = 0;
    for (TItem& item : FItems) {
      if (item.Kind == kEveryRow) {
        ++item.Count;
        continue;
      }
      int64_t value = 0;
      bool is_null = true;
      rows.RowColumn(rec_no, k++, value, is_null);
      if (is_null) continue;
      double number = 0;
      if (item.Kind == kFloatSum) std::memcpy(&number, &value, sizeof number);
      Add(item, value, number);
    }
  }

  // The group's totals become their functions' values (so the functions
  // need no reset between groups) and start again at nothing.
  void Hand() {
    for (TItem& item : FItems) {
      if (item.Kind == kEveryRow || item.Kind == kCountValues)
        item.Function->SetCount(item.Count);
      else if (item.Count == 0)
        item.Function->SetNullSum();
      else if (item.Kind == kIntegerSum)
        item.Function->SetIntegerSum(item.IntegerTotal);
      else
        item.Function->SetFloatSum(item.FloatTotal);
      item.Count = 0;
      item.IntegerTotal = 0;
      item.FloatTotal = 0;
    }
  }

 private:
  enum TKind : uint8_t { kEveryRow, kCountValues, kIntegerSum, kFloatSum };
  struct TItem {
    TSqlStdFunction* Function = nullptr;
    TVazSimpleFactor* Column = nullptr;
    TKind Kind = kEveryRow;
    int64_t Count = 0;  // rows counted, or values added
    int64_t IntegerTotal = 0;
    double FloatTotal = 0;
  };
  // A value that is not null: counted, and added to an integer sum (one
  // beyond 64 bits is the aggregate's range error 43, as the addition has
  // it) or a float sum.
  static void Add(TItem& item, int64_t integer, double number) {
    ++item.Count;
    if (item.Kind == kIntegerSum) {
      if (__builtin_add_overflow(item.IntegerTotal, integer, &item.IntegerTotal))
        throw EVazEngine(43, item.Function->SqlText());
    } else if (item.Kind == kFloatSum)
      item.FloatTotal = item.Count == 1 ? number : item.FloatTotal + number;
  }
  std::vector<TItem> FItems;
  // The row's value of a column, read into the column's type.
  std::unique_ptr<TOwnedValue> FValue = std::make_unique<TOwnedValue>();
};

// The calculations a row of a grouped or distinct result takes when it is
// made, and when it is appended.
constexpr TVazCalculationPurposes kGroupRowPresetPurposes =
    PurposeSet(clpInitialization) | PurposeSet(clpAppending) | PurposeSet(clpUpdating);
constexpr TVazCalculationPurposes kGroupRowAppendPurposes = PurposeSet(clpAppending) | PurposeSet(clpUpdating);

std::u16string ExceptionText(const std::exception& e) {
  const char* what = e.what();
  return std::u16string(what, what + std::strlen(what));
}

// Leaves of a FROM element, left to right.
void CollectLeaves(TVazSqlTableReference* reference, std::vector<TVazSqlTableReference*>& leaves) {
  if (!reference->IsJoinedTable()) {
    leaves.push_back(reference);
    return;
  }
  CollectLeaves(reference->Left(), leaves);
  CollectLeaves(reference->Right(), leaves);
}

}  // namespace

TVazQuery::TVazQuery(TVazCatalog* catalog, TVazSqlCommand* sql_command)
    : TVazDmlCommand(catalog, sql_command), FSqlQuery(dynamic_cast<TVazSqlQuery*>(sql_command)) {
  if (TVazSqlQuery* query = GetSqlQuery()) query->SetOnRecalc([this](TVazSqlQuery*) {
      if (Execute() < 0) throw EVazEngine(52, FormatArgs{FormatArg(u"Error in statement recalculation")});
    });
}

TVazQuery::TVazQuery(TVazCatalog* catalog, std::shared_ptr<TVazSqlQuery> sub_query)
    : TVazQuery(catalog, static_cast<TVazSqlCommand*>(sub_query.get())) {
  FSharedSqlQuery = std::move(sub_query);
}

TVazQuery::~TVazQuery() {
  ReleaseResult();
  // The predicate that shares the tree frees it with the last reference.
  if (FSharedSqlQuery) (void)FSqlCommand.release();
}

int16_t TVazQuery::SplitCommands() {
  if (GetIsSetOperation()) {
    SplitTableExpression(GetSqlQuery()->TableExpression());
  } else if (TVazSqlSelectExpression* select = Select()) {
    SplitSubQueryComparisons(select);
  }
  return FSubCommands ? FSubCommands->SplitCommands() : 0;
}

void TVazQuery::ReplaceSubQueries() {
  if (GetIsSetOperation())
    ReplaceSplitTables(GetSqlQuery()->TableExpression());
  else
    ReplaceSubSelects();
}

TVazSqlQuery* TVazQuery::GetSqlQuery() const { return FSqlQuery; }

TVazSqlSelectExpression* TVazQuery::Select() const {
  TVazSqlQuery* query = GetSqlQuery();
  return query != nullptr && query->TableExpression() != nullptr ? query->TableExpression()->GetSelect() : nullptr;
}

bool TVazQuery::GetIsSelect() const { return Select() != nullptr; }

bool TVazQuery::GetIsSetOperation() const {
  TVazSqlQuery* query = GetSqlQuery();
  return query != nullptr && query->TableExpression() != nullptr && !query->IsPrimitiveQuery();
}

bool TVazQuery::GetIsTableReference() const {
  TVazSqlQuery* query = GetSqlQuery();
  if (query == nullptr || query->TableExpression() == nullptr || GetIsSetOperation()) return false;
  auto* primitive =
      dynamic_cast<TVazSqlTableSimplePrimitive*>(query->TableExpression()->TableTerm()->TablePrimitive());
  return primitive != nullptr && !primitive->TableName().empty();
}

TVazRltnIdx TVazQuery::GetResultRltnIdx() const { return FResultSet != nullptr ? FResultSet->RltnIdx() : 0; }

TVazAccessorSet* TVazQuery::GetAccessorSet() const {
  if (FContext && FContext->AccessorSet() != nullptr) return FContext->AccessorSet();
  if (auto* result = AsResultSet(FResultSet)) return result->AccessorSet();
  if (auto* intermediate = IntermediateRows(FIntermediateResultSet)) return intermediate->AccessorSet();
  return nullptr;
}

bool TVazQuery::CheckForOuterReference(const std::u16string& name, TVazSqlVariable*& variable) {
  TVazSqlQuery* query = GetSqlQuery();
  if (query == nullptr || query->ParentCommand() == nullptr) return false;
  if (!query->ParentCommand()->CheckForOuterReference(query, name, variable)) return false;
  return true;
}

// ---- set-up ---------------------------------------------------------------------------------------

int16_t TVazQuery::OpenTableAlias(const std::u16string& table_name, std::u16string& alias_name) {
  TVazRltnIdx rltn_idx = FCatalog->FindRltnIdx(table_name);
  if (rltn_idx <= 0) {
    uint16_t rights = kQueryRights;
    if (FCatalog->DeepFlush()) rights |= 512;
    if (FCatalog->Exclusive()) rights |= 256;
    rltn_idx = FCatalog->TryOpenTable(table_name, u"", rights, true, false);
    if (rltn_idx <= 0) return rltn_idx < 0 ? rltn_idx : static_cast<int16_t>(-88);
  }
  TVazRelation* relation = FCatalog->GetRelation(rltn_idx);
  // The base name serves only to draw the alias name from: where it is
  // short, as most are, it is put together on the stack, not in a block.
  constexpr std::u16string_view kAliasPrefix = u"AliasFor";
  const std::u16string relation_name = relation->Name();
  char16_t short_name[64];
  std::u16string long_name;
  std::u16string_view base_name;
  if (kAliasPrefix.size() + relation_name.size() <= std::size(short_name)) {
    std::copy(kAliasPrefix.begin(), kAliasPrefix.end(), short_name);
    std::copy(relation_name.begin(), relation_name.end(), short_name + kAliasPrefix.size());
    base_name = std::u16string_view(short_name, kAliasPrefix.size() + relation_name.size());
  } else {
    long_name.reserve(kAliasPrefix.size() + relation_name.size());
    long_name = kAliasPrefix;
    long_name += relation_name;
    base_name = long_name;
  }
  alias_name = FCatalog->CalcTemporaryTableName(base_name);
  const TVazRltnIdx alias_idx = FCatalog->OpenVirtualRelation(alias_name, relation);
  if (alias_idx <= 0) return alias_idx < 0 ? alias_idx : static_cast<int16_t>(-94);
  TVazRelation* alias = FCatalog->GetRelation(alias_idx);
  alias->Temporary = true;
  // The alias is known by the name it was opened under.
  IncludeRltnIdx(FUsedRelations, alias_idx);
  FTableAliases.push_back(alias_idx);
  return 0;
}

int16_t TVazQuery::SetupTables() {
  TVazSqlQuery* query = GetSqlQuery();
  if (query == nullptr || query->TableExpression() == nullptr) return FCatalog->Services()->SetLastError(52, FormatArg(u""));
  if (GetIsSetOperation()) return SetupSetOpTables();
  if (TVazSqlSelectExpression* select = Select()) {
    // A table that joins nothing is its own one leaf, without a list.
    std::vector<TVazSqlTableReference*> leaves;
    std::u16string alias_name;
    const auto open_alias = [&](TVazSqlTableReference* leaf) {
      const int16_t r = OpenTableAlias(leaf->TableName(), alias_name);
      if (r >= 0) leaf->SetInternalName(std::move(alias_name));
      return r;
    };
    for (int32_t i = 0; i < select->TableReferences().GetCount(); ++i) {
      TVazSqlTableReference* reference = select->TableReferences().GetItem(i);
      if (!reference->IsJoinedTable()) {
        if (const int16_t r = open_alias(reference); r < 0) return r;
        continue;
      }
      leaves.clear();
      CollectLeaves(reference, leaves);
      for (TVazSqlTableReference* leaf : leaves)
        if (const int16_t r = open_alias(leaf); r < 0) return r;
    }
  } else if (GetIsTableReference()) {
    auto* primitive =
        dynamic_cast<TVazSqlTableSimplePrimitive*>(query->TableExpression()->TableTerm()->TablePrimitive());
    if (FCatalog->FindRltnIdx(primitive->TableName()) <= 0 &&
        FCatalog->TryOpenTable(primitive->TableName(), u"", kQueryRights, true, false) <= 0)
      return FCatalog->Services()->SetLastError(88, FormatArg(primitive->TableName()));
    std::u16string alias_name;
    const int16_t r = OpenTableAlias(primitive->TableName(), alias_name);
    if (r < 0) return r;
    primitive->SetInternalName(std::move(alias_name));
  } else {
    return FCatalog->Services()->SetLastError(187, FormatArg(u"Stand-alone table expression"));
  }
  FContextAccessors = std::make_unique<TVazAccessorSet>(FCatalog, false);
  ForEachRltnIdx(FUsedRelations, [&](TVazRltnIdx rltn_idx) {
    FContextAccessors->AddAccessor(new TVazAccessor(FCatalog->GetRelation(rltn_idx), u"Statement_Context"));
  });
  FContext.emplace(nullptr, FContextAccessors.get());
  if (TVazSqlSelectExpression* select = Select()) return ExpandSelectList(select);
  return 0;
}

int16_t TVazQuery::ExpandSelectList(TVazSqlSelectExpression* select) {
  // The aliases are replaced by the internal names first, so that T.* can
  // be matched against the relations of the context; the pairs are made at
  // the first T.*, most lists have none.
  std::optional<TVazAliasPairs> pairs;
  const int32_t count = select->SelectElementCount();
  // A list without an asterisk stays as it is: each element would only be
  // taken out and put back at the end.
  bool any_asterisk = false;
  for (int32_t n = 0; n < count && !any_asterisk; ++n)
    any_asterisk = select->GetSelectElement(n)->ScalarExpression() == nullptr;
  if (!any_asterisk) return 0;
  for (int32_t n = 0; n < count; ++n) {
    const std::u16string label = select->GetLabel(0);
    std::unique_ptr<TVazSqlSelectElement> element = select->RemoveSelectElement(0);
    if (element->ScalarExpression() != nullptr) {
      select->AddSelectElement(element.release());
      select->AddLabelForSelectElement(label);
      continue;
    }
    std::vector<TVazRltnIdx> relations;
    if (element->IsQualifiedAsterisk()) {
      TVazRltnIdx found = 0;
      if (!pairs) pairs = select->GetAliasPairs();
      for (const auto& [internal_name, alias] : *pairs)
        if (SameText(alias, element->TableName()) || SameText(internal_name, element->TableName()))
          found = FCatalog->FindRltnIdx(internal_name);
      if (found <= 0) return FCatalog->Services()->SetLastError(50, FormatArg(element->TableName()));
      relations.push_back(found);
    } else {
      for (int32_t i = 0; i < FContextAccessors->AccessorCount(); ++i)
        relations.push_back(FContextAccessors->GetAccessorAt(i)->RltnIdx());
    }
    for (TVazRltnIdx rltn_idx : relations) {
      TVazRelation* relation = FCatalog->GetRelation(rltn_idx);
      for (int16_t c = 1; c <= relation->ColumnCount(); ++c) {
        auto* expression = new TVazExpression(
            new TVazTerm(TVazSimpleFactor::CreateColumnReference(relation->Name() + u"." + relation->GetFieldName(c)),
                         dboPlus, nullptr),
            dboPlus, nullptr);
        select->AddSelectElement(new TVazSqlSelectElement(u"", expression));
      }
    }
  }
  return 0;
}

// ---- result relations -----------------------------------------------------------------------------

int16_t TVazQuery::CreateResultSet(TVazSqlVariableList* parameters) {
  int16_t r = 0;
  try {
    if (GetIsSetOperation())
      r = CreateSetOpResult();
    else if (GetIsSelect())
      r = CreateSelectResult(parameters);
    else
      r = CreateTableReferenceResult();
  } catch (const EVazEngine& e) {
    r = FCatalog->Services()->SetLastError(e);
  }
  if (r < 0) {
    ReleaseResult();
    return r;
  }
  FResultSet->Temporary = true;
  GetSqlQuery()->SetResultSet(FResultSet);
  FResultHold.emplace(FResultSet);
  return 0;
}

int16_t TVazQuery::GetGroupByKeyText(std::u16string& key_text) {
  TVazSqlSelectExpression* select = Select();
  key_text.clear();
  for (int32_t g = 0; g < select->GroupByExpressionCount(); ++g) {
    const std::u16string group_text = select->GetGroupByExpression(g)->SqlText();
    int32_t position = 0;
    int32_t found = 0;
    for (int32_t i = 0; i < select->SelectElementCount() && found == 0; ++i) {
      const TVazExpression* expression = select->GetSelectElement(i)->ScalarExpression();
      if (expression == nullptr || expression->IsAggregated()) continue;
      ++position;
      if (SameText(expression->SqlText(), group_text)) found = position;
    }
    if (found == 0) return FCatalog->Services()->SetLastError(172, FormatArg(group_text));
    if (!key_text.empty()) key_text += u", ";
    key_text += u"$";
    for (char c : std::to_string(found)) key_text += static_cast<char16_t>(c);
  }
  return 0;
}

int16_t TVazQuery::BuildResultSchema(bool with_aggregates, bool for_grouped_table,
                                     std::vector<TVazColumnDef*>& columns, std::vector<int32_t>& element_nos) {
  TVazSqlSelectExpression* select = Select();
  const bool several_tables =
      FTableAliases.size() > 1 || select->GetIsAggregated() || select->IsDistinct();
  // The names given so far are those of the columns made here.
  const size_t first_column = columns.size();
  const auto element_count = static_cast<size_t>(select->SelectElementCount());
  for (int32_t i = 0; i < select->SelectElementCount(); ++i) {
    TVazExpression* expression = select->GetSelectElement(i)->ScalarExpression();
    if (expression == nullptr) continue;
    const bool aggregated = expression->IsAggregated();
    if (aggregated && !with_aggregates) continue;
    TVazSimpleFactor* column = aggregated ? ColumnAggregateArgument(expression) : ColumnFactor(expression);
    const TVazDataType* data_type = nullptr;
    std::u16string name;
    TVazRltnIdx base_rltn_idx = 0;
    int16_t base_field_no = 0;
    if (column != nullptr) {
      TVazRelation* relation = column->Accessor()->Relation();
      const TVazColumnDef* source = relation->GetColumnDef(column->FieldNo());
      data_type = source->DataType;
      if (data_type->ColumnType() == ctRecordId && (several_tables || aggregated))
        data_type = TVazDataType::GetDataType(ctLongInt, true, 6);
      if (several_tables || aggregated) data_type = data_type->GetNullableType(true);
      name = source->Name;
      if (!aggregated) {
        base_rltn_idx = column->Accessor()->RltnIdx();
        base_field_no = column->FieldNo();
      } else {
        name = expression->SqlText();
      }
    } else {
      data_type = expression->DataType();
      if (data_type != nullptr) data_type = data_type->GetNullableType(true);
      name = expression->SqlText();
    }
    const std::u16string& label = select->GetLabel(i);
    if (!label.empty()) name = label;
    if (name.size() > static_cast<size_t>(kMaxColumnNameLength)) name.resize(kMaxColumnNameLength);
    const auto taken = [&] {
      return std::any_of(columns.begin() + static_cast<std::ptrdiff_t>(first_column), columns.end(),
                         [&](const TVazColumnDef* o) { return SameText(o->Name, name); });
    };
    if (taken()) {
      const std::u16string base_name = name;
      for (int32_t n = 1; taken(); ++n) {
        std::u16string suffix = u"_";
        for (char c : std::to_string(n)) suffix += static_cast<char16_t>(c);
        name = base_name.substr(0, static_cast<size_t>(kMaxColumnNameLength) - suffix.size()) + suffix;
      }
    }
    // Room for the rest once there is a column to make: a schema of the
    // plain columns alone of an aggregate makes none.
    if (columns.size() == first_column) {
      columns.reserve(first_column + element_count - static_cast<size_t>(i));
      element_nos.reserve(element_nos.size() + element_count - static_cast<size_t>(i));
    }
    // Without a type the column holds the text.
    TVazColumnDef* def =
        data_type != nullptr
            ? CreateColumnDef(std::move(name), data_type, data_type->Nullable() ? kColNullable : 0)
            : CreateColumnDef(std::move(name), TVazDataType::GetStringType(ctWideString, true, 255, u"", 6), kColNullable);
    if (!for_grouped_table) {
      def->BaseRltnIdx = base_rltn_idx;
      def->BaseFieldNo = base_field_no;
    }
    columns.push_back(def);
    element_nos.push_back(i);
  }
  return 0;
}

int16_t TVazQuery::CreateSelectResult(TVazSqlVariableList* parameters) {
  TVazSqlSelectExpression* select = Select();
  TVazServices* services = FCatalog->Services();
  const bool aggregated = select->GetIsAggregated();
  if (aggregated) {
    for (int32_t i = 0; i < select->SelectElementCount(); ++i) {
      const TVazExpression* expression = select->GetSelectElement(i)->ScalarExpression();
      if (expression == nullptr || expression->IsAggregated()) continue;
      const std::u16string text = expression->SqlText();
      bool grouped = false;
      for (int32_t g = 0; g < select->GroupByExpressionCount() && !grouped; ++g)
        grouped = SameText(select->GetGroupByExpression(g)->SqlText(), text);
      if (!grouped) return services->SetLastError(172, FormatArg(text));
    }
  }
  std::u16string key_text;
  if (select->GroupByExpressionCount() > 0) {
    FQueryType = tqtGrouping;
    const int16_t r = GetGroupByKeyText(key_text);
    if (r < 0) return r;
  } else if (aggregated || select->IsDistinct()) {
    FQueryType = tqtGrouping;
  } else {
    FQueryType = tqtSimple;
    key_text = GetSqlQuery()->SortSpecificationList().GetVazText();
  }

  // The computed result set.
  auto* result = new TVazResultSet(FCatalog, FCatalog->CalcTemporaryTableName(u"SimpleResultSet"));
  result->SetRights(271);
  result->SetVariables(new TVazSqlVariableList(*parameters));
  std::vector<TVazColumnDef*> columns;
  std::vector<int32_t> element_nos;
  BuildResultSchema(false, false, columns, element_nos);
  std::vector<TVazColumnOrigin> origins;
  origins.reserve(columns.size());
  for (size_t c = 0; c < columns.size(); ++c) {
    TVazExpression* expression = select->GetSelectElement(element_nos[c])->ScalarExpression();
    origins.emplace_back(columns[c]->BaseRltnIdx > 0 ? qckData : qckCalculated, expression);
  }
  result->SetSchema(columns, std::move(origins));
  result->SetAccessors(FContextAccessors.release());
  TVazInitNodesVisitor visitor(result->Parameters());
  FSqlCommand->TraverseDepthFirst(visitor);
  result->OpenFiles(false);
  const TVazRltnIdx result_idx = FCatalog->AddRelation(result);
  if (result_idx < 0) return result_idx;
  if (!key_text.empty()) {
    const int16_t r = result->SetSortOrder(&key_text);
    if (r < 0) return r;
  }
  if (FQueryType == tqtSimple) {
    result->SetTopCount(select->TopCount());
    FResultSet = result;
    return 0;
  }
  FIntermediateResultSet = result;
  FIntermediateHold.emplace(result);
  std::vector<TVazColumnDef*> grouped_columns;
  std::vector<int32_t> grouped_elements;
  BuildResultSchema(true, true, grouped_columns, grouped_elements);
  TVazColumnDefs defs;
  for (TVazColumnDef* def : grouped_columns) defs.Add(def);
  FGroupedShape.clear();
  if (select->GetIsAggregated()) {
    // The result index follows from the columns' names and the ORDER BY.
    const auto add = [&](std::u16string_view part) {
      FGroupedShape += part;
      FGroupedShape += u'\x1f';
    };
    const auto add_number = [&](uint64_t number) {
      char16_t digits[20];
      size_t at = std::size(digits);
      do digits[--at] = static_cast<char16_t>(u'0' + number % 10);
      while ((number /= 10) != 0);
      add(std::u16string_view(digits + at, std::size(digits) - at));
    };
    // Room for the names and the numbers at once (the collations and the
    // order mostly fit too), not grown part by part.
    constexpr size_t kNumbersRoom = 48;
    size_t room = 0;
    for (int32_t i = 0; i < defs.Count(); ++i) room += defs.GetColumnDef(i)->Name.size() + kNumbersRoom;
    FGroupedShape.reserve(room);
    for (int32_t i = 0; i < defs.Count(); ++i) {
      const TVazColumnDef* def = defs.GetColumnDef(i);
      add(def->Name);
      add_number(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(def->DataType)));
      add_number(static_cast<uint64_t>(static_cast<uint16_t>(def->ColumnType())));
      add_number(static_cast<uint16_t>(def->Size));
      add_number(def->Options);
      add(def->Collation());
    }
    const TVazSqlSortSpecificationList& order = GetSqlQuery()->SortSpecificationList();
    for (int32_t i = 0; i < order.GetCount(); ++i) {
      add(order.GetItem(i)->ColumnNameOrIdx());
      add(order.GetItem(i)->Asc() ? u"+" : u"-");
    }
  }
  TVazRltnIdx grouped_idx = FGroupedShape.empty() ? 0 : FCatalog->TakeSpareTempTable(FGroupedShape);
  FGroupedTableKept = grouped_idx > 0;
  if (!FGroupedTableKept)
    grouped_idx = FCatalog->CreateAndOpenTempTable(FCatalog->CalcTemporaryTableName(u"GroupResultSet"), defs);
  if (grouped_idx <= 0) return grouped_idx < 0 ? grouped_idx : kResultExecFailed;
  FResultSet = FCatalog->GetRelation(grouped_idx);
  return 0;
}

int16_t TVazQuery::CreateTableReferenceResult() {
  TVazSqlQuery* query = GetSqlQuery();
  TVazRltnIdx table_idx = FTableAliases.empty() ? 0 : FTableAliases.front();
  TVazRelation* table = FCatalog->GetRelation(table_idx);
  FQueryType = tqtDirect;
  if (FRequestedCursorType == tctStatic || FRequestedCursorType == tctKeySet) {
    auto* result = new TVazResultSet(FCatalog, FCatalog->CalcTemporaryTableName(u"KeySetResult"));
    result->SetRights(271);
    std::vector<TVazColumnDef*> columns;
    std::vector<TVazColumnOrigin> origins;
    for (int16_t c = 1; c <= table->ColumnCount(); ++c) {
      TVazColumnDef* def = table->GetColumnDef(c)->Clone();
      def->SetCalculation(nullptr);
      def->Options &= ~(kColCalcOnWrite | kColCalcOnAppendOnly | 0x02u);
      def->BaseRltnIdx = table_idx;
      def->BaseFieldNo = c;
      columns.push_back(def);
      origins.emplace_back(qckData, nullptr);
    }
    result->SetSchema(columns, std::move(origins));
    TVazAccessorSet* accessors = FContextAccessors.release();
    result->SetAccessors(accessors);
    auto* plan = new TVazQueryExecutionPlan(FCatalog);
    plan->InitFromRelation(accessors, table_idx);
    result->SetQueryExecutionPlan(plan);
    result->OpenFiles(false);
    const TVazRltnIdx result_idx = FCatalog->AddRelation(result);
    if (result_idx < 0) return result_idx;
    const std::u16string order = query->SortSpecificationList().GetVazText();
    if (!order.empty()) {
      const int16_t r = result->SetSortOrder(&order);
      if (r < 0) return r;
    }
    FResultSet = result;
    return 0;
  }
  const std::u16string name = FCatalog->CalcTemporaryTableName(u"TableResultSet");
  TVazRelation* base = table;
  const TVazRltnIdx result_idx = FCatalog->OpenVirtualRelation(name, base);
  if (result_idx <= 0) return result_idx < 0 ? result_idx : kResultExecFailed;
  FResultSet = FCatalog->GetRelation(result_idx);
  if (query->SortSpecificationList().GetCount() > 0) {
    std::u16string specification;
    const int16_t r = OrderBySpecification(FResultSet, specification);
    if (r < 0) return r;
    bool reverse = false;
    const TVazSortNo index_no =
        FResultSet->FindIndex(specification, (1u << tifoCreate) | (1u << tifoNoReverse), reverse);
    FLiveResultIndexNo = index_no >= 0 && index_no < 100 ? static_cast<TVazIndexNo>(index_no) : kNoResultIndex;
  }
  return 0;
}

int16_t TVazQuery::OrderBySpecification(TVazRelation* relation, std::u16string& specification) {
  const TVazSqlSortSpecificationList& list = GetSqlQuery()->SortSpecificationList();
  specification.clear();
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const TVazSqlSortSpecification* item = list.GetItem(i);
    std::u16string column = item->ColumnNameOrIdx();
    const size_t dot = column.rfind(u'.');
    if (dot != std::u16string::npos) column = column.substr(dot + 1);
    if (column.size() >= 2 && column.front() == u'"' && column.back() == u'"') column = column.substr(1, column.size() - 2);
    int16_t field_no = relation->FindColumn(column, false);
    if (field_no <= 0) {
      int32_t number = 0;
      bool digits = !column.empty();
      for (char16_t c : column) digits = digits && c >= u'0' && c <= u'9';
      if (digits) {
        for (char16_t c : column) number = number * 10 + (c - u'0');
        if (number >= 1 && number <= relation->ColumnCount()) field_no = static_cast<int16_t>(number);
      }
    }
    if (field_no <= 0) return FCatalog->Services()->SetLastError(50, FormatArg(item->ColumnNameOrIdx()));
    if (!specification.empty()) specification += u", ";
    if (!item->Asc()) specification += u"-";
    specification += u"$";
    for (char c : std::to_string(field_no)) specification += static_cast<char16_t>(c);
  }
  return 0;
}

void TVazQuery::AppendIndexableColumns(TVazRelation* relation, std::u16string& specification) {
  int32_t levels = 0;
  for (int16_t c = 1; c <= relation->ColumnCount() && levels < 256; ++c) {
    if (!TVazRelation::CanIndexColumnType(relation->GetDataType(c))) continue;
    std::u16string item = u"$";
    for (char ch : std::to_string(c)) item += static_cast<char16_t>(ch);
    if (specification.find(item + u",") != std::u16string::npos ||
        (specification.size() >= item.size() &&
         specification.compare(specification.size() - item.size(), item.size(), item) == 0))
      continue;
    if (!specification.empty()) specification += u", ";
    specification += item;
    ++levels;
  }
}

// ---- plan -----------------------------------------------------------------------------------------

namespace {

void RateJoinConditions(TVazSqlTableReference* reference, TRazContext* context, TVazTableRatingArray& ratings,
                        bool inner_pass) {
  if (!reference->IsJoinedTable()) return;
  RateJoinConditions(reference->Left(), context, ratings, inner_pass);
  RateJoinConditions(reference->Right(), context, ratings, inner_pass);
  const TVazJoinType type = reference->JoinType();
  if ((type == tjtInnerJoin) != inner_pass || reference->JoinCondition() == nullptr) return;
  if (type == tjtInnerJoin || type == tjtCrossJoin) {
    TVazSqlCondition::CalculateFieldRatings(reference->JoinCondition(), context, ratings);
    return;
  }
  // An outer join's condition narrows only the side that may stay empty;
  // the kept side delivers every row.
  std::vector<TVazSqlTableReference*> leaves;
  if (type == tjtLeftOuterJoin) CollectLeaves(reference->Right(), leaves);
  if (type == tjtRightOuterJoin) CollectLeaves(reference->Left(), leaves);
  if (leaves.empty()) return;
  TVazTableRatingArray scratch(ratings.size());
  for (size_t i = 0; i < ratings.size(); ++i) scratch[i].RltnIdx = ratings[i].RltnIdx;
  TVazSqlCondition::CalculateFieldRatings(reference->JoinCondition(), context, scratch);
  for (size_t i = 0; i < scratch.size(); ++i) {
    TVazRelation* relation = context->AccessorSet()->GetAccessor(scratch[i].RltnIdx)->Relation();
    const bool narrowed = std::any_of(leaves.begin(), leaves.end(), [&](TVazSqlTableReference* leaf) {
      return TVazCatalog::IsTableNameEqual(leaf->InternalName(), relation->Name());
    });
    if (!narrowed) continue;
    for (TVazFieldRating& rating : scratch[i].FieldRatings) ratings[i].FieldRatings.push_back(std::move(rating));
  }
}

int32_t ReferenceWeight(TVazSqlTableReference* reference, TVazAccessorSet* accessors,
                        const TVazTableRatingArray& ratings) {
  std::vector<TVazSqlTableReference*> leaves;
  CollectLeaves(reference, leaves);
  int32_t weight = 0;
  for (TVazSqlTableReference* leaf : leaves)
    for (const TVazTableRating& table : ratings)
      if (TVazCatalog::IsTableNameEqual(accessors->GetAccessor(table.RltnIdx)->Relation()->Name(), leaf->InternalName()))
        for (const TVazFieldRating& rating : table.FieldRatings) weight += rating.Rating;
  return weight;
}

// A leaf's internal name is the name of the relation the query opened for
// it, one of the accessors': taken from there by its very name, without
// the catalog's look-up, which folds the name and reads every slot.
void AddReference(TVazQueryExecutionPlan& plan, TVazCatalog* catalog, TVazAccessorSet* accessors,
                  TVazSqlTableReference* reference) {
  if (!reference->IsJoinedTable()) {
    const std::u16string& name = reference->InternalName();
    for (int32_t i = 0; i < accessors->AccessorCount(); ++i)
      if (const TVazRelation* relation = accessors->GetAccessorAt(i)->Relation(); relation->HasName(name)) {
        plan.AddRelation(relation->RltnIdx());
        return;
      }
    plan.AddRelation(catalog->FindRltnIdx(name));
    return;
  }
  AddReference(plan, catalog, accessors, reference->Left());
  AddReference(plan, catalog, accessors, reference->Right());
  plan.AddOperator(reference->JoinType() == tjtNone ? tjtCrossJoin : reference->JoinType(),
                   reference->JoinCondition());
}

void SwapJoinSides(TVazSqlTableReference* reference, TVazAccessorSet* accessors, const TVazTableRatingArray& ratings,
                   bool inner_pass) {
  if (!reference->IsJoinedTable()) return;
  SwapJoinSides(reference->Left(), accessors, ratings, inner_pass);
  SwapJoinSides(reference->Right(), accessors, ratings, inner_pass);
  if ((reference->JoinType() == tjtInnerJoin) != inner_pass) return;
  const int32_t left = ReferenceWeight(reference->Left(), accessors, ratings);
  const int32_t right = ReferenceWeight(reference->Right(), accessors, ratings);
  if ((left < right && reference->JoinType() != tjtLeftOuterJoin) ||
      (left == right && reference->JoinType() == tjtRightOuterJoin))
    reference->Swap();
}

}  // namespace

void TVazQuery::BuildExecutionPlan(TVazResultSet* result_set) {
  TVazSqlSelectExpression* select = Select();
  TVazAccessorSet* accessors = result_set->AccessorSet();
  TRazContext* context = GetContext();
  auto plan = std::make_unique<TVazQueryExecutionPlan>(FCatalog);
  plan->SetSearchCondition(select->SearchCondition());
  TVazSqlQuery* query = GetSqlQuery();
  if (query->OuterReferenceCount() > 0) plan->SetOnNeedOuterReferences([query] { query->UpdateOuterReferences(); });
  TVazTableRatingArray ratings(static_cast<size_t>(accessors->AccessorCount()));
  for (int32_t i = 0; i < accessors->AccessorCount(); ++i)
    ratings[static_cast<size_t>(i)].RltnIdx = accessors->GetAccessorAt(i)->RltnIdx();
  TVazSqlTableReferenceList& references = select->TableReferences();
  for (bool inner_pass : {true, false})
    for (int32_t i = 0; i < references.GetCount(); ++i)
      RateJoinConditions(references.GetItem(i), context, ratings, inner_pass);
  if (select->SearchCondition() != nullptr)
    TVazSqlCondition::CalculateFieldRatings(select->SearchCondition(), context, ratings);
  for (bool inner_pass : {true, false})
    for (int32_t i = 0; i < references.GetCount(); ++i)
      SwapJoinSides(references.GetItem(i), accessors, ratings, inner_pass);
  // The weights only order the references: one reference (most statements
  // have one) needs neither them nor a list of its own.
  std::vector<TVazSqlTableReference*> order;
  std::vector<int32_t> weights;
  if (references.GetCount() > 1) {
    for (int32_t i = 0; i < references.GetCount(); ++i) order.push_back(references.GetItem(i));
    for (TVazSqlTableReference* reference : order) weights.push_back(ReferenceWeight(reference, accessors, ratings));
    for (size_t pass = 0; pass < order.size(); ++pass)
      for (size_t i = 0; i + 1 < order.size(); ++i)
        if (weights[i + 1] > weights[i]) {
          std::swap(order[i], order[i + 1]);
          std::swap(weights[i], weights[i + 1]);
        }
  }
  plan->BeginBuild(accessors);
  const auto reference_count = static_cast<size_t>(references.GetCount());
  for (size_t i = 0; i < reference_count; ++i) {
    AddReference(*plan, FCatalog, accessors, order.empty() ? references.GetItem(0) : order[i]);
    if (i > 0) plan->AddOperator(tjtCrossJoin, nullptr);
  }
  plan->EndBuild();
  // A CONTAINS that the whole WHERE condition needs (a plain factor of its
  // one AND chain) lets its table be read at the hits alone.
  if (TVazSearchCondition* where = select->SearchCondition(); where != nullptr && where->SearchCondition() == nullptr)
    for (TVazBooleanTerm* term = where->BooleanTerm(); term != nullptr; term = term->BooleanTerm())
      if (TVazSqlFulltextPredicate* contains =
              term->BooleanFactor() != nullptr ? term->BooleanFactor()->AsFulltextPredicate() : nullptr;
          contains != nullptr && !contains->IsNot() && contains->Accessor() != nullptr &&
          contains->FulltextResult() != nullptr)
        plan->SetFulltextResult(contains->Accessor()->RltnIdx(), contains->FulltextResult());
  for (TVazTableRating& table : ratings) {
    const int32_t own_position = plan->GetRltnPos(table.RltnIdx);
    for (TVazFieldRating& rating : table.FieldRatings)
      if (rating.JoinedRltnIdx > 0 && plan->GetRltnPos(rating.JoinedRltnIdx) >= own_position) rating.FieldNo = 0;
    table.FieldRatings.erase(std::remove_if(table.FieldRatings.begin(), table.FieldRatings.end(),
                                            [](const TVazFieldRating& r) { return r.FieldNo == 0; }),
                             table.FieldRatings.end());
    if (table.FieldRatings.empty()) continue;
    TVazRelation* relation = accessors->GetAccessor(table.RltnIdx)->Relation();
    bool reverse = false;
    const TVazIndexNo index_no = TVazSqlCondition::FindBestIndex(relation, table.FieldRatings, reverse);
    if (index_no < 0 || !relation->CheckIndexOpen(index_no, true)) continue;
    const TVazSortDef* index_def = relation->OpenIndexDef(index_no);
    if (index_def == nullptr) continue;
    TVazExpressionArray expressions;
    TVazSqlCondition::CalculateIndexBounds(relation, *index_def, table.FieldRatings, expressions);
    plan->SetIndexRange(table.RltnIdx, index_no, expressions);
  }
  ratings.clear();
  plan->FindRangedFactors();
  result_set->SetQueryExecutionPlan(plan.release());
}

int16_t TVazQuery::InitExecution() {
  // Found anew from the prepared tree at its first use.
  FCorrelation = TCorrelation::Unknown;
  int16_t r = TVazCommand::InitExecution();
  if (r < 0) return r;
  auto* computed = FQueryType == tqtGrouping ? IntermediateRows(FIntermediateResultSet) : AsResultSet(FResultSet);
  if ((FQueryType == tqtSimple || FQueryType == tqtGrouping) && computed != nullptr) {
    try {
      BuildExecutionPlan(computed);
    } catch (const EVazEngine& e) {
      FCatalog->Services()->SetLastError(e);
      return -64;
    } catch (const std::exception& e) {
      FCatalog->Services()->SetLastError(52, FormatArg(ExceptionText(e)));
      return -102;
    }
  }
  return 0;
}

// ---- execution ------------------------------------------------------------------------------------

void TVazQuery::UpdateParameterValues(TVazSqlVariableList* parameters) {
  if (auto* intermediate = IntermediateRows(FIntermediateResultSet))
    intermediate->UpdateVariableValues(*parameters);
  if (auto* result = AsResultSet(FResultSet)) result->UpdateVariableValues(*parameters);
  TVazCommand::UpdateParameterValues(parameters);
}

int32_t TVazQuery::Execute() {
  int32_t r = TVazCommand::Execute();
  if (r < 0) return r;
  if (TVazSqlSelectExpression* select = Select()) {
    // The hits of the full-text predicates come before the rows; a rank,
    // which nothing computes yet, is refused before them.
    if (!FFulltextPredicatesFound) {
      std::vector<TVazSqlFulltextPredicate*> found;
      TVazFulltextVisitor full_text(&found);
      for (int32_t i = 0; i < select->SelectElementCount(); ++i)
        if (TVazExpression* expression = select->GetSelectElement(i)->ScalarExpression())
          expression->TraverseDepthFirst(full_text);
      if (select->SearchCondition() != nullptr) select->SearchCondition()->TraverseDepthFirst(full_text);
      FFulltextPredicates = std::move(found);
      FFulltextPredicatesFound = true;
    }
    for (TVazSqlFulltextPredicate* predicate : FFulltextPredicates) predicate->Search();
  }
  if (GetIsSetOperation()) {
    // Operands that read an outer row are left out by the list's run; they
    // are computed here when their outer values changed.
    for (int32_t i = 0; FSubCommands && i < FSubCommands->GetCommandCount(); ++i) {
      auto* operand = dynamic_cast<TVazQuery*>(FSubCommands->GetCommand(i));
      TVazSqlQuery* operand_query = operand != nullptr ? operand->GetSqlQuery() : nullptr;
      if (operand_query != nullptr && operand_query->MustRecalc() && operand->IsCorrelated()) operand_query->Recalc();
    }
    r = FQueryType == tqtUnion ? ExecuteUnion() : ExecuteExceptIntersect();
  } else if (FQueryType == tqtGrouping) {
    auto* intermediate = IntermediateRows(FIntermediateResultSet);
    // Whether the select list aggregates is a walk over its expressions.
    const bool aggregated = Select()->GetIsAggregated();
    intermediate->KeepRowKeys(aggregated);
    KeepSummedColumns(*intermediate);
    r = intermediate->Recalc();
    if (r < 0) return r;
    r = aggregated ? ExecuteGrouping() : ExecuteDistinct();
  } else if (auto* result = AsResultSet(FResultSet)) {
    r = result->Recalc();
  }
  if (r < 0) return r;
  if (FResultSet != nullptr) FCatalog->CheckFiles(FResultSet->RltnIdx());
  if (TVazSqlQuery* query = GetSqlQuery()) query->ResultComputed();
  return 0;
}

// A grouping by keys whose aggregates add up plain columns (and are not
// counted from the keys alone) has the sorting run keep those columns'
// values: it reads each row's records in the plan's order, where the
// grouping would read them again in the groups' order.
void TVazQuery::KeepSummedColumns(TVazResultSet& intermediate) {
  TVazSqlSelectExpression* select = Select();
  intermediate.KeepRowColumns({});
  if (!select->GetIsAggregated() || select->GroupByExpressionCount() == 0) return;
  const std::pmr::vector<TVazFunction*> aggregates = AggregatesOf(*select);
  // A COUNT knows whether it counts every row once it is reset.
  for (TVazFunction* function : aggregates) function->ResetAggregations();
  const TVazSortDef* key_def = intermediate.SortOrder();
  if (key_def == nullptr || key_def->LevelCount == 0 || CountedGrouping(aggregates, *select, intermediate, key_def))
    return;
  if (const std::optional<TSummedGrouping> summed = TSummedGrouping::Of(aggregates))
    intermediate.KeepRowColumns(summed->KeptColumns());
}

void TVazQuery::PresetGroupRow(TVazRelation& target) {
  FPresetGroupRow.clear();
  // A table that numbers its records, or calculates columns when a record
  // is made or added, makes each row anew; so does one whose row cannot be
  // made here, and then reports why.
  TVazBaseTable* table = target.AsBaseTable();
  if (table == nullptr || table->HasAuto() || table->HasCalculationPurpose(kGroupRowPresetPurposes)) return;
  std::vector<uint8_t> row(static_cast<size_t>(std::max(table->RecordSize(), 1)));
  if (table->InitRecord(row.data(), true) >= 0) FPresetGroupRow = std::move(row);
}

int16_t TVazQuery::AppendGroupRow(TVazSqlSelectExpression& select_expression, TVazRelation& target,
                                  std::pmr::vector<uint8_t>& record, bool& appended,
                                  const std::pmr::vector<bool>* value_elements, int64_t group_value) {
  appended = false;
  TVazSqlSelectExpression* select = &select_expression;
  // The row is made in a record of its own and appended as it is: the
  // table is the query's, nobody edits it through a cursor.
  // A row made once for the run (FPresetGroupRow) needs neither the making
  // nor the calculations.
  const bool preset = !FPresetGroupRow.empty();
  int16_t r = 0;
  if (preset) {
    record.assign(FPresetGroupRow.begin(), FPresetGroupRow.end());
  } else {
    record.resize(static_cast<size_t>(std::max(target.RecordSize(), 1)));
    r = target.InitRecord(record.data(), true);
    if (r >= 0) r = target.BerechneFormeln(record.data(), kGroupRowPresetPurposes);
    if (r < 0) return r;
  }
  uint8_t* rec = record.data();
  if (FGroupRowPlan.Target != &target || FGroupRowPlan.Select != select) PlanGroupRow(*select, target);
  for (const TGroupRowColumn& planned : FGroupRowPlan.Columns) {
    TVazExpression* expression = planned.Expression;
    const int16_t column = planned.Column;
    const bool is_group_value = value_elements != nullptr && (*value_elements)[planned.Element];
    TSqlStdFunction* direct = planned.Direct;
    // The group's integer value, or a count or integer sum as it stands, is
    // written as it is where the column takes it.
    int64_t integer = group_value;
    if (is_group_value || (direct != nullptr && direct->RunningInteger(integer))) {
      if (!planned.Int32) {
        if (target.SetIntegerField(rec, column, integer)) continue;
      } else if (integer >= std::numeric_limits<int32_t>::min() && integer <= std::numeric_limits<int32_t>::max()) {
        WriteInt32Field(rec, planned.Position, planned.Size, planned.HasNullByte, FGroupRowPlan.Level,
                        static_cast<int32_t>(integer), false);
        continue;
      }
    }
    TOwnedValue value;
    value.type = expression->DataType();
    if (is_group_value)
      value.type->SetInteger(value.value, group_value);
    else if (direct != nullptr)
      direct->Calculate(value.value);
    else
      expression->Calculate(value.value);
    r = target.SetValue(rec, column, value.type, value.value);
    if (r < 0) return r;
  }
  if (select->HavingCondition() != nullptr && !select->HavingCondition()->Evaluate()) return 0;
  if (!preset) r = target.BerechneFormeln(rec, kGroupRowAppendPurposes);
  if (r < 0) return r;
  if (TReusedGroupRows& reused = FReusedRows; reused.Table == &target && reused.Next <= reused.Last) {
    // The row takes the number the append would have given it. The table's
    // rights are those of its readers, who may not change a row; the query
    // that fills it may, for the time of the write.
    // A row the same as the one it replaces (a statement run again on
    // unchanged rows) is left as it stands: nothing of the table changes.
    reused.Old.resize(record.size());
    r = target.ReadRecord(reused.Next, reused.Old.data());
    const size_t row_size = static_cast<size_t>(std::max(target.RecordSize(), 0));
    if (r >= 0 && (row_size > record.size() || std::memcmp(rec, reused.Old.data(), row_size) != 0)) {
      struct TWriteRight {
        TVazRelation& table;
        const uint16_t rights = table.Rights();
        ~TWriteRight() { table.SetRights(rights); }
      } const right{target};
      target.SetRights(static_cast<uint16_t>(right.rights | kRightModify));
      r = target.ReplaceRecord(rec, reused.Old.data(), nullptr, reused.Next);
    }
    if (r < 0) return r;
    ++reused.Next;
    appended = true;
    return 0;
  }
  if (TPendingGroupRows& pending = FPendingRows; pending.Table == &target) {
    // One lock, one count and one index walk for many rows.
    constexpr int32_t kRowsAppendedTogether = 256;
    pending.Records.insert(pending.Records.end(), rec, rec + target.RecordSize());
    appended = true;
    return ++pending.Count < kRowsAppendedTogether ? 0 : AppendPendingGroupRows();
  }
  const int32_t record_no = target.AppendRecord(rec, nullptr);
  if (record_no <= 0) return record_no < 0 ? static_cast<int16_t>(record_no) : kResultExecFailed;
  appended = true;
  return 0;
}

void TVazQuery::PlanGroupRow(TVazSqlSelectExpression& select, TVazRelation& target) {
  FGroupRowPlan.Reset();
  FGroupRowPlan.Target = &target;
  FGroupRowPlan.Select = &select;
  FGroupRowPlan.Level = target.Level();
  int16_t column = 0;
  for (int32_t i = 0; i < select.SelectElementCount(); ++i) {
    TVazExpression* expression = select.GetSelectElement(i)->ScalarExpression();
    if (expression == nullptr) continue;
    ++column;
    const int16_t type = target.GetDataType(column);
    if (type == ctMemo || type == ctBlob || type == ctWideMemo) continue;
    TGroupRowColumn planned;
    planned.Expression = expression;
    planned.Element = static_cast<size_t>(i);
    planned.Column = column;
    planned.Direct = FGroupRowsDirect ? DirectAggregate(expression) : nullptr;
    if (const TVazColumnDef* def = target.GetColumnDef(column); def != nullptr && type == ctLongInt) {
      planned.Int32 = true;
      planned.Position = def->Position;
      planned.Size = def->Size;
      planned.HasNullByte = def->HasNullByte();
    }
    FGroupRowPlan.Columns.push_back(planned);
  }
}

int16_t TVazQuery::AppendPendingGroupRows() {
  TPendingGroupRows& pending = FPendingRows;
  const int32_t count = pending.Count;
  if (count == 0) return 0;
  pending.Count = 0;
  const int32_t appended = pending.Table->AppendRecords(pending.Records.data(), count);
  pending.Records.clear();
  if (appended < 0) return static_cast<int16_t>(appended);
  return appended == count ? 0 : kResultExecFailed;
}

int16_t TVazQuery::DeleteUnusedGroupRows() {
  TReusedGroupRows& reused = FReusedRows;
  TVazRelation* table = reused.Table;
  reused.Table = nullptr;
  if (table == nullptr) return 0;
  reused.Old.resize(static_cast<size_t>(std::max(table->RecordSize(), 1)));
  for (int32_t rec_no = reused.Last; rec_no >= reused.Next; --rec_no)
    if (table->ReadRecord(rec_no, reused.Old.data()) < 0 || table->DeleteRecord(reused.Old.data(), rec_no) < 0)
      return kResultExecFailed;
  return 0;
}

int16_t TVazQuery::ExecuteGrouping() {
  TVazSqlSelectExpression* select = Select();
  auto* intermediate = IntermediateRows(FIntermediateResultSet);
  TVazRelation* grouped = FResultSet;
  TVazServices* services = FCatalog->Services();
  // An empty table has nothing to clear (and its indexes nothing to rebuild).
  // A table of a few groups and its one index keeps its rows for the new
  // groups to overwrite, and its index stays open: clearing it would
  // rebuild the index, and then open it again for the first group.
  FReusedRows.Table = nullptr;
  if (const int32_t kept_rows = grouped->RecordCount(); kept_rows > 0) {
    constexpr int32_t kFewGroups = 16;
    if (kept_rows <= kFewGroups && grouped->IndexCount() == 1) {
      FReusedRows.Table = grouped;
      FReusedRows.Next = 1;
      FReusedRows.Last = kept_rows;
    } else if (grouped->ClearDat() < 0) {
      return kResultExecFailed;
    }
  }
  // A grouping that fails before its rows leaves none of the run before.
  const auto give_up = [&](int16_t code) {
    DeleteUnusedGroupRows();
    return code;
  };
  std::u16string specification;
  if (GetSqlQuery()->SortSpecificationList().GetCount() > 0) {
    if (OrderBySpecification(grouped, specification) < 0) return give_up(kResultExecFailed);
  } else {
    specification = u"$1";
  }
  if (FLiveResultIndexNo < 0 && FGroupedTableKept) {
    // A kept table has its result index over the same order.
    FLiveResultIndexNo = 0;
  } else if (FLiveResultIndexNo < 0) {
    int16_t index_no = grouped->CreateIndex(grouped->Name(), specification, false, 0, nullptr);
    if (index_no == -23) index_no = 0;
    if (index_no < 0) return give_up(kResultExecFailed);
    FLiveResultIndexNo = static_cast<TVazIndexNo>(index_no);
  }
  if (intermediate->BeginRead(true) < 0) return give_up(-31);
  int16_t result = 0;
  // The run's lists (the aggregates, the counts, the marks of the elements,
  // the group row's record) are small, and made once for the run: they are
  // taken from a block on the stack and given back with it at once.
  alignas(std::max_align_t) std::byte run_block[1024];
  std::pmr::monotonic_buffer_resource run_memory(run_block, sizeof run_block);
  // The aggregate functions of the select list and of the HAVING condition,
  // in the order of a depth-first walk, found once: every row resets or
  // accumulates them in that order.
  const std::pmr::vector<TVazFunction*> aggregates = AggregatesOf(*select, &run_memory);
  FGroupRowsDirect = true;
  FGroupRowPlan.Reset();
  PresetGroupRow(*grouped);
  FPendingRows.Table = grouped->AsBaseTable();
  auto reset_all = [&] {
    for (TVazFunction* function : aggregates) function->ResetAggregations();
  };
  auto accumulate_all = [&] {
    for (TVazFunction* function : aggregates) function->CalcAggregations();
  };
  try {
    std::pmr::vector<uint8_t> group_record(&run_memory);
    const TVazSortDef* key_def = intermediate->SortOrder();
    const bool keyed = key_def != nullptr && key_def->LevelCount > 0;
    // A row's record, for a key the sorting run did not keep: made at the
    // first such row (a count of one group reads none).
    std::vector<uint8_t> record;
    // Entries of 32 KB: a grouping without a key makes none.
    auto kept_key = keyed ? NewIndexInfo() : nullptr;
    auto row_key = keyed ? NewIndexInfo() : nullptr;
    const void* kept = nullptr;  // the key of the row before
    int64_t kept_value = 0;      // or its value, sorted by one integer column
    bool kept_null = false;
    const int32_t top = GetSqlQuery()->SortSpecificationList().GetCount() == 0 ? select->TopCount() : 0;
    int32_t groups = 0;
    bool appended = false;
    reset_all();
    const int32_t rows = intermediate->RecordCount();
    const size_t row_width = intermediate->RowWidth();
    // Counted groups: the rows of the group so far, and those of a value.
    int64_t value_probe = 0;
    bool null_probe = false;
    // Rows without a key are all of one group: its COUNTs need no row
    // positioned either.
    std::optional<TCountedGrouping> counted =
        rows > 0 && keyed && intermediate->RowKey(1) == nullptr && intermediate->RowValue(1, value_probe, null_probe)
            ? CountedGrouping(aggregates, *select, *intermediate, key_def, &run_memory)
        : rows > 0 && !keyed ? CountedGrouping(aggregates, *select, *intermediate, nullptr, &run_memory)
                             : std::nullopt;
    // Otherwise COUNTs and SUMs of plain columns add up without the
    // general calculation.
    std::optional<TSummedGrouping> summed = !counted && rows > 0 ? TSummedGrouping::Of(aggregates)
                                                                 : std::nullopt;
    // Added up from what the sorting run kept: the rows are not positioned
    // then, only a group's last row for its group row.
    const bool summed_kept = summed && keyed && summed->KeptBy(*intermediate);
    // Such a group's row that is its integer value and bare sums and counts
    // (without HAVING) needs no row of the group either, unless the value is
    // null.
    std::pmr::vector<bool> summed_value_elements(&run_memory);
    if (summed_kept && intermediate->RowKey(1) == nullptr && intermediate->RowValue(1, value_probe, null_probe))
      if (const TVazColumnDef* group_column = GroupColumn(*intermediate, *key_def)) {
        GroupValueElements(*select, group_column, summed_value_elements);
        if (!GroupRowNeedsNoRow(*select, summed_value_elements)) summed_value_elements.clear();
      }
    // So does a counted group's row of such elements.
    const bool counted_rowless = counted && GroupRowNeedsNoRow(*select, counted->ValueElements);
    // A group whose last row is last_rec_no: the accessors stand on it,
    // unless its sums and counts came from what the sorting run kept.
    const auto append_group = [&](int32_t last_rec_no) {
      if (summed) summed->Hand();
      if (summed_kept && !summed_value_elements.empty() && !kept_null)
        return AppendGroupRow(*select, *grouped, group_record, appended, &summed_value_elements, kept_value);
      if (summed_kept) intermediate->PositionRow(last_rec_no);
      return AppendGroupRow(*select, *grouped, group_record, appended);
    };
    // A counted group ending with row last_rec_no: its counts become their
    // functions' values (so the functions need no reset between groups),
    // and a group of a value that is not null takes it without a
    // calculation.
    const auto append_counted_group = [&](int32_t last_rec_no) {
      for (TCountedGrouping::TCount& count : counted->Counts) {
        count.Function->SetCount(count.Rows);
        count.Rows = 0;
      }
      if (!counted_rowless || kept_null) intermediate->PositionRow(last_rec_no);
      return AppendGroupRow(*select, *grouped, group_record, appended,
                            kept_null ? nullptr : &counted->ValueElements, kept_value);
    };
    if (rows == 0) {
      if (select->GroupByExpressionCount() == 0) {
        result = AppendGroupRow(*select, *grouped, group_record, appended);
      }
    } else {
      bool stopped = false;
      // Without a key every row is of the one group: a count of every row
      // is the number of rows, and only a count of a relation's rows looks
      // at each.
      const bool counted_at_once = counted && !keyed;
      if (counted_at_once) {
        for (TCountedGrouping::TCount& count : counted->Counts) {
          const int32_t what = count.What;
          if (what == TCountedGrouping::kEveryRow || what == TCountedGrouping::kGroupValue) {
            count.Rows = rows;
          } else if (what >= 0) {
            for (int32_t rec_no = 1; rec_no <= rows; ++rec_no)
              if (intermediate->RowHasRecordAt(rec_no, what, row_width)) ++count.Rows;
          }
        }
      }
      for (int32_t rec_no = 1; rec_no <= rows && result >= 0 && !stopped && !counted_at_once; ++rec_no) {
        // The sorting run made every row's key: a row's record is read
        // for the aggregates only.
        const void* row = keyed ? intermediate->RowKey(rec_no) : nullptr;
        int64_t row_value = 0;
        bool row_null = false;
        const bool by_value = keyed && row == nullptr && intermediate->RowValue(rec_no, row_value, row_null);
        // A key the sorting run kept is known before the row's records are
        // read: the accessors still stand on the group's last row when the
        // key tells a new group.
        const bool key_kept = row != nullptr || by_value || !keyed;
        if (!key_kept) {
          if (record.empty()) record.resize(static_cast<size_t>(std::max(intermediate->RecordSize(), 1)));
          intermediate->ReadRecord(rec_no, record.data());
          intermediate->CalcIndexInfo(record.data(), *key_def, rec_no, *row_key);
          row = row_key.get();
        }
        if (keyed) {
          const auto same = [&] {
            return by_value ? row_null == kept_null && (row_null || row_value == kept_value)
                            : intermediate->IsSameIndexInfo(kept, row, *key_def);
          };
          if (rec_no > 1 && !same()) {
            // The group row is calculated on the base rows of the group's
            // last row.
            if (!key_kept) intermediate->PositionRow(rec_no - 1);
            result = counted ? append_counted_group(rec_no - 1) : append_group(rec_no - 1);
            if (appended) ++groups;
            if (top > 0 && groups >= top) {
              stopped = true;
              break;
            }
            if (!counted && !summed) reset_all();
          }
          // A key computed here stays in its buffer while the next is made.
          if (row == row_key.get()) std::swap(kept_key, row_key);
          kept = row;
          kept_value = row_value;
          kept_null = row_null;
        }
        if (counted) {
          for (TCountedGrouping::TCount& count : counted->Counts) {
            const int32_t what = count.What;
            if (what == TCountedGrouping::kEveryRow || (what == TCountedGrouping::kGroupValue && !row_null) ||
                (what >= 0 && intermediate->RowHasRecordAt(rec_no, what, row_width)))
              ++count.Rows;
          }
          continue;
        }
        if (summed_kept) {
          summed->AccumulateKept(*intermediate, rec_no);
          continue;
        }
        intermediate->PositionRow(rec_no);
        if (summed)
          summed->Accumulate();
        else
          accumulate_all();
      }
      if (result >= 0 && !stopped && !(top > 0 && groups >= top)) {
        if (counted) {
          result = append_counted_group(rows);
        } else {
          if (!summed_kept) intermediate->PositionRow(rows);
          result = append_group(rows);
        }
      }
    }
    if (result >= 0) result = AppendPendingGroupRows();
    if (result >= 0) result = DeleteUnusedGroupRows();
    if (result >= 0 && select->TopCount() > 0 && GetSqlQuery()->SortSpecificationList().GetCount() > 0)
      result = RestrictGroups(select->TopCount());
  } catch (const EVazEngine& e) {
    services->SetLastError(e);
    result = kResultExecFailed;
  } catch (const std::exception& e) {
    services->SetLastError(52, FormatArg(ExceptionText(e)));
    result = kResultExecFailed;
  }
  // Nor does one that fails on the way.
  if (DeleteUnusedGroupRows() < 0) result = kResultExecFailed;
  FPendingRows.Table = nullptr;
  FPendingRows.Count = 0;
  FPendingRows.Records.clear();
  FPresetGroupRow.clear();
  grouped->Flush(0);
  intermediate->ForgetRowKeys();
  intermediate->KeepRowColumns({});
  intermediate->EndRead();
  return result < 0 ? kResultExecFailed : 0;
}

// TOP n with ORDER BY on a grouped or distinct query: every group (or
// distinct row) stays in the table; an index named "sys_Restricted" over
// the result order holds the keys of the first n only and becomes the
// index the result is read through. It is made on the first run and moved
// to the front; later runs find it there (filled with every row by the
// appends) and refill it.
int16_t TVazQuery::RestrictGroups(int32_t top) {
  TVazRelation* grouped = FResultSet;
  TVazAccessor target(grouped, u"Grouping");
  TVazIndexNo restricted_no = -1;
  for (TVazIndexNo i = 0; i < grouped->IndexCount() && restricted_no < 0; ++i)
    if (TVazIndexFile* index_file = grouped->GetIndexFile(i);
        index_file != nullptr && CollateCompareText(index_file->Name(), kRestrictedIndexName) == 0)
      restricted_no = i;
  const TVazIndexNo full_no = restricted_no < 0 ? FLiveResultIndexNo : static_cast<TVazIndexNo>(restricted_no == 0 ? 1 : 0);
  if (!grouped->CheckIndexOpen(full_no, false)) return kResultExecFailed;
  TVazSortDef* full_def = grouped->OpenIndexDef(full_no);
  if (full_def == nullptr) return kResultExecFailed;
  int16_t r = 0;
  if (restricted_no < 0) {
    r = grouped->InitIndex(kRestrictedIndexName, full_def);
    if (r < 0) return r;
    restricted_no = static_cast<TVazIndexNo>(r);
    TVazIndexFile* index_file = grouped->GetIndexFile(restricted_no);
    r = index_file->NewStorage(static_cast<uint16_t>(grouped->Level()),
                               index_file->CalcPageSizeForCapacity(std::max(grouped->GetCapacity(), 1)));
    if (r < 0) return r;
  } else {
    if (!grouped->CheckIndexOpen(restricted_no, false)) return kResultExecFailed;
    r = grouped->GetIndexFile(restricted_no)->Clear_Index();
    if (r < 0) return r;
  }
  TVazIndexFile* restricted = grouped->GetIndexFile(restricted_no);
  const TVazSortDef& restricted_def = *restricted->IndexDef();
  auto key = NewIndexInfo();
  target.SetAccess(tatIndex, full_no, false);
  int32_t taken = 0;
  for (r = target.First(); r >= 0 && taken < top; r = target.Next(), ++taken) {
    const int16_t key_size = grouped->CalcIndexInfo(target.RecordBuffer(), restricted_def, target.RecordNo(), *key);
    if (key_size < 0) return key_size;
    const int16_t added = restricted->Add_Index(key.get(), static_cast<uint16_t>(key_size + 4));
    if (added < 0) return added;
  }
  if (r < 0 && r != -19) return r;
  target.SetAccess(tatRecordNo, -1, false);
  if (restricted_no != 0) grouped->MoveIndex(restricted_no, 0);
  FLiveResultIndexNo = 0;
  return 0;
}

int16_t TVazQuery::ExecuteDistinct() {
  auto* intermediate = IntermediateRows(FIntermediateResultSet);
  TVazRelation* target_relation = FResultSet;
  TVazServices* services = FCatalog->Services();
  if (target_relation->RecordCount() > 0 && target_relation->ClearDat() < 0) return kResultExecFailed;
  if (FLiveResultIndexNo < 0) {
    std::u16string specification;
    if (GetSqlQuery()->SortSpecificationList().GetCount() > 0 && OrderBySpecification(target_relation, specification) < 0)
      return -50;
    AppendIndexableColumns(target_relation, specification);
    std::unique_ptr<TVazSortDef> index_def;
    if (target_relation->CalcIndexDefinition(specification, true, index_def) < 0) return kResultExecFailed;
    const int16_t index_no = target_relation->CreateTempIndex(std::move(index_def));
    if (index_no < 0) return kResultExecFailed;
    FLiveResultIndexNo = static_cast<TVazIndexNo>(index_no);
  }
  if (intermediate->BeginRead(true) < 0) return -31;
  int16_t result = 0;
  try {
    FGroupRowsDirect = false;
    FGroupRowPlan.Reset();
    FPresetGroupRow.clear();
    std::pmr::vector<uint8_t> row_record;
    std::vector<uint8_t> record(static_cast<size_t>(std::max(intermediate->RecordSize(), 1)));
    TVazSqlSelectExpression* select = Select();
    const int32_t top = select->TopCount();
    int32_t copied = 0;
    for (int32_t rec_no = 1; rec_no <= intermediate->RecordCount(); ++rec_no) {
      intermediate->ReadRecord(rec_no, record.data());
      bool appended = false;
      const int16_t r = AppendGroupRow(*select, *target_relation, row_record, appended);
      if (r == -30) continue;
      if (r < 0) {
        result = r;
        break;
      }
      if (appended && top > 0 && ++copied >= top && GetSqlQuery()->SortSpecificationList().GetCount() == 0) break;
    }
    // Ordered, every distinct row is needed before the first n are known.
    if (result >= 0 && top > 0 && GetSqlQuery()->SortSpecificationList().GetCount() > 0) result = RestrictGroups(top);
  } catch (const EVazEngine& e) {
    services->SetLastError(e);
    result = kResultExecFailed;
  }
  target_relation->Flush(0);
  intermediate->EndRead();
  return result < 0 ? kResultExecFailed : 0;
}

void TVazQuery::GetTouchedRelations(TVazRltnIdxVector& read_relations, TVazRltnIdxVector& write_relations,
                                    TVazRltnIdxVector& managed_relations, int32_t& read_count, int32_t& write_count,
                                    int32_t& managed_count) {
  TVazCommand::GetTouchedRelations(read_relations, write_relations, managed_relations, read_count, write_count,
                                   managed_count);
  if (!IsCorrelated())
    ForEachRltnIdx(FUsedRelations,
                   [&](TVazRltnIdx rltn_idx) { AddRltnIdxUnique(read_relations, read_count, rltn_idx); });
  if ((FQueryType == tqtGrouping || GetIsSetOperation()) && FResultSet != nullptr)
    AddRltnIdxUnique(write_relations, write_count, FResultSet->RltnIdx());
}

void TVazQuery::ReleaseResult() {
  // Closing the relations must not overwrite the error that made the
  // caller give up.
  TVazServices* services = FCatalog->Services();
  const int16_t error_code = services->LastErrorCode();
  const std::u16string error_text = error_code != 0 ? services->LastErrorMsg() : std::u16string();
  FResultHold.reset();
  FIntermediateHold.reset();
  // A grouped table read through its one result index is kept for the next
  // statement of its shape (one restricted to TOP n has a second index).
  // The shape goes with it: it is cleared here either way.
  if (FResultSet != nullptr && FQueryType == tqtGrouping && !FGroupedShape.empty() && FLiveResultIndexNo == 0 &&
      FResultSet->IndexCount() == 1 && FCatalog->KeepSpareTempTable(FResultSet->RltnIdx(), std::move(FGroupedShape)))
    FResultSet = nullptr;
  FGroupedShape.clear();
  FGroupedTableKept = false;
  for (TVazRelation** relation : {&FResultSet, &FIntermediateResultSet}) {
    if (*relation == nullptr) continue;
    const TVazRltnIdx idx = (*relation)->RltnIdx();
    *relation = nullptr;
    if (idx > 0) FCatalog->TryCloseRelation(idx, false, true);
  }
  FContext.reset();
  FContextAccessors.reset();
  for (TVazRltnIdx alias_idx : FTableAliases) FCatalog->TryCloseRelation(alias_idx, false, true);
  FTableAliases.clear();
  ClearRltnIdxSet(FUsedRelations);
  if (error_code != 0) services->StoreLastError(error_code, error_text);
}

TVazResultSet* TVazQuery::LetGoOfReadResult() {
  // The relation whose rows are computed through the tree: the result, or
  // the rows a grouping groups (its table of groups reads no tree).
  const bool grouping = FQueryType == tqtGrouping;
  TVazRelation*& relation = grouping ? FIntermediateResultSet : FResultSet;
  std::optional<TVazRelationHold>& hold = grouping ? FIntermediateHold : FResultHold;
  TVazResultSet* computed = AsResultSet(relation);
  if (computed == nullptr || computed->RltnIdx() <= 0) return nullptr;
  // The query's own hold is no reader.
  hold.reset();
  if (!FCatalog->IsRelationInUse(computed->RltnIdx())) {
    hold.emplace(computed);
    return nullptr;
  }
  relation = nullptr;
  return computed;
}

bool TVazQuery::IsCorrelated() {
  if (FCorrelation == TCorrelation::Unknown) {
    TVazSqlQuery* query = GetSqlQuery();
    FCorrelation = query != nullptr && query->IsCorrelated() ? TCorrelation::Yes : TCorrelation::No;
  }
  return FCorrelation == TCorrelation::Yes;
}

void TVazQuery::Unprepare() {
  FCorrelation = TCorrelation::Unknown;
  FGroupRowsDirect = false;
  FGroupRowPlan = {};
  FFulltextPredicates.clear();
  FFulltextPredicatesFound = false;
  if (TVazSqlQuery* query = GetSqlQuery()) query->SetResultSet(nullptr);
  ReleaseResult();
  FLiveResultIndexNo = kNoResultIndex;
  TVazCommand::Unprepare();
}

}  // namespace vaz
