/*
 * Presents one engine table cursor as a dataset of the framework. Opening gets the table handle,
 * turns the engine's columns into field definitions and fixes the layout of the record buffers;
 * each buffer holds the engine record, a RecInfo and a pointer to an Extras. Fetches move the
 * cursor and fill a buffer, field reads decode that buffer, and edits change the buffer and its
 * Extras until posting hands blobs, record and links to the engine. The cursor is shared by these
 * paths, so out_of_table_ must be kept in step with each move, and side trips must restore the
 * position.
 */
#include "engine/components/vaz_dataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <fstream>
#include <iterator>

#include "engine/components/component_table_operations.h"
#include "engine/components/engine_interface.h"
#include "engine/components/relation_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/vaz_database.h"
#include "engine/components/vaz_fields.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/vaz_date.h"
#include "platform/dataset/field_classes.h"
#include "platform/dataset/guid.h"
#include "platform/dataset/paths.h"

namespace vaz::components {

using namespace plat::dataset;

// Bookkeeping that follows the engine record in a buffer. It must not outgrow kRecInfoRoom, since
// the Extras pointer is placed directly after that room.
struct TVazDataSet::RecInfo {
  // The row number as GetRecNo reports it: 0 means not yet worked out, -1 a buffer without a
  // record.
  int32_t RowNo;
  uint8_t BookmarkFlag;
  // The engine's record number; 0 while the record is being inserted, -1 in a blank buffer.
  int32_t Bookmark;
  // Set by TableChanged when the record vanishes under the buffer; InternalEdit and InternalDelete
  // refuse such a record.
  uint8_t Deleted;
};

// What a record buffer holds beside the engine record: the values of its
// calculated fields (by the field's offset) and its blob cache (by field
// number), in the framework's form of the value.
struct TVazDataSet::Extras {
  // Memo text is held here as UTF-8, while a blob column's bytes start with its type word. Loaded
  // keeps BlobData from fetching the value twice, and Modified selects it for WriteBlobs.
  struct Blob {
    std::vector<uint8_t> Data;
    bool Loaded = false;
    bool Modified = false;
  };
  // The linked records of a relation column: the id stored in the engine
  // (-1 for one added since), the id after the edit (0: removed) and the
  // linked record's display text.
  using Relations = std::vector<std::optional<RelationEntry>>;
  std::map<int, Variant> Calc;
  std::map<int, Blob> Blobs;
  std::map<int, Relations> RelationLists;
};

namespace {

constexpr int kAlign = 8;
// Rounds up to the next multiple of 8: 45 gives 52 / 8 * 8 = 48, and 48 stays 48. RecInfo and the
// Extras pointer are reached by casts into the buffer, so their offsets have to be aligned.
int AlignUp(int value) { return (value + kAlign - 1) / kAlign * kAlign; }
constexpr int kRecInfoRoom = 16;


// Reads and writes of a column must hand the codec the same answer, or they would disagree about
// how the field is laid out.
bool HasNullByte(const TVazFieldDef& def) { return (def.Options & 0x08) != 0; }

// ANSI bytes of a UTF-8 text; a character the process's code page lacks is
// refused with its name rather than stored as "?".
std::string ToAnsiChecked(const std::string& utf8, const std::string& field_name) {
  // The text is converted there and back: if the result equals the input, nothing was lost. Only
  // when it differs is the text searched for the character to name in the message.
  const std::u16string wide = Utf8ToUtf16(utf8);
  std::string ansi = vaz::WideToAnsi(wide);
  if (vaz::AnsiToWide(ansi) == wide) return ansi;
  for (size_t i = 0; i < wide.size(); ++i) {
    const bool pair = i + 1 < wide.size() && wide[i] >= 0xD800 && wide[i] < 0xDC00;
    const std::u16string one = wide.substr(i, pair ? 2 : 1);
    if (vaz::AnsiToWide(vaz::WideToAnsi(one)) != one) {
      char code[16];
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600. A lone unit is reported by its own value.
      const uint32_t cp = pair ? 0x10000u + ((wide[i] - 0xD800u) << 10) + (wide[i + 1] - 0xDC00u) : wide[i];
      std::snprintf(code, sizeof code, "U+%04X", cp);
      DatabaseError(Format("Field '%s': the character '%s' (%s) cannot be stored in code page %d", field_name,
                           Utf16ToUtf8(one), std::string(code), static_cast<int>(vaz::AnsiCodePage())));
    }
    // The low half of the pair was tested together with the high half, so it is stepped over.
    if (pair) ++i;
  }
  return ansi;
}

// Engine and framework each have a GUID type of their own. Copying part by part keeps the
// conversion independent of how either type is laid out in memory.
plat::dataset::TGUID ToFrameworkGuid(const vaz::TGUID& g) {
  plat::dataset::TGUID out;
  out.D1 = g.D1;
  out.D2 = g.D2;
  out.D3 = g.D3;
  std::copy(std::begin(g.D4), std::end(g.D4), std::begin(out.D4));
  return out;
}

vaz::TGUID ToEngineGuid(const plat::dataset::TGUID& g) {
  vaz::TGUID out{};
  out.D1 = g.D1;
  out.D2 = g.D2;
  out.D3 = g.D3;
  std::copy(std::begin(g.D4), std::end(g.D4), std::begin(out.D4));
  return out;
}

// The values of an enumeration column, in ordinal order from 1.
std::vector<std::string> EnumItems(const std::string& spec) {
  // Empty items are kept, because an item's place is its ordinal: "red,,blue" gives three items
  // and blue stays number 3. An empty specification gives one empty item.
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t end = spec.find(',', start);
    if (end == std::string::npos) end = spec.size();
    items.push_back(spec.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::string AnsiToUtf8(std::string_view ansi) { return Utf16ToUtf8(vaz::AnsiToWide(ansi)); }

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// ProgressCallback receives no context from its caller, so the dataset to report to is kept here,
// one for each thread.
thread_local TVazDataSet* g_progress_table = nullptr;

// Answers 1 when the handler asks to stop and 0 to go on, which is also the answer without a
// dataset or a handler.
int16_t ReportProgress(TVazDataSet* table, int32_t achieved, int32_t total) {
  if (table == nullptr || !table->OnProgress) return 0;
  // The product is formed in 64 bits: 50,000,000 of 80,000,000 would pass through 5,000,000,000,
  // too large for 32 bits, before becoming 62. A total of zero or less counts as finished.
  const int percent = total <= 0 ? 100 : static_cast<int>(static_cast<int64_t>(achieved) * 100 / total);
  bool stop = false;
  table->OnProgress(table, percent, stop);
  return stop ? 1 : 0;
}

}  // namespace

// ---- blob streams ---------------------------------------------------------------------------

namespace {

// The type word's format: tbfUnknown for a number outside the known ones.
TVazBlobFormat BlobFormatOf(int value) {
  return value >= tbfUnknown && value <= tbfPNG ? static_cast<TVazBlobFormat>(value) : tbfUnknown;
}

// Even words are embedded blobs and odd ones linked: format number 3 becomes 6 embedded and 5
// linked. The reading constructor reverses this with 6 / 2 and (5 + 1) / 2, both 3.
int16_t BlobTypeWord(TVazBlobFormat format, bool embedded) {
  return static_cast<int16_t>(format * 2 - 1 + (embedded ? 1 : 0));
}

}  // namespace

TVazBlobStream::TVazBlobStream(TVazDataSet* dataset, TField* field, TRecordBuffer buffer, bool write,
                               bool blob_column)
    : dataset_(dataset), field_(field), buffer_(buffer), write_(write), blob_column_(blob_column) {
  // A writing stream starts empty, so what is written replaces the old value as a whole. Without a
  // buffer the stream stays empty too.
  if (write || buffer == nullptr) return;
  const std::vector<uint8_t>& data = dataset->BlobData(field, buffer);
  if (!blob_column || data.size() < 2) {
    // The base class's Write is named outright because this class's own Write turns down a stream
    // opened for reading.
    TMemoryStream::Write(data.data(), static_cast<int64_t>(data.size()));
  } else {
    // A blob's type word leads; a linked blob's file name follows it, and
    // the file's contents come after the name.
    int16_t type_word = 0;
    std::memcpy(&type_word, data.data(), 2);
    embedded_ = (type_word & 1) == 0;
    format_ = BlobFormatOf(embedded_ ? type_word / 2 : (type_word + 1) / 2);
    size_t start = 2;
    // The contents start after the type word, the two length bytes and the name: a name of 7 bytes
    // gives 4 + 7 = 11. The minimum keeps a length larger than the data from pointing past its
    // end.
    if (!embedded_ && data.size() >= 4)
      start = std::min<size_t>(data.size(), 4u + static_cast<size_t>(data[2] | (data[3] << 8)));
    TMemoryStream::Write(data.data() + start, static_cast<int64_t>(data.size() - start));
  }
  Seek(0, TSeekOrigin::soBeginning);
}

// What was written reaches the record's blob cache only here, so a writing stream has to be
// destroyed before the record is posted. Until then the buffer must stay alive and the dataset
// must keep using it for the same record.
TVazBlobStream::~TVazBlobStream() {
  if (!write_ || buffer_ == nullptr) return;
  std::vector<uint8_t>& data = dataset_->BlobData(field_, buffer_);
  data.clear();
  // The type word goes back in front of the contents, the form in which LoadBlob caches a blob
  // column and the reading constructor expects it.
  if (blob_column_) {
    const int16_t type_word = BlobTypeWord(format_, embedded_);
    data.resize(2);
    std::memcpy(data.data(), &type_word, 2);
  }
  data.insert(data.end(), Data().begin(), Data().end());
  dataset_->SetBlobModified(field_, buffer_);
  if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->SetModified(true);
  // Handlers of the change event may raise, and an exception leaving a destructor would end the
  // program; it is reported here instead.
  try {
    dataset_->DataEvent(deFieldChange, field_);
  } catch (...) {
    HandleCurrentException();
  }
}

// A reading stream, or one without a buffer, takes nothing and says so by answering 0 bytes
// written.
int64_t TVazBlobStream::Write(const void* data, int64_t count) {
  return write_ && buffer_ != nullptr ? TMemoryStream::Write(data, count) : 0;
}

// Takes effect for the calling thread alone, so it must be called on the thread in which the
// engine will report progress.
void SetProgressTable(TVazDataSet* table) { g_progress_table = table; }

int16_t ProgressCallback(int32_t achieved, int32_t total) { return ReportProgress(g_progress_table, achieved, total); }

// The dataset travels in param, so this variant does not depend on SetProgressTable or on the
// thread it is called in.
int16_t ProgressCallback2(int32_t achieved, int32_t total, void* param) {
  return ReportProgress(static_cast<TVazDataSet*>(param), achieved, total);
}

// ---- construction -------------------------------------------------------------------------

TVazDataSet::TVazDataSet(TComponent* owner) : TDataSet(owner), field_defs_vaz_(&FieldDefs()) {}

TVazDataSet::~TVazDataSet() { BeginDestroy(); }

std::string TVazDataSet::Version() const {
  const int v = VazGetVersion();
  return Format("%d.%d.%d/%d.%d.%d", 6, 1, 8, v / 1000, (v % 1000) / 100, v % 10);
}

void TVazDataSet::Assign(TDataSet* source) {
  if (source == nullptr) TDataSet::Assign(source);
  SetFiltered(source->Filtered());
  auto* other = dynamic_cast<TVazDataSet*>(source);
  // A dataset of another class can pass on no more than its Filtered setting. For one of this
  // class the next step, setting the database name, closes and reopens this dataset if it was
  // active and the name differs.
  if (other == nullptr) return;
  SetDatabaseName(other->DatabaseName());
  foreign_key_defs_ = other->foreign_key_defs_;
  OnResolveLink = other->OnResolveLink;
  OnWriteFieldError = other->OnWriteFieldError;
  OnProgress = other->OnProgress;
  ResolveAlways = other->ResolveAlways;
  SetWordFilter(other->word_filter_);
  filter_method_ = other->filter_method_;
}

void TVazDataSet::PSReset() {
  Open();
  First();
}

// ---- database link ------------------------------------------------------------------------

void TVazDataSet::SetDatabaseName(const std::string& value) {
  if (value == database_name_) return;
  const bool was_active = Active();
  // The dataset must leave its old database before the name changes, since its cursor belongs to
  // that session. While IsReading holds it is neither closed nor reopened.
  if (!IsReading()) Close();
  // Forgetting the pointer makes the next call of Database look up the new name, also where the
  // dataset was not open and so had nothing to close.
  database_ = nullptr;
  std::string name = value;
  // One trailing separator is dropped, so "data/" and "data" lead to the same database name. The
  // comparison at the top sees the value before this cut.
  if (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  database_name_ = name;
  if (!IsReading() && was_active) Open();
}

// Finds the database on first use: the pointer kept from before, then the component of that name
// in the process-wide list, then a new component made for this dataset. The call also connects the
// database, so it can raise connection errors.
TVazDatabase* TVazDataSet::Database() {
  if (database_ == nullptr) {
    // The lock spans the search and the access by index, because a component added or removed by
    // another thread in between would make the index point elsewhere.
    std::lock_guard lock(TVazDatabase::ListLock());
    const int index = FindDatabaseByName(database_name_);
    if (index >= 0) database_ = TVazDatabase::List()[static_cast<size_t>(index)];
  }
  if (database_ == nullptr) {
    // The component has no owner. It is marked automatic and frees itself when its last dataset
    // unregisters, which is why InternalOpen registers and InternalClose leaves through
    // DisconnectDatabase.
    auto* automatic = new TVazDatabase(nullptr);
    automatic->SetDatabaseName(database_name_);
    // The name doubles as the location, so a dataset can name a directory directly and needs no
    // database component set up for it.
    automatic->SetLocation(database_name_);
    automatic->SetAutomatic();
    database_ = automatic;
  }
  database_->SetConnected(true);
  return database_;
}

// Unlike Database, this neither looks up nor connects anything, so error paths can use it at no
// risk of a new connection; without a database it answers 0.
int16_t TVazDataSet::SessionHandle() { return database_ != nullptr ? database_->Handle() : 0; }

void TVazDataSet::DisconnectDatabase() {
  if (database_ == nullptr) return;
  TVazDatabase* database = database_;
  // The member is cleared before unregistering because that call may free an automatic database,
  // and a pointer to it must not remain.
  database_ = nullptr;
  database->UnRegisterClient(this);
}

// ---- buffers ------------------------------------------------------------------------------

TVazDataSet::RecInfo& TVazDataSet::Info(TRecordBuffer buffer) const {
  return *reinterpret_cast<RecInfo*>(buffer + rec_info_ofs_);
}

// Gives a reference to the pointer stored in the buffer, so that a caller can put a new Extras
// there. It is null until a calculated value, a blob or a list of links is first kept for the
// record.
TVazDataSet::Extras*& TVazDataSet::ExtrasOf(TRecordBuffer buffer) const {
  return *reinterpret_cast<Extras**>(buffer + rec_info_ofs_ + kRecInfoRoom);
}

// The calculated values stay; what goes is the data read through the engine for the record held
// before.
void TVazDataSet::ClearFetchedExtras(Extras& extras) {
  extras.Blobs.clear();
  extras.RelationLists.clear();
}

TRecordBuffer TVazDataSet::AllocRecBuf() {
  // The empty parentheses zero the whole buffer. That makes the Extras pointer null, which
  // FreeRecBuf and the code that creates an Extras on demand rely on. The size is known only after
  // InternalOpen.
  auto* buffer = new uint8_t[static_cast<size_t>(rec_buf_size_)]();
  Info(buffer).RowNo = -1;
  Info(buffer).Bookmark = -1;
  Info(buffer).BookmarkFlag = bfEOF;
  return buffer;
}

void TVazDataSet::FreeRecBuf(TRecordBuffer& buffer) {
  if (buffer == nullptr) return;
  // The Extras goes first, since the pointer to it lies inside the buffer released next.
  delete ExtrasOf(buffer);
  delete[] buffer;
  buffer = nullptr;
}

void TVazDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // Only the engine's part is zeroed. Clearing the whole buffer would lose the Extras pointer and
  // leak what it points to, so its maps are emptied and the object is kept for reuse.
  std::memset(buffer, 0, static_cast<size_t>(record_size_));
  if (Extras* extras = ExtrasOf(buffer)) {
    extras->Calc.clear();
    extras->Blobs.clear();
    extras->RelationLists.clear();
  }
  RecInfo& info = Info(buffer);
  info.RowNo = -1;
  info.BookmarkFlag = bfEOF;
  info.Bookmark = -1;
  info.Deleted = 0;
}

void TVazDataSet::AllocKeyBuffers() {
  for (auto& key : key_buffers_) {
    key = AllocRecBuf();
    InternalInitRecord(key);
  }
}

void TVazDataSet::FreeKeyBuffers() {
  for (auto& key : key_buffers_) FreeRecBuf(key);
}

// Chooses the buffer that field access works on from the dataset's state. Null means there is no
// record to work on, as when browsing an empty dataset; reads then give a null value and
// SetFieldData refuses.
TRecordBuffer TVazDataSet::OtherStateBuffer() {
  switch (State()) {
    case dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
      return ActiveBuffer();
    case dsSetKey:
      return key_buffers_[current_key_index_];
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return FilterBuffer();
    default:
      return nullptr;
  }
}

// ---- opening and closing ----------------------------------------------------------------

void TVazDataSet::OpenCursor(bool info_query) {
  // Reading the definitions alone needs the engine's cursor as well, because InternalInitFieldDefs
  // asks it for the columns. InternalOpen then finds the handle already there and does not open a
  // second one.
  if (info_query && table_hdl_ <= 0) OpenTableHandle();
  TDataSet::OpenCursor(info_query);
}

// The order matters: the handle comes first, then the definitions read through it, then the fields
// bound to them. The record size follows, and from it the buffer layout that AllocRecBuf depends
// on.
void TVazDataSet::InternalOpen() {
  if (table_hdl_ <= 0) OpenTableHandle();
  can_modify_ = VazTableCanModify(table_hdl_) > 0;
  VazTableSetOnChange(table_hdl_, &TableChangeCallback);
  // Registration keeps an automatic database alive while this dataset is open; DisconnectDatabase
  // is its counterpart.
  Database()->RegisterClient(this);
  SetBookmarkSize(4);
  FieldDefs().SetUpdated(false);
  InternalInitFieldDefs();
  FieldDefs().SetUpdated(true);
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // Level 6 is assumed unless the engine names a positive one. The field codec takes the level on
  // each read and write, so it has to be settled before a record is decoded.
  table_level_ = 6;
  TVazTableInfo info;
  if (VazRltnGetTableInfo(VazTableGetRltnHdl(table_hdl_), info) >= 0 && info.Level > 0) table_level_ = info.Level;
  record_size_ = VazTableGetRecordSize(table_hdl_);
  CheckEngineResult(record_size_, SessionHandle(), "Opening dataset %s", Name());
  // With a record of 45 bytes the RecInfo starts at 48 and the Extras pointer at 64, which makes a
  // buffer of 72 bytes where pointers take 8.
  rec_info_ofs_ = AlignUp(record_size_);
  rec_buf_size_ = rec_info_ofs_ + kRecInfoRoom + static_cast<int>(sizeof(Extras*));
  // The dataset starts before its first row, so the first fetch forwards goes to the first row
  // instead of stepping over it.
  out_of_table_ = ootBOT;
  filter_updated_ = false;
}

void TVazDataSet::RecreateTableHandle() {
  if (table_hdl_ > 0) VazTableDelete(table_hdl_);
  // Cleared before the new handle is opened, so that a failure there does not leave the number of
  // a deleted cursor behind. The new cursor also needs the change callback set again.
  table_hdl_ = 0;
  OpenTableHandle();
  VazTableSetOnChange(table_hdl_, &TableChangeCallback);
}

void TVazDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  // The cursor goes before the database may: an automatic database frees
  // itself, and its session, when its last dataset leaves.
  if (table_hdl_ > 0) VazTableDelete(table_hdl_);
  // Zero tells OpenCursor and InternalOpen that the next opening needs a new cursor.
  table_hdl_ = 0;
  DisconnectDatabase();
}

void TVazDataSet::InternalInitFieldDefs() {
  field_defs_vaz_.Clear();
  const int16_t count = VazTableGetNumFields(table_hdl_);
  // Columns count from 1 in the engine while the definitions count from 0, which is why the rest
  // of the code asks for GetFieldDef(FieldNo - 1).
  for (int16_t no = 1; no <= count; ++no) {
    TVazFieldSpec spec;
    CheckEngineResult(VazTableGetFieldSpec(table_hdl_, no, spec), SessionHandle(), "Reading field definitions");
    const TVazDataType type = ColumnTypeToDataType(spec.FldType);
    TVazFieldDef* def = field_defs_vaz_.Add(Utf16ToUtf8(spec.Name), type, 0);
    TFieldDef* base = def->Base();
    base->SetFieldNo(no);
    def->InitialFieldNo = no;
    // Columns with this bit are computed by the engine: they are marked read-only here, and
    // SetFieldData leaves them out when it writes.
    const bool calc = (spec.Options & 0x01) != 0;
    base->SetInternalCalcField(calc);
    TFieldAttributes attributes = calc ? static_cast<TFieldAttributes>(faReadonly) : 0u;
    // The bit is read in opposite senses. An ordinary column is required when 0x20 is clear, an
    // automatic number when 0x40 is set; options of 0x20 alone therefore make neither of them
    // required.
    const bool required = type == dtAutoInc ? (spec.Options & 0x40) != 0 : (spec.Options & 0x20) == 0;
    if (required) attributes |= faRequired;
    def->BufPosition = spec.InternalPosition;
    def->BufSize = spec.InternalSize;
    def->Options = spec.Options;
    const std::string select = Utf16ToUtf8(spec.SelectOrLink);
    switch (type) {
      case dtString:
      case dtWideString:
        base->SetSize(spec.Param);
        def->Specification = select;
        break;
      case dtFloat:
      case dtTime:
        base->SetPrecision(spec.Param);
        break;
      case dtEnum:
        def->Specification = select;
        base->SetSize(40);
        break;
      case dtAutoInc: {
        std::string joined;
        // The engine's comma list is kept with semicolons: "Name,City" becomes "Name;City".
        for (const std::string& item : FromCommaText(select)) joined += (joined.empty() ? "" : ";") + item;
        def->Specification = joined;
        attributes |= faReadonly;
        break;
      }
      case dtLink:
        base->SetSize(255);
        def->Specification = select;
        break;
      case dtRelation:
        base->SetSize(8192);
        def->Specification = select;
        break;
      case dtGuid:
        // A GUID as text has 32 digits, 4 hyphens and 2 braces, 38 characters together.
        base->SetSize(38);
        break;
      default:
        break;
    }
    // Set after the switch because the case for automatic numbers still adds the read-only
    // attribute.
    base->SetAttributes(attributes);
    def->CalcExpression = Utf16ToUtf8(spec.RangeOrFormula);
  }
}

// ---- fetching and navigation ------------------------------------------------------------

void TVazDataSet::FetchRecord(TRecordBuffer buffer) {
  // Blobs and links cached for the buffer's former record must not be shown with the new one.
  ReleaseExtras(buffer);
  CheckEngineResult(VazTableGetRecord(table_hdl_, buffer, record_size_), SessionHandle(), "Fetching records");
  FetchedRecord(buffer, VazTableGetRecNo(table_hdl_));
}

void TVazDataSet::FetchedRecord(TRecordBuffer buffer, int32_t rec_no) {
  RecInfo& info = Info(buffer);
  // The row number is left open, as finding it costs an engine call; GetRecNo works it out when
  // somebody asks.
  info.RowNo = 0;
  // The flag follows from out_of_table_, so a caller that has landed on a record must set that to
  // ootNone before coming here. Number 0 marks the record being inserted.
  TBookmarkFlag flag = bfCurrent;
  if (out_of_table_ == ootBOT)
    flag = bfBOF;
  else if (out_of_table_ == ootEOT)
    flag = bfEOF;
  else if (rec_no == 0)
    flag = bfInserted;
  info.BookmarkFlag = flag;
  info.Bookmark = rec_no;
  info.Deleted = 0;
  // This comes last because calculations read the buffer's fields and may ask for its bookmark.
  GetCalcFields(buffer);
}

// Turns the framework's relative fetch into one engine step. From before the first row, forwards
// means the first row, and from behind the last row, backwards means the last; otherwise the
// cursor moves by 1, -1 or, for the current record, 0.
TGetResult TVazDataSet::GetRecordCore(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  TVazStep step = TVazStep::By;
  int32_t delta = 0;
  switch (mode) {
    case gmCurrent:
      break;
    case gmNext:
      if (out_of_table_ == ootBOT)
        step = TVazStep::First;
      else
        delta = 1;
      break;
    case gmPrior:
      if (out_of_table_ == ootEOT)
        step = TVazStep::Last;
      else
        delta = -1;
      break;
  }
  // The move and the fetch of the record it reaches in one call.
  int16_t fetched = 0;
  int32_t rec_no = 0;
  const int32_t result = VazTableStepAndGetRecord(table_hdl_, step, delta, buffer, record_size_, fetched, rec_no);
  TGetResult answer = grOK;
  if (result < 0) {
    // The result -11 is taken as having run off the table, and the direction decides which end is
    // reported. For the current record the side on which the cursor already stood decides; other
    // negative results are errors.
    if (result != -11)
      answer = grError;
    else if (mode == gmCurrent)
      answer = out_of_table_ == ootBOT ? grBOF : grEOF;
    else
      answer = mode == gmNext ? grEOF : grBOF;
  }
  if (answer == grOK) {
    // The marker changes only after a successful move, so a dataset that stood before or behind
    // its rows still does after a failed one. A null buffer moves the cursor without fetching.
    out_of_table_ = ootNone;
    if (buffer != nullptr) {
      ReleaseExtras(buffer);
      // Here the move succeeded but reading the record did not. This raises even without do_check,
      // since the buffer holds no usable record.
      if (fetched < 0) CheckEngineResult(fetched, SessionHandle(), "Fetching records");
      FetchedRecord(buffer, rec_no);
    }
  } else if (buffer != nullptr) {
    // A failed fetch leaves a blank buffer, so the values of the record held before cannot be
    // mistaken for the answer.
    InternalInitRecord(buffer);
  }
  if (do_check && answer == grError) RaiseEngineError(SessionHandle(), "Fetching record", result);
  return answer;
}

// Applies the OnFilterRecord handler on top of the engine's own selection. A rejected record is
// passed over by fetching again in the same direction, until one is accepted or an end or error is
// reached.
TGetResult TVazDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  for (;;) {
    TGetResult result = GetRecordCore(buffer, mode, do_check);
    if (result != grOK || !Filtered() || !OnFilterRecord() || FilterRecord(buffer)) return result;
    // The current record has no direction to go on in, and repeating the fetch would give the same
    // rejected record for ever.
    if (mode == gmCurrent) return grError;
  }
}

void TVazDataSet::InternalFirst() {
  // Before the first row: the next fetch forwards goes to the first row
  // itself (GetRecordCore), so the cursor is not moved there twice.
  out_of_table_ = ootBOT;
}

void TVazDataSet::InternalLast() {
  // Inserting puts the cursor on number 0, which InternalInsert gave the new record. In other
  // states the cursor stays, and the marker alone makes the next fetch backwards start at the last
  // row.
  if (State() == dsBrowse || State() == dsBlockRead)
    VazTableLast(table_hdl_);
  else if (State() == dsInsert)
    VazTableSetRecNo(table_hdl_, 0);
  out_of_table_ = ootEOT;
}

int TVazDataSet::GetRecordCount() {
  CheckActive();
  // The engine can count its own rows but knows nothing of a handler's decisions. With a handler
  // in force, the rows have to be walked one by one.
  if (!Filtered() || !OnFilterRecord()) return VazTableGetRowCount(table_hdl_);
  // The walk is costly, so its result is kept; -1 means it has to be counted again, as after
  // InternalPost.
  if (filtered_record_count_ >= 0) return filtered_record_count_;
  TRecordBuffer probe = AllocRecBuf();
  const int32_t rec_no = VazTableGetRecNo(table_hdl_);
  const TOutOfTableState saved = out_of_table_;
  int count = 0;
  out_of_table_ = ootBOT;
  try {
    while (GetRecord(probe, gmNext, true) == grOK) ++count;
  } catch (...) {
    FreeRecBuf(probe);
    throw;
  }
  // The walk used the dataset's own cursor, so the position and the marker are both put back for
  // the buffers on show.
  VazTableSetRecNo(table_hdl_, rec_no);
  out_of_table_ = saved;
  FreeRecBuf(probe);
  filtered_record_count_ = count;
  return count;
}

bool TVazDataSet::IsSequenced() { return table_hdl_ > 0 && VazTableIsSequenced(table_hdl_) == 1; }

int TVazDataSet::GetRecNo() {
  CheckActive();
  if (IsEmpty() || State() == dsInsert) return -1;
  bool stale = false;
  // A single buffer with row number 0 is enough to number the whole ring again, so that later
  // calls need no engine call while scrolling stays within it.
  for (int i = 0; i < BufferRecordCount(); ++i) stale = stale || Info(Buffers(i)).RowNo == 0;
  if (stale) {
    if (!IsSequenced()) {
      for (int i = 0; i < BufferRecordCount(); ++i) Info(Buffers(i)).RowNo = Info(Buffers(i)).Bookmark;
    } else {
      // The ring holds consecutive rows around the active one.
      UpdateCursorPos();
      const int32_t sequence_no = VazTableGetSequenceNo(table_hdl_);
      // If the active record is at index 2 and has sequence number 10, index 0 becomes 8 and index
      // 4 becomes 12.
      for (int i = 0; i < BufferRecordCount(); ++i) Info(Buffers(i)).RowNo = sequence_no + i - ActiveRecord();
    }
  }
  return Info(ActiveBuffer()).RowNo;
}

// Gives the engine's record number, where GetRecNo gives the position among the rows if the table
// is sequenced. An insert answers 0 and an empty dataset -1.
int32_t TVazDataSet::RecordNo() {
  CheckActive();
  if (State() == dsInsert) return 0;
  if (Bof() && Eof()) return -1;
  return Info(ActiveBuffer()).Bookmark;
}

void TVazDataSet::SetRecordNo(int32_t value) { MoveToNumber(value, false); }

// A sequenced table takes the value as a row position, another one as a record number, matching
// what GetRecNo reports.
void TVazDataSet::SetRecNo(int value) { MoveToNumber(value, IsSequenced()); }

void TVazDataSet::MoveToNumber(int32_t value, bool sequence_no) {
  CheckActive();
  CheckBrowseMode();
  DoBeforeScroll();
  const int32_t result =
      sequence_no ? VazTableSetSequenceNo(table_hdl_, value) : VazTableSetRecNo(table_hdl_, value);
  // The engine answers with the number it reached. A negative answer is an error of its own, and a
  // different number means that the wanted one does not exist.
  if (result != value) {
    if (result < 0) RaiseEngineErrorFmt(SessionHandle(), result, "Setting to record number %d", value);
    DatabaseError(Format(texts::kRecordNumberNotFound, value), this);
  }
  // Cleared before the buffers are refilled; otherwise a fetch could start from the first or last
  // row instead of the record just reached.
  out_of_table_ = ootNone;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

void TVazDataSet::ResyncOnCursor() {
  out_of_table_ = ootNone;
  Resync(rmExact | rmCenter);
}

void TVazDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  const int32_t target = Info(buffer).Bookmark;
  // Saves the engine call when the cursor is already there. Number 0 is left out because it does
  // not name a stored record, so equality proves nothing.
  if (VazTableGetRecNo(table_hdl_) == target && target != 0) {
    out_of_table_ = ootNone;
    return;
  }
  const int32_t result = VazTableSetRecNo(table_hdl_, target);
  // If the engine cannot land on the record, the cursor counts as standing behind the last row.
  out_of_table_ = result == target ? ootNone : ootEOT;
}

void TVazDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  int32_t rec_no = 0;
  // A bookmark is the four bytes of a record number, copied out because a byte vector need not be
  // aligned. A shorter one is taken as number 0.
  if (bookmark.size() >= 4) std::memcpy(&rec_no, bookmark.data(), 4);
  const int32_t result = VazTableSetRecNo(table_hdl_, rec_no);
  if (result < 0) RaiseEngineError(SessionHandle(), "Going to bookmark", result);
  out_of_table_ = ootNone;
}

void TVazDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& data) {
  data.resize(4);
  std::memcpy(data.data(), &Info(buffer).Bookmark, 4);
}

void TVazDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {
  if (data.size() >= 4) std::memcpy(&Info(buffer).Bookmark, data.data(), 4);
}

TBookmarkFlag TVazDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(Info(buffer).BookmarkFlag);
}

void TVazDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { Info(buffer).BookmarkFlag = flag; }

bool TVazDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() < 4) return false;
  int32_t rec_no = 0;
  std::memcpy(&rec_no, bookmark.data(), 4);
  // The bound is the record count of the relation under the cursor, not the number of rows the
  // cursor shows.
  return rec_no >= 1 && rec_no <= VazRltnRecordCount(VazTableGetRltnHdl(table_hdl_));
}

int TVazDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Empty bookmarks equal each other and sort behind the others, which also keeps the copies below
  // from reading an empty vector.
  if (a.empty() && b.empty()) return 0;
  if (b.empty()) return -1;
  if (a.empty()) return 1;
  int32_t ra = 0, rb = 0;
  std::memcpy(&ra, a.data(), 4);
  std::memcpy(&rb, b.data(), 4);
  const int16_t result = VazTableCompareBookmarks(table_hdl_, u"", ra, rb);
  if (result < 0) RaiseEngineError(SessionHandle(), "Comparing bookmarks", result);
  // Shifts the engine's 0, 1 and 2 to the framework's -1, 0 and 1.
  return result - 1;
}

bool TVazDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  // Refuses a buffer that is not on a stored record, such as one being inserted. The copy comes
  // from the engine's cursor, so unposted changes in the active buffer are not part of it as such.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  return VazTableGetRecord(table_hdl_, buffer, record_size_) == 0;
}

// ---- editing ----------------------------------------------------------------------------

void TVazDataSet::AppendCopy() {
  CheckActive();
  UpdateCursorPos();
  // InternalInsert runs inside Append and takes no arguments of its own, so this member tells it
  // which record to duplicate.
  copy_base_record_no_ = VazTableGetRecNo(table_hdl_);
  try {
    Append();
    // The copy counts as changed although nobody has edited a field yet.
    SetModified(true);
  } catch (...) {
    // The number is cleared after failure as well as success, or the next ordinary insert would
    // become a copy too.
    copy_base_record_no_ = 0;
    throw;
  }
  copy_base_record_no_ = 0;
}

void TVazDataSet::InternalInsert() {
  int16_t result = 0;
  if (copy_base_record_no_ > 0) {
    // The framework may have moved the cursor on the way here, so it is brought back to the source
    // record before duplicating.
    VazTableSetRecNo(table_hdl_, copy_base_record_no_);
    result = VazTableAppendDuplicate(table_hdl_);
  } else {
    result = VazTableAppend(table_hdl_);
  }
  if (result < 0) RaiseEngineErrorFmt(SessionHandle(), result, "Inserting record into dataset %s", Name());
  TRecordBuffer buffer = ActiveBuffer();
  // The framework marked the new buffer with the record that was current;
  // a cancelled insert returns there.
  insert_return_ = GetBookmarkFlag(buffer) == bfBOF || GetBookmarkFlag(buffer) == bfEOF ? 0 : Info(buffer).Bookmark;
  ReleaseExtras(buffer);
  // Reads back what the engine prepared, an empty record or the duplicate, so that the user edits
  // the engine's own starting values.
  CheckEngineResult(VazTableGetRecord(table_hdl_, buffer, record_size_), SessionHandle(), "Fetching records");
  RecInfo& info = Info(buffer);
  info.RowNo = 0;
  // Number 0 marks a record that is not in the table yet. It must be set after insert_return_ has
  // been taken from the same place, and it makes LoadBlob answer with nothing.
  info.Bookmark = 0;
  info.Deleted = 0;
  GetCalcFields(buffer);
}

void TVazDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
  int16_t result = VazTableAppend(table_hdl_);
  if (result < 0) RaiseEngineError(SessionHandle(), "Adding record", result);
  // The new record keeps the automatic number that the append drew,
  // whatever the buffer says.
  const int32_t drawn = VazTableGetAutoNo(table_hdl_);
  VazTableSetRecord(table_hdl_, buffer, record_size_);
  VazTableSetAutoNo(table_hdl_, drawn);
  result = VazTableAppendConfirm(table_hdl_);
  if (result < 0) {
    // Ends the pending append so that the cursor is free for further use; the error raised next is
    // still that of the refused confirmation.
    VazTableAppendCancel(table_hdl_);
    RaiseEngineError(SessionHandle(), "Adding record", result);
  }
  out_of_table_ = ootNone;
}

void TVazDataSet::InternalEdit() {
  TRecordBuffer buffer = ActiveBuffer();
  if (Info(buffer).Deleted) DatabaseError("This record has been deleted", this);
  const int32_t bookmark = Info(buffer).Bookmark;
  // A different answer means the cursor could not reach the buffer's record, in which case the
  // short way below must not be taken.
  const bool on_record = VazTableSetRecNo(table_hdl_, bookmark) == bookmark;
  bool held_is_current = false;
  const int16_t result = VazTableEditHeld(table_hdl_, buffer, record_size_, held_is_current);
  if (result < 0) RaiseEngineError(SessionHandle(), "Entering record", result);
  // The edit read the record again; where the cursor stands on the buffer's
  // record and it is still what the buffer holds, the buffer is taken as
  // fetched afresh (a record filter sees it fetched).
  if (on_record && held_is_current && !(Filtered() && OnFilterRecord())) {
    out_of_table_ = ootNone;
    ReleaseExtras(buffer);
    FetchedRecord(buffer, bookmark);
  } else {
    GetRecord(buffer, gmCurrent, true);
  }
  // Calculating fields may have read blobs or links into the cache again; editing starts without
  // them, so they are loaded from the record now held.
  ReleaseExtras(buffer);
}

void TVazDataSet::InternalPost() {
  TDataSet::InternalPost();
  // The changed or added record may pass the filter handler differently, so the count kept by
  // GetRecordCount no longer holds.
  filtered_record_count_ = -1;
  const std::string name = Name();
  if (State() == dsEdit) {
    // The cursor is put back on the edited record before the values go in, whatever has moved it
    // since the edit began.
    const int32_t moved = VazTableSetRecNo(table_hdl_, Info(ActiveBuffer()).Bookmark);
    if (moved < 0) RaiseEngineErrorFmt(SessionHandle(), moved, "Writing record to dataset %s", name);
    WriteRecord();
    const int16_t result = VazTableEditConfirm(table_hdl_);
    if (result < 0) RaiseEngineErrorFmt(SessionHandle(), result, "Writing record to dataset %s", name);
  } else {
    // An insert needs no move first, as a record not yet confirmed has no number in the table to
    // return to.
    WriteRecord();
    const int16_t result = VazTableAppendConfirm(table_hdl_);
    if (result < 0) RaiseEngineErrorFmt(SessionHandle(), result, "Appending record to dataset %s", name);
    out_of_table_ = ootNone;
  }
}

void TVazDataSet::WriteRecord() {
  // Memo texts are checked before anything reaches the cursor.
  WriteBlobs();
  CheckEngineResult(VazTableSetRecord(table_hdl_, ActiveBuffer(), record_size_), SessionHandle(), "Writing record");
  // Links are stored under the record's automatic number, which is read from the same buffer.
  WriteRelations();
}

// ---- relation columns ----------------------------------------------------------------------

namespace {

// The display text of a linked record: "(id)" when it is gone.
std::string LinkText(int16_t table_hdl, int16_t field_no, int32_t record_id, int16_t sess_hdl) {
  std::u16string text;
  const int16_t result = VazTableGetLinkInfo1(table_hdl, field_no, record_id, text, 255);
  if (result == -10) return Format("(%d)", record_id);
  if (result < 0) RaiseEngineError(sess_hdl, "Reading Data", result);
  return Utf16ToUtf8(text);
}

// Joins the display texts with slashes and skips removed entries: "Red", a removed one and "Blue"
// give "Red/Blue". WriteRelationText splits at the same character.
std::string RelationsText(const std::vector<std::optional<TVazDataSet::RelationEntry>>& list) {
  std::string text;
  for (const auto& entry : list)
    if (entry && entry->NewRecordId > 0 && !entry->Indication.empty())
      text += (text.empty() ? "" : "/") + entry->Indication;
  return text;
}

}  // namespace

// Returns the cached list itself, so changes made through the reference are what WriteRelations
// later stores. The first call for a field reads the links from the engine; a blank buffer gets an
// empty list.
std::vector<std::optional<TVazDataSet::RelationEntry>>& TVazDataSet::RelationList(TField* field,
                                                                                  TRecordBuffer buffer) {
  Extras*& extras = ExtrasOf(buffer);
  if (extras == nullptr) extras = new Extras;
  auto it = extras->RelationLists.find(field->FieldNo());
  if (it != extras->RelationLists.end()) return it->second;
  Extras::Relations list;
  if (Info(buffer).Bookmark > 0 || State() == dsInsert) {
    const int16_t rel = VazTableCreateRelTable(table_hdl_, buffer, Utf8ToUtf16(field->FieldName()));
    // A handle of 0 carries no error code, so -100 stands in for one.
    if (rel <= 0) RaiseEngineError(SessionHandle(), "Creating access to relations", rel == 0 ? -100 : rel);
    // Closes the helper table on each way out, including the exceptions raised while its rows are
    // read.
    struct Close {
      int16_t handle;
      ~Close() { VazTableDelete(handle); }
    } close{rel};
    TVazFieldSpec spec;
    // Column 2 of the helper table holds the number of the linked record; its position and size
    // are needed to decode the rows.
    VazTableGetFieldSpec(rel, 2, spec);
    const int16_t size = VazTableGetRecordSize(rel);
    std::vector<uint8_t> row(static_cast<size_t>(std::max<int16_t>(size, 8)));
    for (int32_t r = VazTableFirst(rel); r >= 0; r = VazTableMoveBy(rel, 1)) {
      if (VazTableGetRecord(rel, row.data(), size) < 0) break;
      int32_t record_id = 0;
      ReadRecordRefField(row.data(), spec.InternalPosition, spec.InternalSize, false, table_level_, record_id);
      // Old and new number start out equal, which marks a link as unchanged.
      list.emplace_back(RelationEntry{record_id, record_id, LinkText(rel, 2, record_id, SessionHandle())});
    }
  }
  // The list enters the cache only once it is complete, so an error while reading leaves nothing
  // half filled behind.
  return extras->RelationLists.emplace(field->FieldNo(), std::move(list)).first->second;
}

// Replaces the links by those named in the text, reusing entries by position. With records 5 and 7
// linked, a text naming only record 7 turns the first entry into 5 to 7 and the second into 7 to
// 0, a removal.
void TVazDataSet::WriteRelationText(TField* field, TRecordBuffer buffer, const std::u16string& text) {
  auto& list = RelationList(field, buffer);
  // Marks the existing links as removed first; those that the text still fills get a new number
  // below, and the rest stay at 0 for WriteRelations to delete.
  for (auto& entry : list)
    if (entry) entry->NewRecordId = 0;
  const auto field_no = static_cast<int16_t>(field->FieldNo());
  size_t position = 0;
  for (size_t start = 0; start <= text.size(); ++position) {
    size_t end = text.find(u'/', start);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string item = text.substr(start, end - start);
    start = end + 1;
    int16_t match = 0;
    int32_t record_id = VazTableFindLinkedRecordId(table_hdl_, field_no, item, match);
    // The result -11 means that no record was found. That is left to OnResolveLink, while other
    // negative results are errors.
    if (record_id < 0 && record_id != -11) RaiseEngineError(SessionHandle(), "Finding linked record", record_id);
    bool cancel = false;
    // A match below 2 is not taken on trust but put to the handler, and ResolveAlways asks about
    // the others too. Cancel starts as true, so without a handler the item stays unresolved.
    if (match < 2 || ResolveAlways) {
      cancel = true;
      if (OnResolveLink) OnResolveLink(this, field_no, Utf16ToUtf8(item), record_id, cancel);
    }
    // An item that stays unresolved ends the list there, silently.
    if (cancel || record_id <= 0) break;
    if (list.size() <= position) list.resize(position + 1);
    if (!list[position]) list[position] = RelationEntry{};
    list[position]->NewRecordId = record_id;
    list[position]->Indication = LinkText(table_hdl_, field_no, record_id, SessionHandle());
  }
}

void TVazDataSet::WriteRelations() {
  TRecordBuffer buffer = ActiveBuffer();
  Extras* extras = ExtrasOf(buffer);
  // A field that was neither read nor set has no list here, and its links in the engine stay
  // untouched.
  if (extras == nullptr || extras->RelationLists.empty()) return;
  // The record's automatic number: its last automatic-number column.
  int32_t auto_no = 0;
  for (int i = 0; i < field_defs_vaz_.Count(); ++i) {
    TVazFieldDef* def = field_defs_vaz_.GetFieldDef(i);
    if (def->DataTypeVaz() == dtAutoInc)
      ReadInt32Field(buffer, def->BufPosition, def->BufSize, HasNullByte(*def), table_level_, auto_no);
  }
  for (auto& [field_no, list] : extras->RelationLists) {
    TField* field = FieldByNumber(field_no);
    // The map may hold a column for which no field object exists, so the name can come from the
    // definitions instead.
    const std::string name = field != nullptr ? field->FieldName() : field_defs_vaz_.GetFieldDef(field_no - 1)->Name();
    const int16_t rel = VazTableCreateRelTable(table_hdl_, buffer, Utf8ToUtf16(name));
    if (rel <= 0) RaiseEngineError(SessionHandle(), "Creating access to relations", rel == 0 ? -100 : rel);
    struct Close {
      int16_t handle;
      ~Close() { VazTableDelete(handle); }
    } close{rel};
    for (auto& entry : list) {
      // An entry added and removed again never reached the table.
      if (!entry || (entry->OldRecordId <= 0 && entry->NewRecordId <= 0)) continue;
      const int16_t result = VazTableChangeRelEntry(rel, auto_no, entry->OldRecordId, entry->NewRecordId);
      if (result < 0) RaiseEngineError(SessionHandle(), "Writing record", result);
      // The stored state now matches the entry. The same buffer can be written twice, by
      // BeginStoredProcedure and again on posting, and the second pass must not start from the old
      // number.
      entry->OldRecordId = entry->NewRecordId;
    }
  }
}

void TVazDataSet::InternalCancel() {
  // An edit leaves the cursor on its record, so there is nothing to do but end it in the engine.
  if (State() == dsEdit) {
    const int16_t result = VazTableEditCancel(table_hdl_);
    if (result < 0) RaiseEngineError(SessionHandle(), "Cancelling record", result);
    return;
  }
  if (State() != dsInsert) return;
  TRecordBuffer buffer = ActiveBuffer();
  VazTableSetRecord(table_hdl_, buffer, record_size_);
  const int16_t result = VazTableAppendCancel(table_hdl_);
  if (result < 0) RaiseEngineError(SessionHandle(), "Cancelling Record", result);
  out_of_table_ = ootNone;
  // Goes back to the record that was current before the insert. If there was none the last row is
  // tried, and when that fails too the cursor counts as behind the last row.
  if (insert_return_ > 0) {
    TBookmark bookmark(4);
    std::memcpy(bookmark.data(), &insert_return_, 4);
    InternalGotoBookmark(bookmark);
  } else if (VazTableLast(table_hdl_) < 0) {
    out_of_table_ = ootEOT;
  }
}

void TVazDataSet::InternalDelete() {
  if (!can_modify_) DatabaseError(texts::kDataSetReadOnly, this);
  if (Info(ActiveBuffer()).Deleted) DatabaseError("This record has been deleted", this);
  // A pending edit is given up before the record is deleted.
  if (State() == dsEdit) VazTableEditCancel(table_hdl_);
  // The framework leaves the cursor where its last fetch left it.
  InternalSetToRecord(ActiveBuffer());
  const int16_t result = VazTableDeleteRecord(table_hdl_);
  if (result < 0) RaiseEngineError(SessionHandle(), "Deleting record", result);
  // With the last row gone the cursor has no record left to stand on.
  if (VazTableGetRowCount(table_hdl_) == 0) out_of_table_ = ootEOT;
}

void TVazDataSet::InternalRefresh() { VazTableRefresh(table_hdl_, true); }

void TVazDataSet::Post() {
  TDataSet::Post();
  // Key entry has no record to post, so the state simply returns to browsing. Listeners hear of it
  // before and after the switch: first to hand in pending input, then to show the record again.
  if (State() == dsSetKey) {
    DataEvent(deCheckBrowseMode, nullptr);
    SetState(dsBrowse);
    DataEvent(deDataSetChange, nullptr);
  }
}

void TVazDataSet::Cancel() {
  TDataSet::Cancel();
  // Leaves key entry by the same steps as Post, as there is no record to take back.
  if (State() == dsSetKey) {
    DataEvent(deCheckBrowseMode, nullptr);
    SetState(dsBrowse);
    DataEvent(deDataSetChange, nullptr);
  }
}

void TVazDataSet::RefreshFromEngine() {
  // A positive answer means that rows were affected. The cursor is then set to the active record
  // before the buffers are read again, so the display stays where it was.
  if (VazTableRefresh(table_hdl_, true) > 0) {
    UpdateCursorPos();
    Resync(0);
  }
}

void TVazDataSet::TableChanged(int32_t rec_no1, int32_t rec_no2) {
  for (int i = 0; i < BufferRecordCount(); ++i) {
    RecInfo& info = Info(Buffers(i));
    // When record 4 goes and record 9 takes its place, buffers on 4 are marked deleted and buffers
    // on 9 become 4. The else matters: a buffer just marked must not be treated as the moved
    // record.
    if (info.Bookmark == rec_no1)
      info.Deleted = 1;
    else if (info.Bookmark == rec_no2 && rec_no2 > 0) {
      info.Bookmark = rec_no1;
      // Without sequence numbers the row number is the record number, so it changes along; a
      // sequenced row keeps its position.
      if (!IsSequenced()) info.RowNo = rec_no1;
    }
  }
}

TFieldClass TVazDataSet::GetFieldClass(TFieldType type) { return VazFieldClass(type); }

// ---- field values -----------------------------------------------------------------------

bool TVazDataSet::GetFieldData(TField* field, Variant& value) {
  TRecordBuffer buffer = StateBuffer();
  if (buffer == nullptr) return false;
  // Calculated fields have no engine column. Their values are kept in the buffer's Extras under
  // the field's offset, and a missing one reads as null.
  if (field->FieldNo() <= 0) {
    Extras* extras = ExtrasOf(buffer);
    if (extras == nullptr) return false;
    auto it = extras->Calc.find(field->Offset());
    if (it == extras->Calc.end() || it->second.IsClear()) return false;
    value = it->second;
    return true;
  }
  // GetFieldDef brought the definition's component type up to date.
  TVazFieldDef* def = field_defs_vaz_.GetFieldDef(field->FieldNo() - 1);
  return ReadColumn(*def, field, buffer, value);
}

// False means a null value, and the text is then left as it was.
bool TVazDataSet::ReadAnsiText(const TVazFieldDef& def, TRecordBuffer buffer, std::string& text) const {
  std::string ansi;
  if (!ReadAnsiStringField(buffer, def.BufPosition, def.BufSize, HasNullByte(def), table_level_, ansi)) return false;
  // Tables of level 1 keep their texts in code page 850.
  if (table_level_ == 1) OemToAnsiShortStr(ansi);
  text = AnsiToUtf8(ansi);
  return true;
}

// A direct way to text that avoids a Variant: 1 is a value, 0 a null, and -1 says that the column
// is not text and has to be read through GetFieldData.
int TVazDataSet::GetFieldText(TField* field, std::string& text) {
  if (field->FieldNo() <= 0) return -1;
  TRecordBuffer buffer = StateBuffer();
  if (buffer == nullptr) return 0;
  const TVazFieldDef& def = *field_defs_vaz_.GetFieldDef(field->FieldNo() - 1);
  switch (def.KnownDataTypeVaz()) {
    case dtString:
      return ReadAnsiText(def, buffer, text) ? 1 : 0;
    case dtWideString: {
      const char16_t* chars = nullptr;
      int32_t length = 0;
      if (!GetWideStringFieldRef(buffer, def.BufPosition, def.BufSize, HasNullByte(def), table_level_, chars, length))
        return 0;
      // Cuts the text at the column's size, as ReadColumn does, so that both ways give the same
      // value.
      const int size = def.Size();
      if (size > 0 && length > size) length = size;
      // The characters may stand at an odd place of the record: they are
      // read from their bytes.
      plat::os::Utf16UnitsToUtf8(chars, static_cast<size_t>(length), text);
      return 1;
    }
    default:
      return -1;
  }
}

// The counterpart of GetFieldText for floating-point columns, with the same three answers; other
// number types answer -1.
int TVazDataSet::GetFieldNumber(TField* field, double& value) {
  if (field->FieldNo() <= 0) return -1;
  TRecordBuffer buffer = StateBuffer();
  if (buffer == nullptr) return 0;
  const TVazFieldDef& def = *field_defs_vaz_.GetFieldDef(field->FieldNo() - 1);
  if (def.KnownDataTypeVaz() != dtFloat) return -1;
  return ReadDoubleField(buffer, def.BufPosition, def.BufSize, HasNullByte(def), table_level_, value) ? 1 : 0;
}

// Decodes one column of the engine record by type. False means null, whatever was put in value;
// link, relation and enumeration columns are turned into their display text on the way.
bool TVazDataSet::ReadColumn(TVazFieldDef& def, TField* field, TRecordBuffer buffer, Variant& value) {
  const int32_t pos = def.BufPosition;
  const int32_t size = def.BufSize;
  const bool nb = HasNullByte(def);
  const int16_t level = table_level_;
  // A number column: the codec's answer, the value (0 when absent) copied.
  auto read_number = [&](auto v, bool (*reader)(const void*, int32_t, int32_t, bool, int16_t, decltype(v)&)) {
    const bool present = reader(buffer, pos, size, nb, level, v);
    value = v;
    return present;
  };
  switch (def.KnownDataTypeVaz()) {
    case dtString: {
      std::string text;
      if (!ReadAnsiText(def, buffer, text)) return false;
      value = std::move(text);
      return true;
    }
    case dtInteger:
    case dtAutoInc:
      return read_number(int32_t{0}, ReadInt32Field);
    case dtSmallInt:
      return read_number(int16_t{0}, ReadInt16Field);
    case dtFloat:
      return read_number(0.0, ReadDoubleField);
    case dtByte:
      return read_number(uint8_t{0}, ReadUInt8Field);
    case dtBoolean: {
      uint8_t v = 0;
      const bool present = ReadUInt8Field(buffer, pos, size, nb, level, v);
      value = v != 0;
      return present;
    }
    case dtDate: {
      int32_t packed = 0;
      // A packed date of zero or less counts as null even if the codec finds the field present.
      if (!ReadInt32Field(buffer, pos, size, nb, level, packed) || packed <= 0) return false;
      value = Variant::FromDate(PackedDateToDayNumber(packed) - kDateTimeZeroDayNumber);
      return true;
    }
    case dtTime: {
      int64_t ticks = 0;
      if (!ReadTimeField(buffer, pos, size, nb, level, ticks)) return false;
      // Ticks are 100 nanoseconds: noon is 432,000,000,000 ticks, or 43,200,000 milliseconds, or
      // 0.5 of a day. Dividing as integers first drops what is finer than a millisecond.
      value = Variant::FromDate(static_cast<double>(ticks / 10000) / 86400000.0);
      return true;
    }
    case dtDateTime: {
      TVazTimeStamp stamp;
      if (!ReadTimeStampField(buffer, pos, size, nb, level, stamp)) return false;
      value = Variant::FromDate(vaz::TimeStampToDateTime(stamp));
      return true;
    }
    case dtWideString: {
      std::u16string text;
      if (!ReadWideStringField(buffer, pos, size, nb, level, text)) return false;
      if (def.Size() > 0 && static_cast<int>(text.size()) > def.Size()) text.resize(static_cast<size_t>(def.Size()));
      value = std::move(text);
      return true;
    }
    case dtLargeInt: {
      int64_t v = 0;
      const bool present = ReadInt64Field(buffer, pos, size, nb, level, v);
      value = v;
      return present;
    }
    case dtGuid: {
      vaz::TGUID guid{};
      if (!ReadGuidField(buffer, pos, size, nb, level, guid)) return false;
      value = GUIDToString(ToFrameworkGuid(guid));
      return true;
    }
    case dtEnum: {
      uint8_t ordinal = 0;
      // Ordinals count from 1 and 0 is null. With "red,green,blue", 2 reads as "green", while 4
      // lies outside the list and reads as an empty text, not as null.
      if (!ReadEnumField(buffer, pos, size, nb, level, ordinal) || ordinal == 0) return false;
      const std::vector<std::string> items = EnumItems(def.Specification);
      value = ordinal <= items.size() ? items[ordinal - 1u] : std::string();
      return true;
    }
    case dtLink: {
      int32_t id = 0;
      if (!ReadRecordRefField(buffer, pos, size, nb, level, id) || id <= 0) return false;
      std::u16string text;
      const int16_t result =
          VazTableGetLinkInfo1(table_hdl_, static_cast<int16_t>(field->FieldNo()), id, text, 255);
      // The linked record no longer exists; its number in brackets is shown, so 17 reads as
      // "(17)".
      if (result == -10) {
        value = Format("(%d)", id);
        return true;
      }
      if (result < 0) RaiseEngineError(SessionHandle(), "Reading Data", result);
      value = text;
      return true;
    }
    case dtRelation: {
      const std::string text = RelationsText(RelationList(field, buffer));
      value = Utf8ToUtf16(text);
      return !text.empty();
    }
    case dtMemo:
    case dtBlob:
    case dtWideMemo: {
      // For blobs only the presence is answered here; the contents go through BlobData. A cached
      // value takes precedence, since an edit may have filled or emptied it while the record still
      // holds the old reference.
      Extras* extras = ExtrasOf(buffer);
      if (extras != nullptr) {
        auto it = extras->Blobs.find(field->FieldNo());
        if (it != extras->Blobs.end() && (it->second.Loaded || it->second.Modified)) {
          value = Variant();
          return !it->second.Data.empty();
        }
      }
      // For an untouched blob a nonzero reference in the record is enough, so nothing is loaded
      // just to learn whether it is null.
      int32_t ref = 0;
      return ReadInt32Field(buffer, pos, size, nb, level, ref) && ref != 0;
    }
    default:
      return false;
  }
}

void TVazDataSet::SetFieldData(TField* field, const Variant& value) {
  // The range test relies on the order in which the states are declared, from dsEdit to
  // dsNewValue.
  const TDataSetState state = State();
  if (!(state >= dsEdit && state <= dsNewValue) && state != dsInternalCalc)
    DatabaseError(texts::kNotEditing, this);
  TRecordBuffer buffer = StateBuffer();
  if (buffer == nullptr) DatabaseError(texts::kNotEditing, this);
  if (field->FieldNo() <= 0) {
    Extras*& extras = ExtrasOf(buffer);
    if (extras == nullptr) extras = new Extras;
    extras->Calc[field->Offset()] = value;
  } else {
    // While fields are being calculated, only calculated fields may be set; a stored column would
    // otherwise change without an edit.
    if (state == dsCalcFields) DatabaseError(texts::kNotEditing, this);
    CheckFieldWrite(field, value);
    TVazFieldDef* def = field_defs_vaz_.GetFieldDef(field->FieldNo() - 1);
    // A column computed by the engine is not written, and the attempt raises no error here.
    if (!def->Base()->InternalCalcField()) {
      for (;;) {
        try {
          WriteColumn(*def, field, buffer, value);
          break;
        } catch (EAbort&) {
          // An abort is a deliberate, silent end and is passed on without asking
          // OnWriteFieldError.
          throw;
        } catch (std::exception& e) {
          if (!OnWriteFieldError) throw;
          TDataAction action = daFail;
          OnWriteFieldError(this, field, e, action);
          if (action == daFail) throw;
          if (action == daAbort) Abort();
          break;
        }
      }
    }
  }
  // Values set while calculating, filtering or preparing new values are not edits by the user, so
  // they send no change event.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) DataEvent(deFieldChange, field);
}

void TVazDataSet::WriteColumn(TVazFieldDef& def, TField* field, TRecordBuffer buffer, const Variant& value) {
  const int32_t pos = def.BufPosition;
  const int32_t size = def.BufSize;
  const bool nb = HasNullByte(def);
  const int16_t level = table_level_;
  const bool is_null = value.IsClear();
  switch (def.DataTypeVaz()) {
    case dtString: {
      // A null is written as a blank value together with the null flag. A character that the code
      // page lacks raises before the buffer is touched.
      std::string text = is_null ? std::string() : ToAnsiChecked(value.ToString(), field->DisplayName());
      if (level == 1) AnsiToOemStringA(text);
      WriteAnsiStringField(buffer, pos, size, nb, level, text, is_null);
      break;
    }
    case dtInteger:
    case dtAutoInc:
      WriteInt32Field(buffer, pos, size, nb, level, is_null ? 0 : value.ToInteger(), is_null);
      break;
    case dtSmallInt:
      WriteInt16Field(buffer, pos, size, nb, level, static_cast<int16_t>(is_null ? 0 : value.ToInteger()), is_null);
      break;
    case dtFloat:
      WriteDoubleField(buffer, pos, size, nb, level, is_null ? 0.0 : value.ToDouble(), is_null);
      break;
    case dtByte:
      WriteUInt8Field(buffer, pos, size, nb, level, static_cast<uint8_t>(is_null ? 0 : value.ToInteger()), is_null);
      break;
    case dtBoolean:
      WriteUInt8Field(buffer, pos, size, nb, level, static_cast<uint8_t>(!is_null && value.ToBoolean()), is_null);
      break;
    case dtDate: {
      // Floor keeps the day and drops the time of day: 45000.75 counts as day 45000, to which the
      // engine's day number of the framework's day zero is added.
      int32_t packed = 0;
      if (!is_null)
        packed = DayNumberToPackedDate(static_cast<int32_t>(std::floor(value.ToDateTime())) + kDateTimeZeroDayNumber);
      WriteInt32Field(buffer, pos, size, nb, level, packed, is_null);
      break;
    }
    case dtTime: {
      int64_t ticks = 0;
      if (!is_null) {
        const double day = value.ToDateTime();
        // Taking the floor keeps the fraction positive for dates before day zero as well: -1.25
        // gives -1.25 - (-2) = 0.75, which is 18:00.
        const double fraction = day - std::floor(day);
        ticks = static_cast<int64_t>(std::llround(fraction * 86400000.0)) * 10000;
        switch (def.Precision()) {
          // Adding half a unit before the integer division rounds to the nearest one. At precision
          // 2 the unit is a minute of 600,000,000 ticks, so 10:20:30 becomes 10:21.
          case 2: ticks = (ticks + 300000000) / 600000000 * 600000000; break;
          case 3: ticks = (ticks + 5000000) / 10000000 * 10000000; break;
          case 4: ticks = (ticks + 5000) / 10000 * 10000; break;
          default: DatabaseError("This precision is not allowed for a VivedAZ time field", this);
        }
        // Rounding can reach a full day, as 23:59:30 does at precision 2; the remainder turns that
        // into 0:00 and keeps the value within a day.
        ticks %= 864000000000LL;
      }
      WriteTimeField(buffer, pos, size, nb, level, ticks, is_null);
      break;
    }
    case dtDateTime: {
      TVazTimeStamp stamp;
      if (!is_null) {
        // Rounds to whole milliseconds first, so that the small errors of a day fraction held as a
        // double do not end up in the stored time.
        const double ms = std::round(value.ToDateTime() * 86400000.0);
        stamp = vaz::DateTimeToTimeStamp(ms / 86400000.0);
      }
      WriteTimeStampField(buffer, pos, size, nb, level, stamp, is_null);
      break;
    }
    case dtWideString:
      // Where the value already holds a wide string it is written from there, which saves a copy.
      if (const std::u16string* held = is_null ? nullptr : value.HeldWideString())
        WriteWideStringField(buffer, pos, size, nb, level, *held, false);
      else
        WriteWideStringField(buffer, pos, size, nb, level, is_null ? std::u16string() : value.ToWideString(), is_null);
      break;
    case dtLargeInt:
      WriteInt64Field(buffer, pos, size, nb, level, is_null ? 0 : value.ToInt64(), is_null);
      break;
    case dtGuid: {
      const std::string text = is_null ? std::string() : value.ToString();
      vaz::TGUID guid{};
      // An empty text is stored as null and never reaches the conversion, which expects a complete
      // GUID.
      if (!text.empty()) {
        guid = ToEngineGuid(StringToGUID(text));
      }
      WriteGuidField(buffer, pos, size, nb, level, guid, text.empty());
      break;
    }
    case dtEnum: {
      const std::string text = is_null ? std::string() : value.ToString();
      int32_t ordinal = 0;
      if (!text.empty()) {
        // The engine translates the text into its ordinal, counted from 1. Zero is thus free to
        // mean null, which is what an empty text is written as.
        ordinal = VazTableGetEnumValue(table_hdl_, static_cast<int16_t>(field->FieldNo()), Utf8ToUtf16(text));
        if (ordinal <= 0) DatabaseError(Format("'%s' is not a valid enumeration value for this field", text), this);
      }
      WriteUInt8Field(buffer, pos, size, nb, level, static_cast<uint8_t>(ordinal), ordinal == 0);
      break;
    }
    case dtRelation:
      if (!is_null) WriteRelationText(field, buffer, value.ToWideString());
      break;
    case dtLink: {
      const std::u16string text = is_null ? std::u16string() : value.ToWideString();
      int32_t record_id = 0;
      if (!text.empty()) {
        const auto field_no = static_cast<int16_t>(field->FieldNo());
        int16_t match = 0;
        record_id = VazTableFindLinkedRecordId(table_hdl_, field_no, text, match);
        if (record_id < 0 && record_id != -11) RaiseEngineError(SessionHandle(), "Finding linked record", record_id);
        bool cancel = false;
        // The same test as for relation columns, but an entry that stays unresolved raises here
        // instead of ending quietly.
        if (match < 2 || ResolveAlways) {
          cancel = true;
          if (OnResolveLink) OnResolveLink(this, field_no, Utf16ToUtf8(text), record_id, cancel);
        }
        if (cancel)
          throw plat::dataset::EConvertError(
              Format("\"%s\" is no valid entry for field \"%s\"", Utf16ToUtf8(text), field->DisplayName()));
        // A handler may accept the text without naming a record; the -11 left from the search then
        // becomes 0 and is written as null.
        record_id = std::max(record_id, 0);
      }
      WriteRecordRefField(buffer, pos, size, nb, level, record_id, record_id == 0);
      break;
    }
    default:
      break;
  }
}

// ---- blobs --------------------------------------------------------------------------------

std::vector<uint8_t>& TVazDataSet::BlobData(TField* field, TRecordBuffer buffer) {
  Extras*& extras = ExtrasOf(buffer);
  if (extras == nullptr) extras = new Extras;
  Extras::Blob& blob = extras->Blobs[field->FieldNo()];
  // The engine is asked once for each record. Loaded is set after LoadBlob returns, so a failed
  // load is tried again. Whoever changes the returned bytes must call SetBlobModified, or
  // WriteBlobs will pass them over.
  if (!blob.Loaded && !blob.Modified) {
    LoadBlob(field, buffer, blob.Data);
    blob.Loaded = true;
  }
  return blob.Data;
}

void TVazDataSet::SetBlobModified(TField* field, TRecordBuffer buffer) {
  Extras*& extras = ExtrasOf(buffer);
  if (extras == nullptr) extras = new Extras;
  Extras::Blob& blob = extras->Blobs[field->FieldNo()];
  // Marked as loaded too, so that BlobData does not fetch the stored value over the new one.
  blob.Loaded = true;
  blob.Modified = true;
}

void TVazDataSet::LoadBlob(TField* field, TRecordBuffer buffer, std::vector<uint8_t>& data) {
  data.clear();
  // Calculated fields and records without a number, such as one being inserted, have nothing
  // stored to load.
  if (field->FieldNo() <= 0 || Info(buffer).Bookmark <= 0) return;
  TVazFieldDef* def = field_defs_vaz_.GetFieldDef(field->FieldNo() - 1);
  const TVazDataType type = def->DataTypeVaz();
  const auto field_no = static_cast<int16_t>(field->FieldNo());
  // The engine reads blobs from the record under the cursor, while the buffer may belong to
  // another row. The cursor is therefore moved there for the call, and Restore brings back
  // position and marker even when an error is raised.
  const int32_t saved = VazTableGetRecNo(table_hdl_);
  const TOutOfTableState saved_state = out_of_table_;
  VazTableSetRecNo(table_hdl_, Info(buffer).Bookmark);
  struct Restore {
    TVazDataSet* self;
    int32_t rec_no;
    TOutOfTableState state;
    ~Restore() {
      VazTableSetRecNo(self->table_hdl_, rec_no);
      self->out_of_table_ = state;
    }
  } restore{this, saved, saved_state};
  int16_t blob_type = 0;
  // The blob is fetched in two steps: this call gives the size and the type word, and
  // VazTablePerformGetBlob fills a buffer of that size.
  const int32_t size = VazTableInitGetBlob(table_hdl_, field_no, -1, blob_type);
  if (size < 0) RaiseEngineError(SessionHandle(), "Reading blob", size);
  if (size == 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const int16_t result = VazTablePerformGetBlob(table_hdl_, bytes.data(), size);
  if (result < 0) RaiseEngineError(SessionHandle(), type == dtBlob ? "Reading blob" : "Reading memo", result);
  if (type == dtMemo) {
    data = Bytes(AnsiToUtf8(std::string(bytes.begin(), bytes.end())));
  } else if (type == dtBlob) {
    // The type word is put in front of the stored bytes, so that one cached value carries both the
    // kind of blob and its contents.
    data.resize(2);
    std::memcpy(data.data(), &blob_type, 2);
    data.insert(data.end(), bytes.begin(), bytes.end());
    if ((blob_type & 1) != 0 && data.size() >= 4) {
      // A linked blob: the file it names, resolved against the database.
      const size_t length = std::min<size_t>(data[2] | (data[3] << 8), data.size() - 4);
      const std::string name = AnsiToUtf8(std::string(data.begin() + 4, data.begin() + 4 + static_cast<long>(length)));
      const std::string path = ExpandFileNameRelative(LinkBaseDirectory(), name);
      std::ifstream file(path, std::ios::binary);
      if (!file) {
        // The name alone must not stay behind as if it were the blob's contents.
        data.clear();
        DatabaseError(Format("Linked blob file \"%s\" does not exist.", path), this);
      }
      // The file's contents follow the name in the cache; the reading constructor of
      // TVazBlobStream skips the name, so a reader sees the file alone.
      data.insert(data.end(), std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  } else {
    data = std::move(bytes);
  }
}

void TVazDataSet::WriteBlobs() {
  TRecordBuffer buffer = ActiveBuffer();
  Extras* extras = ExtrasOf(buffer);
  if (extras == nullptr) return;
  // Every value is converted and checked first, so that a refused one
  // leaves the record as it was.
  std::vector<std::pair<int16_t, std::string>> values;
  for (auto& [field_no, blob] : extras->Blobs) {
    // Blobs that were merely read need not be written back.
    if (!blob.Modified) continue;
    TVazFieldDef* def = field_defs_vaz_.GetFieldDef(field_no - 1);
    TField* field = FieldByNumber(field_no);
    const std::string name = field != nullptr ? field->FieldName() : def->Name();
    std::string bytes(blob.Data.begin(), blob.Data.end());
    switch (def->DataTypeVaz()) {
      case dtMemo:
        // The cache holds memo text as UTF-8, but the table stores it in the code page; a
        // character missing there is refused here, before the first blob is written.
        bytes = ToAnsiChecked(bytes, name);
        break;
      case dtWideMemo:
        // Wide memos consist of two-byte characters, so an odd number of bytes means that half a
        // character is missing.
        if (bytes.size() % 2 != 0)
          DatabaseError(Format("Wide memo \"%s\" is invalid, must have even number of bytes.", name));
        break;
      default:
        break;
    }
    values.emplace_back(static_cast<int16_t>(field_no), std::move(bytes));
  }
  for (auto& [field_no, bytes] : values) {
    const int16_t result =
        VazTableSetBlob(table_hdl_, field_no, bytes.data(), static_cast<int32_t>(bytes.size()));
    if (result < 0) RaiseEngineError(SessionHandle(), "Writing blob", result);
  }
}

std::string TVazDataSet::LinkBaseDirectory() {
  TVazDatabase* database = Database();
  std::string location = database->Location();
  // A database in a single file has that file as its location, so the directory is what precedes
  // the last separator: "data/shop" gives "data". Without a separator the result is empty.
  if (database->DatabaseType() == dbtSingleFile) {
    const std::string::size_type slash = location.find_last_of("/\\");
    location = slash == std::string::npos ? std::string() : location.substr(0, slash);
  }
  return location;
}

void TVazDataSet::LinkBlob(TField* field, const std::string& file_name) {
  if (file_name.empty()) DatabaseError("Blob file name to link must not be empty", this);
  // The name is stored relative to the same directory that LoadBlob uses to resolve it, so
  // database and linked files can be moved together.
  const std::string relative = ExtractRelativePath(LinkBaseDirectory(), file_name);
  const std::string ansi = ToAnsiChecked(relative, field->DisplayName());
  TRecordBuffer buffer = StateBuffer();
  if (buffer == nullptr || (State() != dsEdit && State() != dsInsert)) DatabaseError(texts::kNotEditing, this);
  std::vector<uint8_t>& data = BlobData(field, buffer);
  // Builds the stored form: type word 1, which is odd and so means linked, the length of the name
  // with its low byte first, then the name. A name of 10 bytes starts with 1, 0, 10, 0.
  data = {1, 0, static_cast<uint8_t>(ansi.size() & 0xFF), static_cast<uint8_t>(ansi.size() >> 8)};
  data.insert(data.end(), ansi.begin(), ansi.end());
  SetBlobModified(field, buffer);
  if (auto* blob = dynamic_cast<TBlobField*>(field)) blob->SetModified(true);
  DataEvent(deFieldChange, field);
}

std::string TVazDataSet::GetLinkedBlobFileName(TField* field) {
  TRecordBuffer buffer = StateBuffer();
  if (buffer == nullptr || field->FieldNo() <= 0) return {};
  // The stored value: the type word, the name's length and the name.
  Extras*& extras = ExtrasOf(buffer);
  if (extras == nullptr) extras = new Extras;
  Extras::Blob& blob = extras->Blobs[field->FieldNo()];
  std::vector<uint8_t> stored = blob.Data;
  // The stored bytes are read straight from the engine here and not through BlobData, which would
  // open the linked file. The name can therefore be had even when that file is missing.
  if (!blob.Loaded && !blob.Modified) {
    int16_t blob_type = 0;
    const int32_t saved = VazTableGetRecNo(table_hdl_);
    VazTableSetRecNo(table_hdl_, Info(buffer).Bookmark);
    const int32_t size = VazTableInitGetBlob(table_hdl_, static_cast<int16_t>(field->FieldNo()), -1, blob_type);
    stored.assign(2, 0);
    std::memcpy(stored.data(), &blob_type, 2);
    if (size > 0) {
      stored.resize(2 + static_cast<size_t>(size));
      VazTablePerformGetBlob(table_hdl_, stored.data() + 2, size);
    }
    // The cursor was moved only to read the blob, so it returns to where it stood.
    VazTableSetRecNo(table_hdl_, saved);
  }
  // An even type word is an embedded blob, and four bytes or fewer leave no room for a name; both
  // give an empty result.
  if (stored.size() <= 4 || (stored[0] & 1) == 0) return {};
  const size_t length = std::min<size_t>(stored[2] | (stored[3] << 8), stored.size() - 4);
  return AnsiToUtf8(std::string(stored.begin() + 4, stored.begin() + 4 + static_cast<long>(length)));
}

int32_t TVazDataSet::GetEnumValue(int16_t field_no, const std::string& enum_str) {
  const int16_t result = VazTableGetEnumValue(table_hdl_, field_no, Utf8ToUtf16(enum_str));
  if (result < 0) RaiseEngineErrorFmt(SessionHandle(), result, "Retrieving enumeration value %s", enum_str);
  return result;
}

// Raises for a calculated field or a column of another type, so that GetLinkData and SetLinkData
// may use the result without a test.
TVazFieldDef* TVazDataSet::LinkFieldDef(TField* field) {
  TVazFieldDef* def = field->FieldNo() > 0 ? field_defs_vaz_.GetFieldDef(field->FieldNo() - 1) : nullptr;
  if (def == nullptr || def->DataTypeVaz() != dtLink)
    DatabaseError(Format("Field %s is not a link field", field->FieldName()), this);
  return def;
}

int32_t TVazDataSet::GetLinkData(TField* field) {
  TVazFieldDef* def = LinkFieldDef(field);
  TRecordBuffer buffer = StateBuffer();
  int32_t id = 0;
  // Gives the number of the linked record without looking up its text; without a buffer the answer
  // is 0.
  if (buffer != nullptr) ReadRecordRefField(buffer, def->BufPosition, def->BufSize, HasNullByte(*def), table_level_, id);
  return id;
}

void TVazDataSet::SetLinkData(TField* field, int32_t record_id) {
  TVazFieldDef* def = LinkFieldDef(field);
  TRecordBuffer buffer = StateBuffer();
  if (buffer == nullptr) DatabaseError(texts::kNotEditing, this);
  // Stores the record number directly, without the search and the handler that setting the field
  // by text goes through. Number 0 is written as null, so it clears the link.
  WriteRecordRefField(buffer, def->BufPosition, def->BufSize, HasNullByte(*def), table_level_, record_id,
                      record_id == 0);
  DataEvent(deFieldChange, field);
}

void TVazDataSet::BeginStoredProcedure() {
  CheckActive();
  // Procedures work on the engine's cursor, which the framework may have left on another row after
  // its last fetch.
  if (!IsEmpty()) InternalSetToRecord(ActiveBuffer());
  // Hands over pending changes so that the procedure sees them. They are not confirmed here; that
  // is left to InternalPost.
  if (State() == dsEdit || State() == dsInsert) WriteRecord();
}

std::unique_ptr<plat::dataset::TStream> TVazDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  const bool write = mode != bmRead;
  // Reading is allowed in each state, while writing needs an editing state and a field that may be
  // changed. The check is made here because the stream's destructor is too late to refuse.
  if (write) {
    const TDataSetState state = State();
    if (!((state >= dsEdit && state <= dsNewValue) || state == dsInternalCalc)) DatabaseError(texts::kNotEditing, this);
    if (field->ReadOnly()) DatabaseError(Format(texts::kFieldReadOnly, field->DisplayName()), this);
  }
  bool blob_column = false;
  // Only columns of type dtBlob carry a type word; for memos and calculated fields the stream
  // passes the bytes through as they are.
  if (field->FieldNo() > 0) blob_column = field_defs_vaz_.GetFieldDef(field->FieldNo() - 1)->DataTypeVaz() == dtBlob;
  return std::make_unique<TVazBlobStream>(this, field, StateBuffer(), write, blob_column);
}

}  // namespace vaz::components
