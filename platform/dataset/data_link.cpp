// Data sources and data links.
#include "platform/dataset/data_link.h"

#include <algorithm>

#include "platform/dataset/notify_each.h"

namespace plat::dataset {

// ---------------------------------------------------------------- TDataSource

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  NotifyRemoval();
  // Cleared first, because dropping the dataset and the links below must not call a handler of a
  // source that is going away.
  OnStateChange = nullptr;
  SetDataSet(nullptr);
  while (!data_links_.empty()) {
    TDataLink* link = data_links_.back();
    // A fixed link would refuse a new source for good; once released here it can be given another
    // one.
    link->data_source_fixed_ = false;
    RemoveDataLink(link);
  }
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // Checked before anything is detached, so a refused dataset leaves the present link as it was.
  // Null passes, as the walk in IsLinkedTo then never starts.
  if (IsLinkedTo(dataset)) DatabaseError(texts::kCircularDataLink, this);
  if (dataset_ != nullptr) {
    RemoveFreeNotification(dataset_);
    dataset_->RemoveDataSource(this);
  }
  if (dataset != nullptr) {
    dataset->AddDataSource(this);
    FreeNotification(dataset);
  }
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

bool TDataSource::IsLinkedTo(TDataSet* dataset) const {
  // Walks from `dataset` up through its masters; reaching this source means
  // the dataset already follows it.
  int guard = 0;
  // If `dataset` follows source B, and B's dataset follows this source, the second step returns
  // true. The guard stops after 1000 datasets, so a circle that does not include this source
  // cannot loop forever.
  while (dataset != nullptr && guard++ < 1000) {
    TDataSource* source = dataset->GetDataSource();
    if (source == nullptr) return false;
    if (source == this) return true;
    dataset = source->DataSet();
  }
  return false;
}

void TDataSource::Edit() {
  if (auto_edit_ && state_ == dsBrowse && dataset_ != nullptr) dataset_->Edit();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The base has already dropped the free notification; this detaches from the dataset, so that
  // dataset_ is not left pointing at a destroyed object.
  if (operation == opRemove && component != nullptr && component == dataset_) SetDataSet(nullptr);
}

void TDataSource::NotifyDataLinks(TDataEvent event, const void* info) {
  NotifyEach(data_links_, [&](TDataLink* link) { link->DataEvent(event, info); });
}

void TDataSource::UpdateState() {
  SetState(enabled_ && dataset_ != nullptr ? dataset_->State() : dsInactive);
}

void TDataSource::SetState(TDataSetState value) {
  if (state_ == value) return;
  // Stored before anyone is told, because the links read State() to work out whether they are
  // active and editing.
  state_ = value;
  NotifyDataLinks(deUpdateState, nullptr);
  if (!IsDestroying() && OnStateChange) OnStateChange(this);
}

void TDataSource::AddDataLink(TDataLink* link) {
  data_links_.push_back(link);
  link->data_source_ = this;
  // The link must be in the list by now so that its window counts, and the buffers are settled
  // before UpdateState, which may place the window by them.
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  // Cleared before UpdateState, which then finds no source and turns the link inactive and not
  // editing.
  link->data_source_ = nullptr;
  data_links_.erase(std::remove(data_links_.begin(), data_links_.end(), link), data_links_.end());
  link->UpdateState();
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
}

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() {
  data_source_fixed_ = false;
  if (data_source_ != nullptr) {
    // Leave quietly: the derived link is gone, so it is told nothing more.
    TDataSource* source = data_source_;
    // RemoveDataLink would end in UpdateState and its virtual hooks, which in this destructor
    // reach only the base versions, so the unlinking is done by hand.
    data_source_ = nullptr;
    source->data_links_.erase(std::remove(source->data_links_.begin(), source->data_links_.end(), this),
                              source->data_links_.end());
    if (source->dataset_ != nullptr) source->dataset_->UpdateBufferCount();
  }
}

TDataSet* TDataLink::DataSet() const { return data_source_ ? data_source_->DataSet() : nullptr; }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_fixed_) DatabaseError("Cannot change DataSource", data_source_);
  // Moving between two open sources passes through the inactive state, so ActiveChanged runs
  // twice: once on leaving and once on joining.
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
  if (source != nullptr) source->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool value) {
  if (read_only_ == value) return;
  read_only_ = value;
  UpdateState();
}

void TDataLink::UpdateState() {
  // Active is settled before editing, so ActiveChanged comes before EditingChanged when both
  // change.
  SetActive(data_source_ != nullptr && data_source_->State() != dsInactive);
  SetEditing(data_source_ != nullptr && IsEditMode(data_source_->State()) && !read_only_);
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  if (value)
    UpdateRange();
  else
    first_record_ = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

// Moves the window as little as needed to hold the current record and stay inside the dataset's
// buffers. With active record 7, a window of 4 and 10 buffers, min is 4 and max is 6: a first
// record of 0 becomes 4, and 9 becomes 6. Needs a dataset, so callers make sure the link is
// active.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  int min = ds->active_record_ - buffer_count_ + 1;
  if (min < 0) min = 0;
  int max = ds->buffer_count_ - buffer_count_;
  if (max < 0) max = 0;
  if (max > ds->active_record_) max = ds->active_record_;
  if (first_record_ < min) first_record_ = min;
  if (first_record_ > max) first_record_ = max;
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (buffer_count_ == value) return;
  buffer_count_ = value;
  if (active_) {
    UpdateRange();
    DataSet()->UpdateBufferCount();
    // Repeated because UpdateBufferCount may have changed the buffer count or active record that
    // the first call worked from.
    UpdateRange();
  }
}

int TDataLink::ActiveRecord() const {
  if (!active_ || data_source_->State() == dsSetKey) return 0;
  // Relative to the window: dataset record 7 in a window starting at 4 gives 3.
  return DataSet()->active_record_ - first_record_;
}

void TDataLink::SetActiveRecord(int value) {
  if (!active_ || data_source_->State() == dsSetKey) return;
  TDataSet* ds = DataSet();
  // The reverse of ActiveRecord: row 3 in a window starting at 4 selects record 7. This only
  // redirects active_record_ and moves no cursor, so a caller that paints rows must put the old
  // value back. Index 0 is accepted even with no records.
  int index = value + first_record_;
  // Only records held in the ring can be shown.
  if (index < 0 || (index >= ds->record_count_ && !(index == 0 && ds->record_count_ == 0))) return;
  ds->active_record_ = index;
}

int TDataLink::RecordCount() const {
  if (!active_) return 0;
  if (data_source_->State() == dsSetKey) return 1;
  return std::min(DataSet()->record_count_, buffer_count_);
}

bool TDataLink::Edit() {
  if (!read_only_ && data_source_ != nullptr) data_source_->Edit();
  // Read after the request, since only UpdateState changes editing_; a read-only link therefore
  // returns false.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While this is set, DataEvent skips field and record changes, so the link's own write does not
  // come back to it as a change. It is reset on an exception too, or the link would stay deaf to
  // them.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

int TDataLink::MoveBy(int distance) { return DataSet() ? DataSet()->MoveBy(distance) : 0; }
bool TDataLink::Bof() const { return DataSet() ? DataSet()->Bof() : true; }
bool TDataLink::Eof() const { return DataSet() ? DataSet()->Eof() : true; }

// Drops the distance and ends in RecordChanged(nullptr) by default, which is how a master's scroll
// reaches TMasterDataLink::RecordChanged.
void TDataLink::DataSetScrolled(int) { DataSetChanged(); }

// ---------------------------------------------------------------- TMasterDataLink

void TMasterDataLink::SetFieldNames(const std::string& value) {
  if (field_names_ == value) return;
  field_names_ = value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Emptied first, so that no field pointers of a closed or replaced master remain, and a failed
  // lookup leaves none either.
  fields_.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(fields_, field_names_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  // dataset_ is the detail, while DataSet() is the master. An open master with no fields listed
  // counts as disabled.
  if (dataset_->Active() && !dataset_->IsDestroying()) {
    if (Active() && !fields_.empty()) {
      if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
      OnMasterDisable();
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  // Passes the master's check on to the detail, so the detail settles its own record before the
  // master moves.
  if (dataset_->Active()) dataset_->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* field) {
  // Without resolved fields there is nothing to follow. A null field stands for the whole record
  // and always counts as a match; otherwise only a change to a listed field fires the event.
  if (DataSource()->State() == dsSetKey || !dataset_->Active() || fields_.empty()) return;
  if (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end())
    if (OnMasterChange) OnMasterChange();
}

}  // namespace plat::dataset
