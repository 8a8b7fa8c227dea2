/*
 * Ties one accessor on one relation to a numbered table handle and turns the accessor's and
 * relation's answers into interface codes. Deletions and changes come back through three callbacks
 * hooked at construction; they correct the marks and set FDirtyFlag. First and Last call Refresh,
 * which has the relations take in outside changes and then, if the flag is set, collects the
 * record lists again before the accessor moves. Open has to prepare the relation sets before
 * CheckModifications can cover everything the cursor reads. Field queries check the column number
 * before asking the relation.
 */
#include "engine/catalog/cursor.h"

#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "engine/catalog/catalog.h"
#include "engine/catalog/interface_codes.h"
#include "engine/catalog/local_session.h"
#include "engine/catalog/table_handles.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/field_access.h"

namespace vaz {
namespace {

// Message numbers for SetLastError and EVazEngine are positive, whereas the error codes returned
// to callers are negative.
constexpr int16_t kErrUnknownMessage = 49;
constexpr int16_t kErrTableNotOpen = 88;

// Columns of these types hold a block index in the record, which MarkPendingBlobs and SetRecord
// translate on the way out and in.
bool IsChainType(int16_t column_type) {
  return column_type == ctMemo || column_type == ctBlob || column_type == ctWideMemo;
}

}  // namespace

// ---- life --------------------------------------------------------------------------------------

TVazCursor::TVazCursor(int16_t table_hdl, IVazLocalSession* session, TVazRltnIdx rltn_idx,
                       const std::u16string& name)
    : FSession(session),
      FRltnIdx(rltn_idx),
      FTableHdl(table_hdl),
      FUserBookmarks(std::make_unique<TVazBookmarkList>(kMarkListCapacity)) {
  FDFNo = Catalog().CalcRltnHdl(rltn_idx);
  TVazRelation* relation = Catalog().GetRelation(rltn_idx);
  if (relation == nullptr) throw EVazEngine(kErrTableNotOpen, name);
  FAccessor = std::make_unique<TVazAccessor>(relation, name);
  HookAccessor();
}

// The source's order text, filters, key range and master are not taken over; those fields start at
// their defaults. TableBrowseFiles also stays empty until Open, but the copied FBaseFiles already
// lets CheckModifications cover the base relations.
TVazCursor::TVazCursor(int16_t table_hdl, const TVazCursor& source)
    : FSession(source.FSession),
      FRltnIdx(source.FRltnIdx),
      FDFNo(source.FDFNo),
      FAccessor(TVazAccessor::CreateClone(*source.FAccessor)),
      FTableHdl(table_hdl),
      FUserBookmarks(std::make_unique<TVazBookmarkList>(kMarkListCapacity)),
      FBaseFiles(source.FBaseFiles) {
  HookAccessor();
}

TVazCursor::~TVazCursor() {
  if (FAccessor != nullptr) {
    // The callbacks capture this, and FUserBookmarks is destroyed before FAccessor because it is
    // declared later. Clearing them first means that nothing the accessor does while it is torn
    // down can reach a mark list that is gone.
    FAccessor->OnRecordDeleted = nullptr;
    FAccessor->OnRelationChanged = nullptr;
    FAccessor->OnRelationEmptied = nullptr;
  }
}

void TVazCursor::HookAccessor() {
  FAccessor->OnRecordDeleted = [this](TVazAccessor* sender, int32_t deleted, int32_t moved) {
    RecordDeleted(sender, deleted, moved);
  };
  FAccessor->OnRelationChanged = [this] { RelationChanged(); };
  FAccessor->OnRelationEmptied = [this] { RelationEmptied(); };
}

int16_t TVazCursor::RegisterHandle() {
  FTableHdl = StoreInFreeTableEntry(this);
  return FTableHdl;
}

void TVazCursor::UnregisterHandle() { ClearTableEntry(FTableHdl); }

TVazCatalog& TVazCursor::Catalog() const {
  // Asked several times on every move of a master the cursor follows.
  IVazCatalog* catalog = FSession->Catalog();
  // Comparing pointers spares the dynamic_cast on repeated calls. A catalog of another class makes
  // the reference cast throw std::bad_cast, and FCatalogSeen is set only after a successful cast,
  // so a failure is not remembered as valid.
  if (catalog != FCatalogSeen || FCatalog == nullptr) {
    FCatalog = &dynamic_cast<TVazCatalog&>(*catalog);
    FCatalogSeen = catalog;
  }
  return *FCatalog;
}

std::atomic<bool>& TVazCursor::CancelFlag() {
  auto* local = dynamic_cast<TVazLocalSession*>(FSession);
  // For a local session the reference is to the session's own flag, so setting it affects every
  // cursor of that session; FOwnCancel concerns this cursor alone.
  return local != nullptr ? local->CtrlU : FOwnCancel;
}

bool TVazCursor::BreakRequested() {
  auto* local = dynamic_cast<TVazLocalSession*>(FSession);
  return local != nullptr ? local->BreakRequested() : FOwnCancel.load();
}

TVazRelation* TVazCursor::Relation() const { return FAccessor->Relation(); }

void TVazCursor::Open() {
  TableBrowseFiles = SingleRltnIdxSet(FRltnIdx);
  // The base set is the relation's direct links plus the relation itself, which is added
  // separately in the next step. Both sets must stand before Rebuild builds the selection.
  FBaseFiles = Relation()->DirectLinkSet;
  IncludeRltnIdx(FBaseFiles, FRltnIdx);
  FActiveFilterKind = tfkNone;
  Rebuild();
}

void TVazCursor::Close() {
  // The change under way is dropped before the filters are taken away. The handle table entry is
  // not touched here; UnregisterHandle frees it.
  FAccessor->Cancel();
  FilterSwitch(tfkNone, nullptr, true, nullptr, {}, {});
  ClearUserFilter();
}

void TVazCursor::CheckModifications() {
  TVazCatalog& catalog = Catalog();
  // A cursor reads a few relations: the sets are read eight bytes at a
  // time, and only the bits set in either are visited, in the order of
  // their indexes (bit i of a word is index i of its stretch of 64).
  constexpr size_t kWordBytes = sizeof(uint64_t);
  // With the size a multiple of eight, the last memcpy of the loop ends exactly at the end of the
  // array instead of reading past it.
  static_assert(sizeof(TVazRltnIdxSet::Bits) % kWordBytes == 0);
  for (size_t at = 0; at < TableBrowseFiles.Bits.size(); at += kWordBytes) {
    uint64_t browse = 0;
    uint64_t base = 0;
    std::memcpy(&browse, TableBrowseFiles.Bits.data() + at, kWordBytes);
    std::memcpy(&base, FBaseFiles.Bits.data() + at, kWordBytes);
    uint64_t bits = browse | base;
    // Byte k of the stretch holds the bits of its indexes 8k to 8k + 7.
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
    while (bits != 0) {
      // For example, at = 8 with bit 3 the lowest one set gives 8 * 8 + 3 = index 67.
      const auto i = static_cast<TVazRltnIdx>(at * 8 + static_cast<size_t>(std::countr_zero(bits)));
      // Clears the lowest set bit, as 1100 becomes 1000. This comes before the test below, so an
      // index skipped by continue is not met again and the loop ends.
      bits &= bits - 1;
      // Index 0 is no relation, the set may have bits beyond kMaxRltnIdx, and a relation that is
      // not active must not be asked for.
      if (i < 1 || i > kMaxRltnIdx || !catalog.IsActiveRltnIdx(i)) continue;
      catalog.GetRelation(i)->CheckUpdate();
    }
  }
}

int16_t TVazCursor::Refresh(bool check_net) {
  // Runs before FDirtyFlag is tested, so a change callback raised meanwhile is acted on in this
  // same call.
  if (check_net) CheckModifications();
  FAccessor->InvalidateRecBuf();
  if (!FDirtyFlag) return 0;
  // Without a master, only the lists are collected again, the user's before the active one. A
  // detail's list also depends on its master, so the whole selection is rebuilt.
  if (FParentTableHdl == 0) {
    CollectUserList();
    CollectActiveList();
  } else {
    Rebuild();
  }
  // Cleared only after the work succeeded: an exception above leaves the flag set and the next
  // Refresh tries again.
  FDirtyFlag = false;
  return 1;
}

// ---- navigation ----------------------------------------------------------------------------------

int16_t TVazCursor::First() {
  Refresh(true);
  const int16_t r = FAccessor->First();
  // Success is 1 here and in Last, but 0 in MoveBy, so callers cannot test the three alike.
  if (r == 0) return 1;
  return r == kIfcNotInThisContext ? kIfcRecordDoesNotExist : kIfcReadError;
}

int16_t TVazCursor::Last() {
  Refresh(true);
  const int16_t r = FAccessor->Last();
  if (r == 0) return 1;
  // The accessor's code is recorded before the mapping below reduces it to one of two answers.
  // Negating it gives the positive number that SetLastError takes.
  FAccessor->Services()->SetLastError(static_cast<int16_t>(-r), FormatArgs{});
  return r == kIfcNotInThisContext ? kIfcRecordDoesNotExist : kIfcReadError;
}

int32_t TVazCursor::SetRecordNo(int32_t record_no) {
  if (record_no < kBeforeFirstRecordNo) return kIfcRecordDoesNotExist;
  if (record_no == kBeforeFirstRecordNo) {
    FAccessor->ToBoT();
    return 0;
  }
  // Validity can be judged only once the accessor stands on the record, so the old number is kept
  // for going back when the record does not exist or lies outside the view.
  const int32_t was = FAccessor->RecordNo();
  if (FAccessor->GotoRecord(record_no) == 0 && FAccessor->IsValidRecord()) return record_no;
  FAccessor->GotoRecord(was);
  return kIfcRecordDoesNotExist;
}

int32_t TVazCursor::SetSequenceNo(int32_t sequence_no) {
  // A negative number is no position, and as an answer it would read as a
  // result code.
  if (sequence_no < 0) return kIfcRecordDoesNotExist;
  // An accessor answer of 0 counts as failure too; on success the caller gets its own number back,
  // not the accessor's answer.
  return FAccessor->GotoSequenceNo(sequence_no) > 0 ? sequence_no : kIfcRecordDoesNotExist;
}

// ---- description ---------------------------------------------------------------------------------

bool TVazCursor::IsValidField(int16_t field_no) const {
  // Columns are numbered from 1, so 0 is invalid and the column count itself is the last valid
  // number.
  return field_no >= 1 && field_no <= Relation()->ColumnCount();
}

int32_t TVazCursor::GetCountFields() const { return Relation()->ColumnCount(); }

int32_t TVazCursor::GetRecordSize() const { return Relation()->RecordSize(); }

int16_t TVazCursor::GetFieldSpec(int16_t field_no, TVazFieldSpec& field_spec) const {
  if (!IsValidField(field_no)) return kIfcUnknownColumn;
  Relation()->GetFieldSpec(field_no, field_spec);
  return 0;
}

int16_t TVazCursor::GetBaseField(int16_t field_no, std::u16string& table_name, std::u16string& column_name) const {
  if (!IsValidField(field_no)) return kIfcUnknownColumn;
  return Relation()->GetBaseField(field_no, table_name, column_name);
}

int16_t TVazCursor::GetDataType(int16_t field_no) const {
  return IsValidField(field_no) ? Relation()->GetDataType(field_no) : kIfcUnknownColumn;
}

int32_t TVazCursor::GetEnumValue(int16_t field_no, std::u16string_view enum_str) const {
  return IsValidField(field_no) ? Relation()->GetEnumValue(field_no, enum_str) : kIfcUnknownColumn;
}

std::u16string TVazCursor::GetFieldName(int16_t field_no) const {
  return IsValidField(field_no) ? Relation()->GetFieldName(field_no) : std::u16string();
}

std::u16string TVazCursor::GetPhysicalColumnName(int16_t field_no) const {
  return IsValidField(field_no) ? Relation()->GetPhysicalColumnName(field_no) : std::u16string();
}

int16_t TVazCursor::GetLinkInfo(int16_t field_no, int32_t record_id, std::u16string& str) const {
  // Cleared before the check, so that a failing call leaves no text from an earlier one.
  str.clear();
  if (!IsValidField(field_no)) return kIfcUnknownColumn;
  const int16_t r = Relation()->GetLinkInfo(field_no, record_id, str);
  return r < 0 ? kIfcUnknownColumn : r;
}

int32_t TVazCursor::FindLinkedRecordId(int16_t field_no, std::u16string_view id_info, int16_t& match_kind) const {
  TVazRelation* relation = Relation();
  // An invalid number becomes ctNull with a null column, so a bad number, a column definition of
  // another class and a column that is no link all end in the one error branch below. Column 7 is
  // reported there as "#7".
  const int16_t type = IsValidField(field_no) ? relation->GetDataType(field_no) : ctNull;
  const auto* column =
      IsValidField(field_no) ? dynamic_cast<const TVazAdlColumnDef*>(relation->GetColumnDef(field_no)) : nullptr;
  if (column == nullptr || (type != ctLink && type != ctRelation)) {
    relation->Services()->SetLastError(kErrUnknownMessage, FormatArg(u"#" + Utf8ToUtf16(std::to_string(field_no))));
    return kIfcUnknownColumn;
  }
  // The two types keep their target in different fields; a value below 1 names no relation and is
  // refused before the catalog is asked.
  const TVazRltnIdx linked = type == ctLink ? column->LinkedRltnIdx : column->RelatedRltnIdx;
  TVazCatalog& catalog = Catalog();
  if (linked < 1 || !catalog.IsActiveRltnIdx(linked)) {
    relation->Services()->SetLastError(kErrTableNotOpen, FormatArg(column->LinkedTable));
    return -1;
  }
  const int32_t r = catalog.GetRelation(linked)->FindIdInfo(id_info, match_kind);
  return r < 0 ? kIfcRecordDoesNotExist : r;
}

// Any one of the three low bits is enough: rights of 4 answer true, rights of 8 false.
bool TVazCursor::CanModify() const { return (Relation()->Rights() & 0x07) != 0; }

bool TVazCursor::IsEditingRecord(TVazRltnIdx rltn_idx, int32_t record_no) const {
  return rltn_idx == FRltnIdx && FAccessor->EditState() == esEdit && record_no == FAccessor->RecordNo();
}

// ---- record transfer -----------------------------------------------------------------------------

void TVazCursor::MarkPendingBlobs(void* record) {
  TVazRelation* relation = Relation();
  for (int16_t f = 1; f <= relation->ColumnCount(); ++f) {
    if (!IsChainType(relation->GetDataType(f))) continue;
    int32_t block = 0;
    relation->GetBlockIdx(record, f, block);
    // A column with a real block (1 or more) keeps it. Only the caller's copy is marked; the -1
    // tells it that data is waiting although no block exists yet.
    if (block < 1 && FAccessor->HasPendingBlob(f)) relation->SetBlockIdx(record, f, -1);
  }
}

int16_t TVazCursor::SetRecord(const void* record) {
  TVazRelation* relation = Relation();
  FAccessor->SetRecord(record);
  // The caller's record is const, so the correction is made in the accessor's buffer after the
  // copy. It undoes the mark of MarkPendingBlobs: a copy fetched with block -1 and handed back is
  // held with block 0.
  uint8_t* own = FAccessor->RecordBuffer();
  for (int16_t f = 1; f <= relation->ColumnCount(); ++f) {
    if (!IsChainType(relation->GetDataType(f))) continue;
    int32_t block = 0;
    relation->GetBlockIdx(own, f, block);
    if (block < 0) relation->SetBlockIdx(own, f, 0);
  }
  return 0;
}

int16_t TVazCursor::GetRecordField(const void* record, int16_t field_no, int16_t data_type, void* buffer,
                                   int32_t buffer_length, int16_t& indicator) {
  if (!IsValidField(field_no)) return kIfcUnknownColumn;
  const void* rec = record != nullptr ? record : FAccessor->RecordPtr();
  return Relation()->GetRecordField(rec, field_no, data_type, buffer, buffer_length, indicator);
}

// ---- sharing the position --------------------------------------------------------------------------

void TVazCursor::AttachTable() {
  // With no accessor for the relation in the catalog, the cursor keeps its position. RestoreTable
  // copies in the opposite direction.
  TVazAccessor* shared = Catalog().GetAccessor(FRltnIdx);
  if (shared != nullptr) FAccessor->TakeOver(*shared, tomCopy);
}

void TVazCursor::RestoreTable(TVazAccessorSet& accessor_set) {
  TVazAccessor* shared = accessor_set.GetAccessor(FRltnIdx);
  if (shared != nullptr) shared->TakeOver(*FAccessor, tomCopy);
}

// ---- listener handlers ---------------------------------------------------------------------------

void TVazCursor::RecordDeleted(TVazAccessor*, int32_t deleted_record_no, int32_t moved_record_no) {
  // Must precede the renumbering below. If 3 and 9 are marked and 9 moves into deleted 3, the old
  // mark 3 goes first and mark 9 then becomes 3; in reverse order the moved record would lose its
  // mark.
  RemoveFromMarks(deleted_record_no);
  // Equal numbers have to be excluded, since replacing a number by itself would let Find succeed
  // forever.
  if (moved_record_no > 0 && moved_record_no != deleted_record_no) {
    for (int32_t slot = FUserBookmarks->Find(moved_record_no); slot >= 0;
         slot = FUserBookmarks->Find(moved_record_no))
      FUserBookmarks->SetItem(slot, deleted_record_no);
  }
  // Set before the callback, so a listener that refreshes or navigates at once gets the lists
  // collected again and finds the marks already renumbered.
  FDirtyFlag = true;
  if (FOnChangeProc) FOnChangeProc(Catalog().Handle(), FTableHdl, deleted_record_no, moved_record_no);
}

// Searching again after each deletion removes duplicates as well, and a number that is not marked
// changes nothing.
void TVazCursor::RemoveFromMarks(int32_t record_no) {
  while (FUserBookmarks->Find(record_no) >= 0) FUserBookmarks->Delete(record_no);
}

}  // namespace vaz
