// The relation base: life, listeners, column information and error helpers.
#include "engine/storage/relation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/foundation/collation.h"
#include "engine/foundation/data_file.h"
#include "engine/storage/index_keys.h"
#include "engine/storage/relation_registry.h"

namespace vaz {

namespace {
// Being noreturn, it can be the whole body of a slot that has a result type. The class stays
// instantiable, so an heir that leaves a slot out still compiles and raises only when that slot is
// called.
[[noreturn]] void Abstract() { throw EAbstractError(); }

// Whether text is upper, an upper-case ASCII text, but for the case of its
// ASCII letters.
bool EqualsAsciiUpper(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Only text is folded, so upper must already hold capitals: 'd' becomes 'D' and matches
    // ".DAT", while a character outside a to z has to be equal as it stands.
    if ((c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c) != upper[i]) return false;
  }
  return true;
}
}  // namespace

TVazRelation::TVazRelation(TVazServices* services) : FServices(services), FColumnDefs(new TVazColumnDefs) {}

// The storage is not closed here: a virtual call from a base destructor would reach the base
// CloseFiles, which does nothing. An heir has to release its files in its own destructor or
// through Close beforehand.
TVazRelation::~TVazRelation() {
  FreeRecBuffer();
  delete FColumnDefs;
}

// ---- virtual operations with a base behaviour ----------------------------------

void TVazRelation::Clear() {
  FColumnDefs->Clear();
  FHasMemo = false;
  FHasBlob = false;
  FRecordIdFieldNo = 0;
}

std::u16string TVazRelation::GetIndexDirectory(TVazIndexKind) { return {}; }
TVazEncryption* TVazRelation::GetEncryption() { return nullptr; }
void TVazRelation::IndexRemoved(TVazIndexNo) {}

void TVazRelation::ColumnDefsChanged() {
  // Everything derived is reset first, because the loop only adds to it; a flag of a column since
  // removed would otherwise stay set.
  FCalculationPurposes = 0;
  FHasMemo = false;
  FHasBlob = false;
  FRecordIdFieldNo = 0;
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    const TVazColumnDef* column = FColumnDefs->GetColumnDef(i);
    // The purposes of all columns are merged, so HasCalculationPurpose answers with one test
    // instead of a walk over the columns.
    FCalculationPurposes |= column->CalculationPurposes();
    switch (column->ColumnType()) {
      case ctRecordId:
        // Field numbers start at 1, the column list at 0: a record id at index 2 gives field
        // number 3, and 0 is left to mean none. With several such columns the last one counts.
        FRecordIdFieldNo = static_cast<int16_t>(i + 1);
        break;
      case ctMemo:
        FHasMemo = true;
        break;
      case ctBlob:
      // A wide memo counts as a blob, so a relation whose only long text is a ctWideMemo answers
      // false to HasMemo and true to HasBlob.
      case ctWideMemo:
        FHasBlob = true;
        break;
      default:
        break;
    }
  }
}

int16_t TVazRelation::CloseFiles() { return 0; }
int16_t TVazRelation::FirstIndexNo() const { return 0; }
int16_t TVazRelation::LastIndexNo() const { return FLastIndexNo; }
// Index numbers start at 0 and -1 means none, so the count is one more than the last number: -1
// gives 0 and 2 gives 3.
int16_t TVazRelation::IndexCount() const { return static_cast<int16_t>(FLastIndexNo + 1); }
void TVazRelation::IndexAdded() {}
TvwFileSystem* TVazRelation::GetIndexFileSystem(TVazIndexKind) { return FServices->LockFileSystem(); }

namespace {

// The standard name of a full name. A name without a directory or a known
// extension is its own standard name and keeps its block.
std::u16string StdNameOfFullName(std::u16string full_name) {
  const std::u16string_view std_name = TVazRelation::StdTableNameOf(full_name);
  // Equal lengths mean nothing was cut off, so the string itself is handed on. Otherwise the view
  // still points into full_name, which ends with this call, and has to be copied out.
  if (std_name.size() == full_name.size()) return full_name;
  return std::u16string(std_name);
}

}  // namespace

int16_t TVazRelation::OpenForTranslate() {
  SetStdName(StdNameOfFullName(FullName()));
  return 0;
}

// The result is 0 even when a condition could not be prepared. Only EVazEngine is swallowed; an
// exception of another type leaves the loop and reaches the caller.
int16_t TVazRelation::Setup(bool) {
  // A check that fails to prepare does not keep the others from it.
  for (int32_t i = 0; i < ConstraintCount(); ++i) {
    TVazCondition* condition = GetConstraint(i)->Condition();
    if (condition == nullptr) continue;
    try {
      condition->Prepare(TVazRltnIdxSet{}, FRltnIdx, 0);
    } catch (const EVazEngine&) {
    }
  }
  return 0;
}

int16_t TVazRelation::Close() {
  const int16_t r = CloseFiles();
  // Any result other than 0, a positive one included, ends the close here and leaves the column
  // definitions and the record buffer as they were.
  if (r != 0) return r;
  Clear();
  FreeRecBuffer();
  return 0;
}

int16_t TVazRelation::CloseForTranslate() { return 0; }
int16_t TVazRelation::ReplaceRecord(void*, const void*, const TVazBlobDataList*, int32_t) { return 0; }

int16_t TVazRelation::FindColumn(std::u16string_view s, bool case_sensitive) const {
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    const std::u16string& name = FColumnDefs->GetColumnDef(i)->Name;
    // The first match wins. An exact search compares unit by unit, the other by the engine's
    // collation, and the index is turned into a field number counted from 1.
    if (case_sensitive ? name == s : CollateCompareText(name, s) == 0) return static_cast<int16_t>(i + 1);
  }
  return 0;
}

bool TVazRelation::IsSameTableName(std::u16string_view table_name) const {
  // The argument may carry a directory and a known extension, which are cut off before the
  // comparison. The place is asked for only once the names agree.
  return CollateCompareText(StdTableNameOf(table_name), StdName()) == 0 && IsSameTablePlace(table_name);
}

bool TVazRelation::IsSameTablePlace(std::u16string_view /*table_name*/) const { return true; }

void TVazRelation::SetStdName(std::u16string name) {
  // The folded form is made first, since the move on the next line takes the text out of name.
  FFoldedStdName = CollateFoldName(name);
  FStdName = std::move(name);
}

std::u16string TVazRelation::GetPhysicalColumnName(int16_t field_no) const { return GetFieldName(field_no); }

// ---- abstract slots --------------------------------------------------------------

bool TVazRelation::Active() const { Abstract(); }
bool TVazRelation::ReadOnly() const { Abstract(); }
bool TVazRelation::Exclusive() const { Abstract(); }
std::u16string TVazRelation::FullName() const { Abstract(); }
std::u16string TVazRelation::Name() const { Abstract(); }
int16_t TVazRelation::Level() const { Abstract(); }
int32_t TVazRelation::RecordSize() const { Abstract(); }
int32_t TVazRelation::RecordCount() { Abstract(); }

int32_t TVazRelation::HighestRecordNo() {
  const int32_t count = RecordCount();
  // An empty relation gives 0 and a failed count its negative error, both without asking for the
  // last record number.
  if (count < 1) return count;
  // Three records with the ids 1, 5 and 9 give max(3, 9) = 9. A last number below the count, such
  // as a negative error, gives the count.
  return std::max(count, GetLastRecordNo());
}
int32_t TVazRelation::ConstraintCount() const { Abstract(); }
TVazCheckDef* TVazRelation::GetConstraint(int32_t) const { Abstract(); }
int32_t TVazRelation::IntegrityRuleCount() const { Abstract(); }
TVazForeignKeyDef* TVazRelation::GetIntegrityRule(int32_t) const { Abstract(); }
int16_t TVazRelation::OpenFiles(bool) { Abstract(); }
int16_t TVazRelation::InitIndex(std::u16string_view, TVazSortDef*) { Abstract(); }
TVazIndexFile* TVazRelation::GetIndexFile(TVazIndexNo) { Abstract(); }
int16_t TVazRelation::BeginRead(bool) { Abstract(); }
int16_t TVazRelation::BeginUpgrade(bool) { Abstract(); }
int16_t TVazRelation::BeginWrite(bool) { Abstract(); }
int16_t TVazRelation::BeginExclusive() { Abstract(); }
void TVazRelation::RemoveInd(TVazIndexNo) { Abstract(); }
int32_t TVazRelation::GetBlobLength(int16_t, int32_t) { Abstract(); }
int32_t TVazRelation::GetMemoLength(int16_t, int32_t) { Abstract(); }
int16_t TVazRelation::ReadMemoString(int16_t, int32_t, int32_t, bool, std::string&) { Abstract(); }
int16_t TVazRelation::GetBlobType(int16_t, int32_t) { Abstract(); }
int16_t TVazRelation::ReadBlobData(int16_t, int32_t, std::string&) { Abstract(); }
int16_t TVazRelation::ReadBlobDataWide(int16_t, int32_t, std::u16string&) { Abstract(); }
TVazSortDef* TVazRelation::GetNativeSortDef() { Abstract(); }
bool TVazRelation::CanRealDelete() { Abstract(); }
int32_t TVazRelation::ClearDat() { Abstract(); }
int16_t TVazRelation::Flush(int64_t) { Abstract(); }
void TVazRelation::Undo() { Abstract(); }
std::u16string TVazRelation::GetBlobBaseDir(int16_t) { Abstract(); }
int16_t TVazRelation::GetBaseField(int16_t, std::u16string&, std::u16string&) { Abstract(); }
int32_t TVazRelation::GetCapacity() { Abstract(); }
void TVazRelation::MoveIndex(TVazIndexNo, TVazIndexNo) { Abstract(); }
int32_t TVazRelation::GetFirstRecordNo() { Abstract(); }
int32_t TVazRelation::GetNextRecordNo(int32_t) { Abstract(); }
int32_t TVazRelation::GetPrevRecordNo(int32_t) { Abstract(); }
int32_t TVazRelation::GetLastRecordNo() { Abstract(); }
int16_t TVazRelation::SetAutoNum(void*) { Abstract(); }
int16_t TVazRelation::AdjustRecordId(const void*) { Abstract(); }
void TVazRelation::CancelAutoNum(int32_t) { Abstract(); }
int16_t TVazRelation::ReadRecord(int32_t, void*) { Abstract(); }
int32_t TVazRelation::ReadRecords(int32_t, int32_t, void*) { return 0; }

bool TVazRelation::KeyStaysAsStored(const TVazSortDef& def, const void* rec_buffer,
                                    const void* orig_rec_buffer) const {
  // False is the answer in every doubtful case: it only means that the caller has to build the
  // key.
  if (def.IsCalculated) return false;
  const auto* record = static_cast<const uint8_t*>(rec_buffer);
  const auto* orig = static_cast<const uint8_t*>(orig_rec_buffer);
  // A part is never longer than its level: the bound of the offsets the
  // building checks.
  int32_t offset = 0;
  for (int32_t i = 0; i < def.LevelCount; ++i) {
    const TVazSortItem& item = def.Items[static_cast<size_t>(i)];
    // A level needs room for at least 4 bytes even when it is shorter: with 3 bytes left, a level
    // of length 2 is refused. A negative length is refused too, as it would move the offset
    // backwards.
    if (item.Length < 0 || offset + std::max<int32_t>(item.Length, 4) > kMaxIndexKeyBytes) return false;
    offset += item.Length;
    // A mask has no column to look up, so it is passed over before the field number is tested, but
    // after its length was added to the offset.
    if (IsMaskLevel(item)) continue;
    // The range test has to come before GetColumnDef, which is called with this field number.
    if (item.KeyType == kLinkIdKeyType || item.FieldNo < 1 || item.FieldNo > ColumnCount()) return false;
    const TVazColumnDef* column = GetColumnDef(item.FieldNo);
    if ((item.KeyType == ctString || item.KeyType == ctWideString) && item.Length != column->Size) return false;
    // The whole stored field is compared, not its value: two fields that mean the same but differ
    // in any byte of the column count as changed.
    if (std::memcmp(record + column->Position, orig + column->Position, static_cast<size_t>(column->Size)) != 0) {
      return false;
    }
  }
  return true;
}
int32_t TVazRelation::ReadRecordsOf(const int32_t* rec_nos, int32_t count, void* rec_buffer) {
  // Each read goes through the virtual ReadRecord, so an heir that supplies only that slot gets
  // this operation as well.
  return ReadEachRecord(rec_nos, count, RecordSize(), rec_buffer,
                        [this](int32_t rec_no, void* buffer) { return ReadRecord(rec_no, buffer); });
}
int16_t TVazRelation::InitRecord(void*, bool) { Abstract(); }
int32_t TVazRelation::AppendRecord(void*, const TVazBlobDataList*) { Abstract(); }

TVazSortNo TVazRelation::FindIndex(const TVazSortDef& index_def, TVazIndexFindOptions options, bool& reverse) {
  // Set before the first return, so that the caller finds a defined direction even when no order
  // is found.
  reverse = false;
  // The tifo options are bit positions, not masks, hence the shift.
  if ((options & (1u << tifoIncludeSpecial)) == 0) return -1;
  TVazSortDef* native = GetNativeSortDef();
  if (native == nullptr) return -1;
  const bool allow_reverse = (options & (1u << tifoNoReverse)) == 0;
  return native->Covers(index_def, allow_reverse, reverse) ? kNativeSortNo : -1;
}
int16_t TVazRelation::DeleteRecord(void*, int32_t) { Abstract(); }
int16_t TVazRelation::BerechneFormeln(void*, TVazCalculationPurposes) { Abstract(); }
int32_t TVazRelation::ReadNextRecordId() { Abstract(); }
int16_t TVazRelation::WriteMemoString(void*, int16_t, std::string_view) { Abstract(); }
int16_t TVazRelation::WriteBlobData(void*, int16_t, std::string_view) { Abstract(); }
int16_t TVazRelation::WriteBlobDataWide(void*, int16_t, std::u16string_view) { Abstract(); }
int16_t TVazRelation::DoGetLinkString(int32_t, std::u16string&) { Abstract(); }
int16_t TVazRelation::FindFtIndexNo(const std::vector<int16_t>&) { Abstract(); }
std::u16string TVazRelation::GetRealIndexName(std::u16string_view) { Abstract(); }
int16_t TVazRelation::GetFullTextIndexNo(std::u16string_view) { Abstract(); }
int16_t TVazRelation::SearchFullText(const std::vector<int16_t>&, std::u16string_view, TVazFulltextResult&, int32_t,
                                     TVazProgressFunc2) {
  Abstract();
}
int16_t TVazRelation::Check(TVazRelation*, const TVazCheckProgressFunc&) { Abstract(); }
int16_t TVazRelation::NetUsers() { Abstract(); }
int16_t TVazRelation::CountReadLocks() { Abstract(); }
int16_t TVazRelation::CountWriteLocks() { Abstract(); }
int16_t TVazRelation::CheckUpdate() { Abstract(); }
int16_t TVazRelation::EndRead() { Abstract(); }

int16_t TVazRelation::ReadLocked(int16_t (*read)(void* context), void* context) {
  // The lock is waited for. The result of EndRead is dropped; the caller gets that of the read.
  return ReadBetween([this] { return WaitRead(); }, [this] { EndRead(); }, [&] { return read(context); });
}
int16_t TVazRelation::EndUpgrade() { Abstract(); }
int16_t TVazRelation::EndWrite() { Abstract(); }
int16_t TVazRelation::EndExclusive() { Abstract(); }
int16_t TVazRelation::CheckEdit(int32_t, IRelationListener*) { Abstract(); }
int16_t TVazRelation::SwitchEdit(int32_t, int32_t) { Abstract(); }
int16_t TVazRelation::EndEdit(int32_t) { Abstract(); }
void TVazRelation::UpdateTable(int64_t, int32_t, int16_t) { Abstract(); }

// ---- life and identity -----------------------------------------------------------

int16_t TVazRelation::Open(bool force) {
  IsRelFile = false;
  const int16_t r = OpenFiles(force);
  // Only a negative result is a failure; a positive one is kept in r and returned at the end. The
  // result of Close is not looked at, so the caller sees the error that stopped the opening.
  if (r < 0) {
    Close();
    return r;
  }
  // FullName is the heir's, so it is asked only after OpenFiles has succeeded.
  SetStdName(StdNameOfFullName(FullName()));
  // Link and relation columns alone have link definitions.
  if (FColumnDefs->LinkColumnCount() == 0) return r;
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    auto* adl = dynamic_cast<TVazAdlColumnDef*>(FColumnDefs->GetColumnDef(i));
    // A link may name its table as a file, so it is reduced by the same rule as StdName:
    // "orders.dat" becomes "orders".
    if (adl != nullptr) adl->LinkedTable = CalcStdTableName(adl->LinkedTable);
  }
  return r;
}

std::u16string TVazRelation::CalcStdTableName(std::u16string_view table_name) {
  return std::u16string(StdTableNameOf(table_name));
}

// The result is a part of the argument and lives no longer than its text. For "data/orders.v2.DAT"
// the walk ends with dot at 14 and start at 5, which gives "orders.v2".
std::u16string_view TVazRelation::StdTableNameOf(std::u16string_view table_name) {
  // One walk back from the end finds the last separator and the last dot
  // after it; a name is looked up by this often, a path seldom.
  const char16_t* units = table_name.data();
  // One past the unit examined next; when the walk ends it is where the file name begins.
  size_t start = table_name.size();
  size_t dot = std::u16string_view::npos;
  while (start > 0) {
#if defined(__SSE2__)
    // Eight units at a time (a name's first eight the last time, the units
    // from start on passed over): the walk goes straight to the last
    // separator or dot among them, or past them all.
    if (table_name.size() >= 8) {
      // With fewer than 8 units left the window stays at 0 and overlaps units already passed. The
      // size test above keeps the load within the text.
      const size_t from = start >= 8 ? start - 8 : 0;
      const __m128i read = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + from));
      const auto is = [&read](char16_t c) { return _mm_cmpeq_epi16(read, _mm_set1_epi16(static_cast<short>(c))); };
      const __m128i marks = _mm_or_si128(_mm_or_si128(is(u'.'), is(u'/')), is(u'\\'));
      // Two bits a unit; the units before start only.
      const unsigned before_start = (1u << (2 * (start - from))) - 1u;
      const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(marks)) & before_start;
      if (found == 0) {
        start = from;
        continue;
      }
      // The highest set bit belongs to the last mark. For unit 5 that is bit 11, and 11 / 2 + 1 =
      // 6 places start just after the mark, so the code below examines it. __builtin_clz is
      // undefined for 0, which the test above excludes.
      start = from + static_cast<size_t>(31 - __builtin_clz(found)) / 2 + 1;
    }
#endif
    const char16_t c = units[start - 1];
    // Leaving before the decrement keeps start just after the separator. Dots in a directory are
    // never reached: "a.dat/orders" gives "orders".
    if (c == u'\\' || c == u'/') break;
    if (c == u'.' && dot == std::u16string_view::npos) dot = start - 1;
    --start;
  }
  if (dot != std::u16string_view::npos) {
    const std::u16string_view ext = table_name.substr(dot);
    // Only the last extension is tested, and an unknown one stays part of the name. A name that is
    // nothing but ".dat" gives an empty text.
    if (EqualsAsciiUpper(ext, u".DAT") || EqualsAsciiUpper(ext, u".VAZT"))
      return table_name.substr(start, dot - start);
  }
  return table_name.substr(start);
}

int16_t TVazRelation::GetRltnHdl() const { return CalcRltnHdl(FServices->SessionHdl(), FRltnIdx); }

int16_t TVazRelation::ActivateEditLocks(bool value) {
  FUseEditLocks = value;
  return 0;
}

// ---- listeners -------------------------------------------------------------------

void TVazRelation::AddAccessor(IRelationListener* accessor) {
  // A relation mostly has a few: room for them at the first saves growing
  // the list one by one.
  if (FClientAccessors.capacity() == 0) FClientAccessors.reserve(4);
  // Duplicates are not filtered: a listener added twice is told twice and has to be removed twice.
  FClientAccessors.push_back(accessor);
}

void TVazRelation::RemoveAccessor(IRelationListener* accessor) {
  auto it = std::find(FClientAccessors.begin(), FClientAccessors.end(), accessor);
  // Erasing keeps the others in their order of registration; a listener that is not in the list is
  // ignored.
  if (it != FClientAccessors.end()) FClientAccessors.erase(it);
}

void TVazRelation::NotifyRelationChanged() {
  // While silenced, a notification is dropped, not kept for later; this holds for all four Notify
  // methods.
  if (FNotificationDisableCount != 0) return;
  // The loop runs over the list itself, so a listener must not add or remove accessors from within
  // its call: that would invalidate the iteration.
  for (IRelationListener* l : FClientAccessors) l->RelationChanged();
}

void TVazRelation::NotifyRelationEmptied() {
  if (FNotificationDisableCount != 0) return;
  for (IRelationListener* l : FClientAccessors) l->RelationEmptied();
}

void TVazRelation::NotifyRecordDeleted(int32_t record_no, int32_t moved_record_no) {
  if (FNotificationDisableCount != 0) return;
  for (IRelationListener* l : FClientAccessors) l->RecordDeleted(record_no, moved_record_no);
}

void TVazRelation::NotifyRecordChanged(int32_t record_no) {
  if (FNotificationDisableCount != 0) return;
  for (IRelationListener* l : FClientAccessors) l->RecordChanged(record_no);
}

void TVazRelation::EnableNotifications(bool enabled) {
  if (!enabled) {
    ++FNotificationDisableCount;
    return;
  }
  // A surplus enable does nothing and notifies nobody, which keeps the count from going below 0.
  if (FNotificationDisableCount <= 0) return;
  // Two disables and two enables take the count through 1, 2, 1 and 0, and only the last step
  // notifies. It does so whether or not anything was dropped, as no record of that is kept.
  if (--FNotificationDisableCount == 0) NotifyRelationChanged();
}

// ---- columns ---------------------------------------------------------------------

std::u16string TVazRelation::IdIndexExpression() const {
  if (FRecordIdFieldNo <= 0) return {};
  const auto* column = dynamic_cast<const TVazRecordIdColumnDef*>(GetColumnDef(FRecordIdFieldNo));
  return column != nullptr ? column->IndexSpec : std::u16string();
}

// The first test also guards the second: without a record-id column the field number is 0, which
// would look up the column at index -1.
bool TVazRelation::IdUnique() const { return FRecordIdFieldNo > 0 && IsOptionSet(FRecordIdFieldNo, 0x40); }

// ---- errors ----------------------------------------------------------------------

EVazEngine TVazRelation::CreateError(int16_t code, const FormatArgs& args) { return EVazEngine(code, args); }

EVazEngine TVazRelation::CreateInternalError() { return EVazEngine(kVazInternalErrorCode, FormatArgs{}); }

int16_t TVazRelation::ErrorResult(int16_t code, const FormatArgs& args) const {
  FServices->SetLastError(code, args);
  // The recorded code is not in the result: after code 81 the caller gets -9999 and finds 81 as
  // the session's last error. RecordError instead returns what SetLastError gives.
  return -kVazInternalErrorCode;
}

int16_t TVazRelation::RecordError(int16_t code, const FormatArgs& args) const {
  return FServices->SetLastError(code, args);
}

void TVazRelation::AllocRecBuffer() {
  // Freed first, so if the allocation fails FRecBuffer is null and not a pointer to released
  // memory.
  FreeRecBuffer();
  // At least one byte is asked for, because calloc may return null for a size of 0, which the test
  // below would take for a lack of memory. A negative record size is caught the same way.
  const int32_t size = std::max<int32_t>(RecordSize(), 1);
  FRecBuffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
  if (FRecBuffer == nullptr) throw std::bad_alloc();
}

void TVazRelation::FreeRecBuffer() {
  std::free(FRecBuffer);
  // Close and the destructor both come through here; with the pointer cleared, the second call
  // frees null, which does nothing.
  FRecBuffer = nullptr;
}

}  // namespace vaz
