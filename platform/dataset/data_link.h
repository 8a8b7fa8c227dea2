// Data sources and data links: how controls, reports and detail datasets
// follow a dataset.
//
// A data source joins one dataset to any number of data links and passes
// the dataset's events on. A data link asks for a window of BufferCount
// records around the current one; the dataset keeps as many buffers as the
// largest link asks for. Inside its window a link addresses record i
// (0 .. RecordCount()-1) by setting ActiveRecord to i: field reads then see
// that record, so a grid paints its rows and then sets ActiveRecord back.
// FirstRecord follows the dataset's scrolling so that the current record
// stays inside the window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/component.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/notify_each.h"

namespace plat::dataset {

class TDataLink;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataset_; }
  // Raises "Circular datalinks are not allowed" when `dataset` already
  // follows this source, directly or through masters.
  void SetDataSet(TDataSet* dataset);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool value) { auto_edit_ = value; }
  // The dataset's state while enabled; dsInactive otherwise.
  TDataSetState State() const { return state_; }
  // Whether `dataset` follows this source (so that linking would close a
  // circle).
  bool IsLinkedTo(TDataSet* dataset) const;
  // Puts a browsing dataset into edit mode when AutoEdit is on.
  void Edit();
  int DataLinkCount() const { return static_cast<int>(data_links_.size()); }
  TDataLink* DataLinks(int index) const { return data_links_.at(static_cast<size_t>(index)); }

  std::function<void(TDataSource*)> OnStateChange;
  // The field is null for a change of the whole record or of the dataset.
  std::function<void(TDataSource*, TField*)> OnDataChange;
  std::function<void(TDataSource*)> OnUpdateData;

  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;
  // Inline (below): a step of a scroll tells every source and link twice,
  // and the dataset's one call then does all of it.
  inline void DataEvent(TDataEvent event, const void* info);
  // Whether an event other than a change of state reaches anybody: a link
  // or a handler. A scroll is told every step, and a source that nobody
  // listens to has nothing to do with it.
  bool Listens() const { return !data_links_.empty() || OnDataChange || OnUpdateData; }
  void UpdateState();
  void SetState(TDataSetState value);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  void NotifyDataLinks(TDataEvent event, const void* info);

  TDataSet* dataset_ = nullptr;
  std::vector<TDataLink*> data_links_;
  bool enabled_ = true;
  bool auto_edit_ = true;
  TDataSetState state_ = dsInactive;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // The source is enabled and its dataset open.
  bool Active() const { return active_; }
  // The dataset is in an edit mode and the link is not read-only.
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // Once fixed, the source cannot change ("Cannot change DataSource").
  bool DataSourceFixed() const { return data_source_fixed_; }
  void SetDataSourceFixed(bool value) { data_source_fixed_ = value; }

  // The window of records.
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int value);
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  // Records in the window (at most BufferCount).
  int RecordCount() const;
  int FirstRecord() const { return first_record_; }

  // Puts the dataset into edit mode through the source; true when editing.
  bool Edit();
  // Lets the link write its pending value (UpdateData) once.
  void UpdateRecord();
  int MoveBy(int distance);
  bool Bof() const;
  bool Eof() const;

  virtual TDataSet* GetDetailDataSet() { return nullptr; }

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  // The dataset's records changed as a whole; the base reports a change of
  // the whole record.
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The dataset scrolled by `distance` records; the base reports a
  // dataset change.
  virtual void DataSetScrolled(int distance);
  virtual void EditingChanged() {}
  virtual void FocusControl(TField*) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  // One field (or, when null, the whole current record) changed.
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;
  // Tells the link an event of its source. Links react through the hooks
  // above; this one is not virtual, so that the source's call inlines it.
  inline void DataEvent(TDataEvent event, const void* info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateRange();

  TDataSource* data_source_ = nullptr;
  TDataLink* next_ = nullptr;
  int first_record_ = 0;
  int buffer_count_ = 1;
  bool active_ = false;
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
  bool data_source_fixed_ = false;
};

// A link whose dataset follows the source (its detail, GetDetailDataSet).
class TDetailDataLink : public TDataLink {};

// The link of a detail dataset to its master: OnMasterChange fires when the
// link becomes active with fields to follow, and when the master's whole
// record or one of the listed fields changes (never in key mode);
// OnMasterDisable fires when the master goes inactive or there are no
// fields. Both only while the detail is open.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* dataset) : dataset_(dataset) {}
  // ";"-separated master field names, resolved on the master when active.
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(const std::string& value);
  const std::vector<TField*>& Fields() const { return fields_; }
  TDataSet* GetDetailDataSet() override { return dataset_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* dataset_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

// ---- The events, inline: every step of a scroll passes here twice (the
// check before the move and the scroll after it).

inline void TDataLink::DataEvent(TDataEvent event, const void* info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(static_cast<TField*>(const_cast<void*>(info)));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      int count = 0;
      if (data_source_->State() != dsSetKey) {
        int shift = (event == deDataSetScroll && info != nullptr) ? *static_cast<const int*>(info) : 0;
        // An active link has a source with a dataset.
        int active = data_source_->dataset_->active_record_;
        int first = first_record_ + shift;
        int last = first + buffer_count_ - 1;
        if (active > last)
          count = active - last;
        else if (active < first)
          count = active - first;
        first_record_ = first + count;
      }
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(count);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(static_cast<TField*>(const_cast<void*>(info)));
      break;
    default:
      break;
  }
}

inline void TDataSource::DataEvent(TDataEvent event, const void* info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  // Told here, not through NotifyDataLinks: every step of a scroll passes.
  // The event is held by value, so that it stays in registers.
  NotifyEach(data_links_, [event, info](TDataLink* link) { link->DataEvent(event, info); });
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(this, static_cast<TField*>(const_cast<void*>(info)));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

}  // namespace plat::dataset
