// TVazResultSet: the result of a query as a relation: its schema, sort order
// and accessors, and the records it answers, reads and writes back.

#include "engine/languages/sql_result_set.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "engine/catalog/accessor.h"
#include "engine/catalog/accessor_set.h"
#include "engine/catalog/catalog.h"
#include "engine/foundation/collation.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/short_copy.h"
#include "engine/foundation/sort_def.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/sql_execution_plan.h"
#include "engine/languages/sql_expressions.h"
#include "engine/languages/sql_owned_value.h"
#include "engine/storage/index_keys.h"

namespace vaz {

namespace {

// Codes are kept positive for EVazEngine and RecordError and are negated where a method returns
// one directly, as in -kNoRecordCode. kNoSuchColumn is the exception: it is stored negative and
// returned as it stands.
constexpr int16_t kNotSupported = 187;
constexpr int16_t kNoRecordCode = 19;
constexpr int16_t kUnknownColumn = 50;
constexpr int16_t kNoSuchColumn = -10;

bool SameName(std::u16string_view a, std::u16string_view b) { return TVazCatalog::IsTableNameEqual(a, b); }
// Sort items find their columns and tables whatever the case and accents.
bool SameSortName(std::u16string_view a, std::u16string_view b) { return CollateCompareText(a, b) == 0; }

// Strips spaces only; tabs and other white space stay. A string of nothing but spaces gives an
// empty one, because the first loop runs b up to e and the second then has nothing left to do.
std::u16string Trimmed(std::u16string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  return std::u16string(s.substr(b, e - b));
}

// Accepts digits alone, so signs, blanks and "12a" fail, and so does "0". The limit of six
// characters keeps n at 999999 or less, which cannot overflow int32_t. Leading zeros are allowed:
// "007" gives 7. On failure n may already hold a partial number, so callers must look at the
// result first.
bool ParsePositive(std::u16string_view s, int32_t& n) {
  if (s.empty() || s.size() > 6) return false;
  n = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
    n = n * 10 + (c - u'0');
  }
  return n > 0;
}

}  // namespace

// The catalog pointer is borrowed and used long after construction: for base relations, read locks
// and name lookups. It has to outlive the result.
TVazResultSet::TVazResultSet(TVazCatalog* catalog, std::u16string name)
    : TVazRelation(catalog->Services()), FCatalog(catalog), FName(std::move(name)) {
  SetStdName(CalcStdTableName(FName));
}

TVazSortDef TVazResultSet::FUnsorted(u"");

// Teardown goes from the users to the used: first the rows, then the plan, then the cached
// accessor pointers, and only then the accessors themselves.
TVazResultSet::~TVazResultSet() {
  FRows.clear();
  FUsingRowList = false;
  FQEP.reset();
  ForgetAccessors();
  if (FAccessors) FAccessors->Clear();
  // The command closes its tables once nothing of the result reads them.
  FEvaluated.reset();
}

// Takes the set over. SetQueryExecutionPlan derives the base relations and hooks the delete
// handlers from this set, so the accessors have to be set before the plan.
void TVazResultSet::SetAccessors(TVazAccessorSet* accessors) { FAccessors.reset(accessors); }

void TVazResultSet::SetVariables(TVazSqlVariableList* variables) { FVariables.reset(variables); }

// Takes the plan over and drops what was cached from the old one. The relations to lock for
// reading are collected from FAccessors and not from the plan, so without accessors BeginRead is
// left with an empty set.
void TVazResultSet::SetQueryExecutionPlan(TVazQueryExecutionPlan* plan) {
  FQEP.reset(plan);
  ForgetAccessors();
  FBaseRelations = TVazRltnIdxSet{};
  if (FAccessors) {
    for (int32_t i = 0; i < FAccessors->AccessorCount(); ++i) {
      TVazAccessor* accessor = FAccessors->GetAccessorAt(i);
      if (accessor == nullptr) continue;
      IncludeRltnIdx(FBaseRelations, accessor->RltnIdx());
      // A record deleted through an accessor would leave its number in FRows, so each accessor
      // reports deletions back here. The lambda holds this, which ties the accessors' use to the
      // life of the result.
      accessor->OnRecordDeleted = [this](TVazAccessor* sender, int32_t deleted, int32_t moved) {
        OnBaseRecordDeleted(sender, deleted, moved);
      };
    }
  }
  FReadLockRelations = FBaseRelations;
}

// The two lists run in parallel: the origin of column c is found at FColumnOrigins[c - 1] without
// a bounds check elsewhere, so origins needs an entry for each column definition.
void TVazResultSet::SetSchema(std::vector<TVazColumnDef*> column_defs, std::vector<TVazColumnOrigin> origins) {
  FColumnDefs->Clear();
  FColumnDefs->Reserve(static_cast<int32_t>(column_defs.size()));
  for (TVazColumnDef* def : column_defs) FColumnDefs->Add(def);
  FColumnOrigins = std::move(origins);
  ForgetAccessors();
  // The level of the first column's type stands for the whole result and later sizes the sort keys
  // in SetSortOrder. A result without columns takes 6.
  FTableLevel = column_defs.empty() ? 6 : column_defs.front()->DataType->Level();
  ColumnDefsChanged();
  FColumnDefs->ColumnDefChanged();
}

int32_t TVazResultSet::RecordSize() const { return ColumnCount() > 0 ? FColumnDefs->RecordSize() : 0; }

// Parses a comma separated list such as "-Name, 2": the first item sorts descending by the column
// Name, the second ascending by column 2. A null pointer removes the order, while an empty string
// leaves an order without levels. Returns 0, or the code of the error recorded for an unknown
// column.
int16_t TVazResultSet::SetSortOrder(const std::u16string* sort_order) {
  FIndexDef.reset();
  if (sort_order == nullptr) return 0;
  FIndexDef = std::make_unique<TVazSortDef>(u"");
  try {
    std::u16string_view rest = *sort_order;
    while (!rest.empty()) {
      const size_t comma = rest.find(u',');
      std::u16string item = Trimmed(rest.substr(0, comma));
      rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
      // Empty items, as between two commas or after the last one, are passed over and do not count
      // as a level.
      if (item.empty()) continue;
      bool descending = false;
      if (item.front() == u'-') {
        descending = true;
        item = Trimmed(item.substr(1));
      }
      // The decorations come off in a fixed order: minus, then dollar sign, then braces.
      // "-${Name}" therefore ends as Name, descending.
      if (!item.empty() && item.front() == u'$') item.erase(0, 1);
      if (item.size() >= 2 && item.front() == u'{' && item.back() == u'}') item = item.substr(1, item.size() - 2);
      int16_t field_no = 0;
      // An item is tried as a column name first, then as table.column, and last as a column
      // number. A column that is itself named "2" thus wins over the second column.
      for (int16_t c = 1; c <= ColumnCount() && field_no == 0; ++c) {
        const TVazColumnDef* def = GetColumnDef(c);
        if (SameSortName(def->Name, item)) field_no = c;
      }
      if (field_no == 0) {
        const size_t dot = item.find(u'.');
        if (dot != std::u16string::npos) {
          const std::u16string table = item.substr(0, dot);
          const std::u16string column = item.substr(dot + 1);
          for (int16_t c = 1; c <= ColumnCount() && field_no == 0; ++c) {
            const TVazColumnDef* def = GetColumnDef(c);
            if (FColumnOrigins[static_cast<size_t>(c - 1)].Kind != qckData || def->BaseRltnIdx <= 0) continue;
            TVazRelation* base = FCatalog->GetRelation(def->BaseRltnIdx);
            if (base == nullptr) continue;
            // The qualifier may be the base table's name or the result's own, and the column part
            // is compared with the field name in the base table. With Name selected under the
            // alias N, "Customers.Name" still finds the column N.
            if ((base->IsSameTableName(table) || SameSortName(FName, table)) &&
                SameSortName(base->GetFieldName(def->BaseFieldNo), column))
              field_no = c;
          }
        }
      }
      int32_t number = 0;
      if (field_no == 0 && ParsePositive(item, number) && number <= ColumnCount())
        field_no = static_cast<int16_t>(number);
      if (field_no == 0) throw EVazEngine(kUnknownColumn, FormatArgs{FormatArg(item)});
      // Items beyond kMaxSortLevels are dropped without an error. The check comes after the
      // lookup, so the first surplus item must still name a known column, while those behind it
      // are not looked at.
      if (FIndexDef->LevelCount >= kMaxSortLevels) break;
      TVazSortItem& level = FIndexDef->Items[static_cast<size_t>(FIndexDef->LevelCount++)];
      level.FieldNo = field_no;
      level.Descending = descending;
      level.Length = static_cast<int16_t>(GetFieldSize(field_no));
      level.KeyType = static_cast<uint8_t>(GetDataType(field_no));
    }
    // The key size depends on the length and type of each level, so it is set once the list is
    // complete.
    FIndexDef->SetSize(SortDefKeySize(*FIndexDef, FTableLevel));
  } catch (const EVazEngine& e) {
    // A failed parse leaves no order at all rather than the levels found before the bad item.
    FIndexDef.reset();
    return Services()->SetLastError(e);
  }
  return 0;
}

// Copies values by name into the result's own variables; names the result does not know are
// skipped. A target without a type takes over the source's type first, while one that has a type
// keeps it.
void TVazResultSet::UpdateVariableValues(const TVazSqlVariableList& variables) {
  if (!FVariables) return;
  // A filter of the plan's accessors may read them.
  ForgetRecords();
  for (int32_t i = 0; i < variables.Count(); ++i) {
    TVazSqlVariable* source = variables.GetVariable(i);
    TVazSqlVariable* target = FVariables->FindVariable(source->Name());
    if (target == nullptr) continue;
    if (target->DataType() == nullptr && source->DataType() != nullptr) target->SetDataType(source->DataType());
    target->AssignValue(*source);
  }
}

// Writing through the result needs exactly one base relation, so that a row stands for one record.
// AppendRecord, ReplaceRecord, DeleteRecord and ClearDat refuse when this is false.
bool TVazResultSet::IsLive() const { return !ReadOnly() && FQEP && FQEP->GetRltnIdxCount() == 1; }

// Answers only for a plan over exactly one relation. PrimaryAccessor differs: it gives the first
// relation's accessor even when the plan has several, so it alone does not prove that the result
// can be written.
TVazRelation* TVazResultSet::PrimaryBaseRelation() const {
  if (!FQEP || FQEP->GetRltnIdxCount() != 1) return nullptr;
  TVazAccessor* accessor = FQEP->GetAccessor(FQEP->GetRltnIdx(0));
  return accessor != nullptr ? accessor->Relation() : nullptr;
}

TVazAccessor* TVazResultSet::PrimaryAccessor() const {
  if (!FQEP || FQEP->GetRltnIdxCount() < 1) return nullptr;
  return FQEP->GetAccessor(FQEP->GetRltnIdx(0));
}

namespace {

// The record numbers a row of the plan's result holds: one per relation, at
// least one.
inline size_t PlanRowWidth(const TVazQueryExecutionPlan* plan) {
  // FRows is one flat list: 10 rows over 3 relations are 30 numbers, and row 4 takes the places 9
  // to 11. The minimum of one keeps divisions by the width valid and lets loops that step by it
  // advance.
  return plan != nullptr ? static_cast<size_t>(std::max(plan->GetRltnIdxCount(), 1)) : 1;
}

}  // namespace

size_t TVazResultSet::RowWidth() const { return PlanRowWidth(FQEP.get()); }

// Clears cached pointers and what was derived from them; the accessors themselves are not freed.
// The records go too, since they were computed through these accessors.
void TVazResultSet::ForgetAccessors() {
  FRowAccessors.clear();
  FColumnAccessors.clear();
  FColumnCopies.clear();
  FStampRelations.clear();
  FStampSum.Counters.clear();
  FStampSum.Counted = false;
  FDataColumnsOnly = false;
  ForgetRecords();
}

// Fills the caches on first use. They count as current when both lists have the expected sizes, so
// a change of plan or schema that keeps the counts goes unnoticed unless ForgetAccessors is
// called, as the setters do.
void TVazResultSet::FindAccessors() {
  if (FRowAccessors.size() == static_cast<size_t>(FQEP->GetRltnIdxCount()) &&
      FColumnAccessors.size() == static_cast<size_t>(ColumnCount()))
    return;
  ForgetAccessors();
  // The order of FRowAccessors is the order of the record numbers within a row. PositionAccessors
  // and RowPlaceOf depend on that.
  for (int32_t i = 0; i < FQEP->GetRltnIdxCount(); ++i) FRowAccessors.push_back(FQEP->GetAccessor(FQEP->GetRltnIdx(i)));
  FColumnAccessors.assign(static_cast<size_t>(ColumnCount()), nullptr);
  FColumnCopies.assign(static_cast<size_t>(ColumnCount()), TStoredFieldCopy{});
  for (int16_t c = 1; c <= ColumnCount(); ++c)
    if (FColumnOrigins[static_cast<size_t>(c - 1)].Kind == qckData)
      FColumnAccessors[static_cast<size_t>(c - 1)] = FQEP->GetAccessor(GetColumnDef(c)->BaseRltnIdx);
  // Starts as true for a result with columns and relations and falls below as soon as one column
  // has no accessor, as a computed column does. Such a column may change without any base record
  // changing, so stamps cannot vouch for it.
  FDataColumnsOnly = ColumnCount() > 0 && !FRowAccessors.empty();
  // Each relation once: the stamps are asked for at every read of a row.
  FStampRelations.clear();
  const auto add_stamp_relation = [&](const TVazRelation* relation) {
    if (std::find(FStampRelations.begin(), FStampRelations.end(), relation) == FStampRelations.end())
      FStampRelations.push_back(relation);
  };
  for (TVazAccessor* accessor : FRowAccessors) add_stamp_relation(accessor->Relation());
  for (TVazAccessor* accessor : FColumnAccessors) {
    if (accessor == nullptr) {
      FDataColumnsOnly = false;
      continue;
    }
    add_stamp_relation(accessor->Relation());
  }
  // Where every stamp is a counter's value, the counters are read straight.
  FStampSum.Counters.clear();
  for (const TVazRelation* relation : FStampRelations) {
    const std::atomic<uint64_t>* counter = relation->RecordsStampCounter();
    if (counter == nullptr) {
      // One relation without a counter spoils the direct sum, so the list is emptied and
      // BaseRecordsStamp asks each relation instead.
      FStampSum.Counters.clear();
      break;
    }
    FStampSum.Counters.push_back(counter);
  }
  // Counted is stricter than having counters: with a computed column the counters still serve
  // BaseRecordsStamp, but RecordsStamp must answer 0.
  FStampSum.Counted = FDataColumnsOnly && !FStampSum.Counters.empty();
}

// Sums the stamps of the base relations without the result's own part, so changes to the result
// alone do not look like changed base records. Zero means that no stamp can be given, and one
// relation answering 0 makes the whole sum 0.
uint64_t TVazResultSet::BaseRecordsStamp() const {
  if (!FStampSum.Counters.empty()) {
    const uint64_t with_own = FStampSum.Sum();
    return with_own != 0 ? with_own - FStampSum.Own : 0;
  }
  uint64_t sum = 0;
  for (const TVazRelation* relation : FStampRelations) {
    const uint64_t stamp = relation->RecordsStamp();
    if (stamp == 0) return 0;
    sum += stamp;
  }
  return sum;
}

// The sum is a sound measure only while the relations hold still, which is why BaseRecordsStayed
// calls it between BeginRead and EndRead. A relation without a positive version makes the answer
// -1.
int64_t TVazResultSet::BaseRecordsVersion() {
  int64_t sum = 0;
  for (const TVazRelation* relation : FStampRelations) {
    const int64_t version = const_cast<TVazRelation*>(relation)->RecordsVersion();
    if (version <= 0) return -1;
    sum += version;
  }
  return sum;
}

// Tells whether FRecords can be served instead of reading the base again. Count and record size
// must match the result as it is now. If the base changed, the stored records are dropped; if the
// lock merely failed, they are kept for a later try and this read goes without them.
bool TVazResultSet::RecordsStillStored() {
  if (FRecords.Count == 0 || FRecords.Count != static_cast<size_t>(RecordCount()) ||
      FRecords.Size != static_cast<size_t>(RecordSize()))
    return false;
  const int stayed = BaseRecordsStayed(FRecordsBaseStamp, FRecordsBaseVersion);
  if (stayed == 0) ForgetRecords();
  return stayed > 0;
}

// Answers 1 when the base records are unchanged, 0 when they changed or cannot be vouched for, and
// -1 when the read lock was not granted. Equal stamps decide it without a lock. After a successful
// comparison of versions the caller's stamp is renewed, so the next call takes the short way
// again.
int TVazResultSet::BaseRecordsStayed(uint64_t& stamp, int64_t version) {
  if (BaseRecordsStamp() == stamp) return 1;
  // The stamps moved on (a lock went down): the records are still the
  // stored ones if the versions stayed; the stamps taken under the same
  // lock hold from then on.
  if (BeginRead(true) < 0) return -1;
  const int64_t now = BaseRecordsVersion();
  const uint64_t now_stamp = BaseRecordsStamp();
  EndRead();
  if (now != version || now_stamp == 0) return 0;
  stamp = now_stamp;
  return 1;
}

// A nonzero FRangeRowsStamp says the rows were proven against the base at that stamp. Once that
// cannot be confirmed, be it through a change or a failed lock, the stamp is set to 0 and later
// calls return at once.
bool TVazResultSet::RowsProven() {
  if (FRangeRowsStamp == 0 || !FDataColumnsOnly) return false;
  if (BaseRecordsStayed(FRangeRowsStamp, FRangeRowsVersion) > 0) return true;
  FRangeRowsStamp = 0;
  return false;
}

uint64_t TVazResultSet::RecordsStamp() const {
  // Each part only grows, and each change makes one of them grow.
  if (FStampSum.Counted) return FStampSum.Sum();
  // Zero tells the caller that no stamp is available, so it must not take two zeros for an
  // unchanged result.
  if (!FQEP || !FDataColumnsOnly) return 0;
  const uint64_t base = BaseRecordsStamp();
  return base != 0 ? base + FStampSum.Own : 0;
}

// Gives the offset of the accessor's record number within each row, or -1 if the plan has no such
// accessor. With a place of 1 and a width of 3, the number for the second row is at FRows[4].
int32_t TVazResultSet::RowPlaceOf(const TVazAccessor* accessor) {
  if (!FQEP) return -1;
  FindAccessors();
  const auto it = std::find(FRowAccessors.begin(), FRowAccessors.end(), accessor);
  return it == FRowAccessors.end() ? -1 : static_cast<int32_t>(it - FRowAccessors.begin());
}

// Puts the accessors on the base records of one row, so that columns can be computed from them.
// The row must hold as many numbers as there are accessors. An accessor already on its record is
// left alone.
void TVazResultSet::PositionAccessors(const int32_t* row) {
  FindAccessors();
  for (size_t i = 0; i < FRowAccessors.size(); ++i) {
    TVazAccessor* accessor = FRowAccessors[i];
    const int32_t rec_no = row[i];
    if (rec_no <= 0) {
      accessor->ToBoT();
    } else if (accessor->RecordNo() != rec_no) {
      const int16_t r = accessor->GotoRecord(rec_no);
      // A record that cannot be reached is not reported. The accessor goes to the beginning
      // instead of staying on the previous row's record, whose values would otherwise turn up in
      // this row.
      if (r < 0) accessor->ToBoT();
    }
  }
}

// ---- relation -------------------------------------------------------------------------------------

void TVazResultSet::Clear() {
  TVazRelation::Clear();
  FColumnOrigins.clear();
  ForgetAccessors();
}

// No file is opened. The column layout is settled before the record buffer is allocated, and from
// FUsingRowList on AppendRecord enters new records in FRows.
int16_t TVazResultSet::OpenFiles(bool) {
  ColumnDefsChanged();
  FColumnDefs->ColumnDefChanged();
  AllocRecBuffer();
  FUsingRowList = true;
  return 0;
}

// Drops the rows only; plan, accessors and schema stay.
int16_t TVazResultSet::CloseFiles() {
  FRows.clear();
  ForgetRowKeys();
  FUsingRowList = false;
  return 0;
}

// Throws and never returns, which is why the methods built on it need no return value. InitIndex
// and NewIndex report the same code through RecordError instead.
void TVazResultSet::Refuse() const { throw EVazEngine(kNotSupported, FormatArgs{FormatArg(StdName())}); }

int16_t TVazResultSet::InitIndex(std::u16string_view, TVazSortDef*) {
  return RecordError(kNotSupported, FormatArgs{FormatArg(StdName() + u" Index")});
}

int16_t TVazResultSet::NewIndex(std::u16string_view, TVazSortDef*, int32_t, TVazProgressFunc) {
  return RecordError(kNotSupported, FormatArgs{FormatArg(StdName() + u" Index")});
}

TVazIndexFile* TVazResultSet::GetIndexFile(TVazIndexNo) { throw std::out_of_range("Index number out of range"); }

int16_t TVazResultSet::AdjustRecordId(const void*) { Refuse(); }
int16_t TVazResultSet::SetAutoNum(void*) { Refuse(); }
void TVazResultSet::MoveIndex(TVazIndexNo, TVazIndexNo) { Refuse(); }
void TVazResultSet::RemoveInd(TVazIndexNo) { Refuse(); }
void TVazResultSet::Undo() { Refuse(); }
int16_t TVazResultSet::NetUsers() { Refuse(); }
int16_t TVazResultSet::DoGetLinkString(int32_t, std::u16string&) { Refuse(); }
int16_t TVazResultSet::SearchFullText(const std::vector<int16_t>&, std::u16string_view, TVazFulltextResult&, int32_t,
                                      TVazProgressFunc2) {
  Refuse();
}
void TVazResultSet::UpdateTable(int64_t, int32_t, int16_t) { Refuse(); }
int16_t TVazResultSet::GetNativeSortInfo(int32_t, TVazLongIndexInfo&) { return -kNotSupported; }

// Calls nest, and only the outermost one locks the base relations: two BeginRead and two EndRead
// reach the catalog once each. If that lock fails, the depth returns to 0, so a failed BeginRead
// must not be paired with an EndRead.
int16_t TVazResultSet::BeginRead(bool) {
  if (FReadLockDepth++ > 0) return 0;
  const int16_t r = FCatalog->WaitReadFiles(FReadLockRelations);
  if (r < 0) FReadLockDepth = 0;
  return r;
}

int16_t TVazResultSet::EndRead() {
  // A surplus EndRead does nothing and counts as success.
  if (FReadLockDepth <= 0) return 0;
  if (--FReadLockDepth > 0) return 0;
  return FCatalog->EndReadFiles(FReadLockRelations);
}

// Locks of a result over one base relation are that relation's; a result
// over several has none of its own.
template <typename F>
int16_t TVazResultSet::OnPrimaryBase(F&& operation) const {
  // Without a single base relation the operation is skipped and 0 returned, which reads as
  // success. The caller cannot tell from the result whether a lock was really taken.
  TVazRelation* base = PrimaryBaseRelation();
  return base != nullptr ? operation(*base) : 0;
}

int16_t TVazResultSet::BeginUpgrade(bool wait) {
  return OnPrimaryBase([wait](TVazRelation& base) { return base.BeginUpgrade(wait); });
}
int16_t TVazResultSet::BeginWrite(bool wait) {
  return OnPrimaryBase([wait](TVazRelation& base) { return base.BeginWrite(wait); });
}
int16_t TVazResultSet::BeginExclusive() {
  return OnPrimaryBase([](TVazRelation& base) { return base.BeginExclusive(); });
}
int16_t TVazResultSet::EndUpgrade() {
  return OnPrimaryBase([](TVazRelation& base) { return base.EndUpgrade(); });
}
int16_t TVazResultSet::EndWrite() {
  return OnPrimaryBase([](TVazRelation& base) { return base.EndWrite(); });
}
int16_t TVazResultSet::EndExclusive() {
  return OnPrimaryBase([](TVazRelation& base) { return base.EndExclusive(); });
}
int16_t TVazResultSet::CountReadLocks() {
  return OnPrimaryBase([](TVazRelation& base) { return base.CountReadLocks(); });
}
int16_t TVazResultSet::CountWriteLocks() {
  return OnPrimaryBase([](TVazRelation& base) { return base.CountWriteLocks(); });
}

int16_t TVazResultSet::Flush(int64_t new_file_size) {
  return OnPrimaryBase([new_file_size](TVazRelation& base) { return base.Flush(new_file_size); });
}

void TVazResultSet::CancelAutoNum(int32_t record_id) {
  OnPrimaryBase([record_id](TVazRelation& base) {
    base.CancelAutoNum(record_id);
    return 0;
  });
}

int16_t TVazResultSet::BerechneFormeln(void*, TVazCalculationPurposes) { return 0; }

// Stops at the first relation that answers anything but 0, positive or negative; those after it
// are not checked in that call.
int16_t TVazResultSet::CheckUpdate() {
  if (!FQEP) return 0;
  for (int32_t i = 0; i < FQEP->GetRltnIdxCount(); ++i) {
    TVazAccessor* accessor = FQEP->GetAccessor(FQEP->GetRltnIdx(i));
    const int16_t r = accessor->Relation()->CheckUpdate();
    if (r != 0) return r;
  }
  return 0;
}

// Finds a column by number, name or table.column, returning the first match. Numbers come first
// here, the reverse of SetSortOrder: "2" is the second column even if another column has that
// name, and a number beyond the last column fails without being tried as a name.
int16_t TVazResultSet::FindColumn(std::u16string_view s, bool) const {
  if (s.empty()) return kNoSuchColumn;
  if (s.front() == u'$') s.remove_prefix(1);
  int32_t number = 0;
  if (ParsePositive(s, number)) return number <= ColumnCount() ? static_cast<int16_t>(number) : kNoSuchColumn;
  std::u16string_view table;
  std::u16string_view column = s;
  const size_t dot = s.find(u'.');
  if (dot != std::u16string_view::npos) {
    table = s.substr(0, dot);
    column = s.substr(dot + 1);
  }
  for (int16_t c = 1; c <= ColumnCount(); ++c) {
    const TVazColumnDef* def = GetColumnDef(c);
    if (!table.empty()) {
      if (FColumnOrigins[static_cast<size_t>(c - 1)].Kind != qckData) continue;
      TVazRelation* base = def->BaseRltnIdx > 0 ? FCatalog->GetRelation(def->BaseRltnIdx) : nullptr;
      // The full name of a table carries its file extension, so the qualifier needs ".dat" added
      // before the two can be equal.
      if (base == nullptr || !SameName(base->FullName(), std::u16string(table) + u".dat")) continue;
    }
    if (SameName(def->Name, column)) return c;
  }
  return kNoSuchColumn;
}

// Gives "table.field" for a column read from a base table, an empty string for a computed one, and
// the column's own name if the catalog no longer knows the base relation.
std::u16string TVazResultSet::GetPhysicalColumnName(int16_t field_no) const {
  if (field_no < 1 || field_no > ColumnCount()) return {};
  const TVazColumnDef* def = GetColumnDef(field_no);
  if (FColumnOrigins[static_cast<size_t>(field_no - 1)].Kind != qckData) return {};
  TVazRelation* base = def->BaseRltnIdx > 0 ? FCatalog->GetRelation(def->BaseRltnIdx) : nullptr;
  if (base == nullptr) return def->Name;
  return base->Name() + u"." + base->GetFieldName(def->BaseFieldNo);
}

// The base relation is asked in turn, so the names are those it gives for its own field. For a
// computed column both strings come back empty with the result 0.
int16_t TVazResultSet::GetBaseField(int16_t field_no, std::u16string& table_name, std::u16string& column_name) {
  if (field_no < 1 || field_no > ColumnCount()) return kNoSuchColumn;
  table_name.clear();
  column_name.clear();
  return OnColumnBase(field_no, int16_t{0}, [&](TVazRelation& base, int16_t f) {
    return base.GetBaseField(f, table_name, column_name);
  });
}

// The one place where a result column is mapped to its base relation and field number. Out of
// range and computed columns give nullptr and field number 0.
TVazRelation* TVazResultSet::ColumnBase(int16_t field_no, int16_t& base_field_no) const {
  base_field_no = 0;
  if (field_no < 1 || field_no > ColumnCount()) return nullptr;
  if (FColumnOrigins[static_cast<size_t>(field_no - 1)].Kind != qckData) return nullptr;
  const TVazColumnDef* def = GetColumnDef(field_no);
  TVazRelation* base = def->BaseRltnIdx > 0 ? FCatalog->GetRelation(def->BaseRltnIdx) : nullptr;
  if (base != nullptr) base_field_no = def->BaseFieldNo;
  return base;
}

// Runs the operation on the column's base field, or returns none when there is no such field. The
// memo and blob methods go through here, so a computed column has length 0 and empty data rather
// than an error.
template <typename R, typename F>
R TVazResultSet::OnColumnBase(int16_t field_no, R none, F&& operation) const {
  int16_t base_field_no = 0;
  TVazRelation* base = ColumnBase(field_no, base_field_no);
  return base != nullptr ? operation(*base, base_field_no) : none;
}

int32_t TVazResultSet::GetBlobLength(int16_t field_no, int32_t block_idx) {
  return OnColumnBase(field_no, int32_t{0},
                      [&](TVazRelation& base, int16_t f) { return base.GetBlobLength(f, block_idx); });
}
int32_t TVazResultSet::GetMemoLength(int16_t field_no, int32_t block_idx) {
  return OnColumnBase(field_no, int32_t{0},
                      [&](TVazRelation& base, int16_t f) { return base.GetMemoLength(f, block_idx); });
}
int16_t TVazResultSet::ReadMemoString(int16_t field_no, int32_t block_idx, int32_t max_len, bool supress_crlf,
                                      std::string& memo_str) {
  // Cleared up front because a column without a base never reaches the read, and the caller's old
  // text would pass for its content.
  memo_str.clear();
  return OnColumnBase(field_no, int16_t{0}, [&](TVazRelation& base, int16_t f) {
    return base.ReadMemoString(f, block_idx, max_len, supress_crlf, memo_str);
  });
}
int16_t TVazResultSet::GetBlobType(int16_t field_no, int32_t block_idx) {
  return OnColumnBase(field_no, int16_t{0},
                      [&](TVazRelation& base, int16_t f) { return base.GetBlobType(f, block_idx); });
}
int16_t TVazResultSet::ReadBlobData(int16_t field_no, int32_t block_idx, std::string& blob_data) {
  blob_data.clear();
  return OnColumnBase(field_no, int16_t{0},
                      [&](TVazRelation& base, int16_t f) { return base.ReadBlobData(f, block_idx, blob_data); });
}
int16_t TVazResultSet::ReadBlobDataWide(int16_t field_no, int32_t block_idx, std::u16string& blob_data) {
  blob_data.clear();
  return OnColumnBase(field_no, int16_t{0},
                      [&](TVazRelation& base, int16_t f) { return base.ReadBlobDataWide(f, block_idx, blob_data); });
}
std::u16string TVazResultSet::GetBlobBaseDir(int16_t field_no) {
  return OnColumnBase(field_no, std::u16string(),
                      [&](TVazRelation& base, int16_t f) { return base.GetBlobBaseDir(f); });
}

int32_t TVazResultSet::GetFirstRecordNo() { return FRows.empty() ? -kNoRecordCode : 1; }
int32_t TVazResultSet::GetLastRecordNo() { return FRows.empty() ? -kNoRecordCode : RecordCount(); }
int32_t TVazResultSet::GetNextRecordNo(int32_t rec_no) {
  // The step of a walk over the rows: row rec_no + 1 is there while its
  // record numbers are (no division by the width).
  if (rec_no < 0) return rec_no + 1;
  // With a width of 2 and 6 numbers in FRows there are 3 rows: from 2 the test is 3 * 2 <= 6 and
  // gives 3, from 3 it is 8 <= 6 and gives -19. Starting at 0 gives row 1 if there is one.
  return (static_cast<size_t>(rec_no) + 1) * PlanRowWidth(FQEP.get()) <= FRows.size() ? rec_no + 1 : -kNoRecordCode;
}
int32_t TVazResultSet::GetPrevRecordNo(int32_t rec_no) { return rec_no >= 2 ? rec_no - 1 : -kNoRecordCode; }

// Moves the plan's accessors to the row's base records and computes the columns from there. The
// accessors stay on these records afterwards, so a caller must not count on their former position.
int16_t TVazResultSet::ReadRecord(int32_t rec_no, void* rec_buffer) {
  if (rec_no < 1 || rec_no > RecordCount() || !FQEP) return RecordError(kNoRecordCode, {});
  const bool proven = RowsProven();
  PositionAccessors(Row(rec_no));
  ComputeRecord(rec_buffer, nullptr, proven);
  return 0;
}

// Reads consecutive rows into one buffer, each RecordSize() bytes after the one before, and
// returns how many were read. The count is cut to the rows left: with 10 rows, 5 from row 8 on
// give 3.
int32_t TVazResultSet::ReadRecords(int32_t rec_no, int32_t count, void* rec_buffer) {
  if (rec_no < 1 || rec_no > RecordCount() || !FQEP) return RecordError(kNoRecordCode, {});
  count = std::min(count, RecordCount() - rec_no + 1);
  const auto size = static_cast<size_t>(RecordSize());
  auto* out = static_cast<uint8_t*>(rec_buffer);
  if (RecordsStillStored()) {
    // The records of one block lie one after the other: a run of them is
    // copied at once (records made as wide as they are read).
    constexpr size_t kBlock = TRecordBlocks::kBlockRecords;
    if (FRecords.Size != size) {
      for (int32_t i = 0; i < count; ++i)
        std::memcpy(out + static_cast<size_t>(i) * size, FRecords.At(static_cast<size_t>(rec_no - 1 + i)), size);
      return count;
    }
    for (size_t at = static_cast<size_t>(rec_no - 1), left = static_cast<size_t>(count); left > 0;) {
      // A run ends at the block's end. If a block held 4 records, 5 records from row 3 on would
      // start at place 2, copy 2, and then copy the other 3 from place 4, the start of the next
      // block.
      const size_t run = std::min(left, kBlock - at % kBlock);
      std::memcpy(out, FRecords.At(at), run * size);
      out += run * size;
      at += run;
      left -= run;
    }
    return count;
  }
  const bool proven = RowsProven();
  std::vector<TRowCopy> copies;
  // The plain copy plan is tried only for several rows known to be unchanged. When PlanRowCopies
  // declines, each row goes through ComputeRecord as in ReadRecord.
  const bool copies_only = proven && count > 1 && PlanRowCopies(copies);
  for (int32_t i = 0; i < count; ++i) {
    PositionAccessors(Row(rec_no + i));
    if (copies_only)
      CopyRowRecord(copies, size, out + static_cast<size_t>(i) * size);
    else
      ComputeRecord(out + static_cast<size_t>(i) * size, nullptr, proven);
  }
  return count;
}

// With a plan, the accessors get initial records and the result's record is computed from those,
// so computed columns fit the initial values. Without one the record is just zeroed.
int16_t TVazResultSet::InitRecord(void* rec_buffer, bool preset) {
  if (!FQEP) {
    std::memset(rec_buffer, 0, static_cast<size_t>(RecordSize()));
    return 0;
  }
  for (int32_t i = 0; i < FQEP->GetRltnIdxCount(); ++i) FQEP->GetAccessor(FQEP->GetRltnIdx(i))->InitRecord(preset);
  return ComputeRecord(rec_buffer);
}

// Carries the values of a result record into the primary accessor's current record. The caller
// must have checked that there is a primary accessor and have called Append or Edit; storing is
// left to its Post.
void TVazResultSet::WriteBack(const void* rec_buffer, const TVazBlobDataList* blobs) {
  TVazAccessor* primary = PrimaryAccessor();
  const TVazRltnIdx primary_idx = primary->RltnIdx();
  for (int16_t c = 1; c <= ColumnCount(); ++c) {
    const TVazColumnDef* def = GetColumnDef(c);
    // Computed columns and columns of other relations have no place in the primary record.
    if (FColumnOrigins[static_cast<size_t>(c - 1)].Kind != qckData || def->BaseRltnIdx != primary_idx ||
        def->Size <= 0)
      continue;
    TOwnedValue value;
    value.type = def->DataType;
    // A value that cannot be read is skipped, and the field keeps what the accessor already has.
    if (GetValue(rec_buffer, c, def->DataType, value.value) < 0) continue;
    primary->SetValue(def->BaseFieldNo, value.value, def->DataType);
  }
  if (blobs == nullptr) return;
  for (const TVazBlobData& blob : *blobs) {
    if (blob.FieldNo <= 0 || blob.FieldNo > ColumnCount()) continue;
    const TVazColumnDef* def = GetColumnDef(static_cast<int16_t>(blob.FieldNo));
    if (def->BaseRltnIdx != primary_idx) continue;
    // The column type decides which setter takes the data and whether the narrow or the wide
    // string is used. Entries for other column types are ignored.
    switch (def->ColumnType()) {
      case 7:
        primary->SetMemo(def->BaseFieldNo, blob.AnsiData);
        break;
      case 11:
        primary->SetBlob(def->BaseFieldNo, blob.AnsiData);
        break;
      case 19:
        primary->SetWideMemo(def->BaseFieldNo, blob.WideData);
        break;
      default:
        break;
    }
  }
}

// Appends to the base relation first and lists the row only after Post succeeded. Returns the new
// row's number, which is the last one: the row goes to the end whatever the sort order.
int32_t TVazResultSet::AppendRecord(void* rec_buffer, const TVazBlobDataList* blobs) {
  TVazAccessor* primary = PrimaryAccessor();
  if (!IsLive() || primary == nullptr) return RecordError(kNotSupported, FormatArgs{FormatArg(StdName())});
  int16_t r = primary->Append();
  if (r < 0) return r;
  WriteBack(rec_buffer, blobs);
  r = primary->Post();
  if (r < 0) {
    // Ends the pending append, so that the accessor is not left with an unsaved record.
    // ReplaceRecord does the same for a failed edit.
    primary->Cancel();
    return r;
  }
  // A single number is a complete row here, since IsLive() has ensured that the plan has one
  // relation.
  if (FUsingRowList) FRows.push_back(primary->RecordNo());
  ForgetRowKeys();
  return RecordCount();
}

// Translates a row number into the first relation's record number. Rows out of range give -1, and
// a stored number may itself be 0 or less, so callers test for <= 0 before going to the record.
int32_t TVazResultSet::FirstRecNoOfRow(int32_t rec_no) const {
  if (rec_no < 1 || static_cast<size_t>(rec_no) > FRows.size() / RowWidth()) return -1;
  return Row(rec_no)[0];
}

int16_t TVazResultSet::ReplaceRecord(void* rec_buffer, const void*, const TVazBlobDataList* blobs, int32_t rec_no) {
  TVazAccessor* primary = PrimaryAccessor();
  if (!IsLive() || primary == nullptr) return RecordError(kNotSupported, FormatArgs{FormatArg(StdName())});
  const int32_t base_rec_no = FirstRecNoOfRow(rec_no);
  if (base_rec_no <= 0) return RecordError(kNoRecordCode, {});
  int16_t r = primary->GotoRecord(base_rec_no);
  if (r < 0) return r;
  r = primary->Edit();
  if (r < 0) return r;
  WriteBack(rec_buffer, blobs);
  r = primary->Post();
  if (r < 0) primary->Cancel();
  return r;
}

// Deletes the base record. FRows is not touched here: the accessor's OnRecordDeleted handler
// removes the row.
int16_t TVazResultSet::DeleteRecord(void*, int32_t rec_no) {
  TVazAccessor* primary = PrimaryAccessor();
  if (!IsLive() || primary == nullptr) return RecordError(kNotSupported, FormatArgs{FormatArg(StdName())});
  const int32_t base_rec_no = FirstRecNoOfRow(rec_no);
  if (base_rec_no <= 0) return RecordError(kNoRecordCode, {});
  int16_t r = primary->GotoRecord(base_rec_no);
  if (r < 0) return r;
  r = primary->DeleteRecord();
  if (r < 0) return r;
  // Listeners of the result are told the row number, not the base record number. The moved number
  // is 0 because the following rows close up in order instead of one being moved into the gap.
  NotifyRecordDeleted(rec_no, 0);
  return 0;
}

// Only deletions in the plan's first relation change the rows; the first number of each row is the
// one compared. Several rows may show the same record, and all of them go.
void TVazResultSet::OnBaseRecordDeleted(TVazAccessor* sender, int32_t deleted_record_no, int32_t moved_record_no) {
  if (!FQEP || FQEP->GetRltnIdxCount() < 1 || sender->RltnIdx() != FQEP->GetRltnIdx(0)) return;
  // The rows of the deleted record go; the others close up in order.
  const size_t width = RowWidth();
  size_t kept = 0;
  for (size_t at = 0; at + width <= FRows.size(); at += width) {
    if (FRows[at] == deleted_record_no) continue;
    if (kept != at) std::copy(FRows.begin() + static_cast<std::ptrdiff_t>(at),
                              FRows.begin() + static_cast<std::ptrdiff_t>(at + width),
                              FRows.begin() + static_cast<std::ptrdiff_t>(kept));
    kept += width;
  }
  FRows.resize(kept);
  ForgetRowKeys();
  // The base relation may fill the gap with another record, which then needs its new number in the
  // rows. With rows 2, 5, 7, deleting 5 while 7 moves into its place leaves 2, 7 and then 2, 5.
  // Renumbering before the removal would take the moved record's row away as well.
  if (moved_record_no > 0) {
    for (size_t at = 0; at < FRows.size(); at += width)
      if (FRows[at] == moved_record_no) FRows[at] = deleted_record_no;
  }
}

// Deletes the base records behind the rows, not the whole base table. Returns the number deleted,
// or the first error if none could be deleted; after a partial failure the count hides the error.
// The rows are emptied in either case.
int32_t TVazResultSet::ClearDat() {
  if (!IsLive()) return RecordError(kNotSupported, FormatArgs{FormatArg(StdName())});
  TVazAccessor* primary = PrimaryAccessor();
  std::vector<int32_t> base_records;
  for (size_t at = 0; at < FRows.size(); at += RowWidth())
    if (FRows[at] > 0) base_records.push_back(FRows[at]);
  // Sorted and without duplicates, each record is deleted once and from the highest number down. A
  // record moved into a gap from further back then cannot be one still waiting to be deleted, so
  // the remaining lower numbers stay right.
  std::sort(base_records.begin(), base_records.end());
  base_records.erase(std::unique(base_records.begin(), base_records.end()), base_records.end());
  // The rows are all dropped at the end, so the handler is taken off for the loop to spare a pass
  // over FRows at each deletion. It has to be put back afterwards, or later deletions would leave
  // stale rows.
  primary->OnRecordDeleted = nullptr;
  int32_t deleted = 0;
  int32_t first_failure = 0;
  for (auto it = base_records.rbegin(); it != base_records.rend(); ++it) {
    int16_t r = primary->GotoRecord(*it);
    if (r >= 0) r = primary->DeleteRecord();
    if (r >= 0)
      ++deleted;
    else if (first_failure == 0)
      first_failure = r;
  }
  FRows.clear();
  ForgetRowKeys();
  primary->OnRecordDeleted = [this](TVazAccessor* sender, int32_t d, int32_t m) { OnBaseRecordDeleted(sender, d, m); };
  NotifyRelationEmptied();
  return deleted > 0 || first_failure == 0 ? deleted : first_failure;
}

// Row numbers are turned into base record numbers before the base relation is asked, since edits
// are tracked there. EndEdit and SwitchEdit do the same.
int16_t TVazResultSet::CheckEdit(int32_t record_no, IRelationListener* excluded_accessor) {
  return OnPrimaryBase(
      [&](TVazRelation& base) { return base.CheckEdit(FirstRecNoOfRow(record_no), excluded_accessor); });
}

int16_t TVazResultSet::EndEdit(int32_t record_no) {
  return OnPrimaryBase([&](TVazRelation& base) { return base.EndEdit(FirstRecNoOfRow(record_no)); });
}

int16_t TVazResultSet::SwitchEdit(int32_t rec_no_from, int32_t rec_no_to) {
  return OnPrimaryBase(
      [&](TVazRelation& base) { return base.SwitchEdit(FirstRecNoOfRow(rec_no_from), FirstRecNoOfRow(rec_no_to)); });
}

// A result without an order takes on the one asked for and calls Recalc(), so this lookup can
// change the result. With an order in place it is kept, and the answer is 100 if it covers the
// request or -1 if not; reverse tells whether it must be walked backwards.
TVazSortNo TVazResultSet::FindIndex(const TVazSortDef& index_def, TVazIndexFindOptions options, bool& reverse) {
  reverse = false;
  if (Order().LevelCount == 0) {
    FIndexDef = std::make_unique<TVazSortDef>(index_def);
    Recalc();
    return 100;
  }
  const bool allow_reverse = (options & (1u << tifoNoReverse)) == 0;
  return FIndexDef->Covers(index_def, allow_reverse, reverse) ? 100 : -1;
}

// Searches the sorted rows by halving, building each entry from the record as there is no stored
// index. Returns 0 without rows or order, 2 if the entry found equals the one searched, and 1
// otherwise.
int16_t TVazResultSet::FindSortInfo(const TVazLongIndexInfo& search_info, TVazLongIndexInfo& found_info) {
  if (FRows.empty() || Order().LevelCount == 0) return 0;
  std::vector<uint8_t> record(static_cast<size_t>(std::max(RecordSize(), 1)));
  auto entry_of = [&](int32_t rec_no, TVazLongIndexInfo& info) {
    ReadRecord(rec_no, record.data());
    CalcIndexInfo(record.data(), *FIndexDef, rec_no, info);
  };
  auto middle_info = NewIndexInfo();
  int32_t low = 0;
  int32_t high = RecordCount();
  // Low starts before the first row and high at the last, and the loop ends with high at low + 1.
  // The entry read afterwards is thus always an existing row: with a single row the loop does not
  // run and row 1 is read.
  while (low + 1 < high) {
    const int32_t middle = (low + high) / 2;
    entry_of(middle, *middle_info);
    bool unique = false;
    if (IndexLess(&search_info, middle_info.get(), unique, TStrCmpOptions{}, *FIndexDef))
      high = middle;
    else
      low = middle;
  }
  entry_of(low + 1, found_info);
  return IsSameIndexInfo(&search_info, &found_info, *FIndexDef) ? 2 : 1;
}

}  // namespace vaz
