// The dataset's filters, finds, Locate and Lookup, and the selection: every
// condition is handed to the engine cursor, which evaluates it.
#include <string>
#include <utility>

#include "engine/components/table_filter_operations.h"
#include "engine/components/table_operations.h"
#include "engine/components/vaz_dataset.h"

namespace vaz::components {

using namespace plat::dataset;

namespace {

// Filter modes: the operation in the low four bits, the options above.
constexpr int16_t kModeStaticFilter = 0x41;       // static, local formats
// The low four bits (15) pick the operation, so option bits can be or-ed in without disturbing it:
// with both options the incremental mode becomes 0x7F and the static one 0x71.
constexpr int16_t kModeIncrementalFilter = 0x4F;  // incremental, local formats
constexpr int16_t kModeCaseInsensitive = 0x10;
constexpr int16_t kModeJokers = 0x20;
// These operations carry no 0x40 bit, unlike the two filter modes above.
constexpr int16_t kOpStatic = 1;
constexpr int16_t kOpRemove = 3;
constexpr int16_t kOpIntersect = 6;
constexpr int16_t kOpAdd = 7;
constexpr int16_t kLocateAndMove = 5;

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

}  // namespace

// ---- filter properties ----------------------------------------------------------------

void TVazDataSet::SetFilterCondition(const std::string& filter_text, const std::string&, TFilterOptions options) {
  // tfeDefault, tfeAuto and tfeStatic all take the static mode; only tfeIncremental differs. With
  // no options set, jokers are on, so a static filter goes out as 0x61.
  int16_t mode = filter_method_ == tfeIncremental ? kModeIncrementalFilter : kModeStaticFilter;
  if ((options & foCaseInsensitive) != 0) mode |= kModeCaseInsensitive;
  if ((options & foNoPartialCompare) == 0) mode |= kModeJokers;
  // Filter() still returns the old text here, because the setters store a new one only after this
  // call. The old filter is thus switched off before its condition is replaced.
  if (Filtered() && (!Filter().empty() || !word_filter_.empty())) VazTableActivateFilter(table_hdl_, false);
  const int16_t result = VazTableSetSQLFilter(table_hdl_, W(filter_text), mode, true);
  // Comes before the result is checked, so a refused condition raises only after the filter has
  // been switched on again.
  if (Filtered() && (!filter_text.empty() || !word_filter_.empty())) VazTableActivateFilter(table_hdl_, true);
  CheckEngineResult(result, SessionHandle(), "Setting filter");
  // Reached only when the engine took the condition; PassFilter then does nothing until a setter
  // clears the flag.
  filter_updated_ = true;
}

void TVazDataSet::PassFilter() {
  if (!filter_updated_) SetFilterCondition(Filter(), word_filter_, FilterOptions());
}

void TVazDataSet::SetFilterText(const std::string& value) {
  const bool open = Active();
  if (open) CheckBrowseMode();
  if (value != Filter()) {
    if (open && Filtered())
      SetFilterCondition(value, word_filter_, FilterOptions());
    else
      filter_updated_ = false;
  }
  // Stored after the engine has taken the text: if SetFilterCondition raises, Filter() keeps its
  // old value.
  TDataSet::SetFilterText(value);
  // Runs for an unchanged text too, so assigning the same filter again still returns to the first
  // record.
  if (open && Filtered()) First();
}

void TVazDataSet::SetWordFilter(const std::string& value) {
  const bool open = Active();
  if (open) CheckBrowseMode();
  if (value != word_filter_) {
    // Unlike the filter text, the member is swapped before the call, since SetFilterCondition
    // reads word_filter_ to decide whether to switch the filter. The catch block puts the old
    // words back.
    if (open && Filtered()) {
      // The engine sees the new words while the condition is passed.
      const std::string old = std::exchange(word_filter_, value);
      try {
        SetFilterCondition(Filter(), value, FilterOptions());
      } catch (...) {
        word_filter_ = old;
        throw;
      }
    } else {
      filter_updated_ = false;
    }
  }
  word_filter_ = value;
  if (open && Filtered()) First();
}

void TVazDataSet::SetFilterOptions(TFilterOptions value) {
  const bool open = Active();
  if (open) CheckBrowseMode();
  if (value != FilterOptions()) {
    if (open && Filtered())
      SetFilterCondition(Filter(), word_filter_, value);
    else
      filter_updated_ = false;
  }
  TDataSet::SetFilterOptions(value);
  if (open && Filtered()) First();
}

void TVazDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value == Filtered()) return;
  if (value) {
    // A count taken earlier no longer holds once the filter comes into force.
    filtered_record_count_ = -1;
    // Filtered() is still false at this point, so this only hands over a pending condition; the
    // next call puts it in force.
    PassFilter();
    CheckEngineResult(VazTableActivateFilter(table_hdl_, true), SessionHandle(), "Setting filter");
  } else {
    CheckEngineResult(VazTableActivateFilter(table_hdl_, false), SessionHandle(), "Setting filter");
  }
  // The property changes only after the engine agreed, so an error leaves Filtered as it was.
  TDataSet::SetFiltered(value);
  First();
}

void TVazDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(value));
    return;
  }
  CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(value));
  if (Filtered()) {
    filtered_record_count_ = -1;
    First();
  }
}

// ---- moving and finding ------------------------------------------------------------------

int32_t TVazDataSet::MoveCursor(int32_t delta, bool restart, bool use_selection) {
  // Each round makes one move and returns unless OnFilterRecord rejects the record. With delta 1
  // and restart, the first round goes to the first record and later rounds step on by 1 until a
  // record is accepted or the engine reports a negative result. The handler is asked even while
  // Filtered is off.
  for (;;) {
    int32_t result = 0;
    if (use_selection)
      result = VazTableGotoMark(table_hdl_, delta, restart);
    else if (restart)
      result = delta >= 1 ? VazTableFirst(table_hdl_) : VazTableLast(table_hdl_);
    else
      result = VazTableMoveBy(table_hdl_, delta);
    restart = false;
    if (result < 0 || !OnFilterRecord()) return result;
    out_of_table_ = ootNone;
    // Overwrites TempBuffer, so callers must not keep a record there across this call. Without a
    // handler nothing is fetched.
    FetchRecord(TempBuffer());
    if (FilterRecord(TempBuffer())) return result;
  }
}

bool TVazDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // The step is relative, so the cursor must first stand on the active record.
  UpdateCursorPos();
  CursorPosChanged();
  // Needed even with Filtered off: the walk below follows the selection, which must match the
  // current filter text.
  PassFilter();
  const bool use_selection = !Filter().empty() || !word_filter_.empty();
  bool found = false;
  if (Filtered()) {
    if (restart) {
      if (go_forward)
        InternalFirst();
      else
        InternalLast();
    }
    found = GetRecord(TempBuffer(), go_forward ? gmNext : gmPrior, true) == grOK;
  } else {
    const int32_t result = MoveCursor(go_forward ? 1 : -1, restart, use_selection);
    if (result < 0) out_of_table_ = go_forward ? ootEOT : ootBOT;
    found = result >= 0;
  }
  if (found) {
    out_of_table_ = ootNone;
    Resync(rmExact | rmCenter);
    SetFound(true);
  } else if (!IsEmpty()) {
    // Nothing was found: the cursor goes back to the active record, which the search had left.
    InternalSetToRecord(ActiveBuffer());
  }
  DoAfterScroll();
  return found;
}

bool TVazDataSet::LocateRecord(const std::string& key_fields, const Variant& key_values, TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  std::string condition;
  int i = 0;
  size_t start = 0;
  // "A;B" gives the pieces at 0 and 2, then start becomes 4, past the size of 3, and the loop
  // ends.
  while (start <= key_fields.size()) {
    size_t end = key_fields.find(';', start);
    if (end == std::string::npos) end = key_fields.size();
    const std::string name = Trim(std::string_view(key_fields).substr(start, end - start));
    start = end + 1;
    // An empty piece uses up no value: in "A;;B", B is still paired with the second value.
    if (name.empty()) continue;
    TField* field = FieldByName(name);
    // A single value that is not an array is compared with every key field named.
    const Variant& value = key_values.IsArray() ? key_values[i] : key_values;
    ++i;
    // Field numbers count from 1, the definitions from 0. A field without a number has no
    // definition, and its type is derived from the framework's field type.
    TVazFieldDef* def = field->FieldNo() > 0 ? field_defs_vaz_.GetFieldDef(field->FieldNo() - 1) : nullptr;
    const TVazDataType type = def != nullptr ? def->DataTypeVaz() : FieldTypeToDataType(field->DataType());
    const int precision = def != nullptr ? def->Precision() : 0;
    if (!condition.empty()) condition += " and ";
    if (value.IsNull())
      condition += " " + name + " is null";
    else if (type == dtEnum)
      // Quotes doubled: a value holding one must not end the literal.
      condition += " " + name + " = " + FormatFilterLiteral(Variant(value.ToString()), dtString, 0);
    else if ((type == dtString || type == dtWideString) && (options & loPartialKey) != 0)
      condition += "$" + name + " like " + FormatFilterLiteral(Variant(value.ToString() + "%"), type, precision);
    else
      condition += "$" + name + "=" + FormatFilterLiteral(value, type, precision);
  }
  // OnFilterRecord must judge each candidate, so in that case the condition only selects records
  // and MoveCursor walks them from the first. Otherwise the engine searches and moves in one call,
  // for example with mode 0x35 when both options are set.
  const bool event_mode = Filtered() && OnFilterRecord();
  int16_t mode = event_mode ? kOpStatic : kLocateAndMove;
  if ((options & loPartialKey) != 0) mode |= kModeJokers;
  if ((options & loCaseInsensitive) != 0) mode |= kModeCaseInsensitive;
  bool found = false;
  if (!event_mode) {
    const int16_t result = VazTableLocateRec3(table_hdl_, W(condition), mode);
    CheckEngineResult(result, SessionHandle(), "Locating in dataset %s", Name());
    found = result > 0;
  } else {
    const int16_t result = VazTableSetSQLFilter(table_hdl_, W(condition), mode, true);
    CheckEngineResult(result, SessionHandle(), "Locating in dataset %s", Name());
    found = MoveCursor(1, true, true) >= 0;
  }
  if (found) out_of_table_ = ootNone;
  return found;
}

bool TVazDataSet::Locate(const std::string& key_fields, const Variant& key_values, TLocateOptions options) {
  CheckActive();
  DoBeforeScroll();
  const bool found = LocateRecord(key_fields, key_values, options);
  // When nothing is found, the buffers are not resynchronised and DoAfterScroll is not called,
  // whereas FindRecord calls it either way.
  if (found) {
    Resync(rmExact | rmCenter);
    DoAfterScroll();
  }
  return found;
}

Variant TVazDataSet::Lookup(const std::string& key_fields, const Variant& key_values, const std::string& result_fields) {
  CheckActive();
  Variant result = Variant::Null();
  // Options of 0 mean whole values and no case-insensitive flag.
  if (!LocateRecord(key_fields, key_values, 0)) return result;
  // In dsBrowse, StateBuffer answers with the active buffer; the temporary state keeps FieldValues
  // from reading that one. It must be restored on both paths.
  const TDataSetState saved = SetTempState(dsCalcFields);
  try {
    if (GetRecord(TempBuffer(), gmCurrent, true) == grOK) result = FieldValues(result_fields);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return result;
}

// ---- the selection --------------------------------------------------------------------

void TVazDataSet::CheckSelection(int32_t result, const char* operation) {
  // The operation is passed as an argument, so it is never read as a format string.
  CheckEngineResult(result, SessionHandle(), "%s", std::string(operation));
}

void TVazDataSet::AddToSelection(int32_t record_no) {
  CheckActive();
  CheckSelection(VazTableAddMark(table_hdl_, record_no), "Adding to selection");
}

// Combines with the selection already there. If records 1, 2, 3 are selected and the condition
// matches 2, 3, 4, adding gives 1 to 4, removing leaves 1 and intersecting leaves 2 and 3.
void TVazDataSet::AddToSelection(const std::string& filter) {
  CheckActive();
  CheckSelection(VazTableSetSQLFilter(table_hdl_, W(filter), kOpAdd, true), "Adding to selection");
}

void TVazDataSet::RemoveFromSelection(int32_t record_no) {
  CheckActive();
  CheckSelection(VazTableRemoveMark(table_hdl_, record_no), "Removing record from selection");
}

void TVazDataSet::RemoveFromSelection(const std::string& filter) {
  CheckActive();
  CheckSelection(VazTableSetSQLFilter(table_hdl_, W(filter), kOpRemove, true), "Removing from selection");
}

void TVazDataSet::IntersectSelection(const std::string& filter) {
  CheckActive();
  CheckSelection(VazTableSetSQLFilter(table_hdl_, W(filter), kOpIntersect, true), "Intersecting selection");
}

bool TVazDataSet::IsSelected(int32_t record_no) {
  CheckActive();
  const int16_t result = VazTableIsMarked(table_hdl_, record_no);
  CheckSelection(result, "Testing selection");
  // Zero means not selected; the check above has already dealt with errors.
  return result > 0;
}

void TVazDataSet::ClearSelection() {
  CheckActive();
  CheckSelection(VazTableUnmark(table_hdl_), "Clearing selection");
}

void TVazDataSet::ActivateSelection() {
  CheckActive();
  // SetFiltered returns early when the value is unchanged, so a dataset already filtered has to
  // activate the selection itself below.
  if (!Filtered()) {
    SetFiltered(true);
    return;
  }
  CheckSelection(VazTableActivateFilter(table_hdl_, true), "Activating selection");
  First();
}

void TVazDataSet::ResetAfterDeletion() {
  // The buffers may hold deleted records, so they are dropped before moving; data sources are told
  // last, once the first record is current.
  ClearBuffers();
  First();
  DataEvent(deDataSetChange, nullptr);
}

}  // namespace vaz::components
