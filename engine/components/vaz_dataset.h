// The common base of the engine's dataset components: the storage under the
// framework's dataset, on one engine table handle (a cursor). Records are
// fetched into the framework's record buffers, positioned by engine record
// numbers, edited, appended, posted and deleted through the table
// operations of the engine interface; field values cross as the framework's
// variants.
//
// A record buffer holds the engine record exactly as the table operations
// exchange it, followed by the record info (row number, bookmark flag,
// bookmark = engine record number, deleted mark) and the buffer's side data
// (values of calculated fields and the blob cache). String and memo columns
// hold text in the process's ANSI code page; the framework's text is UTF-8,
// and a character the code page lacks is refused when it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/component_errors.h"
#include "engine/components/vaz_definitions.h"
#include "platform/dataset/dataset.h"

namespace vaz {
enum TVazTableFormat : uint8_t;
}

namespace vaz::components {

class TVazDatabase;

enum TOutOfTableState : uint8_t { ootNone, ootBOT, ootEOT };
// The formats a blob column's type word names.
enum TVazBlobFormat : uint8_t { tbfUnknown, tbfBMP, tbfPCX, tbfWAV, tbfWMF, tbfGIF, tbfJPG, tbfPNG };
enum TKeyIndex : uint8_t { kiLookup, kiRangeStart, kiRangeEnd };
// How the engine evaluates a filter text: once into a list of the matching
// records, or record by record while moving (incremental).
enum TVazFilterMethod : uint8_t { tfeDefault, tfeAuto, tfeStatic, tfeIncremental };

class TVazDataSet : public plat::dataset::TDataSet {
 public:
  using TWriteFieldErrorEvent =
      std::function<void(TVazDataSet*, plat::dataset::TField*, std::exception&, plat::dataset::TDataAction&)>;
  // (sender, field number, the text, var record id, var cancel): resolves a
  // link text the engine did not match exactly.
  using TResolveLinkEvent = std::function<void(TVazDataSet*, int, const std::string&, int32_t&, bool&)>;
  // (sender, percent done, var stop) of a long operation.
  using TProgressEvent = std::function<void(TVazDataSet*, int, bool&)>;

  explicit TVazDataSet(plat::dataset::TComponent* owner = nullptr);
  ~TVazDataSet() override;

  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(const std::string& value);
  // The database component, found by name or made automatically, connected.
  TVazDatabase* Database();
  int16_t Handle() const { return table_hdl_; }
  // The engine record number of the current record: 0 while inserting, -1
  // on an empty dataset.
  int32_t RecordNo();
  void SetRecordNo(int32_t value);
  std::string Version() const;
  TVazFieldDefs& FieldDefsVaz() { return field_defs_vaz_; }
  TVazForeignKeyDefs& ForeignKeyDefs() { return foreign_key_defs_; }
  TWriteFieldErrorEvent OnWriteFieldError;
  TResolveLinkEvent OnResolveLink;
  TProgressEvent OnProgress;
  // Asks OnResolveLink for every link text, also for exact matches.
  bool ResolveAlways = false;

  // ---- filters (vaz_dataset_filters.cpp) ----
  // The filter text is a search condition of the engine's SQL dialect (the
  // framework's Filter is the same text); the word filter names words of a
  // full-text index. Both reach the engine when the dataset opens, when
  // Filtered becomes set, or at once when they change while it is set; the
  // engine filters only while Filtered is set, but keeps the records the
  // text selects as the cursor's selection, which FindFirst and its sisters
  // and DeleteAll use without Filtered.
  const std::string& FilterW() const { return Filter(); }
  void SetFilterW(const std::string& value) { SetFilterText(value); }
  const std::string& WordFilter() const { return word_filter_; }
  void SetWordFilter(const std::string& value);
  TVazFilterMethod FilterMethod() const { return filter_method_; }
  void SetFilterMethod(TVazFilterMethod value) { filter_method_ = value; }
  void SetFilterText(const std::string& value) override;
  void SetFiltered(bool value) override;
  void SetFilterOptions(plat::dataset::TFilterOptions value) override;
  void SetOnFilterRecord(TFilterRecordEvent value) override;

  // Finds the first record of the view whose key fields (";"-separated)
  // hold the values (an array for several fields).
  bool Locate(const std::string& key_fields, const plat::dataset::Variant& key_values,
              plat::dataset::TLocateOptions options) override;
  // The result fields of the record Locate would find; null when none. The
  // dataset stays where it was.
  plat::dataset::Variant Lookup(const std::string& key_fields, const plat::dataset::Variant& key_values,
                                const std::string& result_fields) override;

  // The cursor's selection: records added by number or by a condition,
  // removed, intersected with a condition's records, tested, cleared; put
  // in force as the filter by ActivateSelection.
  void AddToSelection(int32_t record_no);
  void AddToSelection(const std::string& filter);
  void RemoveFromSelection(int32_t record_no);
  void RemoveFromSelection(const std::string& filter);
  void IntersectSelection(const std::string& filter);
  bool IsSelected(int32_t record_no);
  void ClearSelection();
  void ActivateSelection();

  // ---- conditions and expressions (dataset_expressions.cpp) ----
  // Whether the active record satisfies a RuzurAZ condition; a condition
  // that does not compile raises.
  bool IsConditionValid(const std::string& condition);
  // The value of a RuzurAZ expression on the active record.
  plat::dataset::Variant CalcExpression(const std::string& expression);
  // Sets the fields (a comma text) to the expressions (split at commas
  // outside quotes) on every record satisfying the RuzurAZ condition
  // `filter` (every record for an empty one): the number of records
  // changed. Raises before changing anything when the counts differ.
  int32_t Replace(const std::string& filter, const std::string& fields, const std::string& expressions);
  // Writes the dataset's rows into a file of the format (dBase, delimited
  // text with commas and double quotes, XML data packet, a table of the
  // database) through the batch move of the data exchange: the number of
  // rows written (dataset_batch_moves.cpp).
  int32_t SaveToFile(const std::string& file_name, TVazTableFormat format);

  // Inserts a copy of the current record (a new automatic number).
  void AppendCopy();
  // The ordinal (from 1) of an enumeration value of a column.
  int32_t GetEnumValue(int16_t field_no, const std::string& enum_str);
  // The record id a link column of the active record holds; "Field %s is not
  // a link field" for other columns.
  int32_t GetLinkData(plat::dataset::TField* field);
  void SetLinkData(plat::dataset::TField* field, int32_t record_id);
  // Makes a blob field of the record being edited a link to a file (a name
  // relative to the database's location).
  void LinkBlob(plat::dataset::TField* field, const std::string& file_name);
  // The file a linked blob of the active record names; empty for any other.
  std::string GetLinkedBlobFileName(plat::dataset::TField* field);
  // Positions the cursor on the active record and pushes a record being
  // edited into it, for an engine operation that must see it.
  void BeginStoredProcedure();

  // Takes Filtered from any dataset; from a dataset of the engine also the
  // database name, the foreign keys, the events and ResolveAlways.
  void Assign(plat::dataset::TDataSet* source) override;
  // Opens the dataset on its first record.
  void PSReset();

  // Pushes the active buffer into the cursor (record, then changed blobs).
  void WriteRecord();
  void Invalidate() { SetModified(true); }

  // Hooks of the database component: a refresh after another user's change,
  // and the engine's notice that record rec_no1 was deleted and rec_no2
  // moved into its place.
  void RefreshFromEngine();
  void TableChanged(int32_t rec_no1, int32_t rec_no2);

  // The framework's protocol.
  bool GetFieldData(plat::dataset::TField* field, plat::dataset::Variant& value) override;
  int GetFieldText(plat::dataset::TField* field, std::string& text) override;
  int GetFieldNumber(plat::dataset::TField* field, double& value) override;
  void SetFieldData(plat::dataset::TField* field, const plat::dataset::Variant& value) override;
  std::unique_ptr<plat::dataset::TStream> CreateBlobStream(plat::dataset::TField* field,
                                                           plat::dataset::TBlobStreamMode mode) override;
  bool IsSequenced() override;
  void SetRecNo(int value) override;
  bool BookmarkValid(const plat::dataset::TBookmark& bookmark) override;
  int CompareBookmarks(const plat::dataset::TBookmark& a, const plat::dataset::TBookmark& b) override;
  bool GetCurrentRecord(plat::dataset::TRecordBuffer buffer) override;
  void Post() override;
  void Cancel() override;

  // The cached value of a blob, memo or wide memo field of a buffer (loaded
  // from the engine on first use): bytes as the engine stores them.
  std::vector<uint8_t>& BlobData(plat::dataset::TField* field, plat::dataset::TRecordBuffer buffer);
  void SetBlobModified(plat::dataset::TField* field, plat::dataset::TRecordBuffer buffer);
  // One linked record of a relation column of a record buffer.
  struct RelationEntry {
    int32_t OldRecordId = -1;
    int32_t NewRecordId = 0;
    std::string Indication;
  };

  // The buffer field reads and writes use in the current state (null: none).
  // Browsing (every field read of a walk) is answered in place.
  plat::dataset::TRecordBuffer StateBuffer() {
    if (State() == plat::dataset::dsBrowse) return IsEmpty() ? nullptr : ActiveBuffer();
    return OtherStateBuffer();
  }

 protected:
  // Creates the table handle of the dataset (the heir's own way).
  virtual void OpenTableHandle() = 0;
  int16_t SessionHandle();

  plat::dataset::TRecordBuffer AllocRecBuf() override;
  void FreeRecBuf(plat::dataset::TRecordBuffer& buffer) override;
  plat::dataset::TGetResult GetRecord(plat::dataset::TRecordBuffer buffer, plat::dataset::TGetMode mode,
                                      bool do_check) override;
  int GetRecordSize() override { return record_size_; }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return table_hdl_ > 0; }
  void InternalInitFieldDefs() override;
  void OpenCursor(bool info_query) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(plat::dataset::TRecordBuffer buffer) override;
  void InternalInsert() override;
  void InternalAddRecord(plat::dataset::TRecordBuffer buffer, bool append) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InternalSetToRecord(plat::dataset::TRecordBuffer buffer) override;
  void InternalGotoBookmark(const plat::dataset::TBookmark& bookmark) override;
  void GetBookmarkData(plat::dataset::TRecordBuffer buffer, plat::dataset::TBookmark& data) override;
  void SetBookmarkData(plat::dataset::TRecordBuffer buffer, const plat::dataset::TBookmark& data) override;
  plat::dataset::TBookmarkFlag GetBookmarkFlag(plat::dataset::TRecordBuffer buffer) override;
  void SetBookmarkFlag(plat::dataset::TRecordBuffer buffer, plat::dataset::TBookmarkFlag flag) override;
  bool GetCanModify() override { return can_modify_; }
  int GetRecordCount() override;
  bool FindRecord(bool restart, bool go_forward) override;

  // Passes the filter text, word filter and options to the engine as the
  // cursor's pending condition, in force at once while Filtered is set.
  virtual void SetFilterCondition(const std::string& filter_text, const std::string& word_filter,
                                  plat::dataset::TFilterOptions options);
  // Passes the filter unless it has been passed since its last change (heirs
  // call it at open once the cursor's order stands).
  void PassFilter();
  // Moves by delta (from the first or last record with restart; through the
  // cursor's selection with use_selection) on to a record OnFilterRecord
  // accepts: the last engine result, negative when there is none.
  int32_t MoveCursor(int32_t delta, bool restart, bool use_selection);
  // Leaves the framework's buffers, moves to the first record and tells the
  // data sources (after the table was emptied or records deleted).
  void ResetAfterDeletion();
  int GetRecNo() override;
  plat::dataset::TFieldClass GetFieldClass(plat::dataset::TFieldType type) override;

  // Key buffers of the table component (dsSetKey writes into the current one).
  plat::dataset::TRecordBuffer KeyBuffer(TKeyIndex index) const { return key_buffers_[index]; }
  void SetCurrentKeyIndex(TKeyIndex index) { current_key_index_ = index; }
  TKeyIndex CurrentKeyIndex() const { return current_key_index_; }
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  // Re-synchronises the ring centred on the cursor's record (after a search).
  void ResyncOnCursor();
  // Leaves the database component (which an automatic one may not outlive).
  void DisconnectDatabase();
  // Replaces the cursor by a new one of the heir's (OpenTableHandle), which
  // tells its changes to the dataset as the old one did.
  void RecreateTableHandle();

  int16_t table_hdl_ = 0;
  bool can_modify_ = false;
  int16_t record_size_ = 0;
  int16_t table_level_ = 6;
  TOutOfTableState out_of_table_ = ootNone;
  // The filter has been passed to the engine since it last changed.
  bool filter_updated_ = false;

  // Positioning helpers (public framework wrappers for heirs).
  using TDataSet::CursorPosChanged;
  using TDataSet::Resync;
  using TDataSet::UpdateCursorPos;

 private:
  struct RecInfo;
  struct Extras;
  RecInfo& Info(plat::dataset::TRecordBuffer buffer) const;
  Extras*& ExtrasOf(plat::dataset::TRecordBuffer buffer) const;
  // Drops what a buffer held beside its record (blob cache, relation lists)
  // as another record is fetched into it; a buffer that never held any
  // (the common case, at every fetch) costs one test.
  void ReleaseExtras(plat::dataset::TRecordBuffer buffer) {
    if (Extras* extras = ExtrasOf(buffer)) ClearFetchedExtras(*extras);
  }
  static void ClearFetchedExtras(Extras& extras);
  plat::dataset::TRecordBuffer OtherStateBuffer();
  void FetchRecord(plat::dataset::TRecordBuffer buffer);
  // The record info of a buffer the record of rec_no was just fetched into.
  void FetchedRecord(plat::dataset::TRecordBuffer buffer, int32_t rec_no);
  plat::dataset::TGetResult GetRecordCore(plat::dataset::TRecordBuffer buffer, plat::dataset::TGetMode mode,
                                          bool do_check);
  // The text of a string column of a buffer as UTF-8; false when it holds none.
  bool ReadAnsiText(const TVazFieldDef& def, plat::dataset::TRecordBuffer buffer, std::string& text) const;
  bool ReadColumn(TVazFieldDef& def, plat::dataset::TField* field, plat::dataset::TRecordBuffer buffer,
                  plat::dataset::Variant& value);
  void WriteColumn(TVazFieldDef& def, plat::dataset::TField* field, plat::dataset::TRecordBuffer buffer,
                   const plat::dataset::Variant& value);
  void LoadBlob(plat::dataset::TField* field, plat::dataset::TRecordBuffer buffer, std::vector<uint8_t>& data);
  void WriteBlobs();
  // The linked records of a relation column of a buffer, read from the
  // engine on first use.
  std::vector<std::optional<RelationEntry>>& RelationList(plat::dataset::TField* field,
                                                          plat::dataset::TRecordBuffer buffer);
  void WriteRelationText(plat::dataset::TField* field, plat::dataset::TRecordBuffer buffer,
                         const std::u16string& text);
  void WriteRelations();
  // Moves to an engine record number, or to a position of the order.
  void MoveToNumber(int32_t value, bool sequence_no);
  // The folder linked blob names are relative to.
  std::string LinkBaseDirectory();
  TVazFieldDef* LinkFieldDef(plat::dataset::TField* field);

  // Locate's search: true when found (the cursor stands on the record).
  bool LocateRecord(const std::string& key_fields, const plat::dataset::Variant& key_values,
                    plat::dataset::TLocateOptions options);
  // Raises "op" for a negative result of a selection operation.
  void CheckSelection(int32_t result, const char* operation);

  std::string word_filter_;
  TVazFilterMethod filter_method_ = tfeDefault;
  // Records OnFilterRecord accepts while Filtered; -1 when not counted.
  int32_t filtered_record_count_ = -1;
  std::string database_name_;
  TVazDatabase* database_ = nullptr;
  TVazFieldDefs field_defs_vaz_;
  TVazForeignKeyDefs foreign_key_defs_;
  int rec_info_ofs_ = 0;
  int rec_buf_size_ = 0;
  plat::dataset::TRecordBuffer key_buffers_[3] = {nullptr, nullptr, nullptr};
  TKeyIndex current_key_index_ = kiLookup;
  int32_t insert_return_ = 0;
  int32_t copy_base_record_no_ = 0;
};

// A stream over one blob, memo or wide memo value of the active record, as
// CreateBlobStream makes it. A blob column's value begins with a type word,
// Format * 2 - 1, plus 1 when Embedded: a read stream decodes it into
// Format and Embedded and reads what follows it (for a linked blob the
// file's contents behind the name); a write stream replaces the value and
// puts the type word of Format and Embedded, as they stand when the stream
// goes, in front of the bytes written (embedded, format unknown unless the
// caller sets them). Memo columns have no type word.
class TVazBlobStream : public plat::dataset::TMemoryStream {
 public:
  TVazBlobStream(TVazDataSet* dataset, plat::dataset::TField* field, plat::dataset::TRecordBuffer buffer, bool write,
                 bool blob_column);
  ~TVazBlobStream() override;
  TVazBlobStream(const TVazBlobStream&) = delete;
  TVazBlobStream& operator=(const TVazBlobStream&) = delete;

  int64_t Write(const void* data, int64_t count) override;

  TVazBlobFormat Format() const { return format_; }
  void SetFormat(TVazBlobFormat value) { format_ = value; }
  bool Embedded() const { return embedded_; }
  void SetEmbedded(bool value) { embedded_ = value; }

 private:
  TVazDataSet* dataset_;
  plat::dataset::TField* field_;
  plat::dataset::TRecordBuffer buffer_;
  bool write_;
  bool blob_column_;
  TVazBlobFormat format_ = tbfUnknown;
  bool embedded_ = true;
};

// The dataset whose OnProgress the progress callbacks of this thread report
// to (none: they report nothing).
void SetProgressTable(TVazDataSet* table);
// Registers a dataset as the thread's progress table for its lifetime.
class TProgressTableScope {
 public:
  explicit TProgressTableScope(TVazDataSet* table) { SetProgressTable(table); }
  ~TProgressTableScope() { SetProgressTable(nullptr); }
  TProgressTableScope(const TProgressTableScope&) = delete;
  TProgressTableScope& operator=(const TProgressTableScope&) = delete;
};
// The engine's progress callbacks: the percentage to OnProgress of the
// thread's progress table (the one passed as param); 1 when it asks to stop.
int16_t ProgressCallback(int32_t achieved, int32_t total);
int16_t ProgressCallback2(int32_t achieved, int32_t total, void* param);

}  // namespace vaz::components
