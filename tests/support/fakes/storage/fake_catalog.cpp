/*
 * Serves in-memory tables of text fields through the accessor, catalog and session interfaces. A
 * test registers relations with AddRelation; CreateAccessor then gives out accessors that share
 * the relation's row vector, so a row posted by one is seen by the others and by Rows. An accessor
 * edits a private copy, work_, and only Post writes it to the shared rows. ScopedFakeSession puts
 * a session with such a catalog in the session list and takes it out again.
 */
#include "tests/support/fakes/storage/fake_catalog.h"

#include "engine/foundation/collation.h"
#include "engine/storage/relation_registry.h"
#include "engine/foundation/text_conversion.h"

namespace testsupport {

// ---- FakeAccessor --------------------------------------------------------------------

FakeAccessor::FakeAccessor(vaz::TVazRelation* relation, std::u16string tag,
                           std::shared_ptr<std::vector<Row>> rows, int16_t field_count)
    : relation_(relation), tag_(std::move(tag)), rows_(std::move(rows)), field_count_(field_count) {}

// Record numbers start at 1. While editing or appending this is the work buffer, so getters see
// values not yet posted; when browsing it is null if current_ is on no row.
const FakeAccessor::Row* FakeAccessor::CurrentRow() const {
  if (state_ != vaz::esBrowse) return &work_;
  if (current_ < 1 || current_ > static_cast<int32_t>(rows_->size())) return nullptr;
  return &(*rows_)[static_cast<size_t>(current_ - 1)];
}

int16_t FakeAccessor::Append() {
  if (!can_insert) return -34;
  // Every field starts as an empty string. The shared rows don't grow until Post, and current_
  // stays where it was.
  work_.assign(static_cast<size_t>(field_count_), u"");
  state_ = vaz::esAppend;
  return 0;
}

int16_t FakeAccessor::Edit() {
  if (!can_modify) return -160;
  if (current_ < 1 || current_ > static_cast<int32_t>(rows_->size())) return -19;
  // A copy, so moving away with GotoRecord drops the changes.
  work_ = (*rows_)[static_cast<size_t>(current_ - 1)];
  state_ = vaz::esEdit;
  return 0;
}

int16_t FakeAccessor::Post() {
  switch (state_) {
    case vaz::esEdit:
      // Checked again because the rows are shared and may have shrunk since Edit. On this failure
      // the accessor stays in the edit state.
      if (current_ < 1 || current_ > static_cast<int32_t>(rows_->size())) return -19;
      (*rows_)[static_cast<size_t>(current_ - 1)] = work_;
      break;
    case vaz::esAppend:
      rows_->push_back(work_);
      // Moves to the new record: a fourth row appended to three becomes record 4.
      current_ = static_cast<int32_t>(rows_->size());
      break;
    default:
      return -19;
  }
  state_ = vaz::esBrowse;
  return 0;
}

int16_t FakeAccessor::GotoRecord(int32_t rec_no) {
  // -1 goes before the first record and abandons an edit in progress.
  if (rec_no == -1) {
    state_ = vaz::esBrowse;
    current_ = 0;
    return 0;
  }
  // 0 means stay: it succeeds when browsing and is refused during an edit, which it leaves
  // untouched.
  if (rec_no == 0) return state_ == vaz::esBrowse ? 0 : -19;
  if (rec_no < 1 || rec_no > static_cast<int32_t>(rows_->size())) return -19;
  state_ = vaz::esBrowse;
  current_ = rec_no;
  return 0;
}

int16_t FakeAccessor::GetAsString(int16_t field_no, std::u16string& s) {
  const Row* row = CurrentRow();
  if (row == nullptr || !ValidField(field_no)) return -19;
  s = (*row)[static_cast<size_t>(field_no - 1)];
  return 0;
}

int16_t FakeAccessor::GetAsString(int16_t field_no, std::string& s) {
  std::u16string w;
  int16_t r = GetAsString(field_no, w);
  // On an error the caller's string keeps its old value.
  if (r >= 0) s = vaz::WideToAnsi(w);
  return r;
}

int16_t FakeAccessor::SetAsStringW(int16_t field_no, std::u16string_view s, bool /*undefined*/) {
  // Fields can be set only after Edit or Append, since work_ holds the record only then.
  if (state_ == vaz::esBrowse || !ValidField(field_no)) return -19;
  work_[static_cast<size_t>(field_no - 1)] = s;
  return 0;
}

int16_t FakeAccessor::SetAsStringA(int16_t field_no, std::string_view s, bool undefined) {
  return SetAsStringW(field_no, vaz::AnsiToWide(s), undefined);
}

int32_t FakeAccessor::GetRecordId(int32_t& record_id) {
  if (CurrentRow() == nullptr) return -19;
  record_id = current_;
  return 0;
}

const void* FakeAccessor::RecordPtr() { return CurrentRow(); }

// ---- FakeCatalog ----------------------------------------------------------------------

void FakeCatalog::AddRelation(vaz::TVazRltnIdx rltn_idx, const std::u16string& name, vaz::TVazRelation* relation,
                              int16_t field_count) {
  // Registering an index again replaces its entry with fresh rows; accessors made earlier keep the
  // old vector.
  relations_[rltn_idx] = Entry{name, relation, field_count, std::make_shared<std::vector<FakeAccessor::Row>>()};
}

std::shared_ptr<std::vector<FakeAccessor::Row>> FakeCatalog::Rows(vaz::TVazRltnIdx rltn_idx) {
  auto it = relations_.find(rltn_idx);
  return it != relations_.end() ? it->second.rows : nullptr;
}

vaz::TVazRltnIdx FakeCatalog::FindRltnIdx(const std::u16string& relation_name) {
  // Only indexes 1 to 254 can be found by name; GetRelation accepts any registered positive one.
  for (const auto& [idx, entry] : relations_)
    if (idx >= 1 && idx <= 254 && vaz::CollateCompareText(entry.name, relation_name) == 0) return idx;
  return 0;
}

int16_t FakeCatalog::CalcRltnHdl(vaz::TVazRltnIdx rltn_idx) {
  return vaz::CalcRltnHdl(session_hdl, rltn_idx);
}

vaz::TVazRelation* FakeCatalog::GetRelation(vaz::TVazRltnIdx rltn_idx) {
  auto it = relations_.find(rltn_idx);
  return it != relations_.end() && rltn_idx > 0 ? it->second.relation : nullptr;
}

vaz::TVazRltnIdx FakeCatalog::OpenTable(const std::u16string& storage_path, const std::u16string& key,
                                        uint16_t rights, bool with_rel_tables, bool /*force*/, bool /*internal*/) {
  // Nothing is opened or registered; the test reads the request from open_calls and picks the
  // answer with open_result.
  open_calls.push_back({storage_path, key, rights, with_rel_tables});
  return open_result;
}

vaz::TVazRltnIdx FakeCatalog::TryOpenTable(const std::u16string& table_name, const std::u16string& key,
                                           uint16_t rights, bool with_rel_tables, bool /*must_be_writable*/) {
  vaz::TVazRltnIdx open = FindRltnIdx(table_name);
  // A registered table is returned directly and leaves no entry in open_calls.
  return open > 0 ? open : OpenTable(table_name, key, rights, with_rel_tables, false, false);
}

int16_t FakeCatalog::WaitReadFiles(const vaz::TVazRltnIdxSet& rltn_idxs) {
  // A failing wait counts no locks, so no EndReadFiles is due for it. After matched calls each
  // count is back at 0.
  if (wait_result < 0) return wait_result;
  for (int32_t i = 1; i <= 254; ++i)
    if (vaz::HasRltnIdx(rltn_idxs, i)) ++read_locks[static_cast<vaz::TVazRltnIdx>(i)];
  return 0;
}

int16_t FakeCatalog::EndReadFiles(const vaz::TVazRltnIdxSet& rltn_idxs) {
  for (int32_t i = 1; i <= 254; ++i)
    if (vaz::HasRltnIdx(rltn_idxs, i)) --read_locks[static_cast<vaz::TVazRltnIdx>(i)];
  return 0;
}

std::unique_ptr<vaz::IVazAccessor> FakeCatalog::CreateAccessor(vaz::TVazRelation* relation,
                                                               const std::u16string& tag) {
  // The factory comes first and its result is final, even when null. Otherwise the relation is
  // looked up by pointer, and an unregistered one gives null.
  if (accessor_factory) return accessor_factory(relation, tag);
  for (auto& [idx, entry] : relations_)
    if (entry.relation == relation) return std::make_unique<FakeAccessor>(relation, tag, entry.rows, entry.field_count);
  return nullptr;
}

// ---- FakeLocalSession -----------------------------------------------------------------------

int16_t FakeLocalSession::Initialize(int16_t session_hdl) {
  services = std::make_unique<vaz::TVazServices>(session_hdl);
  catalog.session_hdl = session_hdl;
  return 0;
}

ScopedFakeSession::ScopedFakeSession() : session_(new FakeLocalSession) {
  vaz::InitSessionList();
  handle_ = vaz::SessionList()->AddSession(session_);
  // The destructor doesn't run when a constructor throws, so the session and the list are released
  // here.
  if (handle_ < 0) {
    delete session_;
    vaz::FinalizeSessionList();
    throw vaz::Exception(std::string("No free session slot"));
  }
  // Comes after AddSession because the services and the catalog need the handle it gives.
  session_->Initialize(handle_);
}

ScopedFakeSession::~ScopedFakeSession() {
  // The list owns the session, so it isn't deleted here directly, and it must leave the list
  // before the list is finalized.
  vaz::SessionList()->DeleteSession(handle_);
  vaz::FinalizeSessionList();
}

}  // namespace testsupport
