// The dataset base: a window of records of some storage, the current
// record, its editing states and the data sources bound to it.
//
// Storage heirs override the virtual protocol (allocating record buffers,
// fetching a record into a buffer, positioning the cursor, posting,
// deleting, ...). The base keeps a ring of record buffers: at most
// BufferCount records around the current one, as large as the data link
// that asks for most (a grid asks for its visible rows, an edit for one), so
// a table is never loaded whole. Buffers[ActiveRecord] holds the current
// record; CurrentRecord is the buffer the storage cursor stands on (-1
// unknown), and UpdateCursorPos moves the cursor back there before every
// storage operation.
//
// States have a fixed order and ranges of them are tested:
//   dsInactive < dsBrowse < dsEdit < dsInsert < dsSetKey < dsCalcFields <
//   dsFilter < dsNewValue < dsOldValue < dsCurValue < dsBlockRead <
//   dsInternalCalc < dsOpening.
//
// What a storage heir does (tests/support/dataset/memory_dataset.cpp is a
// small complete one):
//   - InternalOpen: opens its cursor before the first record, reads the
//     field definitions, CreateFields() when DefaultFields(), BindFields(true),
//     SetBookmarkSize(n). InternalClose: BindFields(false), DestroyFields()
//     when DefaultFields(), closes the cursor (also after a failed open).
//   - GetRecord: moves the cursor, fetches the record into the buffer, calls
//     GetCalcFields(buffer) and, while Filtered() with an OnFilterRecord,
//     offers it to FilterRecord(buffer), moving on past rejected records.
//   - GetFieldData/SetFieldData work on the buffer of the state: the active
//     buffer (browse, edit, insert), CalcBuffer() (dsCalcFields),
//     FilterBuffer() (dsFilter). SetFieldData calls CheckFieldWrite first and
//     sends DataEvent(deFieldChange, field) after writing (not in the
//     calculation, filter and new-value states).
//   - InternalPost calls TDataSet::InternalPost (required fields) first.
//   - Its destructor calls BeginDestroy() first.
//
// Edit, post and delete run guarded: a database error raised by the storage
// goes to OnEditError, OnPostError or OnDeleteError, whose answer retries
// (daRetry), ends the operation silently (daAbort: EAbort) or raises the
// error (daFail, the default). Other exceptions pass through unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/check_constraints.h"
#include "platform/dataset/component.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/stream.h"
#include "platform/dataset/variant.h"

namespace plat::dataset {

class TDataSource;
class TDataLink;

enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deDisabledStateChange,
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction { daFail, daAbort, daRetry };

enum TResyncModeFlag : unsigned { rmExact = 1, rmCenter = 2 };
using TResyncMode = unsigned;
enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

using TRecordBuffer = uint8_t*;
using TBookmark = std::vector<uint8_t>;

// States in which fields may be written (edit, insert, key).
bool IsEditMode(TDataSetState state);

class TDataSet : public TComponent {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet*)>;
  using TDataSetErrorEvent = std::function<void(TDataSet*, EDatabaseError&, TDataAction&)>;
  using TFilterRecordEvent = std::function<void(TDataSet*, bool& accept)>;

  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;

  // Opening and closing.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  TDataSetState State() const { return state_; }
  // "Cannot perform this operation on a closed dataset".
  void CheckActive() const;
  // "Cannot perform this operation on an open dataset" (at design time the
  // dataset is closed instead).
  void CheckInactive();

  // Navigation. Moving posts a modified record and cancels an unmodified one.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return active_record_ >= record_count_; }
  int RecordCount();
  int RecNo();
  // Makes the record of that number current (heirs that count records).
  virtual void SetRecNo(int) {}

  // Editing.
  void Insert();
  void Append();
  // On an empty dataset starts an insert.
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void Refresh();
  // Posts a modified record, cancels an unmodified one, leaves key mode.
  void CheckBrowseMode();
  // Lets the data links write their pending control values into the fields.
  void UpdateRecord();
  // Inserts (at the cursor) or appends a record with the given field values
  // in field order (null clears, empty leaves the field alone) and posts it
  // through InternalAddRecord.
  void InsertRecord(const std::vector<Variant>& values);
  void AppendRecord(const std::vector<Variant>& values);
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  bool CanModify() { return GetCanModify(); }

  // Bookmarks.
  TBookmark Bookmark();
  void GotoBookmark(const TBookmark& bookmark);
  // The current record and its row in the window of buffered records. A
  // walk over the records (a report's) returns with GotoRecordPlace, which
  // puts the record back at that row as far as the records before it allow,
  // so that a grid on the dataset shows the rows it showed.
  struct TRecordPlace {
    TBookmark Bookmark;
    int Row = 0;
  };
  TRecordPlace RecordPlace();
  void GotoRecordPlace(const TRecordPlace& place);
  bool BookmarkAvailable();
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // <0, 0, >0; an absent (empty) bookmark sorts first.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // Search.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }
  virtual bool Locate(const std::string& key_fields, const Variant& key_values, TLocateOptions options);
  virtual Variant Lookup(const std::string& key_fields, const Variant& key_values, const std::string& result_fields);

  // Fields and their definitions.
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  // Case-insensitive; raises "Field 'X' not found".
  TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  TField* FieldByNumber(int field_no) const { return fields_.FieldByNumber(field_no); }
  // The fields of a ";"-separated list, each of which must exist.
  void GetFieldList(std::vector<TField*>& list, const std::string& field_names) const;
  // One value, or an array of values for a ";"-separated list.
  Variant FieldValues(const std::string& field_names) const;
  void SetFieldValues(const std::string& field_names, const Variant& values);
  TFieldDefs& FieldDefs() { return field_defs_; }
  const TFieldDefs& FieldDefs() const { return field_defs_; }
  TFieldDefs& FieldDefList() { return field_defs_; }
  bool DefaultFields() const { return default_fields_; }
  TCheckConstraints& Constraints() { return constraints_; }
  int CalcFieldsSize() const { return calc_fields_size_; }
  int BlobFieldCount() const { return blob_field_count_; }
  // Reads the field definitions (opening the cursor for information when
  // the dataset is closed).
  void InitFieldDefs();
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);

  // Filters.
  const std::string& Filter() const { return filter_text_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions value);
  virtual void SetFilterText(const std::string& value);
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent value);

  // Data sources and controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ != 0; }
  // The data source of a master this dataset follows, if any.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  virtual bool IsSequenced() { return true; }
  virtual bool GetCurrentRecord(TRecordBuffer) { return false; }
  virtual void Assign(TDataSet* source);
  // Sends an event to the data sources (and so to their data links).
  virtual void DataEvent(TDataEvent event, const void* info);

  // The buffer the current record lives in.
  TRecordBuffer ActiveBuffer() const { return ring_ == nullptr ? nullptr : ring_[active_record_]; }

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // ---- The virtual protocol of storage heirs ----
  virtual TRecordBuffer AllocRecBuf() = 0;
  virtual void FreeRecBuf(TRecordBuffer& buffer) = 0;
  // Fetches the next, prior or current record into `buffer`; raises on an
  // error when do_check is set.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) = 0;
  virtual int GetRecordSize() { return 0; }
  virtual void InternalOpen() = 0;
  // Also called after an InternalOpen that failed part-way.
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Opens the cursor; with info_query only to read the definitions.
  virtual void OpenCursor(bool info_query);
  virtual void CloseCursor();
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void InternalInsert() {}
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append);
  virtual void InternalEdit() {}
  // The base checks that required fields have values; heirs call it first.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalHandleException() {}
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual bool GetCanModify() { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual bool FindRecord(bool restart, bool go_forward);
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual void RefreshInternalCalcFields(TRecordBuffer) {}
  // The field class for a type (null: none).
  virtual TFieldClass GetFieldClass(TFieldType type);
  virtual void UpdateIndexDefs() {}
  friend class TFieldDef;
  friend class TIndexDefs;
  friend class TField;

 public:
  // Reads and writes the value of `field` in the buffer the state selects.
  virtual bool GetFieldData(TField* field, Variant& value) = 0;
  virtual void SetFieldData(TField* field, const Variant& value) = 0;
  // The value of a text field as UTF-8 (what GetFieldData's value gives as
  // text), for storages that can read it without a variant: 1 with a
  // value, 0 without, -1 when they cannot (the field goes to GetFieldData).
  virtual int GetFieldText(TField*, std::string&) { return -1; }
  // The value of a floating point field read straight from the record
  // where the dataset can: 1 with a value, 0 without, -1 when it cannot
  // (the field goes to GetFieldData).
  virtual int GetFieldNumber(TField*, double&) { return -1; }
  // Computes calculated and lookup fields of `buffer` (state dsCalcFields).
  // The buffer is the one the calculation state reads, also when there is
  // nothing to compute (Lookup reads a fetched record that way); a dataset
  // without such fields (the common case, asked on every fetch) makes no
  // further call.
  void GetCalcFields(TRecordBuffer buffer) {
    calc_buffer_ = buffer;
    if (calc_fields_size_ != 0 || internal_calc_fields_) ComputeCalcFields(buffer);
  }

 protected:
  virtual void CalculateFields(TRecordBuffer buffer);

  // ---- Fields ----
  void CreateFields();
  void BindFields(bool binding);
  void DestroyFields();
  // The checks of a field write: edit state, a required value, a read-only
  // field; then the field's validation. Heirs call it from SetFieldData.
  void CheckFieldWrite(TField* field, const Variant& value);

  // ---- States ----
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void CheckCanModify();
  void SetFound(bool value) { found_ = value; }
  // Offers `buffer` to OnFilterRecord in the filter state; true when
  // accepted (or when no event is assigned).
  bool FilterRecord(TRecordBuffer buffer);
  TRecordBuffer FilterBuffer() const { return filter_buffer_; }
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  int BookmarkSize() const { return bookmark_size_; }

  // ---- The buffer ring ----
  int BufferCount() const { return buffer_count_; }
  // Records held in the ring.
  int BufferRecordCount() const { return record_count_; }
  int ActiveRecord() const { return active_record_; }
  int CurrentRecord() const { return current_record_; }
  // Raises std::out_of_range past the ring and its spare buffer.
  TRecordBuffer Buffers(int index) const;
  // A spare buffer behind the ring.
  TRecordBuffer TempBuffer() const;
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  void ClearBuffers();
  // Reads the window of records again around the current one: centred, at
  // `row` when one is given, else at the active row.
  void Resync(TResyncMode mode, int row = -1);
  void CursorPosChanged() { current_record_ = -1; }
  void UpdateCursorPos();
  // Puts the cursor on the record of ring buffer `index`; the buffer it
  // stands on already asks nothing (every fetch of a walk asks).
  void SetCurrentRecord(int index) {
    if (current_record_ != index) MoveCursorTo(index);
  }
  void MoveCursorTo(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void SetBufferCount(int value);
  void UpdateBufferCount();
  // Runs a storage operation with the guarded retry loop.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& error_event);

  // Heirs call this first in their destructors: it sends the removal
  // notification and closes the dataset while the heir is still whole.
  void BeginDestroy();

  void Loaded() override;

  void DoBeforeScroll() { if (BeforeScroll) BeforeScroll(this); }
  void DoAfterScroll() { if (AfterScroll) AfterScroll(this); }

 private:
  friend class TDataSource;
  friend class TDataLink;

  void DoInternalOpen();
  void ComputeCalcFields(TRecordBuffer buffer);
  void MoveToEnd(bool first);
  void OpenCursorComplete();
  void ActivateBuffers();
  void MoveBuffer(int cur_index, int new_index);
  void SetBufListSize(int value);
  // The ring's buffers in their order, and the ring laid out anew from
  // such a list (turned back to its start).
  std::vector<TRecordBuffer> RingInOrder() const;
  void SetRing(std::vector<TRecordBuffer> in_order);
  void PutRingBuffer(int index, TRecordBuffer buffer);
  void TurnRing(int start);
  void BeginInsertAppend();
  void RecoverRing();
  void EndInsertAppend();
  void AddRecord(const std::vector<Variant>& values, bool append);
  void SetFields(const std::vector<Variant>& values);
  void UpdateCalcFields();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);

  TDataSetState state_ = dsInactive;
  TFields fields_;
  TFieldDefs field_defs_;
  TCheckConstraints constraints_;
  std::vector<TDataSource*> data_sources_;
  // Whether a source would pass on an event other than deUpdateState (which
  // every source hears): a step with nobody listening sends nothing.
  bool SourcesListen() const;
  // Tells the sources that listen an event of a step of a scroll (the check
  // before it, the scroll after it), as DataEvent does; a dataset with one
  // source tells it without the call.
  inline void StepEvent(TDataEvent event, const void* info);
  // CheckBrowseMode, inline where a step of a scroll asks it; the edit and
  // key modes leave through LeaveEditModes.
  inline void CheckBrowseModeInline();
  void LeaveEditModes();
  // Events reach the sources: controls not disabled, no block being read.
  bool NotifiesSources() const { return !(ControlsDisabled() || state_ == dsBlockRead); }
  TDataLink* first_data_link_ = nullptr;

  // The ring: the buffers (BufferCount records and the spare) in a circle
  // that turns by moving its start, not by moving buffers, so that a step
  // past either end of the window costs the same for any buffer count. Each
  // buffer is held twice (buffers_[k] == buffers_[k + ring_size_]), so the
  // ring from any start is the contiguous run ring_[0 .. ring_size_).
  std::vector<TRecordBuffer> buffers_;
  TRecordBuffer* ring_ = nullptr;
  int ring_size_ = 0;
  int ring_start_ = 0;
  int buffer_count_ = 0;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  TRecordBuffer calc_buffer_ = nullptr;
  TRecordBuffer filter_buffer_ = nullptr;
  int bookmark_size_ = 0;
  int calc_fields_size_ = 0;
  int blob_field_count_ = 0;
  bool internal_calc_fields_ = false;

  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  bool default_fields_ = false;
  bool internal_open_complete_ = false;
  bool streamed_active_ = false;
  int disable_count_ = 0;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;

  std::string filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_ = 0;
  TFilterRecordEvent on_filter_record_;
};

}  // namespace plat::dataset
