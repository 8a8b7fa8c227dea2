/*
 * Moves records between an engine data set and either a file or another data set. Execute checks
 * the settings, freezes the controls and then picks the path. File transfers hand the whole job to
 * one engine call, which reports back through ProgressRelay; data set moves run record by record
 * in MoveDataSet, which reports through Report. Both paths use the mapping lines, but
 * ImportColumns resolves them to engine column numbers and FieldMap to field positions. The relay
 * finds its batch move through a thread-local pointer that is set for the duration of Execute.
 */
#include "engine/remote/vaz_batch_move.h"

#include <algorithm>
#include <charconv>

#include "engine/components/component_errors.h"
#include "engine/components/engine_interface.h"
#include "engine/components/relation_operations.h"
#include "engine/components/result_codes.h"
#include "engine/components/table_operations.h"
#include "engine/components/vaz_table.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/text_helpers.h"
#include "engine/remote/ext_vaz_table.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/field.h"
#include "platform/dataset/text.h"

namespace vaz {
namespace {

using components::TVazDataSet;
using components::TVazTable;
using plat::dataset::DatabaseError;
using plat::dataset::Format;
using plat::dataset::TDataSet;
using plat::dataset::TField;
using plat::dataset::Variant;

// The batch move executing on this thread: the engine interface's progress
// relay finds it here. A batch move started inside another's progress
// handler puts the outer one back when it ends.
thread_local TVazBatchMove* executing = nullptr;

// Marks a batch move as the executing one for as long as the scope lives. The destructor puts the
// former value back on an exception too, so the relay is not left with a pointer to a move that
// has ended.
class TExecutingScope {
 public:
  // The initializer saves the old pointer before the body overwrites it.
  explicit TExecutingScope(TVazBatchMove* move) : saved_(executing) { executing = move; }
  ~TExecutingScope() { executing = saved_; }
  TExecutingScope(const TExecutingScope&) = delete;
  TExecutingScope& operator=(const TExecutingScope&) = delete;

 private:
  TVazBatchMove* saved_;
};

// Cuts blanks and control characters at both ends. The cast to unsigned keeps the bytes of
// multibyte UTF-8 characters: as signed char they would be negative and count as blanks.
std::string Trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  size_t end = text.size();
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

// The number after a leading "$", or -1 when the text is no such number.
int DollarNumber(const std::string& text) {
  if (text.size() < 2 || text[0] != '$') return -1;
  int value = 0;
  const char* first = text.data() + 1;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole rest of the text has to be digits, so "$3x" is refused, as is a number too large for
  // int. from_chars accepts a minus sign, which means "$-2" comes back as -2; callers therefore
  // test for a range and not for -1 alone.
  if (error != std::errc() || end != last) return -1;
  return value;
}

// The two sides of a mapping line: the text before the first "=" (the
// whole line without one) and the text after it, both trimmed.
std::pair<std::string, std::string> SplitMapping(const std::string& line) {
  // The first "=" divides the line, so "a=b=c" gives "a" and "b=c".
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return {Trim(line), std::string()};
  return {Trim(std::string_view(line).substr(0, eq)), Trim(std::string_view(line).substr(eq + 1))};
}

// A field of the dataset by name, or by "$" and its number (from 1); -1
// when none.
int FindSide(TDataSet& data_set, const std::string& text) {
  // The name is tried first: a field actually called "$2" wins over the second field. Numbers
  // count from 1 and the result from 0, so "$2" otherwise gives 1.
  if (TField* field = data_set.FindField(text)) return field->Index();
  const int number = DollarNumber(text);
  if (number < 1 || number > data_set.FieldCount()) return -1;
  return number - 1;
}

// Gives dtUnknown for a data set that does not belong to the engine, and for a field without a
// definition. CopyField depends on this: any other answer proves that the data set is a
// TVazDataSet.
components::TVazDataType EngineTypeOf(TDataSet& data_set, TField& field) {
  auto* vaz = dynamic_cast<TVazDataSet*>(&data_set);
  if (vaz == nullptr) return components::dtUnknown;
  components::TVazFieldDef* def = vaz->FieldDefsVaz().Find(field.FieldName());
  return def != nullptr ? def->DataTypeVaz() : components::dtUnknown;
}

std::u16string W(const std::string& text) { return plat::dataset::Utf8ToUtf16(text); }

// Without a database the session handle is 0.
int16_t SessionOf(TVazDataSet& data_set) {
  components::TVazDatabase* database = data_set.Database();
  return database != nullptr ? database->Handle() : 0;
}

}  // namespace

TVazBatchMove::TVazBatchMove(plat::dataset::TComponent* owner) : TComponent(owner) {}

// Goes through the setters so that both data sets drop their free notification for this component
// before it disappears.
TVazBatchMove::~TVazBatchMove() {
  SetVazDataSet(nullptr);
  SetDataSet(nullptr);
}

// The notification lets this component hear when the data set is destroyed. The old registration
// is dropped before the pointer changes, since afterwards nothing here would know which data set
// to release. The data set is not owned.
void TVazBatchMove::SetVazDataSet(components::TVazDataSet* value) {
  if (vaz_data_set_ == value) return;
  if (vaz_data_set_ != nullptr) RemoveFreeNotification(vaz_data_set_);
  vaz_data_set_ = value;
  if (value != nullptr) FreeNotification(value);
}

void TVazBatchMove::SetDataSet(plat::dataset::TDataSet* value) {
  if (data_set_ == value) return;
  if (data_set_ != nullptr) RemoveFreeNotification(data_set_);
  data_set_ = value;
  if (value != nullptr) FreeNotification(value);
}

// Clears the pointer to a data set that is being removed, so that a later Execute reports it as
// not set and does not touch a dead object. The two tests are independent because one component
// may fill both roles.
void TVazBatchMove::Notification(plat::dataset::TComponent* component, plat::dataset::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != plat::dataset::opRemove) return;
  if (component == vaz_data_set_) vaz_data_set_ = nullptr;
  if (component == data_set_) data_set_ = nullptr;
}

// Percentage rounded to the nearest whole number, halves to the even one: 1 of 8 is 12.5 and gives
// 12, 3 of 8 is 37.5 and gives 38. A total of 0 is replaced by done, which gives 100, and if both
// are 0 by 100, which gives 0 and avoids a division by zero.
int32_t TVazBatchMove::RelayPercent(int32_t done, int32_t total) {
  int64_t whole = total;
  if (whole == 0) whole = done;
  if (whole == 0) whole = 100;
  // Widened before multiplying: in 32 bits the product would overflow from 21474837 records on.
  const int64_t scaled = static_cast<int64_t>(done) * 100;
  int64_t quotient = scaled / whole;
  const int64_t twice_rest = 2 * (scaled % whole);
  // Comparing twice the remainder with the divisor decides the rounding without fractions. For 3
  // of 8 the quotient is 37 and twice the remainder equals 8, a tie, and 37 is odd, so it goes up.
  if (twice_rest > whole || (twice_rest == whole && quotient % 2 != 0)) ++quotient;
  return static_cast<int32_t>(quotient);
}

// The callback passed to the engine's import and export calls. Its parameters do not say which
// batch move is running, so it takes the thread's executing one. It returns 1 when the handler
// asks to stop, and 0 otherwise or when there is no handler.
int16_t TVazBatchMove::ProgressRelay(int32_t done, int32_t total) {
  TVazBatchMove* move = executing;
  const int32_t percent = RelayPercent(done, total);
  if (move == nullptr || !move->on_progress_) return 0;
  bool stop = false;
  move->on_progress_(move, percent, stop);
  return stop ? 1 : 0;
}

// The counterpart of ProgressRelay for moves that run in this class; the percentage is already
// worked out. Without a handler the answer is to go on.
bool TVazBatchMove::Report(int32_t percent) {
  bool stop = false;
  if (on_progress_) on_progress_(this, percent, stop);
  return stop;
}

void TVazBatchMove::Execute() {
  if (vaz_data_set_ == nullptr) DatabaseError(Format("No VivedAZ data set defined for batch move %s.", Name()));
  // A closed data set passes if it has a database name, because MoveDataSet opens its target
  // itself. File transfers need it open, which FileTransfer checks on its own.
  if (!vaz_data_set_->Active() && vaz_data_set_->DatabaseName().empty()) {
    DatabaseError(Format("VivedAZ data set %s must be open or have database set.", vaz_data_set_->Name()));
  }
  if (file_name_.empty() && data_set_ == nullptr) {
    DatabaseError(Format("%s: Either FileName or DataSet must be set for batch move.", Name()));
  }
  InstallExternalTables();
  TExecutingScope scope(this);
  TVazDataSet& vaz = *vaz_data_set_;
  vaz.DisableControls();
  // Runs after success and after failure alike, to balance DisableControls. The refresh comes
  // before the controls are enabled, so they show the imported records at once; an export has
  // changed nothing in this data set.
  auto finish = [&] {
    if (direction_ == bmdImport && vaz.Active()) vaz.Refresh();
    vaz.EnableControls();
  };
  try {
    // A data set takes precedence: if a file name is set as well, it is not used.
    if (data_set_ != nullptr) {
      TDataSet& other = *data_set_;
      other.DisableControls();
      try {
        if (direction_ == bmdExport)
          MoveDataSet(vaz, other);
        else
          MoveDataSet(other, vaz);
      } catch (...) {
        // The inner handler gives back the controls of the other data set, then rethrows to the
        // outer one, which does the same for the engine data set.
        other.EnableControls();
        throw;
      }
      other.EnableControls();
    } else {
      FileTransfer();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// ---- file transfers ---------------------------------------------------------------------

void TVazBatchMove::FileTransfer() {
  if (!vaz_data_set_->Active()) DatabaseError("VivedAZ data set for batch move is not open.");
  if (direction_ == bmdExport)
    ExportToFile();
  else
    ImportFromFile();
}

void TVazBatchMove::ExportToFile() {
  // The comparison goes by the order of the enumeration, so a file type declared after tffVaz is
  // refused here and does not reach the switch.
  if (file_type_ > tffVaz) DatabaseError("Cannot export to this data format.");
  TVazDataSet& vaz = *vaz_data_set_;
  const int16_t handle = vaz.Handle();
  // A negative field count is raised to 0, since converted to size_t it would ask for a gigantic
  // vector.
  std::vector<int16_t> columns(static_cast<size_t>(std::max<int16_t>(components::VazTableGetNumFields(handle), 0)));
  // Engine columns count from 1, so the list 1, 2, 3 and so on exports the fields in their own
  // order. The mapping lines play no part in an export to a file.
  for (size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<int16_t>(i + 1);
  const std::u16string file = W(file_name_);
  const std::u16string filter = W(filter_);
  int32_t result = 0;
  switch (file_type_) {
    case tffDBase:
      result = components::VazTableExportToDBase(handle, file, char_set_, columns, filter, ProgressRelay);
      break;
    case tffSDF:
      result = components::VazTableExportToText(handle, file, quote_, separator_, column_names_, char_set_, columns,
                                                filter, ProgressRelay);
      break;
    case tffMyBase:
      result = components::VazTableExportToXml(handle, file, columns, filter, ProgressRelay);
      break;
    case tffVaz:
      result = components::VazTableExportToVaz(handle, file, columns, filter, ProgressRelay);
      break;
  }
  // Handled ahead of the general check to give a message that says which kind of data set is
  // needed.
  if (result == components::Code(components::TVazResultCode::vrcInvalidTableHandle)) {
    DatabaseError(Format("%s: \"%s\" must be an open database table (not a result set and not a detail table).",
                         Name(), vaz.Name()));
  }
  components::CheckEngineResult(result, SessionOf(vaz), "Exporting from data set component \"%s\" into file \"%s\"",
                                vaz.Name(), file_name_);
  moved_count_ = result;
}

// Builds one entry per target field, holding the number of the file column that fills it, or 0 for
// none. With four fields, of which Name is the second, the line "Name=$3" gives 0, 3, 0, 0. File
// columns are named by number here, so the right side has to be "$" and a number.
std::vector<int16_t> TVazBatchMove::ImportColumns() {
  const int16_t handle = vaz_data_set_->Handle();
  const int16_t count = std::max<int16_t>(components::VazTableGetNumFields(handle), 0);
  std::vector<int16_t> columns(static_cast<size_t>(count), 0);
  auto type_of = [&](int16_t field_no) {
    TVazFieldSpec spec;
    components::VazTableGetFieldSpec(handle, field_no, spec);
    return spec.FldType;
  };
  if (mappings_.empty()) {
    for (int16_t i = 1; i <= count; ++i) {
      // Without mappings, column i goes to field i. An auto-increment field keeps its 0 but still
      // takes up its position: with such a field first, three columns give 0, 2, 3.
      if (components::ColumnTypeToDataType(type_of(i)) != components::dtAutoInc) columns[static_cast<size_t>(i - 1)] = i;
    }
    return columns;
  }
  for (const std::string& line : mappings_) {
    const auto [target, source] = SplitMapping(line);
    int target_no = components::VazTableGetFieldNo(handle, W(target));
    // The name did not match, so the target may be given as "$" and a number, as long as it lies
    // between 1 and the field count; this also keeps the index below within the vector.
    if (target_no <= 0) {
      const int number = DollarNumber(target);
      target_no = number >= 1 && number <= count ? number : 0;
    }
    if (target_no <= 0) DatabaseError(Format("Wrong target column name '%s'", target));
    const int source_no = DollarNumber(source);
    if (source_no < 0) DatabaseError(Format("Wrong source column name '%s'", source));
    if (recalc_auto_inc_ && type_of(static_cast<int16_t>(target_no)) == ctRecordId) {
      DatabaseError(Format("Must not import into AutoInc field \"%s\" if property RecalcAutoInc is set", target));
    }
    // If two lines name the same target, the later one wins.
    columns[static_cast<size_t>(target_no - 1)] = static_cast<int16_t>(source_no);
  }
  return columns;
}

void TVazBatchMove::ImportFromFile() {
  if (file_type_ == tffMyBase || file_type_ > tffVaz) DatabaseError("Cannot import from this table format.");
  TVazDataSet& vaz = *vaz_data_set_;
  const int16_t handle = vaz.Handle();
  const std::vector<int16_t> columns = ImportColumns();
  const std::u16string file = W(file_name_);
  const std::u16string filter = W(filter_);
  // The engine is told whether to keep the incoming record numbers, which is the opposite of the
  // property.
  const bool keep_ids = !recalc_auto_inc_;
  int32_t result = 0;
  // Reset before the call, so that a failed import does not show the count of an earlier one.
  problem_count_ = 0;
  switch (file_type_) {
    case tffDBase:
      result = components::VazTableImportFromDBase(handle, file, mode_, char_set_, columns, filter, false, keep_ids,
                                                   ProgressRelay, problem_count_);
      break;
    case tffSDF:
      result = components::VazTableImportFromText(handle, file, mode_, quote_, separator_, column_names_, char_set_,
                                                  columns, filter, false, keep_ids, ProgressRelay, problem_count_);
      break;
    case tffVaz:
      result = components::VazTableImportFromVaz(handle, file, u"", 0, mode_, columns, filter, false, keep_ids,
                                                 ProgressRelay, problem_count_);
      break;
    case tffMyBase:
      break;
  }
  components::CheckEngineResult(result, SessionOf(vaz), "Importing from file %s into table %s", file_name_,
                                vaz.Name());
  moved_count_ = result;
}

// ---- moves between datasets -----------------------------------------------------------

std::vector<int> TVazBatchMove::FieldMap(TDataSet& source, TDataSet& target) {
  // One entry per target field: the position of its source field plus 1, or 0 when nothing is
  // copied into it. If the source's first field goes to the target's second of two, the map is 0,
  // 1.
  std::vector<int> map(static_cast<size_t>(target.FieldCount()), 0);
  auto auto_inc_refused = [&](TField& field) {
    return recalc_auto_inc_ && field.DataType() == plat::dataset::ftAutoInc;
  };
  if (mappings_.empty()) {
    for (int i = 0; i < target.FieldCount(); ++i) {
      // Without mappings fields are paired by position, not by name. Target fields beyond the
      // source's count stay at 0, and so do auto-increment fields when their values are to be
      // generated anew.
      if (i < source.FieldCount() && !auto_inc_refused(*target.Fields()[i])) map[static_cast<size_t>(i)] = i + 1;
    }
    return map;
  }
  for (const std::string& line : mappings_) {
    const auto [target_text, source_text] = SplitMapping(line);
    int target_index = FindSide(target, target_text);
    // A table made by tbmCopy at level 3 or below holds the name made an
    // identifier.
    auto* table = dynamic_cast<TVazTable*>(&target);
    // CreateTarget applies the same conversion to its column names, so the mapping text is
    // converted here as well when the plain name finds nothing.
    if (target_index < 0 && table != nullptr && table->TableLevel() <= 3) {
      target_index = FindSide(target, plat::dataset::Utf16ToUtf8(MakeIdentifier(W(target_text))));
    }
    if (target_index < 0) DatabaseError(Format("Unknown target column name \"%s\".", target_text));
    const int source_index = FindSide(source, source_text);
    if (source_index < 0) DatabaseError(Format("Unknown source column name \"%s\".", source_text));
    TField& field = *target.Fields()[target_index];
    if (auto_inc_refused(field)) {
      DatabaseError(
          Format("VazBatchMove cannot assign to AutoInc field \"%s\", if property RecalcAutoInc is set", field.FieldName()));
    }
    map[static_cast<size_t>(target_index)] = source_index + 1;
  }
  return map;
}

// Replaces the target table by an empty one with the source's columns, or with the mapped ones in
// the order of their lines. The old table and its records are deleted on the way, so the source
// names are resolved before that point.
void TVazBatchMove::CreateTarget(TDataSet& source, TVazTable& target) {
  auto* source_vaz = dynamic_cast<TVazDataSet*>(&source);
  // Every mapping names a source field before anything is deleted: a
  // refused move leaves the target as it was.
  struct Column {
    std::string target_name;
    std::string source_name;
  };
  std::vector<Column> columns;
  for (const std::string& line : mappings_) {
    const auto [name, value] = SplitMapping(line);
    const std::string source_name = value.empty() ? name : value;
    const int index = FindSide(source, source_name);
    if (index < 0) DatabaseError(Format("Unknown source column name \"%s\".", source_name));
    // The column is named after the target side, which the field map
    // looks for.
    columns.push_back({name, source.Fields()[index]->FieldName()});
  }
  target.Close();
  if (target.Exists()) target.DeleteTable();
  auto* source_table = dynamic_cast<TVazTable*>(&source);
  // A source that is a table passes on its level; a query or a foreign data set has none to give,
  // so the engine's default applies.
  const int32_t level = source_table != nullptr ? source_table->TableLevel() : components::VazGetDefaultTableLevel();
  target.SetTableLevel(level);
  target.FieldDefsVaz().Clear();
  target.IndexDefs().Clear();
  target.FulltextIndexDefs().Clear();
  target.ForeignKeyDefs().Clear();
  target.Constraints().Clear();
  if (!columns.empty()) {
    for (const Column& column : columns) {
      plat::dataset::TFieldDef* added = nullptr;
      if (source_vaz != nullptr) {
        // The engine's own definition is preferred, because the general one may not express types
        // such as links and relations. Where it is missing, the general definition is used.
        if (components::TVazFieldDef* def = source_vaz->FieldDefsVaz().Find(column.source_name)) {
          components::TVazFieldDef* copy = target.FieldDefsVaz().Add(column.target_name, def->DataTypeVaz(), 0);
          copy->Assign(*def);
          added = copy->Base();
        }
      }
      if (added == nullptr) {
        const plat::dataset::TFieldDef* def = source.FieldDefs().Find(column.source_name);
        if (def == nullptr) DatabaseError(Format("Unknown source column name \"%s\".", column.source_name));
        target.FieldDefs().Add(column.target_name, def->DataType(), def->Size(), def->Required());
        target.FieldDefsVaz().Assign(target.FieldDefs());
        added = target.FieldDefs().Find(column.target_name);
      }
      // Set last, so that the target name holds whatever the assignment above copied from the
      // source.
      if (added != nullptr) added->SetName(column.target_name);
    }
  } else if (source_vaz != nullptr) {
    target.FieldDefsVaz().Assign(source_vaz->FieldDefsVaz());
  } else {
    target.FieldDefsVaz().Assign(source.FieldDefs());
  }
  // Up to level 3 column names have to be identifiers. Names that already pass the check stay as
  // they are.
  if (level <= 3) {
    for (int i = 0; i < target.FieldDefsVaz().Count(); ++i) {
      plat::dataset::TFieldDef* def = target.FieldDefsVaz().GetFieldDef(i)->Base();
      const std::u16string name = W(def->Name());
      if (CheckIdentifier(name) != 0) def->SetName(plat::dataset::Utf16ToUtf8(MakeIdentifier(name)));
    }
  }
  target.CreateTable();
}

// Copies one value in two steps: the engine type of the source field decides how it is read, that
// of the target field how it is written. In tamRecordId mode link fields carry record numbers and
// relation fields are left empty.
void TVazBatchMove::CopyField(TField& from, TField& to) {
  TDataSet& source = *from.DataSet();
  TDataSet& target = *to.DataSet();
  Variant value;
  const components::TVazDataType from_type = EngineTypeOf(source, from);
  if (from_type == components::dtLink && adl_batch_mode_ == tamRecordId) {
    // The cast holds because EngineTypeOf reports dtLink for nothing but a TVazDataSet.
    value = Variant(static_cast<TVazDataSet&>(source).GetLinkData(&from));
  } else if (from_type == components::dtRelation && adl_batch_mode_ == tamRecordId) {
    value = Variant::Null();
  } else {
    value = from.Value();
  }
  auto* target_vaz = dynamic_cast<TVazDataSet*>(&target);
  if (target_vaz == nullptr) {
    to.SetValue(value);
    return;
  }
  switch (EngineTypeOf(target, to)) {
    case components::dtString:
    case components::dtMemo:
    case components::dtWideString:
    case components::dtWideMemo: {
      auto* table = dynamic_cast<TVazTable*>(target_vaz);
      // For tables below level 4 a missing text is stored as an empty string and not as null.
      if (value.IsClear() && table != nullptr && table->TableLevel() < 4) value = Variant(std::string());
      to.SetValue(value);
      break;
    }
    case components::dtLink:
      if (adl_batch_mode_ == tamRecordId)
        target_vaz->SetLinkData(&to, value.IsClear() ? 0 : value.ToInteger());
      else
        to.SetValue(value);
      break;
    case components::dtRelation:
      if (adl_batch_mode_ == tamRecordId)
        to.Clear();
      else
        to.SetValue(value);
      break;
    default:
      to.SetValue(value);
  }
}

void TVazBatchMove::MoveDataSet(TDataSet& source, TDataSet& target) {
  auto* target_table = dynamic_cast<TVazTable*>(&target);
  // The other modes create the table or search it by key, which takes a TVazTable. Past this test
  // target_table may be null in append mode alone, and the code below that uses it without a check
  // relies on that.
  if (mode_ != components::tbmAppend && target_table == nullptr) {
    DatabaseError("Export to non-VivedAZ table only works in append mode");
  }
  // Tested before CreateTarget, which would otherwise delete the target for a move that cannot
  // run.
  if (!source.Active()) DatabaseError("Source data set must be open for the batch move");
  if (mode_ == components::tbmCopy) CreateTarget(source, *target_table);
  target.Open();
  const std::string saved_filter = source.Filter();
  const bool saved_filtered = source.Filtered();
  // Restores the source's filter after success and failure alike. When auto-increment values were
  // copied as they stand, the table's counter is also brought into line with them.
  auto finish = [&] {
    if (!recalc_auto_inc_ && target_table != nullptr && target_table->Active()) {
      components::VazRltnRecalcAutoInc(target_table->RelationHandle());
    }
    source.SetFilterText(saved_filter);
    source.SetFiltered(saved_filtered);
  };
  try {
    const std::vector<int> map = FieldMap(source, target);
    for (size_t i = 0; i < map.size(); ++i) {
      if (map[i] > 0) target.Fields()[static_cast<int>(i)]->SetReadOnly(false);
    }
    // The filter has to be in place before the count and before First, so that both see the same
    // set of records.
    source.SetFilterText(filter_);
    source.SetFiltered(true);
    // The count only scales the progress: a filtered source whose count
    // is not known (-1) still moves every record.
    const int count = source.RecordCount();
    moved_count_ = 0;
    Report(0);
    bool stop = false;
    int handled = 0;
    const bool searches = mode_ == components::tbmUpdate || mode_ == components::tbmAppendUpdate ||
                          mode_ == components::tbmDelete;
    for (source.First(); !stop && !source.Eof(); source.Next()) {
      if (searches) {
        // Puts the mapped values into the search key and looks for a matching target record. Blobs
        // are left out, as they cannot serve as a key.
        target_table->SetKey();
        for (size_t i = 0; i < map.size(); ++i) {
          TField* to = target.Fields()[static_cast<int>(i)];
          if (map[i] > 0 && !to->IsBlob()) to->SetValue(source.Fields()[map[i] - 1]->Value());
        }
        if (target_table->GotoKey()) {
          if (mode_ == components::tbmDelete)
            target.Delete();
          else
            target.Edit();
        } else if (mode_ == components::tbmAppendUpdate) {
          target.Append();
        }
      } else {
        target.Append();
      }
      // The state tells whether there is a record to fill. After a deletion or a skipped record it
      // is neither of the two, so nothing is posted and moved_count_ stays as it is.
      if (target.State() == plat::dataset::dsEdit || target.State() == plat::dataset::dsInsert) {
        for (size_t i = 0; i < map.size(); ++i) {
          if (map[i] > 0) CopyField(*source.Fields()[map[i] - 1], *target.Fields()[static_cast<int>(i)]);
        }
        target.Post();
        ++moved_count_;
      }
      ++handled;
      // Counts handled source records, skipped ones included, so the progress reaches the end even
      // if few were moved. The fraction is cut off: 3 of 8 gives 37. The limit of 100 covers a
      // source that yields more records than it counted. A stop takes effect after the current
      // record has been posted.
      stop = Report(count > 0 ? std::min(handled * 100 / count, 100) : 0);
    }
  } catch (...) {
    // Drops the half-filled record before the filter is restored. Records posted earlier stay in
    // the target.
    if (target.State() == plat::dataset::dsEdit || target.State() == plat::dataset::dsInsert) target.Cancel();
    finish();
    throw;
  }
  finish();
}

}  // namespace vaz
