// Column definitions of the physical table and its calculated columns:
// AddColumn checks every new column against the rules of the table level
// before it takes it; BerechneFormeln computes the default values and
// formulas of a record, repeating until no value changes any more.
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_helpers.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog_services.h"

namespace vaz {
namespace {

// Maintains the column list of a table and fills the calculated columns of single records.
// AddColumn runs its checks in a fixed order, lets NewColumnType pick the data type and appends
// the finished column last, so a refusal leaves FColumnDefs as it was. Helpers signal a refusal by
// throwing TColumnRefused, which AddColumn turns into its return value. A calculation attached
// there stays unprepared until BerechneFormeln binds it, evaluates it under read locks and writes
// the result into the caller's record buffer. The remaining methods empty the rule lists or answer
// questions by walking the columns from field number 1.
constexpr int32_t kMaxColumns = 1000;
constexpr int32_t kMaxColumnsRecordSize = 32767;
constexpr int32_t kMaxIndexedLinks = 9;

constexpr int16_t kErrTypeMismatch = 44;
constexpr int16_t kErrNotNullable = 47;
constexpr int16_t kErrTooManyColumns = 59;
constexpr int16_t kErrNoLinkedTable = 65;
constexpr int16_t kErrDuplicateName = 71;
constexpr int16_t kErrTooManyLinks = 73;
constexpr int16_t kErrNotAtThisLevel = 117;
constexpr int16_t kErrUnknownCollation = 138;
constexpr int16_t kErrZeroSize = 143;
constexpr int16_t kErrInvalidName = 173;

// Column option: a Link column without a system index.
constexpr uint16_t kOptNoLinkIndex = 0x40;
// Column option: the text is not made a calculation.
constexpr uint16_t kOptNoCalculation = 0x02;

bool IsTextWithCollation(int16_t column_type) {
  return column_type == ctString || column_type == ctMemo || column_type == ctWideString ||
         column_type == ctWideMemo;
}

// The record size the columns give: position and size of the last one.
int32_t ColumnsRecordSize(const TVazColumnDefs& columns) {
  // An empty list has no last column to measure, so it counts as 0 bytes.
  return columns.Count() == 0 ? 0 : columns.RecordSize();
}

// An error of AddColumn: recorded as it is raised, so the caller only
// unwinds.
struct TColumnRefused {
  int16_t code;
  FormatArgs args;
};

// The time precision a column asks for with `size`, as the level stores it.
int16_t TimePrecision(int32_t size, int16_t level) {
  // Without a size the level decides: 3 from level 4 on, 2 below. Sizes 1 and 2 give 2, 3 gives 3,
  // and a larger one such as 7 gives 4.
  if (size <= 0) return level >= 4 ? 3 : 2;
  if (size <= 2) return 2;
  if (size == 3) return 3;
  return 4;
}

// The data type of a new column, or a refusal.
const TVazDataType* NewColumnType(std::u16string_view name, int16_t column_type, int32_t size, bool nullable,
                                  std::u16string_view specification, int16_t level) {
  const std::u16string column_name(name);
  auto refuse = [&](int16_t code, FormatArgs args) -> TColumnRefused { return {code, std::move(args)}; };
  switch (column_type) {
    case ctString:
      if (size < 1) throw refuse(kErrZeroSize, {column_name});
      // Below level 4 the longest string is 255; from level 4 on it is 32764.
      if ((size > 255 && level < 4) || size >= 32765)
        throw refuse(kErrNotAtThisLevel, {column_name, std::u16string(u"String length")});
      return TVazDataType::GetStringType(ctString, nullable, size, specification, level);
    case ctWideString:
      if (size < 1) throw refuse(kErrZeroSize, {column_name});
      // The limit is the same at every level: 16382 characters of two bytes make 32764 bytes, the
      // bound ctString has.
      if (size >= 16383) throw refuse(kErrNotAtThisLevel, {column_name, std::u16string(u"String length")});
      return TVazDataType::GetStringType(ctWideString, nullable, size, specification, level);
    case ctMemo:
    case ctWideMemo:
      // The requested size is ignored for memos; 0 is passed instead.
      return TVazDataType::GetStringType(column_type, nullable, 0, specification, level);
    case ctFloat:
      return TVazDataType::GetFloatType(ctFloat, nullable, static_cast<int16_t>(size), level);
    case ctEnum: {
      std::vector<std::u16string> names;
      // The names are split here just to check the limits; GetEnumType gets the whole
      // specification again.
      TVazEnumType::CalcEnumNames(specification, u',', u'\0', names);
      // CheckFirstRecord compares one stored byte with the item count, and 255 is the highest
      // number a byte can hold.
      const size_t max_count = level >= 6 ? 255 : 15;
      const size_t max_length = level >= 6 ? 40 : 20;
      if (names.size() > max_count)
        throw refuse(kErrNotAtThisLevel, {column_name, std::u16string(u"Enum value count")});
      for (const std::u16string& value_name : names) {
        if (value_name.size() <= max_length) continue;
        // The error differs by level: a 41-character value at level 6 is reported as an invalid
        // name, itself quoted, while a 21-character one at level 5 is reported against the column.
        if (level >= 6) throw refuse(kErrInvalidName, {value_name});
        throw refuse(kErrNotAtThisLevel, {column_name, std::u16string(u"Enum value length")});
      }
      return TVazDataType::GetEnumType(nullable, false, specification, u',', u'\0', level);
    }
    case ctRecordId:
      // The nullable argument is fixed to false, whatever the caller's options say.
      return TVazDataType::GetDataType(ctRecordId, false, level);
    case ctTime: {
      const int16_t precision = TimePrecision(size, level);
      // Below level 4 a size of 3 or more ends here, since TimePrecision then gives 3 or 4.
      if (level < 4 && precision != 2)
        throw refuse(kErrNotAtThisLevel, {column_name, std::u16string(u"Time precision")});
      return TVazDataType::GetDateTimeType(ctTime, nullable, precision, level);
    }
    default:
      break;
  }
  // Char, the codes without a column type and anything beyond the known
  // types have no type a new column could take.
  if (column_type < ctInt16 || column_type > kLastNamedColumnType || column_type == 14 || column_type == 15)
    throw refuse(kErrNotAtThisLevel, {column_name, std::u16string(u"Data type")});
  return TVazDataType::GetDataType(column_type, nullable, level);
}

}  // namespace

// From level 4 on, characters 32 to 255 are allowed in any position, so a name may start with a
// digit or contain spaces. Lower levels want a letter first and identifier characters after it.
bool TVazBaseTable::IsValidColumnName(std::u16string_view name) const {
  if (name.empty()) return false;
  if (Level() >= 4) {
    for (char16_t c : name)
      if (c < 32 || c > 255) return false;
    return true;
  }
  if (!IsLetterChar(name[0])) return false;
  for (size_t i = 1; i < name.size(); ++i)
    if (!IsIdentCharW(name[i])) return false;
  return true;
}

// The meaning of two parameters depends on the type. The specification is a collation for text,
// the value list for ctEnum, the index specification for ctRecordId and the linked table for
// ctLink; size is the start value for ctRecordId. When several rules are broken, the first check
// in order decides the error reported.
int16_t TVazBaseTable::AddColumn(std::u16string_view name, int8_t column_type, int32_t size, uint16_t options,
                                 std::u16string_view specification, std::u16string_view range_or_formula) {
  const std::u16string column_name(name);
  const int16_t level = Level();
  const bool nullable = (options & kColNullable) != 0;
  try {
    // Checked before adding: at a count of 999 the thousandth column is still taken.
    if (ColumnCount() >= kMaxColumns) throw TColumnRefused{kErrTooManyColumns, {}};
    if (!IsValidColumnName(name)) throw TColumnRefused{kErrInvalidName, {column_name}};
    if (nullable && !TVazColumnDef::MayBeNullable(column_type, level))
      throw TColumnRefused{kErrNotAtThisLevel, {column_name, std::u16string(u"Nullable")}};
    if (IsTextWithCollation(column_type) && !specification.empty()) {
      if (level < 6) throw TColumnRefused{kErrNotAtThisLevel, {column_name, std::u16string(u"Collation")}};
      if (!TVazStringType::IsSupportedCollation(specification))
        throw TColumnRefused{kErrUnknownCollation, {std::u16string(specification)}};
    }
    // The range test depends on the numbering of the type codes: a code placed between these two
    // would need level 3 as well.
    if (column_type >= ctLongInt && column_type <= ctGuid && level <= 2)
      throw TColumnRefused{kErrNotAtThisLevel, {column_name, std::u16string(u"Data type")}};
    // Only links that get a system index count against the limit, so a
    // link column without one is never refused for it.
    if (column_type == ctLink && (options & kOptNoLinkIndex) == 0 && LinkColumnCount() >= kMaxIndexedLinks)
      throw TColumnRefused{kErrTooManyLinks, {column_name}};
    if (FColumnDefs->Find(name) >= 0) throw TColumnRefused{kErrDuplicateName, {column_name}};
    const bool has_text = !range_or_formula.empty();
    // Up to level 3 the text is accepted only together with kColCalcOnWrite; a plain default value
    // needs level 4.
    if (has_text && (options & kColCalcOnWrite) == 0 && level <= 3)
      throw TColumnRefused{kErrNotAtThisLevel, {column_name, std::u16string(u"Default value")}};
    // With kOptNoCalculation the text has still passed the level check above, but it is neither
    // checked against the type nor attached.
    const bool make_calculation = has_text && (options & kOptNoCalculation) == 0;
    if (make_calculation && (column_type == ctMemo || column_type == ctBlob || column_type == ctRelation ||
                             column_type == ctWideMemo))
      throw TColumnRefused{kErrNotAtThisLevel, {column_name, std::u16string(u"Default value")}};

    const TVazDataType* data_type = NewColumnType(name, column_type, size, nullable, specification, level);
    // The unique_ptr owns the column until it joins the list, so a refusal further down frees it.
    std::unique_ptr<TVazColumnDef> column(CreateColumnDef(column_name, data_type, options));
    if (column == nullptr) throw TColumnRefused{kErrNotAtThisLevel, {column_name, std::u16string(u"Data type")}};
    if (auto* id_column = dynamic_cast<TVazRecordIdColumnDef*>(column.get())) {
      if (size < 1) throw TColumnRefused{kErrNotAtThisLevel, {column_name, std::u16string(u"Start value")}};
      id_column->SetIndexSpec(std::u16string(specification));
      id_column->StartValue = size;
    } else if (auto* link_column = dynamic_cast<TVazAdlColumnDef*>(column.get())) {
      if (specification.empty()) throw TColumnRefused{kErrNoLinkedTable, {}};
      link_column->LinkedTable = std::u16string(specification);
    }
    if (make_calculation)
      column->SetCalculation(FServices->CreateCalculation(std::u16string(range_or_formula), level));
    // Columns that end at 32000 leave room for 767 more bytes; 768 would be refused, with the same
    // code as too many columns.
    if (ColumnsRecordSize(*FColumnDefs) + column->Size > kMaxColumnsRecordSize)
      throw TColumnRefused{kErrTooManyColumns, {}};
    FColumnDefs->Add(column.release());
    return 0;
  } catch (const TColumnRefused& refused) {
    return ErrorResult(refused.code, refused.args);
  } catch (const EVazEngine& e) {
    // The exception's own code and text are kept as the last error, while the return value is the
    // general internal code; the cause has to be read from there.
    FServices->SetLastError(e);
    return -kVazInternalErrorCode;
  }
}

// Columns are computed in field order, so one that uses a later column needs another pass. Say
// column 1 is column 2 plus 1, column 2 is column 3 plus 1, and they hold 0, 0 and 5. Pass one
// gives 1 and 6, pass two gives 7 and 6, and pass three changes nothing and ends the loop.
int16_t TVazBaseTable::BerechneFormeln(void* record_ptr, TVazCalculationPurposes purposes) {
  if (!HasCalculationPurpose(purposes)) return 0;
  const int32_t record_size = ColumnsRecordSize(*FColumnDefs);
  // Holds the record as it was when the current pass began. The caller's buffer must have at least
  // record_size bytes.
  std::vector<uint8_t> compare_copy(static_cast<size_t>(record_size));
  std::memcpy(compare_copy.data(), record_ptr, compare_copy.size());

  std::vector<int16_t> fields;
  for (int16_t field_no = 1; field_no <= ColumnCount(); ++field_no)
    if ((GetColumnDef(field_no)->CalculationPurposes() & purposes) != 0) fields.push_back(field_no);

  IVazCatalog* catalog = nullptr;
  // Starts with this table and grows by the relations each formula uses, so one call can lock them
  // all and the same set is given back at the end.
  TVazRltnIdxSet relations = SingleRltnIdxSet(FRltnIdx);
  bool locked = false;
  int16_t result = 0;
  try {
    for (int16_t field_no : fields) {
      const TVazColumnDef* column = GetColumnDef(field_no);
      TVazCalculation* calculation = column->Calculation();
      calculation->Unprepare();
      calculation->Prepare(FRltnIdx, 0);
      UnionRltnIdxSets(relations, calculation->UsedRelations());
      const TVazDataType* result_type = calculation->ResultType();
      // Types are checked for all the formulas before the first value is written, so a mismatch
      // leaves the record untouched.
      if (result_type == nullptr || !TVazDataType::CanConvert(result_type, column->DataType, true))
        throw EVazEngine(kErrTypeMismatch,
                         (result_type != nullptr ? result_type->SqlName() : std::u16string()) + u"->" +
                             column->DataType->SqlName());
    }
    catalog = FindLocalSession(FServices->SessionHdl()).Catalog();
    // On failure the method leaves at once; locked is set only afterwards, so EndReadFiles is
    // called just for locks that were obtained.
    result = catalog->WaitReadFiles(relations);
    if (result < 0) return result;
    locked = true;

    // Formulas that depend on each other in a circle may never settle. The column count bounds the
    // passes, and reaching it is not reported as an error.
    for (int32_t pass = 0; pass < ColumnCount(); ++pass) {
      bool changed = false;
      for (int16_t field_no : fields) {
        const TVazColumnDef* column = GetColumnDef(field_no);
        TVazCalculation* calculation = column->Calculation();
        const TVazDataType* result_type = calculation->ResultType();
        TVazDataValue value;
        TVazDataValue stored;
        // Both values have to be released on the normal path and on the failing one, each by the
        // type that describes it.
        auto done = [&] {
          result_type->DoneValue(value);
          column->DataType->DoneValue(stored);
        };
        try {
          calculation->Calculate(FRltnIdx, record_ptr, value);
          // Tested before the conversion, so a null never reaches a column that forbids it.
          // Columns computed earlier keep their new values in the record when this throws.
          if (result_type->IsNull(value) && !column->Nullable())
            throw EVazEngine(kErrNotNullable, {column->Name});
          TVazDataType::Convert(value, stored, result_type, column->DataType, true);
          if (PutValue(record_ptr, field_no, column->DataType, stored) < 0) throw CreateInternalError();
        } catch (...) {
          done();
          throw;
        }
        done();
        std::u16string now;
        std::u16string before;
        GetAsStringW(record_ptr, field_no, now);
        GetAsStringW(compare_copy.data(), field_no, before);
        // Values are compared as text, so different bytes that read the same do not cause another
        // pass.
        if (now != before) changed = true;
      }
      if (!changed) break;
      std::memcpy(compare_copy.data(), record_ptr, compare_copy.size());
    }
    // WaitReadFiles may have left a positive value here; success is reported as 0.
    result = 0;
  } catch (const EVazEngine& e) {
    result = FServices->SetLastError(e);
  }
  if (locked) catalog->EndReadFiles(relations);
  return result;
}

// NewFile also comes here after a failure, to drop the columns and the rules it had taken over.
void TVazBaseTable::Clear() {
  FKeyDefs->Clear();
  FChecks->Clear();
  FForeignKeyDefs->Clear();
  NoteRuleHoldersChanged();
  TVazRelation::Clear();
}

// AddColumn holds this count against kMaxIndexedLinks: with nine indexed links and three without
// an index it is 9, and just another indexed one is refused.
int32_t TVazBaseTable::LinkColumnCount() const {
  int32_t count = 0;
  for (int16_t field_no = 1; field_no <= ColumnCount(); ++field_no)
    if (GetDataType(field_no) == ctLink && !IsOptionSet(field_no, kOptNoLinkIndex)) ++count;
  return count;
}

bool TVazBaseTable::HasRelTable(std::u16string_view rel_table_name) const {
  for (int16_t field_no = 1; field_no <= ColumnCount(); ++field_no) {
    if (GetDataType(field_no) != ctRelation) continue;
    const std::u16string file_name = CalcRelTableFileName(GetFieldName(field_no));
    // Equal lengths keep the index below inside both strings.
    if (file_name.size() != rel_table_name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < file_name.size() && same; ++i) {
      // Folds only a to z, by the distance of 32 between the cases; other letters must match
      // exactly.
      auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
      same = upper(file_name[i]) == upper(rel_table_name[i]);
    }
    if (same) return true;
  }
  return false;
}

}  // namespace vaz
