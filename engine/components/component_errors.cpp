/*
 * Maps type numbers between the engine, the components and the framework, raises failed calls as
 * exceptions and handles small pieces of list and filter text. TVazDataType is the middle of the
 * type maps: two tables indexed by its values lead out of it and two switches lead back, while
 * FieldTypeToColumnType goes straight from field to column type and groups some types differently.
 * The raising functions first fetch the text of the result code and then ask the session for its
 * last error, which becomes the reason.
 */
#include "engine/components/component_errors.h"

#include <array>

#include "engine/components/result_codes.h"
#include "engine/components/session_operations.h"
#include "platform/dataset/date_time.h"
#include "platform/os/float_text.h"

namespace vaz::components {

using namespace plat::dataset;

namespace {

// Indexed by the value of TVazDataType, so the order must follow that enumeration. It is not a
// plain shift: dtTime (13) gives 13 and dtRelation (14) gives 12.
constexpr std::array<int16_t, 20> kDataTypeColumns = {-1, 1, 16, 2, 3, 4, 5, 6, 7, 8,
                                                      9, 10, 11, 13, 12, 17, 18, 19, 20, 21};
// Same index as above, but the way back through FieldTypeToDataType loses detail: dtByte returns
// as dtSmallInt, and dtEnum, dtLink and dtRelation return as dtWideString.
constexpr std::array<TFieldType, 20> kDataTypeFields = {
    ftUnknown, ftString,     ftInteger,    ftSmallint,  ftFloat,     ftSmallint, ftBoolean,
    ftDate,    ftMemo,       ftWideString, ftAutoInc,   ftWideString, ftBlob,    ftTime,
    ftWideString, ftDateTime, ftWideString, ftWideMemo, ftLargeint,  ftGuid};

bool IsTransportCode(int32_t code) {
  switch (code) {
    case -101: case -102: case -104: case -105: case -106: case -107: case -108: case -203:
      return true;
    default:
      return false;
  }
}

}  // namespace

int16_t DataTypeToColumnType(int data_type) {
  // The mask leaves 0 to 127 even for a negative input, so the upper bound is the only check the
  // index needs. For example 0x82 becomes 2, dtInteger, and gives column type 16.
  const int dt = data_type & 0x7F;
  return dt < static_cast<int>(kDataTypeColumns.size()) ? kDataTypeColumns[static_cast<size_t>(dt)] : -1;
}

TVazDataType ColumnTypeToDataType(int column_type) {
  switch (column_type & 0x7F) {
    case 1: return dtString;
    case 2: return dtSmallInt;
    case 3: return dtFloat;
    case 4: return dtByte;
    case 5: return dtBoolean;
    case 7: return dtMemo;
    case 8: return dtEnum;
    case 9: return dtAutoInc;
    case 10: return dtLink;
    case 11: return dtBlob;
    case 12: return dtRelation;
    case 13: return dtTime;
    case 16: return dtInteger;
    case 17: return dtDateTime;
    case 18: return dtWideString;
    case 19: return dtWideMemo;
    case 20: return dtLargeInt;
    case 21: return dtGuid;
    // Column type 6 has no case of its own: it arrives here together with each unlisted number, so
    // a caller cannot tell the two apart by the result.
    default: return dtDate;
  }
}

TFieldType DataTypeToFieldType(int data_type) {
  const int dt = data_type & 0x7F;
  return dt < static_cast<int>(kDataTypeFields.size()) ? kDataTypeFields[static_cast<size_t>(dt)] : ftUnknown;
}

TVazDataType FieldTypeToDataType(int field_type) {
  switch (field_type & 0x7F) {
    case ftString: case ftFixedChar: return dtString;
    case ftSmallint: return dtSmallInt;
    case ftInteger: case ftWord: return dtInteger;
    case ftBoolean: return dtBoolean;
    case ftFloat: case ftCurrency: case ftBCD: return dtFloat;
    case ftDate: return dtDate;
    case ftTime: return dtTime;
    case ftDateTime: return dtDateTime;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: return dtBlob;
    case ftAutoInc: return dtAutoInc;
    case ftMemo: case ftFmtMemo: return dtMemo;
    case ftWideString: case ftFixedWideChar: return dtWideString;
    case ftLargeint: return dtLargeInt;
    case ftGuid: return dtGuid;
    case ftWideMemo: return dtWideMemo;
    default: return dtUnknown;
  }
}

// Not the same as chaining FieldTypeToDataType and DataTypeToColumnType: ftWord gives 2 here but
// 16 by that way, and ftFmtMemo gives 11 here but 7 there.
int16_t FieldTypeToColumnType(int field_type) {
  switch (field_type & 0x7F) {
    case ftString: return 1;
    case ftSmallint: case ftWord: return 2;
    case ftInteger: return 16;
    case ftBoolean: return 5;
    case ftFloat: case ftCurrency: case ftBCD: return 3;
    case ftDate: return 6;
    case ftTime: return 13;
    case ftDateTime: return 17;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftFmtMemo: case ftParadoxOle:
    case ftDBaseOle:
      return 11;
    case ftAutoInc: return 9;
    case ftMemo: return 7;
    case ftWideString: return 18;
    case ftLargeint: return 20;
    case ftGuid: return 21;
    case ftWideMemo: return 19;
    default: return -99;
  }
}

void RaiseEngineError(int16_t sess_hdl, const std::string& operation, int32_t code) {
  std::string code_text = "Error in VivedAZ Engine";
  // For -100 no text is looked up. The general text stays, and further down it gives way to the
  // session's reason if there is one.
  if (code != -100) {
    std::u16string text;
    GetEngineErrorMsg(code, text, 255);
    code_text = Utf16ToUtf8(text);
  }
  // Thrown before the session is asked for its last error. The base class is used, so a handler
  // for EVivedAZError does not catch these codes.
  if (IsTransportCode(code)) throw EDatabaseError(Format("%s: %s", operation, code_text));
  int16_t reason = 0;
  std::u16string reason_text;
  // When the query itself fails, whatever it left in reason is discarded, and the message carries
  // the code's text alone.
  if (VazSessGetLastError(sess_hdl, reason, reason_text, 255) < 0) reason = 0;
  const auto vaz_error = static_cast<int16_t>(code);
  if (reason != 0 && code != -100)
    throw EVivedAZError(vaz_error, Format("%s: %s. %s", operation, code_text, Utf16ToUtf8(reason_text)), reason);
  if (reason != 0) throw EVivedAZError(vaz_error, Format("%s: %s", operation, Utf16ToUtf8(reason_text)), reason);
  throw EVivedAZError(vaz_error, Format("%s: %s", operation, code_text), 0);
}

void RaiseExpressionError(int16_t sess_hdl, const std::string& expression, int32_t code) {
  std::u16string code_text;
  GetEngineErrorMsg(code, code_text, 255);
  std::u16string line;
  const int16_t pos = VazSessGetLastErrorPos(sess_hdl, line, 255);
  // pos counts from 0, and the line is cut so that the character at pos is its last: with pos 3,
  // "a == 5" becomes "a ==". A negative pos, or one at or behind the last character, leaves the
  // line whole.
  if (pos >= 0 && static_cast<size_t>(pos) + 1 < line.size()) line.resize(static_cast<size_t>(pos) + 1);
  int16_t reason = 0;
  std::u16string reason_text;
  if (VazSessGetLastError(sess_hdl, reason, reason_text, 255) < 0) reason = 0;
  const std::string reason8 = Utf16ToUtf8(reason_text);
  const std::string line8 = Utf16ToUtf8(line);
  // Reason text, line and expression are all strings, so the compiler would not notice if their
  // order were changed here.
  throw EVivedAZExpressionError(
      static_cast<int16_t>(code),
      Format("%s\r\n%s\r\nHinter\r\n%s\r\n%s", Utf16ToUtf8(code_text), expression, line8, reason8), reason8, line8,
      expression, reason);
}

std::string FormatFilterLiteral(const Variant& value, TVazDataType data_type, int precision) {
  switch (data_type) {
    case dtString: case dtMemo: case dtWideString: case dtWideMemo: case dtGuid: {
      std::string out = "'";
      for (char c : value.ToString()) {
        out += c;
        // A quote inside the text is doubled so that it does not end the literal: O'Neil becomes
        // 'O''Neil'.
        if (c == '\'') out += '\'';
      }
      return out + "'";
    }
    case dtFloat:
      return plat::os::FormatFloatGeneral(value.ToDouble(), 15, '.');
    case dtBoolean:
      return value.ToBoolean() ? "True" : "False";
    case dtDate:
      return FormatDateTime("dd\".\"mm\".\"yyyy", value.ToDateTime());
    case dtTime: {
      std::string text = FormatDateTime("hh\":\"nn\":\"ss\".\"zzz", value.ToDateTime());
      static constexpr size_t kLengths[] = {2, 5, 8, 12};
      // The lengths end after hours, minutes, seconds and milliseconds: 13:45:10.250 with
      // precision 2 becomes 13:45. Other precisions keep the full text, and the min keeps resize
      // from padding a shorter one.
      if (precision >= 1 && precision <= 4) text.resize(std::min(text.size(), kLengths[precision - 1]));
      return text;
    }
    case dtDateTime:
      return FormatDateTime("dd\".\"mm\".\"yyyy\"_\"hh\":\"nn\":\"ss\".\"zzz", value.ToDateTime());
    default:
      return value.ToString();
  }
}

// Quotes stay in the item, and an unclosed one runs to the end of the list. In "a,'b,c',d" the
// positions 1, 3 and 9 give a, 'b,c' and d. An empty item also returns false, so a loop that ends
// on false stops at the gap in "a,,b".
bool NextListItem(std::string_view list, int& position, std::string& item) {
  size_t i = position > 0 ? static_cast<size_t>(position - 1) : 0;
  const size_t start = i;
  bool in_single = false;
  bool in_double = false;
  while (i < list.size()) {
    const char c = list[i];
    if (c == '\'' && !in_double) in_single = !in_single;
    else if (c == '"' && !in_single) in_double = !in_double;
    else if (c == ',' && !in_single && !in_double) break;
    ++i;
  }
  // After the last item position is the list's size plus 2, which puts start one past the end.
  // substr would throw there, so start is limited to the size and the item comes out empty.
  item = std::string(list.substr(std::min(start, list.size()), i - std::min(start, list.size())));
  position = static_cast<int>(i) + 2;
  return !item.empty();
}

std::string SemicolonListToCommaList(std::string_view text) {
  // The test for empty must come first, since front() on an empty view is undefined.
  if (text.empty() || text.front() == '(') return std::string(text);
  std::string out(text);
  for (char& c : out)
    if (c == ';') c = ',';
  return out;
}

}  // namespace vaz::components
