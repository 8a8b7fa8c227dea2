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

const TVazDataType* TypeFor(const TVazDataType* given, int16_t column_type) {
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
      if (TryStrToPackedDate(text, date) != 0) Fail(137, text);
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
      if (TryStrToTimeStamp(text, ts) != 0) Fail(158, text);
      if (data_type == nullptr) data_type = TVazDataType::GetDateTimeType(ctDateTime, false, 4, kNewestLevel);
      data_type->SetTimeStamp(value, ts);
      return;
    }
    case ctEnum: {
      const auto* enum_type = dynamic_cast<const TVazEnumType*>(data_type);
      int64_t ordinal = 0;
      int32_t found = 0;
      if (enum_type == nullptr) Fail(50, text);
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
      data_type->SetBytes(value, text.data(), nullptr, length * 2, 0);
      return;
    }
    case ctRelation:
      data_type = TypeFor(data_type, column_type);
      if (data_type != nullptr) data_type->SetNull(value);
      return;
    default:
      return;
  }
}

std::u16string ValueToRazText(const TVazDataValue& value, const TVazDataType* data_type) {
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
