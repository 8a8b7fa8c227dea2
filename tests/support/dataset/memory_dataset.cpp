// The in-memory test dataset.
#include "tests/support/dataset/memory_dataset.h"

#include <cstring>
#include <map>

#include "platform/dataset/exceptions.h"
#include "platform/dataset/field_classes.h"
#include "platform/dataset/text.h"

namespace testsupport {

using namespace plat::dataset;

// The record behind a TRecordBuffer. It holds a copy of the row's values, so edits stay out of
// rows_ until InternalPost stores them; bookmark is the id of the row it was loaded from.
struct TMemoryDataSet::Buffer {
  int32_t bookmark = -1;
  TBookmarkFlag flag = bfEOF;
  Row values;
  std::map<int, Variant> calc;  // by the calculated field's offset
};

namespace {
// A blob stream over a copy of the value; a write stream puts the value
// back into its record buffer when it goes.
class MemoryBlobStream : public TMemoryStream {
 public:
  // The stream owns none of these pointers. target points into a record buffer, so the stream must
  // be destroyed before that buffer is.
  MemoryBlobStream(TDataSet* dataset, TField* field, Variant* target, bool write)
      : dataset_(dataset), field_(field), target_(target), write_(write) {}
  // Written data reaches the record only here, so a field read while the stream is open still
  // gives the old value. A stream left empty stores null.
  ~MemoryBlobStream() override {
    if (!write_) return;
    *target_ = Data().empty() ? Variant::Null() : Variant(Data());
    if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->SetModified(true);
    // A destructor must not let an exception out, or the program ends, so an error from a change
    // handler is handed to HandleCurrentException.
    try {
      dataset_->DataEvent(deFieldChange, field_);
    } catch (...) {
      HandleCurrentException();
    }
  }
  int64_t Write(const void* buffer, int64_t count) override { return write_ ? TMemoryStream::Write(buffer, count) : 0; }

 private:
  TDataSet* dataset_;
  TField* field_;
  Variant* target_;
  bool write_;
};
}  // namespace

TMemoryDataSet::TMemoryDataSet(TComponent* owner) : TDataSet(owner) {}

// Called here because virtual calls made from the base destructor would no longer reach this
// class's overrides.
TMemoryDataSet::~TMemoryDataSet() { BeginDestroy(); }

TMemoryDataSet::Buffer* TMemoryDataSet::Cast(TRecordBuffer buffer) { return reinterpret_cast<Buffer*>(buffer); }

void TMemoryDataSet::AddColumn(const std::string& name, TFieldType type, int size, bool required) {
  CheckInactive();
  FieldDefs().Add(name, type, size, required);
}

void TMemoryDataSet::SetRows(const std::vector<Row>& rows) {
  rows_.clear();
  for (const Row& r : rows) {
    Row values = r;
    // Short rows are filled up with nulls and long ones are cut: with three columns, {1} becomes
    // {1, null, null}. InternalOpen repeats this for columns added later.
    values.resize(static_cast<size_t>(FieldDefs().Count()), Variant::Null());
    // Ids keep counting up over calls, so bookmarks of the replaced rows do not match the new
    // ones.
    rows_.push_back(StoredRowData{next_id_++, values});
  }
  if (Active()) First();
}

// Takes the row straight out of the store, past InternalDelete and its checks. A record buffer may
// still hold its id, and a later edit or post of that record then fails. With the cursor at 3,
// removing row 1 moves it to 2, while removing row 3 leaves it at 3.
void TMemoryDataSet::RemoveStoredRow(int index) {
  rows_.erase(rows_.begin() + index);
  // The cursor keeps standing on its row, or on the one that took its place.
  if (index < cursor_) --cursor_;
}

// Indexes shift as rows come and go but ids do not, so buffers and bookmarks keep the id and look
// up the index when needed. The result is -1 once the row is gone.
int TMemoryDataSet::IndexOfId(int32_t id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return static_cast<int>(i);
  return -1;
}

TRecordBuffer TMemoryDataSet::AllocRecBuf() { return reinterpret_cast<TRecordBuffer>(new Buffer); }

void TMemoryDataSet::FreeRecBuf(TRecordBuffer& buffer) {
  delete Cast(buffer);
  buffer = nullptr;
}

void TMemoryDataSet::LoadRow(int index, Buffer* buffer) {
  // The hook runs before the reference to the row is taken, as a change to rows_ could leave that
  // reference dangling.
  if (OnFetch) OnFetch(index);
  const StoredRowData& row = rows_[static_cast<size_t>(index)];
  buffer->values = row.values;
  buffer->bookmark = row.id;
  buffer->flag = bfCurrent;
  buffer->calc.clear();
  ++fetches;
  // Comes last, since calculated fields may be worked out from the values just loaded and their
  // old results must be cleared first.
  GetCalcFields(reinterpret_cast<TRecordBuffer>(buffer));
}

// Loads the row into a buffer of its own, so neither the cursor nor the active record changes.
// With a filter in force, each call counts as a fetch and fires OnFetch.
bool TMemoryDataSet::RowAccepted(int index) {
  if (!Filtered() || !OnFilterRecord()) return true;
  Buffer probe;
  LoadRow(index, &probe);
  return FilterRecord(reinterpret_cast<TRecordBuffer>(&probe));
}

// The cursor runs from -1, before the first row, to the row count, after the last. Rejected rows
// are skipped by looping: if the filter refuses row 1, gmNext from row 0 loads row 1, goes on and
// returns row 2.
TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  int size = static_cast<int>(rows_.size());
  for (;;) {
    switch (mode) {
      case gmNext:
        if (cursor_ < size) ++cursor_;
        if (cursor_ >= size) return grEOF;
        break;
      case gmPrior:
        if (cursor_ >= 0) --cursor_;
        if (cursor_ < 0) return grBOF;
        break;
      case gmCurrent:
        if (cursor_ < 0) return grBOF;
        if (cursor_ >= size) return grEOF;
        break;
    }
    LoadRow(cursor_, Cast(buffer));
    if (!Filtered() || !OnFilterRecord() || FilterRecord(buffer)) return grOK;
    // gmCurrent does not move the cursor, so another turn of the loop would test the same rejected
    // row forever.
    if (mode == gmCurrent) {
      if (do_check) DatabaseError(texts::kRecordNotFound, this);
      return grError;
    }
  }
}

void TMemoryDataSet::InternalOpen() {
  if (OnInternalOpen) OnInternalOpen();
  if (DefaultFields()) CreateFields();
  // Binding needs the fields to exist, so it follows CreateFields; InternalClose undoes the two
  // steps in reverse.
  BindFields(true);
  // Four bytes hold the int32_t row id that GetBookmarkData copies out.
  SetBookmarkSize(4);
  for (auto& r : rows_) r.values.resize(static_cast<size_t>(FieldDefs().Count()), Variant::Null());
  // Stands before the first row, so the first gmNext reads row 0.
  cursor_ = -1;
  open_ = true;
}

void TMemoryDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
}

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  Buffer* b = Cast(buffer);
  b->values.assign(static_cast<size_t>(FieldDefs().Count()), Variant::Null());
  b->calc.clear();
  b->bookmark = -1;
  // With this flag left in place, InternalPost puts the new row at the end.
  b->flag = bfEOF;
}

void TMemoryDataSet::InternalInsert() {
  if (OnInternalInsert) OnInternalInsert();
}

void TMemoryDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  Buffer* b = Cast(buffer);
  StoredRowData row{next_id_++, b->values};
  // With three rows and the cursor at 1, an insert goes in at 1 and an append at 3. A cursor of -1
  // gives 3 here too, which the next line turns into 0 for an insert.
  int at = append || cursor_ < 0 || cursor_ >= static_cast<int>(rows_.size()) ? static_cast<int>(rows_.size()) : cursor_;
  if (!append && cursor_ < 0) at = 0;
  rows_.insert(rows_.begin() + at, row);
  cursor_ = at;
}

void TMemoryDataSet::InternalEdit() {
  if (OnInternalEdit) OnInternalEdit();
  if (IndexOfId(Cast(ActiveBuffer())->bookmark) < 0) DatabaseError("This record has been deleted", this);
}

void TMemoryDataSet::InternalPost() {
  if (OnInternalPost) OnInternalPost();
  // Runs before anything is stored, so an exception from it leaves rows_ as it was.
  TDataSet::InternalPost();
  Buffer* b = Cast(ActiveBuffer());
  if (State() == dsEdit) {
    int index = IndexOfId(b->bookmark);
    if (index < 0) DatabaseError("This record has been deleted", this);
    // The row keeps its id, so bookmarks to it stay valid after the edit.
    rows_[static_cast<size_t>(index)].values = b->values;
    cursor_ = index;
    return;
  }
  // A new row goes before the row it was inserted at, or at the end.
  int at = b->flag == bfEOF ? -1 : IndexOfId(b->bookmark);
  // With no row to stand before, bfBOF puts the new row first; otherwise it goes last, also when
  // the row it was inserted at has since been removed.
  if (at < 0) at = b->flag == bfBOF ? 0 : static_cast<int>(rows_.size());
  rows_.insert(rows_.begin() + at, StoredRowData{next_id_++, b->values});
  cursor_ = at;
}

void TMemoryDataSet::InternalDelete() {
  if (OnInternalDelete) OnInternalDelete();
  CheckCanModify();
  int index = IndexOfId(Cast(ActiveBuffer())->bookmark);
  if (index < 0) DatabaseError("This record has been deleted", this);
  rows_.erase(rows_.begin() + index);
  // This is now the index of the following row, or the row count when the last row was deleted.
  cursor_ = index;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  int index = IndexOfId(Cast(buffer)->bookmark);
  // A row that is gone leaves the cursor where it was, while InternalGotoBookmark raises an error.
  if (index >= 0) cursor_ = index;
}

void TMemoryDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  int32_t id = 0;
  std::memcpy(&id, bookmark.data(), sizeof id);
  int index = IndexOfId(id);
  if (index < 0) DatabaseError(texts::kRecordNotFound, this);
  cursor_ = index;
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& data) {
  data.resize(4);
  std::memcpy(data.data(), &Cast(buffer)->bookmark, 4);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {
  if (data.size() >= 4) std::memcpy(&Cast(buffer)->bookmark, data.data(), 4);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) { return Cast(buffer)->flag; }

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { Cast(buffer)->flag = flag; }

int TMemoryDataSet::GetRecordCount() {
  // Without an active filter the count is known at once; otherwise every row is loaded and put to
  // the filter.
  if (!Filtered() || !OnFilterRecord()) return static_cast<int>(rows_.size());
  int count = 0;
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
    if (RowAccepted(i)) ++count;
  return count;
}

int TMemoryDataSet::GetRecNo() {
  if (IsEmpty() || State() == dsInsert) return -1;
  int index = IndexOfId(Cast(ActiveBuffer())->bookmark);
  if (index < 0) return -1;
  if (!Filtered() || !OnFilterRecord()) return index + 1;
  // Numbers count accepted rows only: if rows 1 and 2 are refused, row 3 has number 2.
  int no = 0;
  for (int i = 0; i <= index; ++i)
    if (RowAccepted(i)) ++no;
  return no;
}

void TMemoryDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  int no = 0;
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    if (!RowAccepted(i)) continue;
    // value is 1-based among the accepted rows, as in GetRecNo, so 0 or a number past the last one
    // ends in the error below.
    if (++no == value) {
      DoBeforeScroll();
      cursor_ = i;
      Resync(rmExact | rmCenter);
      DoAfterScroll();
      return;
    }
  }
  DatabaseError(Format(texts::kRecordNumberNotFound, value), this);
}

bool TMemoryDataSet::IsSequenced() { return !Filtered() || !OnFilterRecord(); }

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() < 4) return false;
  int32_t id;
  std::memcpy(&id, bookmark.data(), 4);
  // A row hidden by the filter still has a valid bookmark; only its removal from the store makes
  // it invalid.
  return IndexOfId(id) >= 0;
}

int TMemoryDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts before a filled one, and two empty ones are equal. Filled ones compare
  // by the present position of their rows, not by id.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  int32_t ia, ib;
  std::memcpy(&ia, a.data(), 4);
  std::memcpy(&ib, b.data(), 4);
  int pa = IndexOfId(ia), pb = IndexOfId(ib);
  return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

void TMemoryDataSet::SetFiltered(bool value) {
  // Setting the same value again must not move the user of the dataset back to the first row.
  if (value == Filtered()) return;
  if (Active()) CheckBrowseMode();
  TDataSet::SetFiltered(value);
  if (Active()) First();
}

void TMemoryDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(value));
  // While filtering is off a new handler changes nothing in view, so the cursor keeps its place.
  if (Active() && Filtered()) First();
}

// Keeps the order of the names, because Matches pairs the k-th column with the k-th key value. An
// unknown name raises an error.
std::vector<int> TMemoryDataSet::ColumnsOf(const std::string& names) const {
  std::vector<int> columns;
  for (const std::string& name : SplitFieldNames(names)) {
    int index = FieldDefs().IndexOf(name);
    if (index < 0) DatabaseError(Format(texts::kFieldNotFound, name), this);
    columns.push_back(index);
  }
  return columns;
}

bool TMemoryDataSet::Matches(const Row& values, const std::vector<int>& columns, const Variant& key_values,
                             TLocateOptions options) const {
  for (size_t k = 0; k < columns.size(); ++k) {
    // A key that is not an array is compared with every listed column.
    const Variant& key = key_values.IsArray() ? key_values[static_cast<int>(k)] : key_values;
    const Variant& value = values[static_cast<size_t>(columns[k])];
    // Null matches only null; a null on one side alone rules the row out.
    if (key.IsClear() || value.IsClear()) {
      if (key.IsClear() != value.IsClear()) return false;
      continue;
    }
    if (key.IsText() || value.IsText()) {
      std::string a = value.ToString(), b = key.ToString();
      if (options & loCaseInsensitive) {
        a = UpperCase(a);
        b = UpperCase(b);
      }
      if (options & loPartialKey) {
        // Compares only as many characters as the key has: "Sz" finds "Szeged", but a value
        // shorter than the key does not match.
        if (a.compare(0, b.size(), b) != 0) return false;
      } else if (a != b) {
        return false;
      }
    } else if (!(value == key)) {
      return false;
    }
  }
  return true;
}

bool TMemoryDataSet::Locate(const std::string& key_fields, const Variant& key_values, TLocateOptions options) {
  CheckBrowseMode();
  std::vector<int> columns = ColumnsOf(key_fields);
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    // Keys are compared first, so the filter handler and its fetch run only for rows that match.
    // When none is found, the cursor stays and no scroll events fire.
    if (!Matches(rows_[static_cast<size_t>(i)].values, columns, key_values, options) || !RowAccepted(i)) continue;
    DoBeforeScroll();
    cursor_ = i;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
  }
  return false;
}

Variant TMemoryDataSet::Lookup(const std::string& key_fields, const Variant& key_values,
                               const std::string& result_fields) {
  // Unlike Locate, this leaves the cursor alone and compares exactly. One result field gives its
  // plain value, several give an array in the order of their names.
  std::vector<int> columns = ColumnsOf(key_fields);
  std::vector<int> results = ColumnsOf(result_fields);
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const Row& values = rows_[static_cast<size_t>(i)].values;
    if (!Matches(values, columns, key_values, 0) || !RowAccepted(i)) continue;
    if (results.size() == 1) return values[static_cast<size_t>(results[0])];
    std::vector<Variant> out;
    for (int c : results) out.push_back(values[static_cast<size_t>(c)]);
    return Variant::Array(out);
  }
  return Variant::Null();
}

TMemoryDataSet::Buffer* TMemoryDataSet::StateBuffer() {
  // During a calculation or a filter test the fields must read the record being worked on, not the
  // active one. Null means there is no record to read or write.
  switch (State()) {
    case dsBrowse:
      if (IsEmpty()) return nullptr;
      return Cast(ActiveBuffer());
    case dsEdit:
    case dsInsert:
      return Cast(ActiveBuffer());
    case dsCalcFields:
      return Cast(CalcBuffer());
    case dsFilter:
      return Cast(FilterBuffer());
    default:
      return nullptr;
  }
}

bool TMemoryDataSet::GetFieldData(TField* field, Variant& value) {
  Buffer* b = StateBuffer();
  if (b == nullptr) return false;
  if (field->FieldNo() > 0) {
    // Stored columns are numbered from 1, so FieldNo 3 reads values[2]. Fields without a positive
    // number are calculated and kept by their offset.
    size_t index = static_cast<size_t>(field->FieldNo() - 1);
    value = index < b->values.size() ? b->values[index] : Variant::Null();
  } else {
    auto it = b->calc.find(field->Offset());
    value = it == b->calc.end() ? Variant::Null() : it->second;
  }
  return !value.IsClear();
}

void TMemoryDataSet::SetFieldData(TField* field, const Variant& value) {
  CheckFieldWrite(field, value);
  Buffer* b = StateBuffer();
  if (b == nullptr) DatabaseError(texts::kNotEditing, this);
  if (field->FieldNo() > 0)
    b->values.at(static_cast<size_t>(field->FieldNo() - 1)) = value;
  else
    b->calc[field->Offset()] = value;
  // Values set while calculating or filtering are not edits by the user, so they raise no change
  // event.
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) DataEvent(deFieldChange, field);
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  bool write = mode != bmRead;
  if (write && !IsEditMode(State())) DatabaseError(texts::kNotEditing, this);
  if (write && field->ReadOnly()) DatabaseError(Format(texts::kFieldReadOnly, field->DisplayName()), this);
  Buffer* b = StateBuffer();
  // Stands in when a read stream is asked for without a record. It is static because the stream
  // keeps a pointer to it after this method returns.
  static Variant empty;
  Variant* target = b ? &b->values.at(static_cast<size_t>(field->FieldNo() - 1)) : &empty;
  auto stream = std::make_unique<MemoryBlobStream>(this, field, target, write);
  // bmWrite starts from an empty stream and so replaces the value; the other modes start with the
  // present bytes, at position 0.
  if (mode != bmWrite && b != nullptr) {
    std::vector<uint8_t> bytes = target->ToBytes();
    // The qualified call goes past the stream's own Write, which takes no bytes when the stream is
    // for reading.
    stream->TMemoryStream::Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetPosition(0);
  }
  return stream;
}

}  // namespace testsupport
