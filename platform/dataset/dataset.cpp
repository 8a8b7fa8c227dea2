// The dataset base: states, the record-buffer ring, navigation and editing.
#include "platform/dataset/dataset.h"

#include <algorithm>
#include <stdexcept>

#include "platform/dataset/data_link.h"
#include "platform/dataset/notify_each.h"
#include "platform/dataset/text.h"

namespace plat::dataset {

namespace {
// Restores a temporary state on every way out.
class TempState {
 public:
  // Saves the state before replacing it. The raised disable_count_ means a balanced
  // DisableControls/EnableControls pair run meanwhile goes from 1 to 2 and back, so it sends no
  // event of its own.
  TempState(TDataSetState& state, int& disable_count, TDataSetState temp)
      : state_(state), disable_count_(disable_count), saved_(state) {
    state_ = temp;
    ++disable_count_;
  }
  ~TempState() {
    state_ = saved_;
    --disable_count_;
  }

 private:
  // References into the dataset, so the destructor writes back to the same members; a TempState
  // must not outlive its dataset.
  TDataSetState& state_;
  int& disable_count_;
  TDataSetState saved_;
};
}  // namespace

bool IsEditMode(TDataSetState state) { return state == dsEdit || state == dsInsert || state == dsSetKey; }

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner), fields_(this), field_defs_(this), constraints_(this) {}

TDataSet::~TDataSet() {
  NotifyRemoval();
  // Closing needs the heir, which is gone by now: heirs call BeginDestroy()
  // in their destructors. Buffers still held here cannot be freed.
  buffers_.clear();
  // ring_ points into buffers_, so it must not be kept once the vector has been cleared.
  ring_ = nullptr;
  ring_size_ = 0;
  state_ = dsInactive;
  // Sources still attached (they normally leave on the removal notice) are
  // let go without asking the heir, which is gone.
  std::vector<TDataSource*> sources = data_sources_;
  // Emptied before the loop, which walks the copy. Each source already has a null dataset_ when
  // its UpdateState() runs.
  data_sources_.clear();
  for (TDataSource* source : sources) {
    source->RemoveFreeNotification(this);
    source->dataset_ = nullptr;
    source->UpdateState();
  }
  // Fields owned by the dataset go with it; others are left detached.
  std::vector<TField*> fields = fields_.list_;
  // Emptied first so that deleting a field, which takes itself off the list, cannot disturb the
  // walk below.
  fields_.list_.clear();
  for (TField* f : fields) {
    f->dataset_ = nullptr;
    if (f->Owner() == this) delete f;
  }
}

// ---------------------------------------------------------------- opening

void TDataSet::BeginDestroy() {
  // Runs while the heir is still whole, because closing calls its FreeRecBuf and InternalClose.
  NotifyRemoval();
  SetActive(false);
}

// Opens in one or two phases. When OpenCursor leaves the state at dsOpening, nothing has been
// opened yet and OpenCursorComplete must be called later to do the work; otherwise it is called
// here at once.
void TDataSet::SetActive(bool value) {
  if (IsLoading() || IsReading()) {
    // Opened once loading has ended (Loaded).
    streamed_active_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    if (BeforeOpen) BeforeOpen(this);
    try {
      OpenCursor(false);
    } catch (...) {
      // A failed open leaves the dataset closed, whatever step failed.
      internal_open_complete_ = false;
      // Errors from the clean-up are swallowed so that the caller gets the error that made the
      // opening fail.
      try {
        SetState(dsInactive);
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    if (state_ != dsOpening) OpenCursorComplete();
  } else {
    // The events are left out while the dataset is being destroyed. The state turns inactive
    // before CloseCursor, so sources hear of the closing while the buffers still exist.
    if (!IsDestroying() && BeforeClose) BeforeClose(this);
    SetState(dsInactive);
    CloseCursor();
    if (!IsDestroying() && AfterClose) AfterClose(this);
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (streamed_active_) {
    // Reset before opening, so a failed open is not tried again by a later Loaded().
    streamed_active_ = false;
    SetActive(true);
  }
}

// With info_query only the field definitions are read: no buffers are made and no record is
// fetched. In dsOpening the call does nothing and leaves the work to OpenCursorComplete.
void TDataSet::OpenCursor(bool info_query) {
  if (info_query)
    InternalInitFieldDefs();
  else if (state_ != dsOpening)
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Decided before InternalOpen, since the heir may create fields there and the count would no
  // longer tell whether the user had defined some.
  default_fields_ = fields_.Count() == 0;
  InternalOpen();
  internal_open_complete_ = true;
  UpdateBufferCount();
  // Set last: UpdateBufferCount fetches the first records, and ActivateBuffers clears bof_ when
  // the first one arrives.
  bof_ = true;
}

// Ends an opening. From dsOpening it first does the open itself and closes again on failure.
// Without internal_open_complete_ the dataset goes back to inactive rather than to browse.
void TDataSet::OpenCursorComplete() {
  if (state_ == dsOpening) {
    try {
      DoInternalOpen();
    } catch (...) {
      internal_open_complete_ = false;
      SetState(dsInactive);
      CloseCursor();
      throw;
    }
  }
  if (internal_open_complete_) {
    SetState(dsBrowse);
    if (AfterOpen) AfterOpen(this);
    // An empty dataset has no current record, so no scroll is reported.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    SetState(dsInactive);
    CloseCursor();
  }
}

void TDataSet::CloseCursor() {
  internal_open_complete_ = false;
  first_data_link_ = nullptr;
  ClearBuffers();
  // The buffers are released before InternalClose, while the heir's cursor is still open.
  SetBufListSize(0);
  InternalClose();
  // Must go back to 0: SetBufferCount returns at once on an equal value, so reopening with the old
  // count would allocate no buffers and fetch no records.
  buffer_count_ = 0;
  default_fields_ = false;
}

bool TDataSet::SourcesListen() const {
  for (const TDataSource* source : data_sources_)
    if (source->Listens()) return true;
  return false;
}

// A shortcut for the events sent on every step of a walk. With one source it skips DataEvent, so
// it suits only events that have no case in DataEvent's switch and that sources which do not
// listen may miss; deUpdateState is not one of them.
inline void TDataSet::StepEvent(TDataEvent event, const void* info) {
  if (data_sources_.size() != 1) {
    if (SourcesListen()) DataEvent(event, info);
    return;
  }
  TDataSource* source = data_sources_.front();
  if (source->Listens() && NotifiesSources()) source->DataEvent(event, info);
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(texts::kDataSetClosed, this);
}

inline void TDataSet::CheckBrowseModeInline() {
  CheckActive();
  StepEvent(deCheckBrowseMode, nullptr);
  // The state is read after the event, because a listener may have left the edit mode already.
  if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) LeaveEditModes();
}

// For changes that need a closed dataset: at design time an open one is closed quietly, at run
// time it raises an error.
void TDataSet::CheckInactive() {
  if (!Active()) return;
  if (IsDesigning())
    Close();
  else
    DatabaseError(texts::kDataSetOpen, this);
}

// An open cursor is used as it is and stays open. Otherwise a definitions-only open is made, and
// CloseCursor follows on success and failure alike.
void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

// ---------------------------------------------------------------- states

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Cleared only on a real change of state; setting the same state again returns above and keeps
  // the flag.
  modified_ = false;
  DataEvent(deUpdateState, nullptr);
}

// The manual form of TempState: no event is sent, and the caller must hand the result to
// RestoreState on every way out, or disable_count_ stays raised.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState saved = state_;
  state_ = value;
  ++disable_count_;
  return saved;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  --disable_count_;
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(texts::kDataSetReadOnly, this);
}

bool TDataSet::FilterRecord(TRecordBuffer buffer) {
  if (!on_filter_record_) return true;
  bool accept = true;
  // Kept so that a nested filter call gives the outer one its buffer back.
  TRecordBuffer saved_buffer = filter_buffer_;
  filter_buffer_ = buffer;
  try {
    // Lives inside the try block, so the state is restored before filter_buffer_ on success and on
    // an exception. A record is accepted unless the handler clears accept.
    TempState temp(state_, disable_count_, dsFilter);
    on_filter_record_(this, accept);
  } catch (...) {
    filter_buffer_ = saved_buffer;
    throw;
  }
  filter_buffer_ = saved_buffer;
  return accept;
}

// ---------------------------------------------------------------- events

void TDataSet::DisableControls() {
  // Only the outermost call records the state. deDataSetChange is the event owed at the end,
  // unless a layout change replaces it meanwhile.
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

// Surplus calls are ignored. The last matching call sends one state event if the state differs
// from the one recorded, then one catch-up event, which is skipped if the dataset was inactive at
// either end.
void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ == 0) {
    if (disable_state_ != state_) DataEvent(deUpdateState, nullptr);
    if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, nullptr);
  }
}

void TDataSet::DataEvent(TDataEvent event, const void* info) {
  // Taken before the switch, so handlers run by field->Change() do not alter the decision for this
  // event.
  const bool notify = NotifiesSources();
  switch (event) {
    case deFieldChange: {
      auto* field = static_cast<TField*>(const_cast<void*>(info));
      // Writes to calculated and lookup fields do not mark the record as modified. For this event
      // info must point to a TField.
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
      UpdateCalcFields();
      field->Change();
      break;
    }
    case deLayoutChange:
      // Remembered while muted, so that EnableControls sends the layout change instead of a plain
      // data change.
      if (!notify) enable_event_ = deLayoutChange;
      break;
    default:
      break;
  }
  if (!notify) return;
  NotifyEach(data_sources_, [event, info](TDataSource* source) {
    // A state change also reaches sources that do not listen, since it may be what makes them
    // start or stop.
    if (event == deUpdateState || source->Listens()) source->DataEvent(event, info);
  });
}

void TDataSet::UpdateCalcFields() {
  // Nothing is recalculated while a search key is being entered, without calculated fields, or
  // without a record.
  if (state_ != dsSetKey && (calc_fields_size_ > 0 || internal_calc_fields_) && !IsEmpty())
    GetCalcFields(ActiveBuffer());
}

void TDataSet::ComputeCalcFields(TRecordBuffer buffer) {
  TempState temp(state_, disable_count_, dsCalcFields);
  ClearCalcFields(buffer);
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calc_buffer_ = buffer;
  // In dsInternalCalc the other calculated values are left alone. Otherwise lookups are worked out
  // first, so OnCalcFields can read them.
  if (state_ != dsInternalCalc) {
    ClearCalcFields(buffer);
    for (TField* f : fields_.list_)
      if (f->FieldKind() == fkLookup) f->CalcLookupValue();
  }
  if (OnCalcFields) OnCalcFields(this);
}

// ---------------------------------------------------------------- buffers

TRecordBuffer TDataSet::TempBuffer() const {
  // The slot after the last record is the spare that the next fetch fills. With buffer_count_ 3
  // the ring has 4 buffers; with 2 records loaded they are ring_[0] and ring_[1], and the spare is
  // ring_[2].
  if (ring_ == nullptr) return nullptr;
  return ring_[record_count_];
}

TRecordBuffer TDataSet::Buffers(int index) const {
  if (index < 0 || index >= ring_size_) throw std::out_of_range("record buffer index out of range");
  return ring_[index];
}

std::vector<TRecordBuffer> TDataSet::RingInOrder() const {
  // One straight copy is enough, because the doubled list keeps the whole ring contiguous from any
  // start.
  return std::vector<TRecordBuffer>(ring_, ring_ + ring_size_);
}

// Lays the ring out twice in a row: buffers A B C are stored as A B C A B C. Starting at 1,
// ring_[0..2] reads B C A without wrapping. The rule is that buffers_[i] equals buffers_[i +
// ring_size_].
void TDataSet::SetRing(std::vector<TRecordBuffer> in_order) {
  ring_size_ = static_cast<int>(in_order.size());
  buffers_ = std::move(in_order);
  buffers_.resize(2 * buffers_.size());
  std::copy_n(buffers_.begin(), ring_size_, buffers_.begin() + ring_size_);
  ring_start_ = 0;
  // Set last, since the resize above may have moved the storage.
  ring_ = buffers_.empty() ? nullptr : buffers_.data();
}

namespace {

// The start of a ring of `size` buffers turned on by one from `start`.
int NextRingStart(int start, int size) { return start == size - 1 ? 0 : start + 1; }

}  // namespace

// Turns the ring to begin at `start`.
void TDataSet::TurnRing(int start) {
  // start must lie in 0..ring_size_ - 1, or the ring would run past the doubled list.
  ring_start_ = start;
  ring_ = buffers_.data() + start;
}

void TDataSet::PutRingBuffer(int index, TRecordBuffer buffer) {
  // Both copies are written to keep the halves equal. With size 3 and start 2, index 2 gives (2 +
  // 2) % 3 = 1, so slots 1 and 4 are set, and ring_[2] reads slot 4.
  const auto at = static_cast<size_t>((ring_start_ + index) % ring_size_);
  buffers_[at] = buffer;
  buffers_[at + static_cast<size_t>(ring_size_)] = buffer;
}

void TDataSet::SetBufListSize(int value) {
  if (value == ring_size_) return;
  std::vector<TRecordBuffer> in_order = RingInOrder();
  // The list is laid out anew at every step, so that a failed allocation or
  // release leaves a ring that holds every buffer it still owns.
  while (static_cast<int>(in_order.size()) < value) {
    // The place is made before the buffer is allocated, so a failure to grow the vector cannot
    // lose a fresh buffer.
    in_order.push_back(nullptr);
    try {
      in_order.back() = AllocRecBuf();
    } catch (...) {
      in_order.pop_back();
      SetRing(std::move(in_order));
      throw;
    }
  }
  while (static_cast<int>(in_order.size()) > value) {
    TRecordBuffer buffer = in_order.back();
    in_order.pop_back();
    // The ring lets go of the buffer before it is freed, so an exception from FreeRecBuf leaves no
    // pointer to it behind.
    SetRing(in_order);
    if (buffer != nullptr) FreeRecBuf(buffer);
  }
  SetRing(std::move(in_order));
}

// Forgets the records but keeps the allocated buffers. Index -1 means the heir's cursor matches no
// row, and an empty window is at both ends at once.
void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

// Makes the record in slot 0 the only and current one. It clears bof_ and eof_, so callers that
// know they stand at an end set the flag afterwards.
void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

// Moves one buffer and shifts those between by one, keeping their order. With A B C D, moving 3 to
// 1 gives A D B C. Between the two ends only the start changes, which costs the same for any ring
// size. Both indexes must lie inside the ring.
void TDataSet::MoveBuffer(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  const int last = ring_size_ - 1;
  // From one end of the ring to the other: the ring turns.
  if (cur_index == 0 && new_index == last) {
    TurnRing(NextRingStart(ring_start_, ring_size_));
    return;
  }
  if (cur_index == last && new_index == 0) {
    TurnRing(ring_start_ == 0 ? last : ring_start_ - 1);
    return;
  }
  TRecordBuffer buffer = ring_[cur_index];
  if (cur_index < new_index)
    for (int i = cur_index; i < new_index; ++i) PutRingBuffer(i, ring_[i + 1]);
  else
    for (int i = cur_index; i > new_index; --i) PutRingBuffer(i, ring_[i - 1]);
  PutRingBuffer(new_index, buffer);
}

// Puts the heir's cursor on a row. An inserted row is found through the bookmark it was given; the
// first row of an empty dataset and an appended row have none, so their flags send the cursor to
// the start or the end.
void TDataSet::MoveCursorTo(int index) {
  TRecordBuffer buffer = ring_[index];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  // Set only after the heir's move has succeeded, so a failed move is not taken for the new
  // position.
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

// Inline: every step of a forward walk that leaves the window fetches here.
[[gnu::always_inline]] inline bool TDataSet::GetNextRecord() {
  // Fetches into the spare behind the last row, reading on from that row. If the last row is the
  // one being inserted and is flagged bfCurrent, the record under the cursor is itself the next
  // one, hence gmCurrent.
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    if (state_ == dsInsert && current_record_ == active_record_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  bool ok = GetRecord(ring_[record_count_], mode, true) == grOK;
  // The window either starts, grows, or slides. When full with A B C and spare S, the turn gives B
  // C S with A as the spare; active_record_ keeps its index and so now names the following record.
  if (ok) {
    if (record_count_ == 0)
      ActivateBuffers();
    else if (record_count_ < buffer_count_)
      ++record_count_;
    else
      // The first record's buffer becomes the spare: the ring turns.
      TurnRing(NextRingStart(ring_start_, ring_size_));
    current_record_ = record_count_ - 1;
  } else {
    // A failed fetch may have moved the heir's cursor, so its position no longer counts as known.
    CursorPosChanged();
  }
  return ok;
}

// The mirror of GetNextRecord: the spare is filled with the record before row 0 and moved to the
// front. In a full window the last record's buffer becomes the spare.
bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  bool ok = GetRecord(ring_[record_count_], gmPrior, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
        // While the window grows, every row moves down by one, so the index follows to stay on the
        // same record.
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++n;
  return n;
}

// Resizes the window and keeps the links' first rows on the same records. When shrinking, rows
// above the first one needed are dropped: from 5 rows to 2 with active row 4 and a link starting
// at 3, delta is 3, rows 3 and 4 move to 0 and 1, and the active row becomes 1.
void TDataSet::SetBufferCount(int value) {
  if (buffer_count_ == value) return;
  auto adjust_first_record = [this](int delta) {
    if (delta == 0) return;
    for (TDataLink* link = first_data_link_; link != nullptr; link = link->next_)
      if (link->active_) link->first_record_ += delta;
  };
  if (buffer_count_ > value && record_count_ > 0) {
    // Keep the records that the links show, and the current one.
    int delta = active_record_;
    for (TDataLink* link = first_data_link_; link != nullptr; link = link->next_)
      if (link->active_ && link->first_record_ < delta) delta = link->first_record_;
    for (int i = 0; i < value; ++i) MoveBuffer(i + delta, i);
    active_record_ -= delta;
    if (current_record_ != -1) current_record_ -= delta;
    if (record_count_ > value) record_count_ = value;
    if (current_record_ < 0 || current_record_ >= record_count_) CursorPosChanged();
    adjust_first_record(-delta);
  }
  // One more than the window, for the spare. buffer_count_ follows only once the allocation has
  // succeeded.
  SetBufListSize(value + 1);
  buffer_count_ = value;
  GetNextRecords();
  // Free rows are filled downwards first, then upwards. Each record added on top pushes the others
  // down, so the links' first rows move by that number.
  adjust_first_record(GetPriorRecords());
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  // At least one row is held even with no links, so there is room for a current record.
  int max_count = 1;
  first_data_link_ = nullptr;
  // Walked backwards because each link is put at the head of the chain, which leaves the chain in
  // the sources' own order.
  for (auto s = data_sources_.rbegin(); s != data_sources_.rend(); ++s) {
    const auto& links = (*s)->data_links_;
    for (auto l = links.rbegin(); l != links.rend(); ++l) {
      (*l)->next_ = first_data_link_;
      first_data_link_ = *l;
      max_count = std::max(max_count, (*l)->buffer_count_);
    }
  }
  SetBufferCount(max_count);
}

// Rebuilds the window around the record at the heir's cursor. With rmExact that record must exist
// or an error is raised; otherwise the next and then the prior one will do, and if there is none
// the window is emptied.
void TDataSet::Resync(TResyncMode mode, int row) {
  TRecordBuffer spare = ring_[record_count_];
  if (mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(texts::kRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, nullptr);
    return;
  }
  // The number of records wanted above the current one: the middle, (5 - 1) / 2 = 2 for five rows,
  // or the present row. A row passed in overrides both, limited to the last row.
  int count = (mode & rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  if (row >= 0) count = std::min(row, buffer_count_ - 1);
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Fills rows left over near the end of the data. With five rows, two records above and none
    // below, two more are read on top, and the current record ends on row 4.
    GetPriorRecords();
  } catch (...) {
    // Sent on failure as well, since the window has already changed and the links must show it.
    DataEvent(deDataSetChange, nullptr);
    throw;
  }
  DataEvent(deDataSetChange, nullptr);
}

// ---------------------------------------------------------------- navigation

void TDataSet::First() { MoveToEnd(true); }

void TDataSet::Last() { MoveToEnd(false); }

void TDataSet::MoveToEnd(bool first) {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  auto done = [&] {
    (first ? bof_ : eof_) = true;
    // Runs after the fetches, because ActivateBuffers clears both end flags when the first record
    // arrives.
    DataEvent(deDataSetChange, nullptr);
  };
  try {
    if (first) {
      InternalFirst();
      // The first fetch puts the end record in place, and the second call fills the rest of the
      // window from there.
      GetNextRecord();
      GetNextRecords();
    } else {
      InternalLast();
      GetPriorRecord();
      GetPriorRecords();
    }
  } catch (...) {
    done();
    throw;
  }
  done();
  DoAfterScroll();
}

// Returns the signed number of records moved, which is smaller than asked when an end is reached.
// scroll_count tells the links how far the window slid: with 3 full rows and active row 1,
// MoveBy(3) steps to row 2 and then fetches twice, giving a result of 3 and a scroll of -2.
int TDataSet::MoveBy(int distance) {
  CheckBrowseModeInline();
  int result = 0;
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    DoBeforeScroll();
    bof_ = false;
    eof_ = false;
    int scroll_count = 0;
    auto finish = [&] {
      StepEvent(deDataSetScroll, &scroll_count);
    };
    try {
      while (distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          // Taken before the fetch, which changes record_count_. A window that still grows does
          // not slide, so it adds nothing to the scroll.
          int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (GetNextRecord()) {
            scroll_count -= shift;
            // Only in a grown window is there a further row to step to; in a full one the ring has
            // already brought the new record under the same index.
            if (active_record_ < record_count_ - 1) ++active_record_;
          } else {
            eof_ = true;
            break;
          }
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (GetPriorRecord()) {
            scroll_count += shift;
            if (active_record_ > 0) --active_record_;
          } else {
            bof_ = true;
            break;
          }
        }
        ++distance;
        --result;
      }
    } catch (...) {
      // Steps made before the failure have already slid the window, so the links are told before
      // the error goes on.
      finish();
      throw;
    }
    finish();
    // Only a change of the current record counts as a scroll.
    if (result != 0) DoAfterScroll();
  }
  return result;
}

int TDataSet::RecordCount() {
  CheckActive();
  return GetRecordCount();
}

int TDataSet::RecNo() {
  CheckActive();
  return GetRecNo();
}

// The base cannot search: FindRecord and Locate report no match, and Lookup gives Null.
bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) { return Variant::Null(); }

// ---------------------------------------------------------------- bookmarks

bool TDataSet::BookmarkAvailable() {
  // A row that is not flagged bfCurrent, such as one being inserted, has no bookmark of its own;
  // Bookmark() then returns an empty one, which GotoBookmark ignores.
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::Bookmark() {
  TBookmark data;
  if (BookmarkAvailable()) {
    data.resize(static_cast<size_t>(bookmark_size_));
    GetBookmarkData(ActiveBuffer(), data);
  }
  return data;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

TDataSet::TRecordPlace TDataSet::RecordPlace() {
  TRecordPlace place;
  place.Bookmark = Bookmark();
  // Keeps the row as well, so that GotoRecordPlace can show the record at the same height instead
  // of in the middle. Without a bookmark the row is not recorded.
  if (!place.Bookmark.empty()) place.Row = active_record_;
  return place;
}

void TDataSet::GotoRecordPlace(const TRecordPlace& place) {
  if (place.Bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(place.Bookmark);
  Resync(rmExact, place.Row);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// ---------------------------------------------------------------- editing

void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& error_event) {
  for (;;) {
    try {
      // Repeated on every round, since the failed attempt or the error handler may have moved the
      // cursor off the active record.
      UpdateCursorPos();
      operation();
      return;
    } catch (EDatabaseError& e) {
      // Failing is the default, so without a handler, or with one that leaves the action alone,
      // the original error goes on to the caller.
      TDataAction action = daFail;
      if (error_event) error_event(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
      // daRetry: round again.
    }
  }
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // Set last as the general case; Insert and Append then replace it with bfBOF or bfEOF where no
  // record can serve as the anchor.
  SetBookmarkFlag(buffer, bfInserted);
}

// Everything that may refuse the insertion happens here, before the ring is touched, so a refusal
// needs no repair.
void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeInsert) BeforeInsert(this);
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    if (OnNewRecord) OnNewRecord(this);
  } catch (...) {
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Values set by OnNewRecord do not count as changes, so leaving an untouched new row cancels it
  // instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange, nullptr);
  if (AfterInsert) AfterInsert(this);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Read before the move below, while the active row is still the old record.
  TBookmark old_current = Bookmark();
  // The spare goes in at the active row and pushes the old record down. In a full window A B C
  // with B active, the rows become A S B and C's buffer is the new spare.
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  // record_count_ does not include the new row yet, so 0 means an empty dataset. Otherwise the row
  // takes the bookmark of the record it displaced, which marks the place of insertion.
  if (record_count_ == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, old_current);
  if (record_count_ < buffer_count_) ++record_count_;
  try {
    InternalInsert();
  } catch (...) {
    RecoverRing();
    throw;
  }
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = ring_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  // Set by hand instead of through ActivateBuffers, so eof_ stays true from ClearBuffers.
  // GetPriorRecords then fills the rows above and moves active_record_ down with the new row.
  record_count_ = 1;
  bof_ = false;
  try {
    GetPriorRecords();
    InternalInsert();
  } catch (...) {
    RecoverRing();
    throw;
  }
  EndInsertAppend();
}

void TDataSet::RecoverRing() {
  // The ring holds a buffer that is no record: read the records again; the
  // first failure is the one the caller reports.
  try {
    // The cursor's position is no longer trusted after the failure. If the re-read fails too, the
    // window is left empty rather than holding a row that is no record.
    CursorPosChanged();
    Resync(0);
  } catch (...) {
    ClearBuffers();
  }
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // With nothing to edit, editing turns into inserting.
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeEdit) BeforeEdit(this);
  // The heir's edit comes before the change of state, so a failure leaves the dataset browsing.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, nullptr);
  if (AfterEdit) AfterEdit(this);
}

void TDataSet::UpdateRecord() {
  if (!IsEditMode(state_)) DatabaseError(texts::kNotEditing, this);
  DataEvent(deUpdateRecord, nullptr);
}

// In dsSetKey only the pending control values are collected; the rest is for dsEdit and dsInsert.
void TDataSet::Post() {
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, nullptr);
  if (BeforePost) BeforePost(this);
  // If this fails the state is still dsEdit or dsInsert, so the entered values stay and can be
  // corrected and posted again.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  SetState(dsBrowse);
  Resync(0);
  if (AfterPost) AfterPost(this);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, nullptr);
  if (BeforeCancel) BeforeCancel(this);
  // Remembered before SetState changes it. Dropping a new row makes another record current, which
  // counts as a scroll; cancelling an edit does not.
  bool scroll_events = state_ == dsInsert;
  if (scroll_events) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  if (AfterCancel) AfterCancel(this);
  if (scroll_events) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // An unsaved new row is dropped through Cancel, without the delete events.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(texts::kDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, nullptr);
  if (BeforeDelete) BeforeDelete(this);
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(dsBrowse);
  // The deleted record cannot be read again, so Resync moves to the next one, then the prior one,
  // or empties the window.
  Resync(0);
  if (AfterDelete) AfterDelete(this);
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() { CheckBrowseModeInline(); }

void TDataSet::LeaveEditModes() {
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Comes before the test of modified_, because values still waiting in the controls may set
      // it when they are written.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  if (BeforeRefresh) BeforeRefresh(this);
  DoBeforeScroll();
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  if (AfterRefresh) AfterRefresh(this);
  DoAfterScroll();
}

void TDataSet::InternalPost() {
  // Only data fields that can be written are checked, as the user could not fill in the others.
  // The focus moves first, so the error appears with the field at hand.
  for (TField* f : fields_.list_)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      f->FocusControl();
      DatabaseError(Format(texts::kFieldRequired, f->DisplayName()), this);
    }
}

void TDataSet::InternalAddRecord(TRecordBuffer, bool) { DatabaseError("Adding whole records is not supported", this); }

// Values go to fields by position. An Empty value skips its field and Null clears it: 5, Empty,
// Null sets the first field, keeps the second and clears the third. Surplus values are ignored.
void TDataSet::SetFields(const std::vector<Variant>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (static_cast<int>(i) >= fields_.Count()) break;
    const Variant& v = values[i];
    if (v.IsEmpty()) continue;
    TField* field = fields_[static_cast<int>(i)];
    if (v.IsNull())
      field->Clear();
    else
      field->SetAsVariant(v);
  }
}

// Inserts and posts in one call. The row is laid out as in Insert or Append, but OnNewRecord and
// AfterInsert are not raised, and the heir stores it through InternalAddRecord.
void TDataSet::AddRecord(const std::vector<Variant>& values, bool append) {
  BeginInsertAppend();
  TRecordBuffer buffer;
  if (append) {
    ClearBuffers();
    buffer = ring_[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    record_count_ = 1;
    bof_ = false;
  } else {
    UpdateCursorPos();
    TBookmark old_current = Bookmark();
    MoveBuffer(record_count_, active_record_);
    buffer = ActiveBuffer();
    InitRecord(buffer);
    if (record_count_ == 0)
      SetBookmarkFlag(buffer, bfBOF);
    else
      SetBookmarkData(buffer, old_current);
    if (record_count_ < buffer_count_) ++record_count_;
  }
  SetState(dsInsert);
  try {
    SetFields(values);
    if (BeforePost) BeforePost(this);
    InternalAddRecord(buffer, append);
  } catch (...) {
    // The state goes back to browse before the ring is read again, so the re-read does not treat
    // the abandoned row as an insertion.
    SetState(dsBrowse);
    RecoverRing();
    throw;
  }
  SetState(dsBrowse);
  CursorPosChanged();
  Resync(0);
  if (AfterPost) AfterPost(this);
  DoAfterScroll();
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) { AddRecord(values, false); }

void TDataSet::AppendRecord(const std::vector<Variant>& values) { AddRecord(values, true); }

// ---------------------------------------------------------------- fields

TFieldClass TDataSet::GetFieldClass(TFieldType type) { return DefaultFieldClass(type); }

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_.Count(); ++i) {
    TFieldDef* def = field_defs_.Items(i);
    if (def->DataType() != ftUnknown && (def->Attributes() & faHiddenCol) == 0) def->CreateField(this);
  }
}

// Ties fields to the definitions and gives them their places. Without binding it only resets the
// numbers and the totals.
void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  blob_field_count_ = 0;
  internal_calc_fields_ = false;
  for (TField* f : fields_.list_) {
    if (!binding) {
      f->field_no_ = 0;
      continue;
    }
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      f->field_no_ = -1;
      f->offset_ = calc_fields_size_;
      // Each calculated field takes one byte more than its data. Sizes 4 and 8 give offsets 0 and
      // 5 and a total of 14.
      calc_fields_size_ += f->DataSize() + 1;
      continue;
    }
    int index = field_defs_.IndexOf(f->FieldName());
    if (index < 0) DatabaseError(Format(texts::kFieldNotFound, f->DisplayName()), this);
    TFieldDef* def = field_defs_.Items(index);
    // The types must match, except that a string field may read a fixed-length column of the same
    // character width.
    if (def->DataType() != f->DataType() &&
        !(f->DataType() == ftString && def->DataType() == ftFixedChar) &&
        !(f->DataType() == ftWideString && def->DataType() == ftFixedWideChar))
      DatabaseError(Format(texts::kFieldTypeMismatch, f->DisplayName(), FieldTypeName(f->DataType()),
                           FieldTypeName(def->DataType())),
                    this);
    f->field_no_ = def->FieldNo();
    if (def->InternalCalcField()) internal_calc_fields_ = true;
    if (f->IsBlob()) {
      f->size_ = def->Size();
      // For a blob the offset is its ordinal among the blob fields, not a byte position.
      f->offset_ = blob_field_count_++;
    }
  }
}

void TDataSet::DestroyFields() {
  // A copy is walked, because both branches take fields off the list.
  std::vector<TField*> fields = fields_.list_;
  for (TField* f : fields) {
    if (f->Owner() == this) {
      delete f;  // leaves the list by itself
    } else {
      fields_.Remove(f);
      f->dataset_ = nullptr;
    }
  }
}

void TDataSet::CheckFieldWrite(TField* field, const Variant& value) {
  // The range test relies on the order of the state values from dsEdit to dsNewValue; a state
  // added between them becomes writable.
  bool writable_state = (state_ >= dsEdit && state_ <= dsNewValue) || state_ == dsInternalCalc;
  if (!writable_state || (state_ == dsCalcFields && field->FieldKind() == fkData))
    DatabaseError(texts::kNotEditing, this);
  // Calculated and lookup fields skip the required, read-only and validation checks.
  if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) return;
  if (value.IsClear() && field->Required()) DatabaseError(Format(texts::kFieldRequired, field->DisplayName()), this);
  // Search keys and filter values are not stored in the record, so a read-only field accepts them.
  if (field->ReadOnly() && state_ != dsSetKey && state_ != dsFilter)
    DatabaseError(Format(texts::kFieldReadOnly, field->DisplayName()), this);
  field->Validate(value);
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& field_names) const {
  for (const std::string& name : SplitFieldNames(field_names)) list.push_back(FieldByName(name));
}

Variant TDataSet::FieldValues(const std::string& field_names) const {
  std::vector<TField*> list;
  GetFieldList(list, field_names);
  // One name gives the plain value; any other number gives an array in the order of the names.
  if (list.size() == 1) return list[0]->Value();
  std::vector<Variant> values;
  for (TField* f : list) values.push_back(f->Value());
  return Variant::Array(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& field_names, const Variant& values) {
  std::vector<TField*> list;
  GetFieldList(list, field_names);
  // A single field given an array takes its first element. With several fields the values are set
  // one by one, so an error midway leaves the earlier ones written.
  if (list.size() == 1 && !values.IsArray()) {
    list[0]->SetValue(values);
    return;
  }
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetValue(values[static_cast<int>(i)]);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

// ---------------------------------------------------------------- filters

void TDataSet::SetFiltered(bool value) { filtered_ = value; }

void TDataSet::SetFilterOptions(TFilterOptions value) { filter_options_ = value; }

void TDataSet::SetFilterText(const std::string& value) {
  // A pending edit is posted or cancelled under the old filter text, and only if the filter is in
  // use and the text really changes.
  if (Active() && filtered_ && value != filter_text_) CheckBrowseMode();
  filter_text_ = value;
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent value) { on_filter_record_ = std::move(value); }

void TDataSet::Assign(TDataSet*) { throw EConvertError("Cannot assign a dataset to " + Name()); }

// ---------------------------------------------------------------- sources

void TDataSet::AddDataSource(TDataSource* source) {
  data_sources_.push_back(source);
  source->dataset_ = this;
  // Grows the window for the new source's links before the source learns of the state.
  UpdateBufferCount();
  source->UpdateState();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  source->dataset_ = nullptr;
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), source), data_sources_.end());
  source->UpdateState();
  // Rebuilds the link chain, which may still run through the links of the removed source, and
  // shrinks the window if they needed the most rows.
  UpdateBufferCount();
}

}  // namespace plat::dataset
