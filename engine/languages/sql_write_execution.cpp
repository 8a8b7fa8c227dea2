/*
 * Runs INSERT, UPDATE and DELETE on one target table. A command first moves the queries inside its
 * statement into sub-commands (SplitCommands), then puts references to their results where it
 * needs them (ReplaceSubQueries), opens the target with a context of its own (SetupTables) and at
 * last changes rows (Execute). The steps rely on that order: set-up and execution read the
 * sub-commands' result sets, and Execute uses the accessor that the set-up made. Failures travel
 * as negative results, with the details left as the last error in the catalog's services.
 */
#include "engine/languages/sql_write_execution.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/interface_codes.h"
#include "engine/languages/raz_context.h"
#include "engine/languages/sql_conditions.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/languages/sql_subquery_predicates.h"
#include "engine/languages/sql_write_statements.h"

namespace vaz {

namespace {

constexpr uint16_t kWriteRights = 15;
// The negative kResult values are what the methods return; the positive kErr codes go to
// SetLastError. One failure can use both: a wrong number of values records error 57 and returns
// -64.
constexpr int16_t kResultUnknownTarget = -1;
constexpr int16_t kResultExecFailed = -60;
constexpr int16_t kResultPrepareFailed = -64;
constexpr int16_t kErrColumnCount = 57;
constexpr int16_t kErrUnknownName = 50;
constexpr int16_t kErrTableNotFound = 88;
// The name an INSERT's source carries from the moment its query is moved out until the result
// set's own name is known. It is also the name reported with error 88 when there is no result to
// read.
constexpr char16_t kSplitQueryName[] = u"SplitQuery";

// The catalog seen as the session a cursor belongs to, for the cursors the
// INSERT copies through.
class TCommandSession : public IVazLocalSession {
 public:
  explicit TCommandSession(TVazCatalog* catalog) : FCatalog(catalog) {}
  IVazCatalog* Catalog() override { return FCatalog; }
  TVazServices* Services() override { return FCatalog->Services(); }

 private:
  // Not owned; the catalog must outlive the session.
  TVazCatalog* FCatalog;
};

// Error 57 (the counts of columns and values differ) and the prepare
// failure.
int16_t ColumnCountMismatch(TVazServices* services) {
  services->SetLastError(kErrColumnCount, FormatArgs{});
  return kResultPrepareFailed;
}

}  // namespace

// ---- write command ---------------------------------------------------------------------------------

std::u16string TVazWriteCommand::TargetName() const { return FSqlCommand->TableName(); }

// The look-up is made anew on each call through the virtual TargetName, so a DELETE with a result
// name gets the result's relation here and not the table's.
TVazRelation* TVazWriteCommand::TargetRelation() const {
  const TVazRltnIdx rltn_idx = FCatalog->FindRltnIdx(TargetName());
  // Relation indexes in use start at 1; zero and negative values both mean that there is no
  // relation to hand out.
  return rltn_idx > 0 ? FCatalog->GetRelation(rltn_idx) : nullptr;
}

// The target is accessor 0 because SetupTables adds it to a new set before anything else.
// Accessors for sub-command results must be added after it.
TVazAccessor* TVazWriteCommand::TargetAccessor() const {
  return FContextAccessors && FContextAccessors->AccessorCount() > 0 ? FContextAccessors->GetAccessorAt(0) : nullptr;
}

TVazQuery* TVazWriteCommand::AddQueryCommand(TVazSqlQuery* query) {
  if (!FSubCommands) FSubCommands = std::make_unique<TVazCommandList>();
  // The statement tree becomes the query's parent before the query enters the list, so the link is
  // already there when the list makes the command from it.
  query->SetParentCommand(FSqlCommand.get());
  return static_cast<TVazQuery*>(FSubCommands->AddSqlCommand(FCatalog, query));
}

int16_t TVazWriteCommand::SetupTables() {
  const TVazRltnIdx rltn_idx = FCatalog->TryOpenTable(TargetName(), u"", kWriteRights, true, true);
  // A negative index is the open call's own error code and is passed on. Zero gives no reason, so
  // it becomes -1.
  if (rltn_idx < 1) return rltn_idx < 0 ? rltn_idx : kResultUnknownTarget;
  FContextAccessors = std::make_unique<TVazAccessorSet>(FCatalog, false);
  FContextAccessors->AddAccessor(new TVazAccessor(FCatalog->GetRelation(rltn_idx), u"WriteCommand_Base"));
  FContext.emplace(nullptr, FContextAccessors.get());
  return 0;
}

int32_t TVazWriteCommand::Execute() {
  try {
    // The derived Execute methods call this first and stop on a negative result, so the
    // sub-commands have run before a row of the target is changed. Exceptions other than
    // EVazEngine pass through.
    return TVazDmlCommand::Execute();
  } catch (const EVazEngine& e) {
    return FCatalog->Services()->SetLastError(e);
  }
}

void TVazWriteCommand::GetTouchedRelations(TVazRltnIdxVector& read_relations, TVazRltnIdxVector& write_relations,
                                           TVazRltnIdxVector& managed_relations, int32_t& read_count,
                                           int32_t& write_count, int32_t& managed_count) {
  TVazDmlCommand::GetTouchedRelations(read_relations, write_relations, managed_relations, read_count, write_count,
                                      managed_count);
  // The base class does not have to know the target: it is added here, once even if it is already
  // in the list, and left out while it is not open.
  const TVazRltnIdx rltn_idx = FCatalog->FindRltnIdx(TargetName());
  if (rltn_idx > 0) AddRltnIdxUnique(write_relations, write_count, rltn_idx);
}

// ---- INSERT ----------------------------------------------------------------------------------------

TVazSqlInsertCommand* TVazInsertCommand::Insert() const {
  return static_cast<TVazSqlInsertCommand*>(FSqlCommand.get());
}

int16_t TVazInsertCommand::SplitCommands() {
  TVazSqlInsertCommand* insert = Insert();
  if (insert->SourceQuery() != nullptr) {
    AddQueryCommand(insert->ReleaseSourceQuery().release())->SetRequestedCursorType(tctKeySet);
    insert->ReplaceSourceQuery(kSplitQueryName);
  }
  // The new sub-command may hold sub-queries of its own, so the split goes on down the list.
  return FSubCommands ? FSubCommands->SplitCommands() : 0;
}

void TVazInsertCommand::ReplaceSubQueries() {
  if (!FSubCommands || FSubCommands->GetCommandCount() == 0) return;
  auto* source = static_cast<TVazQuery*>(FSubCommands->GetCommand(0));
  // Without a result set the source keeps its interim name, and SetupTables then reports that name
  // as not found.
  if (source->ResultSet() != nullptr) Insert()->ReplaceSourceQuery(source->ResultSet()->Name());
}

// The source is reached through sub-command 0 and not by its name. The answer is null for a VALUES
// row, before the split and while the sub-command has no result set.
TVazRelation* TVazInsertCommand::SourceRelation() const {
  TVazSqlQuery* source = Insert()->SourceQuery();
  if (source == nullptr || !FSubCommands || FSubCommands->GetCommandCount() == 0) return nullptr;
  return static_cast<TVazQuery*>(FSubCommands->GetCommand(0))->ResultSet();
}

int16_t TVazInsertCommand::SetupTables() {
  const int16_t r = TVazWriteCommand::SetupTables();
  if (r < 0) return r;
  TVazSqlInsertCommand* insert = Insert();
  TVazServices* services = FCatalog->Services();
  const int32_t column_count = insert->GetColumnCount();
  int32_t value_count = 0;
  if (insert->SourceQuery() != nullptr) {
    TVazRelation* source = SourceRelation();
    if (source == nullptr) return services->SetLastError(kErrTableNotFound, FormatArg(kSplitQueryName));
    value_count = source->ColumnCount();
  } else {
    value_count = insert->GetValueCount();
    // A row without values is refused even when no columns are listed, since the comparison
    // further down is skipped in that case.
    if (value_count == 0) return ColumnCountMismatch(services);
  }
  // Values (or source columns) that have no column to go to are refused
  // rather than dropped.
  if (column_count > 0 && column_count != value_count) return ColumnCountMismatch(services);
  TVazRelation* target = TargetAccessor()->Relation();
  // From here on each value has a named column. With a target of five columns, three values get
  // the names of fields 1 to 3, while six values are refused.
  if (column_count == 0) {
    if (value_count > target->ColumnCount()) return ColumnCountMismatch(services);
    for (int16_t field_no = 1; field_no <= value_count; ++field_no)
      insert->AddColumn(
          TVazExpression::CreateFactor(TVazSimpleFactor::CreateColumnReference(target->GetFieldName(field_no))));
  }
  return 0;
}

int32_t TVazInsertCommand::Execute() {
  const int32_t r = TVazWriteCommand::Execute();
  if (r < 0) return r;
  // The target is looked up again after the sub-commands have run, so one that is gone gives -1
  // before its accessor is used.
  if (TargetRelation() == nullptr) return kResultUnknownTarget;
  if (Insert()->SourceQuery() == nullptr) return InsertValues(*TargetAccessor());
  TVazRelation* source = SourceRelation();
  if (source == nullptr) return kResultUnknownTarget;
  return CopySource(*source);
}

int32_t TVazInsertCommand::InsertValues(TVazAccessor& target) {
  // From a successful Append on, every way out must end in Post or Cancel, or the accessor would
  // be left with a half-made record.
  int16_t r = target.Append();
  if (r < 0) return r;
  try {
    Insert()->ExecuteAssignment();
  } catch (const EVazEngine& e) {
    target.Cancel();
    return FCatalog->Services()->SetLastError(e);
  } catch (...) {
    // Foreign exceptions are not turned into a result, but the appended record still has to be
    // given up before they travel on.
    target.Cancel();
    throw;
  }
  r = target.Post();
  if (r < 0) {
    // A refused record is undone, so that nothing of it stays for the next
    // one.
    target.Cancel();
    return r;
  }
  return 1;
}

int32_t TVazInsertCommand::CopySource(TVazRelation& source) {
  TVazSqlInsertCommand* insert = Insert();
  // Declared before the cursors because both keep to it for their whole life; locals are destroyed
  // in reverse order, so it goes last.
  TCommandSession session(FCatalog);
  TVazCursor source_cursor(0, &session, source.RltnIdx(), u"InsertCommand_Source");
  TVazCursor target_cursor(0, &session, TargetAccessor()->RltnIdx(), u"InsertCommand_Target");
  // The target is opened first because the map needs its column count and column numbers.
  target_cursor.Open();
  TVazRelation* target = target_cursor.Relation();
  // Target column i takes source column map[i - 1]; 0 leaves it at its
  // initial value.
  TColumnList map(static_cast<size_t>(target->ColumnCount()), 0);
  for (int32_t i = 0; i < insert->GetColumnCount(); ++i) {
    const std::u16string name = insert->GetColumnName(i);
    const int16_t field_no = target->FindColumn(name, false);
    // Column numbers start at 1. An unknown name ends the copy before the source is opened or a
    // row is written.
    if (field_no <= 0) {
      FCatalog->Services()->SetLastError(kErrUnknownName, FormatArg(name));
      return kIfcUnknownColumn;
    }
    // For a target with columns A, B and C, INSERT (C, A) gives the map 2, 0, 1: A takes the
    // second source column, B none and C the first.
    map[static_cast<size_t>(field_no - 1)] = static_cast<int16_t>(i + 1);
  }
  source_cursor.Open();
  return source_cursor.ExportInto(target_cursor.Accessor(), 0, map, 1, 0, nullptr);
}

// ---- UPDATE ----------------------------------------------------------------------------------------

TVazSqlUpdateCommand* TVazUpdateCommand::Update() const {
  return static_cast<TVazSqlUpdateCommand*>(FSqlCommand.get());
}

namespace {

// The WHERE condition of an UPDATE: before a record is tested, the outer
// values its sub-queries read are taken from that record, so that a
// correlated sub-query answers for the record it is asked about.
class TOuterRowCondition : public TVazSqlCondition {
 public:
  TOuterRowCondition(TVazSearchCondition* search_condition, TRazContext* context, TVazSqlCommand* statement)
      : TVazSqlCondition(search_condition, context), FStatement(statement) {}
  using TVazSqlCondition::Evaluate;
  bool Evaluate(TVazRltnIdxSet& rltn_idxs) override {
    FStatement->UpdateOuterReferences();
    return TVazSqlCondition::Evaluate(rltn_idxs);
  }

 private:
  TVazSqlCommand* FStatement;  // not owned
};

}  // namespace

void TVazUpdateCommand::CollectRecords(TVazAccessor& accessor) {
  // A copy of the condition is prepared and searched, which leaves the statement's own tree as it
  // was.
  auto* where = Update()->SearchCondition()->Clone();
  TOuterRowCondition condition(where, GetContext(), Update());
  where->Prepare(GetContext(), tpoCaseInsensitive, [this](const std::u16string& name, TVazSqlVariable*& variable) {
    return CheckForOuterReference(name, variable);
  });
  // The hits of the full-text predicates come before the records.
  TVazFulltextVisitor full_text;
  where->TraverseDepthFirst(full_text);
  accessor.SetBestAccess(condition);
  // Bookmarks are appended to the list, so those of an earlier run must go first.
  accessor.Bookmarks().Clear();
  accessor.AppendBookmarks(condition, nullptr, accessor.Bookmarks());
  // Walking bookmarks keeps the set of rows fixed while they change. With SET Price = Price + 1
  // WHERE Price < 10, a walk along an index on Price could meet the same record again after its
  // key had moved forward.
  accessor.SetAccess(tatBookmarks, 0, false);
}

void TVazUpdateCommand::RefreshSubCommandResults() {
  if (!FSubCommands) return;
  // The WHERE sub-commands are passed over; those from FWhereSubCommands on belong to SET items.
  for (int32_t i = static_cast<int32_t>(FWhereSubCommands); i < FSubCommands->GetCommandCount(); ++i) {
    auto* query = dynamic_cast<TVazQuery*>(FSubCommands->GetCommand(i));
    if (query == nullptr || query->GetSqlQuery() == nullptr) continue;
    if (query->GetSqlQuery()->MustRecalc()) query->GetSqlQuery()->Recalc();
    // The result accessor at place i belongs to sub-command i. It is moved to the first row even
    // when nothing was computed again, because the SET expression reads the row the accessor
    // stands on.
    if (static_cast<size_t>(i) < FResultAccessors.size()) FResultAccessors[static_cast<size_t>(i)]->First();
  }
}

int16_t TVazUpdateCommand::SplitCommands() {
  TVazSqlUpdateCommand* update = Update();
  SplitSubQueryComparisons(update->SearchCondition(), nullptr);
  // Must be counted between the two kinds of split. With one WHERE sub-query and SET sub-queries
  // at items 0 and 2, this is 1 and FSubQueryItems becomes 0, 2, so item 2 belongs to sub-command
  // 1 + 1 = 2.
  FWhereSubCommands = FSubCommands ? static_cast<size_t>(FSubCommands->GetCommandCount()) : 0;
  FSubQueryItems.clear();
  for (int32_t i = 0; i < update->GetSubQueryCount(); ++i) {
    if (update->GetSubQuery(i) == nullptr) continue;
    AddQueryCommand(update->ReplaceSubquery(i, nullptr).release());
    FSubQueryItems.push_back(i);
  }
  return FSubCommands ? FSubCommands->SplitCommands() : 0;
}

void TVazUpdateCommand::ReplaceSubQueries() {
  ReplaceSubSelects();
  TVazSqlUpdateCommand* update = Update();
  for (size_t n = 0; n < FSubQueryItems.size(); ++n) {
    TVazRelation* result =
        static_cast<TVazQuery*>(FSubCommands->GetCommand(static_cast<int32_t>(FWhereSubCommands + n)))->ResultSet();
    // An item without a usable result stays empty here. When the result set itself is missing,
    // SetupTables then stops with -1.
    if (result == nullptr || result->ColumnCount() < 1) continue;
    // The column is qualified with the result's name, which keeps it apart from a target column
    // with the same field name.
    update->ReplaceExpression(FSubQueryItems[n], TVazExpression::CreateFactor(TVazSimpleFactor::CreateColumnReference(
                                                     result->Name() + u"." + result->GetFieldName(1))));
  }
}

int16_t TVazUpdateCommand::SetupTables() {
  // The pointers belong to the accessor set that the base set-up replaces, so they are dropped
  // before it runs.
  FResultAccessors.clear();
  const int16_t r = TVazWriteCommand::SetupTables();
  if (r < 0 || !FSubCommands) return r;
  for (int32_t i = 0; i < FSubCommands->GetCommandCount(); ++i) {
    TVazRelation* result = static_cast<TVazQuery*>(FSubCommands->GetCommand(i))->ResultSet();
    TVazAccessor* accessor =
        result != nullptr ? FContextAccessors->AddAccessor(new TVazAccessor(result, u"UpdateParent_Access")) : nullptr;
    // No sub-command is skipped, since a gap would shift the later accessors away from the
    // sub-commands they stand for.
    if (accessor == nullptr) return kResultUnknownTarget;
    FResultAccessors.push_back(accessor);
  }
  return 0;
}

// The caller must have put the accessor into edit mode. Whatever fails, the edit is cancelled
// before control returns.
int32_t TVazUpdateCommand::PostAssignment(TVazAccessor& accessor, const std::function<void()>& assign) {
  bool failed = false;
  try {
    assign();
  } catch (const EVazEngine& e) {
    FCatalog->Services()->SetLastError(e);
    failed = true;
  } catch (...) {
    accessor.Cancel();
    throw;
  }
  // The order of the test matters: after a failed assignment Post is not called, so a partly
  // assigned record is not written.
  if (failed || accessor.Post() < 0) {
    accessor.Cancel();
    return kIfcCannotWriteRecord;
  }
  return 0;
}

int32_t TVazUpdateCommand::Execute() {
  const int32_t r = TVazWriteCommand::Execute();
  if (r < 0) return r;
  TVazRelation* target = TargetRelation();
  if (target == nullptr) return kResultUnknownTarget;
  if (target->RecordCount() == 0) return 0;
  TVazAccessor& accessor = *TargetAccessor();
  TVazSqlUpdateCommand* update = Update();
  if (update->SearchCondition() != nullptr) CollectRecords(accessor);
  // Any SET item fed by a sub-query sends the whole statement through the two-pass form; otherwise
  // each record is assigned and posted as it is reached.
  if (!FSubQueryItems.empty()) return UpdateFromSnapshot(accessor);
  int32_t count = 0;
  int16_t moved = accessor.First();
  for (; moved >= 0; moved = accessor.Next()) {
    update->UpdateOuterReferences();
    RefreshSubCommandResults();
    if (accessor.Edit() < 0) return kIfcTableAccessNotPossible;
    const int32_t written = PostAssignment(accessor, [update] { update->ExecuteAssignment(); });
    if (written < 0) return written;
    ++count;
  }
  // Running off the end of the records is the normal end of the walk and yields the count; another
  // negative code is a real failure and is returned.
  return moved == kIfcNotInThisContext ? count : moved;
}

int32_t TVazUpdateCommand::UpdateFromSnapshot(TVazAccessor& accessor) {
  TVazSqlUpdateCommand* update = Update();
  TVazServices* services = FCatalog->Services();
  // Values are held as owned objects because a sub-query's result may be computed again for the
  // next row. The record number leads back to the row in the second pass.
  struct TPlannedRow {
    int32_t RecordNo;
    std::vector<std::unique_ptr<TOwnedValue>> Values;
  };
  // With prices 10 and 20, setting each to the sum of all prices gives 30 twice. If the sum were
  // computed again after the first write, the second row would get 30 + 20 = 50.
  std::vector<TPlannedRow> planned;
  int16_t moved = accessor.First();
  for (; moved >= 0; moved = accessor.Next()) {
    // The outer values come first: the refresh asks each sub-query whether it must be computed
    // again, and that has to be judged for this row, not the one before.
    update->UpdateOuterReferences();
    RefreshSubCommandResults();
    TPlannedRow row{accessor.RecordNo(), {}};
    try {
      update->CalculateAssignments(row.Values);
    } catch (const EVazEngine& e) {
      services->SetLastError(e);
      // Nothing has been written yet, so a value that cannot be computed leaves the table
      // unchanged by this pass.
      return kIfcCannotWriteRecord;
    }
    planned.push_back(std::move(row));
  }
  // A walk that broke off early would give an incomplete plan, so it ends the statement before the
  // second pass.
  if (moved != kIfcNotInThisContext) return moved;
  int32_t count = 0;
  for (const TPlannedRow& row : planned) {
    if (accessor.GotoRecord(row.RecordNo) < 0 || accessor.Edit() < 0) return kIfcTableAccessNotPossible;
    // The stored values are assigned as they are; no sub-query is asked again while rows are
    // changing.
    const int32_t written = PostAssignment(accessor, [&] { update->AssignCalculated(row.Values); });
    if (written < 0) return written;
    ++count;
  }
  return count;
}

// ---- DELETE ----------------------------------------------------------------------------------------

std::u16string TVazDeleteCommand::TargetName() const {
  // The result name is empty until ReplaceSubQueries sets it, and from then on set-up, look-up and
  // the write set all follow the result.
  return FResultName.empty() ? TVazWriteCommand::TargetName() : FResultName;
}

int16_t TVazDeleteCommand::SplitCommands() {
  auto* del = static_cast<TVazSqlDeleteCommand*>(FSqlCommand.get());
  if (del->SearchCondition() != nullptr) {
    auto* select = new TVazSqlSelectExpression(FCatalog);
    select->AddSelectElement(new TVazSqlSelectElement(u"", nullptr));
    select->TableReferences().Add(new TVazSqlTableReference(del->TableName()));
    // The condition leaves the DELETE for good, so later steps tell the two forms apart by
    // FResultName and not by the search condition.
    select->SetSearchCondition(del->ExtractSearchCondition().release());
    auto* query = new TVazSqlQuery(FCatalog, nullptr, new TVazSqlTableExpression(new TVazSqlTableTerm(select)));
    AddQueryCommand(query)->SetRequestedCursorType(tctLiveResult);
  }
  return FSubCommands ? FSubCommands->SplitCommands() : 0;
}

void TVazDeleteCommand::ReplaceSubQueries() {
  if (!FSubCommands || FSubCommands->GetCommandCount() == 0) return;
  auto* rows = static_cast<TVazQuery*>(FSubCommands->GetCommand(0));
  if (rows->ResultSet() != nullptr) FResultName = rows->ResultSet()->Name();
}

int32_t TVazDeleteCommand::Execute() {
  const int32_t r = TVazWriteCommand::Execute();
  if (r < 0) return r;
  TVazRelation* relation = TargetRelation();
  if (relation == nullptr) return kResultUnknownTarget;
  // The rows of a computed result are deleted one by one; one that cannot
  // be (its error stays the last error) fails the statement, although the
  // others are gone.
  const int32_t rows = FResultName.empty() ? 0 : relation->RecordCount();
  // The row count has to be read before this call empties the relation. If 4 of 5 result rows go,
  // 4 < 5 gives -60. Without WHERE the expected count is 0, so only a negative answer counts as a
  // failure.
  const int32_t deleted = relation->ClearDat();
  return deleted < 0 || deleted < rows ? kResultExecFailed : deleted;
}

}  // namespace vaz
