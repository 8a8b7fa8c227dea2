/*
 * Converts SQL literal texts into typed value cells and such cells back into text. TextToDataValue
 * switches on the requested column type, parses the text, raises an engine error where parsing
 * fails, and only then stores the result through the data type's setter. The data type is an
 * in-out argument: one passed in is used as given, a missing one is usually made and handed back
 * to the caller. With local formats a plain date is tried in the system's order first, whereas
 * floats and time stamps try the engine's own form first. ValueToRazText switches on the column
 * type of the data type it is given.
 */
#include "engine/languages/sql_text_values.h"

#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/services.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_date.h"
#include "engine/foundation/vaz_date_text.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

constexpr int16_t kNewestLevel = 6;

bool SameText(std::u16string_view a, std::u16string_view b) { return CollateCompareText(a, b) == 0; }

[[noreturn]] void Fail(int16_t code, std::u16string_view text) { throw EVazEngine(code, std::u16string(text)); }

// A date written in the order of the system's short date format: three
// numbers separated by anything else.
bool TrySystemDate(std::u16string_view text, int32_t& date) {
  // Collects the first y, m and d of the format in the order met: "dd.MM.yyyy" gives "dmy",
  // "M/d/yyyy" gives "mdy".
  std::u16string order;
  for (char16_t c : SystemDateFormats().ShortDateFormat) {
    // Setting bit 0x20 lowers ASCII letters; only D, M, Y and their small forms can yield d, m or
    // y, so separators drop out below.
    const char16_t lower = static_cast<char16_t>(c | 0x20);
    if ((lower == u'y' || lower == u'm' || lower == u'd') && order.find(lower) == std::u16string::npos)
      order += lower;
  }
  // Guarantees that the three find calls below succeed and index within numbers.
  if (order.size() != 3) return false;
  int32_t numbers[3] = {0, 0, 0};
  int count = 0;
  bool in_number = false;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      // A fourth number is refused before it could be written past the end of numbers.
      if (!in_number && count == 3) return false;
      if (!in_number) ++count;
      in_number = true;
      int32_t& n = numbers[count - 1];
      n = n * 10 + (c - u'0');
      // Testing after each digit keeps n at 99999 or less, so long digit runs cannot overflow.
      if (n > 9999) return false;
    } else {
      in_number = false;
    }
  }
  if (count != 3) return false;
  int32_t year = numbers[order.find(u'y')];
  const int32_t month = numbers[order.find(u'm')];
  const int32_t day = numbers[order.find(u'd')];
  // Years below 100 get a century: 29 becomes 2029, 30 becomes 1930. With order "dmy", "5.3.24" is
  // 5 March 2024.
  if (year < 100) year += year < 30 ? 2000 : 1900;
  // A negative result means failure, yet date is already overwritten, so callers must go by the
  // return value.
  date = EncodeDateChecked(year, month, day);
  return date >= 0;
}

// With local formats the system's order first, then the engine's texts.
bool TryDate(std::u16string_view text, bool local_formats, int32_t& date) {
  // The order decides ambiguous texts: under a month-first system format "03/04/2024" is 4 March,
  // whatever the engine's parser would make of it.
  if (local_formats && TrySystemDate(text, date)) return true;
  return TryStrToPackedDate(text, date) == 0;
}

const TVazDataType* TypeFor(const TVazDataType* given, int16_t column_type) {
  // The caller's type wins; column_type then only selects how the text is parsed.
  return given != nullptr ? given : TVazDataType::GetDataType(column_type, false, kNewestLevel);
}

}  // namespace

void TextToDataValue(std::u16string_view text, int16_t column_type, TVazDataValue& value, bool local_formats,
                     const TVazDataType*& data_type) {
  const int32_t length = static_cast<int32_t>(text.size());
  switch (column_type) {
    case ctChar:
    case ctString:
    case ctMemo:
      // A type made here is ctString even when ctChar or ctMemo was asked for.
      if (data_type == nullptr) data_type = TVazDataType::GetApproxStringType(ctString, false, length, u"", kNewestLevel);
      data_type->SetWideString(value, text);
      return;
    case ctWideString:
    case ctWideMemo:
      if (data_type == nullptr)
        data_type = TVazDataType::GetApproxStringType(ctWideString, false, length, u"", kNewestLevel);
      data_type->SetWideString(value, text);
      return;
    case ctFloat: {
      double x = 0;
      bool ok = TryStrToFloatInv(text, x);
      if (!ok && local_formats) {
        // Works on a copy, so that error 46 still shows the text as written. "1,5" is retried as
        // "1.5".
        std::u16string invariant(text);
        for (char16_t& c : invariant)
          if (c == u',') c = u'.';
        ok = TryStrToFloatInv(invariant, x);
      }
      if (!ok) Fail(46, text);
      if (data_type == nullptr) data_type = TVazDataType::GetFloatType(ctFloat, false, 4, kNewestLevel);
      data_type->SetDouble(value, x);
      return;
    }
    case ctInt16:
    case ctByte:
    case ctRecordId:
    case ctLink:
    case ctLongInt:
    case ctInt64: {
      int64_t n = 0;
      if (!TryStrToInt64W(text, n)) Fail(46, text);
      data_type = TypeFor(data_type, column_type);
      data_type->SetInteger(value, n);
      return;
    }
    case ctBoolean: {
      // The -1 stays when none of the four words matches and so marks the failure.
      int64_t b = -1;
      if (SameText(text, u"Ja") || SameText(text, u"True")) b = 1;
      if (SameText(text, u"Nein") || SameText(text, u"False")) b = 0;
      if (b < 0) Fail(44, u"\"" + std::u16string(text) + u"\"->Boolean");
      data_type = TypeFor(data_type, column_type);
      data_type->SetInteger(value, b);
      return;
    }
    case ctDate: {
      int32_t date = 0;
      if (!TryDate(text, local_formats, date)) Fail(137, text);
      data_type = TypeFor(data_type, column_type);
      data_type->SetDate(value, date);
      return;
    }
    case ctTime: {
      int64_t ticks = 0;
      if (TryStrToTimeTicks(text, ticks) != 0) Fail(140, text);
      if (data_type == nullptr) data_type = TVazDataType::GetDateTimeType(ctTime, false, 4, kNewestLevel);
      data_type->SetTime(value, ticks);
      return;
    }
    case ctDateTime: {
      TVazTimeStamp ts;
      bool ok = TryStrToTimeStamp(text, ts) == 0;
      if (!ok && local_formats) {
        // The system's date, a blank, the time.
        const size_t blank = text.find(u' ');
        int64_t ticks = 0;
        int32_t date = 0;
        // The test for npos must come first: blank + 1 would wrap to 0 and the whole text would be
        // read as both date and time. "5.3.24 10:15" splits into "5.3.24" and "10:15".
        ok = blank != std::u16string_view::npos && TrySystemDate(text.substr(0, blank), date) &&
             TryStrToTimeTicks(text.substr(blank + 1), ticks) == 0;
        if (ok) ts = TVazTimeStamp{date, TicksToMs(ticks)};
      }
      if (!ok) Fail(158, text);
      if (data_type == nullptr) data_type = TVazDataType::GetDateTimeType(ctDateTime, false, 4, kNewestLevel);
      data_type->SetTimeStamp(value, ts);
      return;
    }
    case ctEnum: {
      // The value names live in the type, so none can be made here; a missing or different type
      // ends in error 50.
      const auto* enum_type = dynamic_cast<const TVazEnumType*>(data_type);
      int64_t ordinal = 0;
      int32_t found = 0;
      if (enum_type == nullptr) Fail(50, text);
      // A text that reads as an integer is taken as the ordinal itself; names are searched only
      // otherwise.
      if (!TryStrToInt64W(text, ordinal)) {
        if (!enum_type->TryFindEnumValue(text, found)) Fail(50, text);
        ordinal = found;
      }
      enum_type->SetInteger(value, ordinal);
      return;
    }
    case ctGuid: {
      TGUID g{};
      if (!TryStringToGuid(text, g)) Fail(46, text);
      data_type = TypeFor(data_type, column_type);
      data_type->SetGuid(value, g);
      return;
    }
    case ctBlob:
    case ctFixedBytes: {
      data_type = TypeFor(data_type, column_type);
      // Stores the text's UTF-16 units as raw bytes, two per unit, without decoding: three
      // characters give six bytes.
      data_type->SetBytes(value, text.data(), nullptr, length * 2, 0);
      return;
    }
    case ctRelation:
      // The text is ignored; a relation has no literal form here and the value becomes null.
      data_type = TypeFor(data_type, column_type);
      if (data_type != nullptr) data_type->SetNull(value);
      return;
    default:
      return;
  }
}

std::u16string ValueToRazText(const TVazDataValue& value, const TVazDataType* data_type) {
  // Both tests precede IsNull, which needs a type to call it on.
  if (TVazDataType::IsEmpty(value) || data_type == nullptr) return u"''";
  if (data_type->IsNull(value)) return u"<null>";
  switch (data_type->ColumnType()) {
    case ctString:
    case ctMemo:
    case ctWideString:
    case ctWideMemo:
      return data_type->GetWideString(value);
    case ctEnum: {
      std::u16string text;
      data_type->ConvertToString(value, text);
      return text;
    }
    case ctInt16:
    case ctByte:
    case ctRecordId:
    case ctLink:
    case ctLongInt:
    case ctInt64:
      return Utf8ToUtf16(std::to_string(data_type->GetInteger(value)));
    case ctFloat:
      return FloatToStrInv(data_type->GetDouble(value));
    case ctBoolean:
      return data_type->GetInteger(value) != 0 ? u"True" : u"False";
    case ctDate:
      return PackedDateToFixedStr(data_type->GetDate(value));
    case ctTime:
      return TicksToStr(4, data_type->GetTime(value));
    case ctDateTime:
      return TimeStampToFixedStr(data_type->GetTimeStamp(value), 4);
    case ctGuid:
      return GuidToString(data_type->GetGuid(value));
    default:
      return u"''";
  }
}

}  // namespace vaz
