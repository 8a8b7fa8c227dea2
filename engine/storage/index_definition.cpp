// Index definitions of a relation: parsing a specification text into
// levels or an expression, coercing an expression's result type, checking a
// definition against the columns and the table level's limits, and the
// definitions of the engine's own indexes.
#include <memory>
#include <string>

#include "engine/foundation/column_types.h"
#include "engine/foundation/data_type.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/text_helpers.h"
#include "engine/storage/relation.h"

namespace vaz {
namespace {

// Turns the text that describes an index into a TVazSortDef and checks such definitions against
// the relation's columns. The text overload of CalcIndexDefinition decides between a column list
// and an expression, then hands the new definition to the overload that fills its levels and, as
// the last step, its key size. The FindIndex overloads for a text go through the same parsing
// before they look for an order that serves it. Failures are recorded on the relation and come
// back as negative codes, false, null or an empty text, depending on the method.
constexpr int16_t kErrInvalidIndexSpec = 98;
constexpr int16_t kErrTooManyLevels = 61;
constexpr int16_t kErrIndexTooLarge = 11;
constexpr int16_t kErrLevelFeature = 117;
// No order serves a wanted definition (not recorded).
constexpr int16_t kResultNoSuitableIndex = -6;
// 0x8002 does not fit a signed 16-bit value, so the cast wraps it to -32766, the form a signed
// type code has in the switch of AdjustCalcResultType.
constexpr int16_t kTypeCodeInt = static_cast<int16_t>(0x8002);


// Digits and the minus sign are ASCII, so widening char by char gives correct UTF-16.
std::u16string NumberText(int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

// Parentheses around the whole text make it an expression; anything else is read as a list of
// columns. The result pointer is cleared first and filled only on success, so after a negative
// return the caller holds null.
int16_t TVazRelation::CalcIndexDefinition(std::u16string_view index_specification, bool unique,
                                          std::unique_ptr<TVazSortDef>& index_def) {
  index_def.reset();
  try {
    std::unique_ptr<TVazSortDef> def;
    if (!index_specification.empty() && index_specification.front() == u'(') {
      // The size test catches a lone "(", which has no room for a closing one. The throw lands in
      // the catch below, so this error takes the same way out as one raised deeper in the engine.
      if (index_specification.size() < 2 || index_specification.back() != u')')
        throw CreateError(kErrInvalidIndexSpec, {std::u16string(index_specification)});
      // Strips the outer pair: "(A+B)" has 5 characters, so 3 are taken from position 1, giving
      // "A+B". "()" gives an empty source, which the other overload refuses.
      def = std::make_unique<TVazSortDef>(
          u"", std::u16string(index_specification.substr(1, index_specification.size() - 2)), unique, true);
    } else {
      def = std::make_unique<TVazSortDef>(u"", std::u16string(index_specification), unique, false);
    }
    const int16_t r = CalcIndexDefinition(*def);
    if (r >= 0) index_def = std::move(def);
    return r;
  } catch (const EVazEngine& e) {
    return FServices->SetLastError(e);
  }
}

// Fills a definition from its own source text. An expression always gives one level without a
// column; a column list gives one level per entry. The key size is set only when the whole text
// was accepted, so a failed definition must not be used.
int16_t TVazRelation::CalcIndexDefinition(TVazSortDef& index_def) {
  const std::u16string source = index_def.Source();
  if (source.empty()) return RecordError(kErrInvalidIndexSpec, {u""});
  if (index_def.IsCalculated) {
    index_def.LevelCount = 1;
    try {
      TVazCalculation* calculation = FServices->CreateCalculation(source, Level());
      if (calculation == nullptr) return RecordError(kErrInvalidIndexSpec, {source});
      // Attached before Prepare, so that the catch below can reach the calculation through the
      // definition and unprepare it if a later step throws.
      index_def.SetCalculation(calculation);
      calculation->Prepare(FRltnIdx, 0);
      // The type is adjusted while the calculation is prepared, and Unprepare follows before the
      // answer is looked at, so a refusal leaves nothing prepared either.
      const bool accepted = AdjustCalcResultType(*calculation);
      calculation->Unprepare();
      if (!accepted) return RecordError(kErrInvalidIndexSpec, {source});
      const TVazDataType* type = calculation->ResultType();
      TVazSortItem& item = index_def.Items[0];
      // Field number 0 marks a level that reads no column; CheckIndexDefinition insists on it for
      // expressions.
      item.FieldNo = 0;
      item.Length = type->DataSize();
      // Only the low byte of the type code is kept, so 0x8002 becomes 0x02. CheckIndexDefinition
      // casts the same way before it compares.
      item.KeyType = static_cast<uint8_t>(type->ColumnType());
      index_def.IsVarSize = IsStringType(type);
      index_def.SetSize(SortDefKeySize(index_def, Level()));
      return 0;
    } catch (const EVazEngine& e) {
      if (index_def.Calculation() != nullptr) index_def.Calculation()->Unprepare();
      return FServices->SetLastError(e);
    }
  }

  // Holds the last error. Parsing goes on after a bad entry so that later ones are reported too,
  // and a good entry never resets it to 0.
  int16_t result = 0;
  index_def.LevelCount = 0;
  index_def.IsVarSize = false;
  int pos = 1;
  std::u16string name;
  int length = 0;
  bool descending = false;
  while (NextColumnSpec(source, pos, name, length, descending)) {
    if (name.empty()) {
      result = RecordError(kErrInvalidIndexSpec, {source});
      continue;
    }
    // Must come before the access to Items below, which uses the level count as its index.
    if (index_def.LevelCount >= GetMaxIndLevelCount()) {
      result = RecordError(kErrTooManyLevels, {});
      continue;
    }
    int16_t field_no = 0;
    // A number within the column range is taken as a field number, everything else as a name. With
    // 5 columns, "3" means column 3, while "7" is looked up as a column called 7.
    const int32_t n = ParseColumnNumber(name);
    if (n >= 1 && n <= ColumnCount())
      field_no = static_cast<int16_t>(n);
    else
      field_no = FindColumn(name, FServices->CaseSensitive());
    TVazSortItem& item = index_def.Items[static_cast<size_t>(index_def.LevelCount)];
    // The level is counted before the column is known to exist, so an unknown column leaves an
    // emptied item in its place and the following levels keep their positions.
    ++index_def.LevelCount;
    if (field_no <= 0) {
      result = RecordError(kErrInvalidIndexSpec, {source});
      item = TVazSortItem{};
      continue;
    }
    const TVazColumnDef* column = GetColumnDef(field_no);
    item.FieldNo = field_no;
    item.Length = column->Size;
    item.KeyType = static_cast<uint8_t>(column->ColumnType());
    item.Descending = descending;
    // One string level is enough to make the whole key variable in size, but only from table level
    // 6 on; below that the keys stay fixed.
    if (Level() >= 6 && (item.KeyType == ctString || item.KeyType == ctWideString)) index_def.IsVarSize = true;
  }
  if (result >= 0) index_def.SetSize(SortDefKeySize(index_def, Level()));
  return result;
}

// Decides whether an expression's result can be a key and forces it to a type the table level can
// store. At level 6 a string with a data size of 40 is kept and one of 300 is forced to length
// 255; at level 5 both are forced. A false answer makes CalcIndexDefinition refuse the expression.
bool TVazRelation::AdjustCalcResultType(TVazCalculation& calculation) const {
  const TVazDataType* type = calculation.ResultType();
  if (type == nullptr) return false;
  const int16_t level = Level();
  const bool nullable = level >= 6;
  switch (type->ColumnType()) {
    case ctString:
    case ctMemo:
      if (level < 6 || type->ColumnType() == ctMemo || type->DataSize() > 256)
        calculation.ForceResultType(TVazDataType::GetStringType(ctString, nullable, 255, u"", level));
      return true;
    case ctWideString:
    case ctWideMemo:
      if (level < 6 || type->ColumnType() == ctWideMemo || type->DataSize() > 256)
        calculation.ForceResultType(TVazDataType::GetStringType(ctWideString, nullable, 127, u"", level));
      return true;
    // Forced at every level, because whether the result may be null has to follow the level.
    case ctFloat:
      calculation.ForceResultType(TVazDataType::GetDataType(ctFloat, nullable, level));
      return true;
    case ctByte:
    case ctLongInt:
    case ctInt64:
    case kTypeCodeInt:
      // Below level 6 all integer kinds become one Int64 that cannot be null; from level 6 on they
      // stay as they are.
      if (level < 6) calculation.ForceResultType(TVazDataType::GetDataType(ctInt64, false, level));
      return true;
    default:
      return false;
  }
}

bool TVazRelation::CanIndexColumnType(int16_t column_type) {
  return column_type != ctMemo && column_type != ctBlob && column_type != ctRelation && column_type != ctWideMemo;
}

// Checks the levels first and the total key size last. The loop stops at the first bad level,
// since its column or length can no longer be relied on.
bool TVazRelation::CheckIndexDefinition(const TVazSortDef& index_definition) const {
  const std::u16string def_name = index_definition.Name();
  if (index_definition.IsCalculated) {
    const TVazCalculation* calculation = index_definition.Calculation();
    const TVazDataType* type = calculation != nullptr ? calculation->ResultType() : nullptr;
    const TVazSortItem& item = index_definition.Items[0];
    // The stored item must still describe what the calculation yields now; a result type that
    // changed after the definition was made is refused here.
    if (type == nullptr || item.KeyType != static_cast<uint8_t>(type->ColumnType()) || item.FieldNo != 0 ||
        item.Length != type->DataSize()) {
      RecordError(kErrInvalidIndexSpec, {def_name});
      return false;
    }
  } else {
    bool ok = true;
    // Does not return at once, so a bad level found by the loop is recorded as well.
    if (index_definition.IsVarSize && Level() <= 5) {
      RecordError(kErrLevelFeature, {def_name, u"Variable size"});
      ok = false;
    }
    for (int32_t i = 1; i <= index_definition.LevelCount; ++i) {
      const TVazSortItem& item = index_definition.Items[static_cast<size_t>(i - 1)];
      // The mask level reads no column; only a relation table's fast index
      // has it, as the Int16 after the linked record's number.
      if (IsMaskLevel(item) && IsRelFile && i == 3 && index_definition.Items[1].KeyType == kLinkIdKeyType &&
          item.KeyType == ctInt16 && item.Length == 2)
        continue;
      // Guards the GetColumnDef call below, which needs a field number from 1 to ColumnCount().
      if (item.FieldNo < 1 || item.FieldNo > ColumnCount()) {
        RecordError(kErrInvalidIndexSpec, {u"Level " + NumberText(i)});
        ok = false;
        break;
      }
      const TVazColumnDef* column = GetColumnDef(item.FieldNo);
      // A level keyed by a linked record's number carries its own key type instead of the
      // column's, so it is exempt from the match; its length is checked below instead.
      if ((column->ColumnType() != item.KeyType && item.KeyType != kLinkIdKeyType) ||
          !CanIndexColumnType(item.KeyType)) {
        RecordError(kErrInvalidIndexSpec, {column->Name});
        ok = false;
        break;
      }
      // String levels may have a length other than the column's. A linked record's number takes
      // exactly 4 bytes, and every other type must use the column's full size.
      const bool length_ok = item.KeyType == ctString || item.KeyType == ctWideString ||
                             (item.KeyType == kLinkIdKeyType ? item.Length == 4 : item.Length == column->Size);
      if (!length_ok) {
        RecordError(kErrInvalidIndexSpec, {column->Name});
        ok = false;
        break;
      }
    }
    if (!ok) return false;
  }
  // Computed afresh from the levels instead of trusting the size stored in the definition.
  const int32_t key_size = SortDefKeySize(index_definition, Level());
  if (key_size <= 0 || key_size > GetMaxIndSize()) {
    RecordError(kErrIndexTooLarge, {CalcIndexSpecification(index_definition, true, false, 2, false)});
    return false;
  }
  return true;
}

// Builds the definition of one of the engine's own indexes, or returns null when the relation has
// no column or expression for it.
std::unique_ptr<TVazSortDef> TVazRelation::SysIndexDef(int16_t index_type) {
  if (index_type == kSysIndexId) {
    const std::u16string expression = IdIndexExpression();
    if (expression.empty()) return nullptr;
    std::unique_ptr<TVazSortDef> def;
    if (CalcIndexDefinition(expression, IdUnique(), def) < 0) return nullptr;
    def->IsUnique = IdUnique();
    return def;
  }
  // Record numbers and links are both 4-byte ascending keys, so one helper serves them.
  auto one_level = [&](int16_t field_no, uint8_t key_type) {
    auto def = std::make_unique<TVazSortDef>(SysIndexName(index_type));
    def->LevelCount = 1;
    def->Items[0] = TVazSortItem{key_type, field_no, 4, false};
    def->SetSize(SortDefKeySize(*def, Level()));
    return def;
  };
  if (index_type == kSysIndexInr) {
    if (FRecordIdFieldNo <= 0) return nullptr;
    return one_level(FRecordIdFieldNo, ctRecordId);
  }
  // Numbers 1 to 9 count the link columns, leaving out those with option 0x40. If columns 2, 5 and
  // 7 are links and 5 has the option, number 2 means column 7.
  if (index_type >= 1 && index_type <= 9) {
    int32_t seen = 0;
    for (int16_t f = 1; f <= ColumnCount(); ++f) {
      if (GetDataType(f) != ctLink || IsOptionSet(f, 0x40)) continue;
      if (++seen == index_type) return one_level(f, ctLink);
    }
  }
  return nullptr;
}

// Returns the 1-based level that holds the column and sets pos to the level's byte offset in the
// key. With lengths 4, 10 and 2, the third level gives 3 and pos 14. Without a match pos has run
// past all levels, so only the return value tells success.
int16_t TVazRelation::FindIndexField(int16_t field_no, const TVazSortDef& index_def, int32_t& pos) const {
  if (index_def.IsCalculated) {
    pos = -1;
    return -1;
  }
  pos = 0;
  for (int32_t i = 0; i < index_def.LevelCount; ++i) {
    const TVazSortItem& item = index_def.Items[static_cast<size_t>(i)];
    // A level whose length differs from the column's does not count as a match, because it does
    // not hold the whole field.
    if (item.FieldNo == field_no && field_no >= 1 && field_no <= ColumnCount() &&
        item.Length == GetFieldSize(field_no))
      return static_cast<int16_t>(i + 1);
    pos += item.Length;
  }
  return -1;
}

std::u16string TVazRelation::CalcIndexSpecification(const TVazSortDef& index_def, bool readable, bool field_numbers,
                                                    int16_t with_size, bool reverse) const {
  return index_def.CalcSpecification(*FColumnDefs, readable, field_numbers, with_size, reverse);
}

// Here pos stays -1 when the definition cannot be opened.
int16_t TVazRelation::FindIndexField(int16_t field_no, TVazIndexNo index_no, int32_t& pos) {
  pos = -1;
  const TVazSortDef* def = OpenIndexDef(index_no);
  return def != nullptr ? FindIndexField(field_no, *def, pos) : -1;
}

// An empty text means that the definition could not be opened.
std::u16string TVazRelation::GetIndexSpecification(TVazIndexNo index_no, bool readable, bool field_numbers,
                                                   int16_t with_size, bool reverse) {
  const TVazSortDef* def = OpenIndexDef(index_no);
  return def != nullptr ? CalcIndexSpecification(*def, readable, field_numbers, with_size, reverse) : u"";
}

// ---- finding an order for a wanted definition ------------------------------------

TVazSortNo TVazRelation::FindIndex(const TVazSortDef& index_def, TVazIndexFindOptions options) {
  // Whatever direction the search reports is dropped here; a caller that needs it must use the
  // overload with the reverse parameter.
  bool reverse = false;
  return FindIndex(index_def, options, reverse);
}

// Returns the order found, the parser's negative code, or kResultNoSuitableIndex when the text is
// valid but nothing serves it. The last parameter is ignored.
int16_t TVazRelation::FindIndex(std::u16string_view sort_order, TVazIndexFindOptions options, bool& reverse,
                                bool) {
  reverse = false;
  std::unique_ptr<TVazSortDef> def;
  const int16_t r = CalcIndexDefinition(sort_order, false, def);
  if (r < 0) return r;
  TVazCalculation* calculation = def->IsCalculated ? def->Calculation() : nullptr;
  // CalcIndexDefinition leaves the calculation unprepared, so it is prepared again for the search
  // and released on both ways out.
  if (calculation != nullptr) calculation->Prepare(FRltnIdx, 0);
  TVazSortNo found = -1;
  try {
    found = FindIndex(*def, options, reverse);
  } catch (...) {
    if (calculation != nullptr) calculation->Unprepare();
    throw;
  }
  if (calculation != nullptr) calculation->Unprepare();
  // The search's own -1 is replaced so that a caller can tell "no order" from a parsing error.
  return found == -1 ? kResultNoSuitableIndex : found;
}

TVazSortNo TVazRelation::FindIndex(std::u16string_view sort_order, TVazIndexFindOptions options, bool& reverse) {
  const int16_t r = FindIndex(sort_order, options, reverse, false);
  // Folds all failures into -1; the error recorded during parsing is the only trace of the reason.
  return r < 0 ? TVazSortNo{-1} : r;
}

TVazSortNo TVazRelation::FindIndex(std::u16string_view sort_order, TVazIndexFindOptions options) {
  bool reverse = false;
  return FindIndex(sort_order, options, reverse);
}

}  // namespace vaz
