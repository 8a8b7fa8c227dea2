// The alias relation: its own definition copy, the forwarding to the base
// relation, and the relay of the base relation's notifications.
#include "engine/storage/virtual_relation.h"

#include <utility>

namespace vaz {

namespace {
// "The command "%s" must not be used here", returned without recording.
constexpr int16_t kResultNotHere = -82;
// "Cannot open file "%s"".
constexpr int16_t kErrCannotOpen = 1;
}  // namespace

// The alias starts closed: the constructor stores the name and the base pointer and copies no
// definition, which waits for OpenFiles(). base_relation is used at once in the body, so nil is
// not allowed.
TVazVirtualRelation::TVazVirtualRelation(TVazServices* services, std::u16string name, TVazRelation* base_relation)
    : TVazRelation(services), FName(std::move(name)), FBaseRelation(base_relation) {
  FBaseRelation->AddAccessor(this);
}

// Without this the base would keep notifying a destroyed object. The base pointer is used here, so
// the base has to be destroyed after the alias, even when the alias was never opened.
TVazVirtualRelation::~TVazVirtualRelation() { FBaseRelation->RemoveAccessor(this); }

// ---- own behaviour -----------------------------------------------------------------

int16_t TVazVirtualRelation::OpenFiles(bool) {
  // A closed base has no definition to copy, and no records to show.
  if (!FBaseRelation->Active()) return RecordError(kErrCannotOpen, FormatArgs{FormatArg(FName)});
  // The base is known to be open by now, so a refused open leaves the earlier column list as it
  // was. Clearing first keeps a second open from doubling the columns: a base of 5 columns gives 5
  // again, not 10.
  FColumnDefs->Clear();
  FColumnDefs->Reserve(FBaseRelation->ColumnCount());
  // Clones give the alias column objects of its own. They are added in the base's order, because
  // forwarded calls pass a field number on unchanged and it has to mean the same column on both
  // sides.
  for (int32_t i = 0; i < FBaseRelation->ColumnCount(); ++i)
    FColumnDefs->Add(FBaseRelation->ColumnDefs()->GetColumnDef(i)->Clone());
  // Memo, blob and calculation flags as the base has them: the typed access
  // and the record accessors ask the alias, not its base.
  ColumnDefsChanged();
  // The rights, the record id field and the three index numbers are values taken at opening,
  // unlike the forwarded getters further down, which ask the base on each call. Index numbers can
  // be copied as they are, since GetIndexFile() looks them up in the base.
  FRights = FBaseRelation->Rights();
  FRecordIdFieldNo = FBaseRelation->RecordIdFieldNo();
  FIdIndexNo = FBaseRelation->IdIndexNo();
  FInrIndexNo = FBaseRelation->InrIndexNo();
  FPrimIndexNo = FBaseRelation->PrimIndexNo();
  // RecordSize() answers with the base's size and ReadRecord() lets the base fill the caller's
  // buffer, so a buffer for the alias has to hold a whole base record.
  AllocRecBuffer();
  // Set last, so that a first open does not make Active() answer true while the columns and the
  // buffer are still being prepared.
  FIsOpen = true;
  return 0;
}

int16_t TVazVirtualRelation::InitIndex(std::u16string_view, TVazSortDef*) { return kResultNotHere; }

int16_t TVazVirtualRelation::Setup(bool) { return 0; }

// Closes the alias alone, through the inherited Close(). The base is not asked to close, and the
// registration as its listener lasts until the destructor.
int16_t TVazVirtualRelation::Close() {
  const int16_t r = TVazRelation::Close();
  // On failure the flag stays, so Active() goes on answering true and Close() can be tried again.
  if (r == 0) FIsOpen = false;
  return r;
}

// ---- forwarded to the base relation --------------------------------------------------

bool TVazVirtualRelation::ReadOnly() const { return FBaseRelation->ReadOnly(); }
// The forwarding methods do not look at FIsOpen. They ask the base even before OpenFiles() or
// after Close(), so a caller that needs an open alias has to check Active() itself.
bool TVazVirtualRelation::Exclusive() const { return FBaseRelation->Exclusive(); }
int16_t TVazVirtualRelation::Level() const { return FBaseRelation->Level(); }
int32_t TVazVirtualRelation::RecordSize() const { return FBaseRelation->RecordSize(); }
int32_t TVazVirtualRelation::RecordCount() { return FBaseRelation->RecordCount(); }
int32_t TVazVirtualRelation::ConstraintCount() const { return FBaseRelation->ConstraintCount(); }
TVazCheckDef* TVazVirtualRelation::GetConstraint(int32_t index) const { return FBaseRelation->GetConstraint(index); }
int32_t TVazVirtualRelation::IntegrityRuleCount() const { return FBaseRelation->IntegrityRuleCount(); }
TVazForeignKeyDef* TVazVirtualRelation::GetIntegrityRule(int32_t index) const {
  return FBaseRelation->GetIntegrityRule(index);
}
int16_t TVazVirtualRelation::FirstIndexNo() const { return FBaseRelation->FirstIndexNo(); }
int16_t TVazVirtualRelation::LastIndexNo() const { return FBaseRelation->LastIndexNo(); }
int16_t TVazVirtualRelation::IndexCount() const { return FBaseRelation->IndexCount(); }
TVazIndexFile* TVazVirtualRelation::GetIndexFile(TVazIndexNo index) { return FBaseRelation->GetIndexFile(index); }
// The Begin calls lock the base itself, so alias and base share one lock state. Each needs its
// matching End call, which is forwarded too.
int16_t TVazVirtualRelation::BeginRead(bool wait) { return FBaseRelation->BeginRead(wait); }
int16_t TVazVirtualRelation::BeginUpgrade(bool wait) { return FBaseRelation->BeginUpgrade(wait); }
int16_t TVazVirtualRelation::BeginWrite(bool wait) { return FBaseRelation->BeginWrite(wait); }
int16_t TVazVirtualRelation::BeginExclusive() { return FBaseRelation->BeginExclusive(); }

int16_t TVazVirtualRelation::NewIndex(std::u16string_view index_name, TVazSortDef* index_def, int32_t capacity,
                                      TVazProgressFunc prog_fun) {
  return FBaseRelation->NewIndex(index_name, index_def, capacity, prog_fun);
}

// The alias tells its listeners nothing here. They hear of a removal when the base notifies the
// alias, through CanRemoveIndex() and RelayIndexRemoved() below.
void TVazVirtualRelation::RemoveInd(TVazIndexNo index_no) { FBaseRelation->RemoveInd(index_no); }
void TVazVirtualRelation::IndexAdded() { FBaseRelation->IndexAdded(); }
TvwFileSystem* TVazVirtualRelation::GetIndexFileSystem(TVazIndexKind kind) {
  return FBaseRelation->GetIndexFileSystem(kind);
}
int32_t TVazVirtualRelation::GetBlobLength(int16_t field_no, int32_t block_idx) {
  return FBaseRelation->GetBlobLength(field_no, block_idx);
}
int32_t TVazVirtualRelation::GetMemoLength(int16_t field_no, int32_t block_idx) {
  return FBaseRelation->GetMemoLength(field_no, block_idx);
}
int16_t TVazVirtualRelation::ReadMemoString(int16_t field_no, int32_t block_idx, int32_t max_len, bool supress_crlf,
                                            std::string& memo_str) {
  return FBaseRelation->ReadMemoString(field_no, block_idx, max_len, supress_crlf, memo_str);
}
int16_t TVazVirtualRelation::GetBlobType(int16_t field_no, int32_t block_idx) {
  return FBaseRelation->GetBlobType(field_no, block_idx);
}
int16_t TVazVirtualRelation::ReadBlobData(int16_t field_no, int32_t block_idx, std::string& blob_data) {
  return FBaseRelation->ReadBlobData(field_no, block_idx, blob_data);
}
int16_t TVazVirtualRelation::ReadBlobDataWide(int16_t field_no, int32_t block_idx, std::u16string& blob_data) {
  return FBaseRelation->ReadBlobDataWide(field_no, block_idx, blob_data);
}
TVazSortDef* TVazVirtualRelation::GetNativeSortDef() { return FBaseRelation->GetNativeSortDef(); }
bool TVazVirtualRelation::CanRealDelete() { return FBaseRelation->CanRealDelete(); }
int32_t TVazVirtualRelation::ClearDat() { return FBaseRelation->ClearDat(); }
int16_t TVazVirtualRelation::Flush(int64_t new_file_size) { return FBaseRelation->Flush(new_file_size); }
void TVazVirtualRelation::Undo() { FBaseRelation->Undo(); }
std::u16string TVazVirtualRelation::GetBlobBaseDir(int16_t field_no) { return FBaseRelation->GetBlobBaseDir(field_no); }
int16_t TVazVirtualRelation::GetBaseField(int16_t field_no, std::u16string& table_name, std::u16string& column_name) {
  return FBaseRelation->GetBaseField(field_no, table_name, column_name);
}
int32_t TVazVirtualRelation::GetCapacity() { return FBaseRelation->GetCapacity(); }
void TVazVirtualRelation::MoveIndex(TVazIndexNo index_no_from, TVazIndexNo index_no_to) {
  FBaseRelation->MoveIndex(index_no_from, index_no_to);
}
// Record numbers are the base's and are not mapped. A number obtained through the alias can be
// used with the base and the other way round.
int32_t TVazVirtualRelation::GetFirstRecordNo() { return FBaseRelation->GetFirstRecordNo(); }
int32_t TVazVirtualRelation::GetNextRecordNo(int32_t rec_no) { return FBaseRelation->GetNextRecordNo(rec_no); }
int32_t TVazVirtualRelation::GetPrevRecordNo(int32_t rec_no) { return FBaseRelation->GetPrevRecordNo(rec_no); }
int32_t TVazVirtualRelation::GetLastRecordNo() { return FBaseRelation->GetLastRecordNo(); }
int16_t TVazVirtualRelation::SetAutoNum(void* rec_buffer) { return FBaseRelation->SetAutoNum(rec_buffer); }
int16_t TVazVirtualRelation::AdjustRecordId(const void* rec_buffer) { return FBaseRelation->AdjustRecordId(rec_buffer); }
void TVazVirtualRelation::CancelAutoNum(int32_t record_id) { FBaseRelation->CancelAutoNum(record_id); }
// The base fills rec_buffer in its own record layout. The alias's cloned columns describe that
// same layout, so they can be used to read the fields.
int16_t TVazVirtualRelation::ReadRecord(int32_t rec_no, void* rec_buffer) {
  return FBaseRelation->ReadRecord(rec_no, rec_buffer);
}
int32_t TVazVirtualRelation::ReadRecords(int32_t rec_no, int32_t count, void* rec_buffer) {
  return FBaseRelation->ReadRecords(rec_no, count, rec_buffer);
}
int32_t TVazVirtualRelation::ReadRecordsOf(const int32_t* rec_nos, int32_t count, void* rec_buffer) {
  return FBaseRelation->ReadRecordsOf(rec_nos, count, rec_buffer);
}
uint64_t TVazVirtualRelation::RecordsStamp() const { return FBaseRelation->RecordsStamp(); }
TVazReplaceStamps TVazVirtualRelation::LastReplaceStamps() const { return FBaseRelation->LastReplaceStamps(); }
int64_t TVazVirtualRelation::RecordsVersion() { return FBaseRelation->RecordsVersion(); }
int16_t TVazVirtualRelation::InitRecord(void* rec_buffer, bool preset) {
  return FBaseRelation->InitRecord(rec_buffer, preset);
}
// The alias does not notify its own listeners after a write. A change reaches them when the base
// reports it to the alias, which relays it; a further notice from here would tell them twice.
int32_t TVazVirtualRelation::AppendRecord(void* rec_buffer, const TVazBlobDataList* blobs) {
  return FBaseRelation->AppendRecord(rec_buffer, blobs);
}
int16_t TVazVirtualRelation::ReplaceRecord(void* rec_buffer, const void* orig_rec_buffer,
                                           const TVazBlobDataList* blobs, int32_t rec_no) {
  return FBaseRelation->ReplaceRecord(rec_buffer, orig_rec_buffer, blobs, rec_no);
}
int16_t TVazVirtualRelation::DeleteRecord(void* rec_buffer, int32_t rec_no) {
  return FBaseRelation->DeleteRecord(rec_buffer, rec_no);
}
int16_t TVazVirtualRelation::BerechneFormeln(void* record_ptr, TVazCalculationPurposes purposes) {
  return FBaseRelation->BerechneFormeln(record_ptr, purposes);
}
int32_t TVazVirtualRelation::ReadNextRecordId() { return FBaseRelation->ReadNextRecordId(); }
int16_t TVazVirtualRelation::WriteMemoString(void* record_ptr, int16_t field_no, std::string_view memo_str) {
  return FBaseRelation->WriteMemoString(record_ptr, field_no, memo_str);
}
int16_t TVazVirtualRelation::WriteBlobData(void* record_ptr, int16_t field_no, std::string_view blob_data) {
  return FBaseRelation->WriteBlobData(record_ptr, field_no, blob_data);
}
int16_t TVazVirtualRelation::WriteBlobDataWide(void* record_ptr, int16_t field_no, std::u16string_view blob_data) {
  return FBaseRelation->WriteBlobDataWide(record_ptr, field_no, blob_data);
}

int16_t TVazVirtualRelation::DoGetLinkString(int32_t record_id, std::u16string& str) {
  // Leaves no old text of the caller's in str, even if the base returns an error without writing
  // to it.
  str.clear();
  return FBaseRelation->DoGetLinkString(record_id, str);
}

TVazSortNo TVazVirtualRelation::FindIndex(const TVazSortDef& index_def, TVazIndexFindOptions options, bool& reverse) {
  return FBaseRelation->FindIndex(index_def, options, reverse);
}
int16_t TVazVirtualRelation::FindFtIndexNo(const std::vector<int16_t>& column_nos) {
  return FBaseRelation->FindFtIndexNo(column_nos);
}
std::u16string TVazVirtualRelation::GetRealIndexName(std::u16string_view index_name) {
  return FBaseRelation->GetRealIndexName(index_name);
}
int16_t TVazVirtualRelation::GetFullTextIndexNo(std::u16string_view index_name) {
  return FBaseRelation->GetFullTextIndexNo(index_name);
}

int16_t TVazVirtualRelation::SearchFullText(const std::vector<int16_t>& columns, std::u16string_view search_expression,
                                            TVazFulltextResult& fulltext_result, int32_t mode,
                                            TVazProgressFunc2 progress_fun) {
  return FBaseRelation->SearchFullText(columns, search_expression, fulltext_result, mode, progress_fun);
}

int16_t TVazVirtualRelation::Check(TVazRelation* report_relation, const TVazCheckProgressFunc& prog_fun) {
  return FBaseRelation->Check(report_relation, prog_fun);
}
int16_t TVazVirtualRelation::NetUsers() { return FBaseRelation->NetUsers(); }
int16_t TVazVirtualRelation::CountReadLocks() { return FBaseRelation->CountReadLocks(); }
int16_t TVazVirtualRelation::CountWriteLocks() { return FBaseRelation->CountWriteLocks(); }
int16_t TVazVirtualRelation::CheckUpdate() { return FBaseRelation->CheckUpdate(); }
int16_t TVazVirtualRelation::EndRead() { return FBaseRelation->EndRead(); }
int16_t TVazVirtualRelation::EndUpgrade() { return FBaseRelation->EndUpgrade(); }
int16_t TVazVirtualRelation::EndWrite() { return FBaseRelation->EndWrite(); }
int16_t TVazVirtualRelation::EndExclusive() { return FBaseRelation->EndExclusive(); }
// The alias keeps no list of edited records; edit state is asked of the base and changed there.
// The alias itself only answers IsEditing(), on behalf of its listeners.
int16_t TVazVirtualRelation::CheckEdit(int32_t record_no, IRelationListener* excluded_accessor) {
  return FBaseRelation->CheckEdit(record_no, excluded_accessor);
}
int16_t TVazVirtualRelation::SwitchEdit(int32_t rec_no_from, int32_t rec_no_to) {
  return FBaseRelation->SwitchEdit(rec_no_from, rec_no_to);
}
int16_t TVazVirtualRelation::EndEdit(int32_t record_no) { return FBaseRelation->EndEdit(record_no); }
void TVazVirtualRelation::UpdateTable(int64_t table_change_count, int32_t record_count, int16_t index_count) {
  FBaseRelation->UpdateTable(table_change_count, record_count, index_count);
}

// ---- as a listener of the base relation -------------------------------------------------

template <typename Call>
void TVazVirtualRelation::Relay(Call call) {
  // By position, so that a listener that leaves the list during the call
  // does not invalidate the walk.
  for (size_t i = 0; i < FClientAccessors.size(); ++i) call(FClientAccessors[i]);
}

// Built from StdName(), not from FName as Name() is: a standard name of ORDERS gives
// VirtualRelation_ORDERS.
std::u16string TVazVirtualRelation::GetTag() { return u"VirtualRelation_" + StdName(); }

// Both numbers go on unchanged, since a record has the same number in the alias. The lambda may
// hold references to the parameters because Relay() makes its calls before it returns.
void TVazVirtualRelation::RecordDeleted(int32_t record_no, int32_t moved_record_no) {
  Relay([&](IRelationListener* l) { l->RecordDeleted(record_no, moved_record_no); });
}

void TVazVirtualRelation::RecordChanged(int32_t record_no) {
  Relay([&](IRelationListener* l) { l->RecordChanged(record_no); });
}

void TVazVirtualRelation::RelationChanged() {
  Relay([](IRelationListener* l) { l->RelationChanged(); });
}

void TVazVirtualRelation::RelationEmptied() {
  Relay([](IRelationListener* l) { l->RelationEmptied(); });
}

// allowed is the caller's variable, handed on by reference. The walk does not stop once it is
// false, so later listeners are still called and can see, or overwrite, the earlier answer. With
// no listeners it keeps the value it came with.
void TVazVirtualRelation::CanRemoveIndex(TVazIndexNo index_no, bool& allowed) {
  Relay([&](IRelationListener* l) { l->CanRemoveIndex(index_no, allowed); });
}

// Reached through the listener's IndexRemoved(), which is final in TIndexRemovedRelay and calls
// this. The relation's own IndexRemoved() is a different method and is not involved.
void TVazVirtualRelation::RelayIndexRemoved(TVazIndexNo index_no) {
  Relay([&](IRelationListener* l) { l->IndexRemoved(index_no); });
}

// Walks the list itself instead of using Relay(), which has no way to stop early. One question to
// the alias thus covers its whole listener list, and an alias without listeners answers false.
bool TVazVirtualRelation::IsEditing(int32_t record_no) {
  for (size_t i = 0; i < FClientAccessors.size(); ++i)
    if (FClientAccessors[i]->IsEditing(record_no)) return true;
  return false;
}

}  // namespace vaz
