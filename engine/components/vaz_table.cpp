/*
 * Opens a stored table as a dataset and puts its index order, key searches, ranges and master link
 * on an engine cursor. Opening gets two handles in turn: rltn_hdl_ for the relation, from which
 * index, constraint and full-text definitions are read, and table_hdl_ for the cursor made on it,
 * which carries order, position and range. The order is either an index name or a field list;
 * setting one clears the other. Searches and ranges first fill key buffers through the fields of
 * the active index, then pass those buffers to the engine. After the engine has moved the cursor,
 * the dataset must be resynchronised, or its record buffers would still show the old position.
 */
#include "engine/components/vaz_table.h"

#include <algorithm>

#include "engine/components/component_table_operations.h"
#include "engine/components/relation_operations.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "platform/dataset/text.h"

namespace vaz::components {

using namespace plat::dataset;

namespace {

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

// The size test must come first: with a text shorter than the suffix the subtraction would wrap
// around and substr would throw. Case is ignored, so "Nev.IND" ends with ".ind".
bool EndsWithText(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && SameText(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

}  // namespace

// Takes off one extension at most: "Nev.ind" gives "Nev", and a name with neither ending comes
// back as it is. IndexField compares names in this form too, so both sides must pass through here.
std::string NormalizeIndexName(const std::string& name) {
  for (std::string_view ext : {".vazi", ".ind"})
    if (EndsWithText(name, ext)) return name.substr(0, name.size() - ext.size());
  return name;
}

TVazTable::TVazTable(TComponent* owner)
    : TVazDataSet(owner), master_link_(std::make_unique<TVazMasterDataLink>(this)) {
  // The callbacks hold a bare this; that works because the table owns the link through
  // master_link_.
  master_link_->OnMasterChange = [this] { MasterChanged(); };
  master_link_->OnMasterDisable = [this] { MasterDisabled(); };
}

// BeginDestroy runs here while the members and overrides of this class still exist; from the base
// destructor a virtual call would no longer reach them.
TVazTable::~TVazTable() { BeginDestroy(); }

// The target must be closed, since SetReadOnly and SetExclusive check that even for an unchanged
// value. A source that is not a TVazTable gives only what the base class copies.
void TVazTable::Assign(TDataSet* source) {
  TVazDataSet::Assign(source);
  auto* other = dynamic_cast<TVazTable*>(source);
  if (other == nullptr) return;
  SetTableName(other->table_name_);
  password_ = other->password_;
  SetReadOnly(other->read_only_);
  SetExclusive(other->exclusive_);
  SetIndexName(other->index_name_);
  index_defs_.Assign(other->index_defs_);
  fulltext_index_defs_ = other->fulltext_index_defs_;
  collation_ = other->collation_;
  capacity_ = other->capacity_;
  flush_mode_ = other->flush_mode_;
  open_mode_ = other->open_mode_;
  SetMasterSource(other->master_source_);
  SetMasterFields(other->master_fields_);
  SetDetailFields(other->detail_fields_);
}

void TVazTable::SetTableName(const std::string& value) {
  // While properties are being read, or when the name stays the same, no check is made and no
  // event is sent; an open table therefore accepts its own name again.
  if (IsReading() || value == table_name_) {
    table_name_ = value;
    return;
  }
  CheckInactive();
  table_name_ = value;
  DataEvent(dePropertyChange, nullptr);
}

void TVazTable::SetReadOnly(bool value) {
  CheckInactive();
  read_only_ = value;
}

void TVazTable::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}

// Gets the relation handle that OpenTableHandle and the definition readers build on. Handles start
// at 1, so a result of 0 counts as a failure just like a negative one.
void TVazTable::OpenRelation() {
  TVazDatabase* database = Database();
  if (table_name_.empty()) DatabaseError(Format("No table name defined for \"%s\".", Name()));
  const uint16_t flags = database->RelationOpenFlags(exclusive_, kAllAccessRights, flush_mode_);
  const bool force = open_mode_ == tomForce;
  int16_t result = database->OpenRelationByName(table_name_, password_, force, flags);
  // Only the result -1 leads to a second attempt, with 0 in place of the full access rights, and
  // only if neither the table nor the database is set to read only. Any other failure goes
  // straight to the error below.
  if (result == -1 && !read_only_ && !database->ReadOnly())
    result = database->OpenRelationByName(table_name_, password_, force,
                                          database->RelationOpenFlags(exclusive_, 0, flush_mode_));
  if (result < 1) RaiseEngineErrorFmt(database->Handle(), result, "Opening table \"%s\"", table_name_);
  rltn_hdl_ = result;
}

// The relation must be open first, because the cursor is created on rltn_hdl_.
void TVazTable::OpenTableHandle() {
  OpenRelation();
  const std::string cursor_name = Name().empty() ? "VCLTable_" : "VCLTable_For_" + table_name_;
  const int16_t handle = VazTableCreate(rltn_hdl_, W(cursor_name));
  if (handle <= 0) RaiseEngineErrorFmt(SessionHandle(), handle, "Opening VivedAZ table %s", table_name_);
  table_hdl_ = handle;
}

// The order of the steps matters: index order, filter and master link are all in place before
// InternalFirst, so that the first record is the first one of the final view and not of the bare
// table.
void TVazTable::InternalOpen() {
  TVazDataSet::InternalOpen();
  TVazTableInfo info;
  // A failure here does not stop the opening; collation, capacity and encryption method then keep
  // their earlier values.
  if (VazRltnGetTableInfo(rltn_hdl_, info) >= 0) {
    collation_ = Utf16ToUtf8(info.Language);
    capacity_ = info.Capacity;
    encryption_method_ = info.EncryptionMethod;
  }
  // Can only narrow the right to change records: a cursor that is already unchangeable stays so
  // even if read_only_ is false.
  can_modify_ = can_modify_ && !read_only_;
  AllocKeyBuffers();
  ReadIndexDefs();
  ReadFulltextIndexDefs();
  ReadConstraints();
  ApplyOrder();
  PassFilter();
  // The link comes last: a filter link is the cursor's filter then.
  if (master_source_ != nullptr) {
    SetupMasterLink();
    ApplyMasterLink();
  }
  InternalFirst();
}

void TVazTable::InternalClose() {
  FreeKeyBuffers();
  TVazDataSet::InternalClose();
}

// Works on a closed table too, where the name is only stored and ApplyOrder hands it over at the
// next opening. With a cursor present the order changes at once.
void TVazTable::SetIndexName(const std::string& value) {
  if (value == index_name_) return;
  index_field_names_.clear();
  index_name_ = value;
  if (table_hdl_ > 0) {
    ApplyIndexName();
    if (Active()) {
      // Puts the cursor back on the record shown before the change, so that Resync reads its
      // neighbours in the new order. An empty dataset has no such record.
      if (!IsEmpty()) InternalSetToRecord(ActiveBuffer());
      Resync(0);
    }
  }
}

void TVazTable::SetIndexFieldNames(const std::string& value) {
  if (value == index_field_names_) return;
  index_name_.clear();
  index_field_names_ = value;
  if (table_hdl_ > 0) {
    ApplyIndexFieldNames();
    if (Active()) {
      if (!IsEmpty()) InternalSetToRecord(ActiveBuffer());
      Resync(0);
    }
  }
}

// The setters leave at most one of the two texts filled; with both empty no order is set.
void TVazTable::ApplyOrder() {
  if (!index_field_names_.empty())
    ApplyIndexFieldNames();
  else if (!index_name_.empty())
    ApplyIndexName();
}

// Keeps the UTF-16 form between searches and converts again only when index_name_ differs from the
// name it was made of. The comparison also catches changes made directly to index_name_, as in
// ApplyIndexName. The reference shows the new text after the next conversion, so don't hold on to
// it.
const std::u16string& TVazTable::IndexNameW() {
  if (index_name_w_of_ != index_name_) {
    index_name_w_ = W(index_name_);
    index_name_w_of_ = index_name_;
  }
  return index_name_w_;
}

void TVazTable::ApplyIndexName() {
  index_name_ = NormalizeIndexName(index_name_);
  // Anything but 0 is an error here, while the sort order call below fails only on negative
  // results. The code -16 gets its own message, raised without the engine's error text.
  const int16_t result = VazTableSetIndex(table_hdl_, W(index_name_), false);
  if (result == -16) DatabaseError(Format("The index %s does not exist", index_name_), this);
  if (result != 0) RaiseEngineErrorFmt(SessionHandle(), result, "The index %s does not exist", index_name_);
}

// The engine takes commas where the property has semicolons: "Nev;Kor" is sent as "Nev,Kor". The
// change is made on a copy, so the property keeps its own form.
void TVazTable::ApplyIndexFieldNames() {
  std::string list = index_field_names_;
  for (char& c : list)
    if (c == ';') c = ',';
  const int16_t result = VazTableSetSortOrder(table_hdl_, W(list));
  if (result < 0) RaiseEngineError(SessionHandle(), "Setting index field names", result);
}

void TVazTable::UpdateIndexDefs() {
  if (table_hdl_ > 0) {
    ReadIndexDefs();
    return;
  }
  // A closed table is opened just for the reading and closed again on both ways out, so an
  // exception does not leave it open.
  OpenCursor(true);
  try {
    ReadIndexDefs();
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

void TVazTable::ReadIndexDefs() {
  index_defs_.Clear();
  std::u16string names;
  // If the names cannot be read, the list ends up empty and no error is raised.
  if (VazRltnGetIndexNames(rltn_hdl_, names, 1023) < 0) names.clear();
  for (const std::string& name : FromCommaText(Utf16ToUtf8(names))) {
    if (name.empty()) continue;
    TIndexDef* def = index_defs_.AddIndexDef();
    def->SetName(name);
    std::u16string desc;
    const int16_t result = VazRltnGetIndexDesc(rltn_hdl_, W(name), desc, 1023, true, true);
    if (result < 0) {
      // A damaged index stays in the list under its name, with this text as its expression, so
      // that it can be seen and deleted. It gets no options.
      def->SetExpression("CORRUPT: DELETE AND RECREATE");
      continue;
    }
    const std::string description = Utf16ToUtf8(desc);
    TIndexOptions options = 0;
    // A description in parentheses is an expression and loses its first and last character:
    // "(UPPER(Nev))" becomes "UPPER(Nev)". Any other text is a field list, split into all fields
    // and descending ones.
    if (!description.empty() && description.front() == '(') {
      def->SetExpression(description.substr(1, description.size() >= 2 ? description.size() - 2 : 0));
      options |= ixExpression;
    } else if (!description.empty()) {
      std::string fields, desc_fields;
      SplitIndexDescription(description, fields, desc_fields);
      def->SetFields(fields);
      def->SetDescFields(desc_fields);
    }
    // The result of the description call also tells the kind: 2 is the primary index, which is
    // unique as well, 1 is a unique one, and other values add no flag.
    if (result == 2) options |= ixPrimary | ixUnique;
    if (result == 1) options |= ixUnique;
    def->SetOptions(options);
  }
  index_defs_.SetUpdated(true);
}

// Rebuilds both lists from the open relation. Entries whose description cannot be read are left
// out without an error, so the lists can be shorter than the engine's counts.
void TVazTable::ReadConstraints() {
  Constraints().Clear();
  const int16_t checks = VazRltnGetCheckCount(rltn_hdl_);
  for (int16_t i = 0; i < checks; ++i) {
    TVazCheckSpec spec;
    if (VazRltnGetCheckSpec(rltn_hdl_, i, spec) < 0) continue;
    auto* constraint = Constraints().Add();
    constraint->SetDisplayName(Utf16ToUtf8(spec.Name));
    constraint->SetImportedConstraint(Utf16ToUtf8(spec.SearchCondition));
  }
  ForeignKeyDefs().Clear();
  const int16_t rules = VazRltnGetIntegrityRuleCount(rltn_hdl_);
  // Integrity rules are numbered from 1 up to and including the count, unlike the checks above,
  // which run from 0 to the count less one.
  for (int16_t i = 1; i <= rules; ++i) {
    TVazIntegrityRuleSpec spec;
    if (VazRltnGetIntegrityRuleSpec(rltn_hdl_, i, spec) < 0) continue;
    auto semicolons = [](std::string text) {
      for (char& c : text)
        if (c == ',') c = ';';
      return text;
    };
    // Only the two low bits of each action are used, so a value of 6 is taken as 2 and the cast
    // gets nothing outside 0 to 3.
    TVazForeignKeyDef& def = ForeignKeyDefs().Add(
        Utf16ToUtf8(spec.MasterTable), semicolons(Utf16ToUtf8(spec.MasterIndexSpec)),
        semicolons(Utf16ToUtf8(spec.IndexSpec)), static_cast<TVazForeignKeyAction>(spec.UpdateAction & 3),
        static_cast<TVazForeignKeyAction>(spec.DeleteAction & 3));
    def.Name = Utf16ToUtf8(spec.Name);
  }
}

void TVazTable::ReadFulltextIndexDefs() {
  fulltext_index_defs_.Clear();
  if (table_level_ < 4) {
    std::u16string names;
    if (VazRltnFullTextIndexGetIndexNames(rltn_hdl_, names, 1000) < 0) return;
    // The names stand one after another, each closed by a null character, and an empty name ends
    // the list. "A\0BC\0\0" gives "A" from 0, "BC" from 2, and stops at 5. If the last null is
    // missing, min takes the end of the text and start then passes the size.
    for (size_t start = 0; start < names.size() && names[start] != u'\0';) {
      const size_t end = std::min(names.find(u'\0', start), names.size());
      TVazFulltextIndexDef& def = fulltext_index_defs_.Add();
      def.Name = Utf16ToUtf8(names.substr(start, end - start));
      def.Fields = "DEPRECATED NON-MAINTAINED v1 FULL-TEXT INDEX";
      start = end + 1;
    }
    return;
  }
  const int16_t count = VazRltnGetFullTextIndexCount(rltn_hdl_);
  for (int16_t i = 1; i <= count; ++i) {
    TVazFullTextIndexSpec spec;
    const int16_t result = VazRltnGetFulltextIndexSpec(rltn_hdl_, i, spec);
    TVazFulltextIndexDef& def = fulltext_index_defs_.Add();
    def.Name = Utf16ToUtf8(spec.Name);
    // Unlike an unreadable constraint, an unreadable full-text index is kept, marked by this text
    // in place of its fields.
    if (result < 0) {
      def.Fields = "CORRUPT: DELETE AND RECREATE";
      continue;
    }
    def.Fields = Utf16ToUtf8(spec.Fields);
    for (char& c : def.Fields)
      if (c == ',') c = ';';
    def.Separators = Utf16ToUtf8(spec.Separators);
    def.Dictionary = Utf16ToUtf8(spec.Dictionary);
  }
}

void TVazTable::GetUsage(TVazTableUsage& table_usage) {
  CheckActive();
  CheckEngineResult(VazTableGetUsage(table_hdl_, table_usage), SessionHandle(), "Retrieving table usage");
}

void TVazTable::SetNextAutoIncValue(int16_t field_no, int32_t value) {
  CheckActive();
  CheckEngineResult(VazTableSetNextRecordId(table_hdl_, field_no, value), SessionHandle(), "Setting AutoInc value");
}

// Reads the definitions anew on every call, which for a closed table means opening and closing it.
void TVazTable::GetIndexNames(std::vector<std::string>& list) {
  UpdateIndexDefs();
  list.clear();
  for (int i = 0; i < index_defs_.Count(); ++i) list.push_back(index_defs_.Items(i)->Name());
}

// Moves this table to the record on which the other one stands, by record number. That number
// means the same in both only if they show the same table, hence the comparison of database and
// short name, ignoring case.
void TVazTable::GotoCurrent(TVazTable& table) {
  CheckBrowseMode();
  table.CheckBrowseMode();
  if (!SameText(DatabaseName(), table.DatabaseName()) || !SameText(ShortName(), table.ShortName()))
    DatabaseError("Source and destination tables are incompatible", this);
  // Brings the other table's cursor to its current record first; otherwise the number read next
  // could belong to another record of its buffer.
  table.UpdateCursorPos();
  const int32_t rec_no = VazTableGetRecNo(table.Handle());
  InternalRefresh();
  const int32_t result = VazTableSetRecNo(table_hdl_, rec_no);
  if (result < 0) RaiseEngineErrorFmt(SessionHandle(), result, "Setting to record number %d", rec_no);
  // The engine returns the number it reached: if 12 was asked for and something else comes back,
  // the record was not found.
  if (result != rec_no) DatabaseError(Format(texts::kRecordNumberNotFound, rec_no), this);
  DoBeforeScroll();
  ResyncOnCursor();
  DoAfterScroll();
}

bool TVazTable::Exists() {
  if (Active()) return true;
  if (table_name_.empty()) return false;
  return VazSessExistsTable(Database()->Handle(), W(table_name_)) == 1;
}

// An open table asks the engine for the name. For a closed one it is put together from directory,
// table name and extension, with no check that such a file exists.
std::string TVazTable::TableFileName() {
  if (Active()) {
    TVazTableInfo info;
    CheckEngineResult(VazRltnGetTableInfo(rltn_hdl_, info), SessionHandle(), "Retrieving table info");
    return Utf16ToUtf8(info.FileName);
  }
  // A database name that is not in the list is itself taken as the directory. A listed database
  // gives its location if it is a directory, otherwise a single backslash.
  std::string directory = DatabaseName();
  const int index = FindDatabaseByName(DatabaseName());
  if (index >= 0) {
    std::lock_guard lock(TVazDatabase::ListLock());
    TVazDatabase* database = TVazDatabase::List()[static_cast<size_t>(index)];
    directory = database->DatabaseType() == dbtDirectory ? database->Location() : std::string("\\");
  }
  std::string name = table_name_;
  const bool absolute = !name.empty() && (name.front() == '/' || name.front() == '\\');
  if (!absolute && !directory.empty()) {
    if (directory.back() != '/' && directory.back() != '\\') directory += '/';
    name = directory + name;
  }
  const std::string::size_type slash = name.find_last_of("/\\");
  const std::string::size_type dot = name.find_last_of('.');
  // A dot counts as an extension only after the last slash: "adat.v1/Vevo" still gets one. With
  // level 6, directory "adat" and table "Vevo" the result is "adat/Vevo.vazt"; with level 5 it is
  // "adat/Vevo.dat".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += table_level_ > 5 ? ".vazt" : ".dat";
  return name;
}

// The name without path and known extension, in capitals: "adat/vevo.dat" gives "VEVO". Any other
// extension stays part of the name.
std::string TVazTable::ShortName() const {
  std::string_view name = table_name_;
  const std::string_view::size_type slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  for (std::string_view ext : {".dat", ".vazt"})
    if (name.size() >= ext.size() && SameText(name.substr(name.size() - ext.size()), ext)) {
      name.remove_suffix(ext.size());
      break;
    }
  return UpperCase(std::string(name));
}

// ---- keys, searching and ranges -------------------------------------------------------

void TVazTable::EnterKeyMode(TKeyIndex index, bool clear) {
  CheckBrowseMode();
  SetCurrentKeyIndex(index);
  if (clear) InternalInitRecord(KeyBuffer(index));
  SetState(dsSetKey);
  DataEvent(deDataSetChange, nullptr);
}

// Finds the field at place k, counted from 0, of the active index. An index that is not found
// among the definitions leaves an empty list, so any k then raises the error with 0 fields.
TField* TVazTable::IndexField(int k) {
  auto unquote = [](std::vector<std::string>& fields) {
    for (auto& field : fields)
      if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
  };
  std::vector<std::string> fields;
  const std::vector<std::string>* list = &fields;
  if (!index_name_.empty()) {
    // The update must precede the comparison, because reading the definitions anew can change the
    // count that tells whether the kept fields are still good.
    IndexDefs().Update();
    // The fields of an index found by its own name among the definitions
    // stay while the name and the definitions do (each FindKey asks).
    if (index_key_fields_.IndexName != index_name_ || index_key_fields_.Changes != IndexDefs().ChangeCount()) {
      index_key_fields_ = {};
      const std::string name = NormalizeIndexName(index_name_);
      int found = IndexDefs().IndexOf(name);
      const bool own_name = found >= 0;
      // The name may be one the definitions don't carry; the engine then gives the real one.
      // Fields found this way are not kept and are looked up on every call.
      if (found < 0) {
        std::u16string real;
        VazRltnGetRealIndexName(rltn_hdl_, W(index_name_), real, 44);
        found = IndexDefs().IndexOf(NormalizeIndexName(Utf16ToUtf8(real)));
      }
      if (found >= 0) fields = SplitFieldNames(IndexDefs().Items(found)->Fields());
      unquote(fields);
      if (own_name) index_key_fields_ = {index_name_, IndexDefs().ChangeCount(), std::move(fields)};
    }
    if (!index_key_fields_.IndexName.empty()) list = &index_key_fields_.Fields;
  } else if (!index_field_names_.empty()) {
    // The index the field list chose, by its description.
    std::u16string access;
    CheckEngineResult(VazTableGetAccess(table_hdl_, access, 44), SessionHandle(), "Retrieven active index name");
    std::u16string desc;
    VazRltnGetIndexDesc(rltn_hdl_, access, desc, 40, false, false);
    std::string text = Utf16ToUtf8(desc);
    for (char& c : text)
      if (c == '$') c = ' ';
    std::string ignored;
    std::string joined;
    SplitIndexDescription(text, joined, ignored);
    fields = SplitFieldNames(joined);
    // Trimming comes before unquote, which only recognises quotes at the very ends. A part reading
    // "Nev"$ has become "Nev" and a space by now, and ends as the bare name.
    for (auto& field : fields) field = Trim(field);
    unquote(fields);
  } else {
    DatabaseError("This operation requires an active index.", this);
  }
  if (k < 0 || k >= static_cast<int>(list->size()))
    DatabaseError(Format("Active index has only %d fields", static_cast<int>(list->size())), this);
  return FieldByName((*list)[static_cast<size_t>(k)]);
}

// Fills one key buffer by position: the first value goes to the first index field, and so on. The
// temporary key state directs SetValue to the key buffer instead of the record; state and buffer
// choice are restored on both ways out. More values than index fields raise an error from
// IndexField, with the earlier values already written.
void TVazTable::SetKeyFields(TKeyIndex index, const std::vector<Variant>& values) {
  const TDataSetState saved = SetTempState(dsSetKey);
  const TKeyIndex saved_index = CurrentKeyIndex();
  try {
    SetCurrentKeyIndex(index);
    for (size_t i = 0; i < values.size(); ++i) IndexField(static_cast<int>(i))->SetValue(values[i]);
  } catch (...) {
    SetCurrentKeyIndex(saved_index);
    RestoreState(saved);
    throw;
  }
  SetCurrentKeyIndex(saved_index);
  RestoreState(saved);
}

// Shared end of GotoKey and FindKey; the key must already be in the kiLookup buffer. The count
// tells the engine how many values were given: FindKey with two values passes 2, while GotoKey
// passes a fixed 256. With no match the result is false and the dataset is not resynchronised.
bool TVazTable::LocateByKey(int32_t count) {
  bool exact = true;
  const int32_t result = VazTableLocateRec2(table_hdl_, IndexNameW(), KeyBuffer(kiLookup), count, exact);
  if (result < 0) RaiseEngineError(SessionHandle(), "Searching record by key", result);
  if (result == 0) return false;
  ResyncOnCursor();
  DoAfterScroll();
  return true;
}

bool TVazTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  // An order set by field names is not enough: it leaves index_name_ empty, and the search needs a
  // name.
  if (index_name_.empty()) DatabaseError("GotoKey needs an active index", this);
  return LocateByKey(256);
}

bool TVazTable::FindKey(const std::vector<Variant>& values) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (index_name_.empty()) DatabaseError("GotoKey needs an active index", this);
  SetKeyFields(kiLookup, values);
  return LocateByKey(static_cast<int32_t>(values.size()));
}

void TVazTable::GotoNearest() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  bool exact = false;
  const int32_t result = VazTableLocateRec2(table_hdl_, IndexNameW(), KeyBuffer(kiLookup), 256, exact);
  if (result < 0) RaiseEngineError(SessionHandle(), "Searching nearest record", result);
  // With no record to stop at, the dataset goes to the last record. Last does its own moving, so
  // the steps below are skipped.
  if (result < 1) {
    Last();
    return;
  }
  ResyncOnCursor();
  DoAfterScroll();
}

void TVazTable::FindNearest(const std::vector<Variant>& values) {
  // Must come before the key is filled, so that pending edits are settled while the dataset is
  // still in its ordinary state.
  CheckBrowseMode();
  SetKeyFields(kiLookup, values);
  GotoNearest();
}

// True only for the result 0, on which the callers go to the first record of the range. A positive
// result is no error, but the position is then left alone.
bool TVazTable::ApplyRangeCounts(int32_t start_count, int32_t end_count) {
  const int16_t result = VazTableSetRange(table_hdl_, KeyBuffer(kiRangeStart), KeyBuffer(kiRangeEnd), record_size_,
                                          start_count, end_count);
  if (result < 0) RaiseEngineError(SessionHandle(), "Setting range", result);
  return result == 0;
}

// The two ends may have different numbers of values, as each is counted on its own; values for
// fewer fields than the index has are accepted.
void TVazTable::SetRange(const std::vector<Variant>& start_values, const std::vector<Variant>& end_values) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, start_values);
  SetKeyFields(kiRangeEnd, end_values);
  if (ApplyRangeCounts(static_cast<int32_t>(start_values.size()), static_cast<int32_t>(end_values.size()))) First();
}

// Uses the range buffers as they were filled before, for instance through EnterKeyMode, and passes
// 0 for both counts.
void TVazTable::ApplyRange() {
  CheckBrowseMode();
  if (ApplyRangeCounts(0, 0)) First();
}

void TVazTable::CancelRange() {
  CheckBrowseMode();
  // The cursor is set to the current record before the range goes, so that Resync keeps this
  // record and reads the neighbours that the range had hidden.
  UpdateCursorPos();
  VazTableClearRange(table_hdl_);
  Resync(0);
}

}  // namespace vaz::components

