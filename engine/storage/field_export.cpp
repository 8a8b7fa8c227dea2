// Field export: one field of a record buffer copied into a caller's buffer
// in a generic form (native bytes, Int32, Double, zero-terminated text,
// length-prefixed text, wide text, Int64).
//
// Every form checks the caller's buffer length before it writes; a buffer
// that cannot hold the form's smallest result (zero and negative lengths
// among them) gives -14 and is left untouched.
#include <algorithm>
#include <cstring>

#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/field_codec.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/text_helpers.h"
#include "engine/foundation/vaz_date_text.h"
#include "engine/storage/relation.h"

namespace vaz {

namespace {

// These are the values a caller passes as generic_type. WriteExport's switch knows these seven;
// another number ends in its default branch and gives -14.
constexpr int16_t kFormNative = 0;
constexpr int16_t kFormInt32 = 1;
constexpr int16_t kFormDouble = 2;
constexpr int16_t kFormText = 3;
constexpr int16_t kFormShortText = 4;
constexpr int16_t kFormWideText = 5;
constexpr int16_t kFormInt64 = 6;
// The same code stands for a form the field does not offer and for a buffer that is too short, so
// the result alone does not tell the two apart.
constexpr int16_t kNotOffered = -14;

// What one field offers; a form whose flag is off gives -14.
struct TExport {
  bool HasNative = false;
  std::string Native;
  bool HasInt32 = false;
  int32_t Int32 = 0;
  bool HasDouble = false;
  double Double = 0;
  bool HasText = false;       // forms 3 and 4
  bool ShortTextOnly = false;  // form 4 but not 3
  std::string Text;
  std::string ShortText;  // form 4 when it differs from form 3
  bool HasShortText = false;
  bool HasWide = false;
  std::u16string Wide;
  int32_t WideReserve = 1;  // units kept free besides the text (the #0 and more)
  bool HasInt64 = false;
  int64_t Int64 = 0;
  // Both minimums count bytes, not characters. The default of 1 leaves room for the terminator or
  // the length byte.
  int32_t MinTextBuffer = 1;
  int32_t MinWideBuffer = 2;
};

template <typename T>
std::string BytesOf(const T& v) {
  // Copies the value's memory as it stands, so the bytes come out in the machine's own order, and
  // T has to be trivially copyable.
  return std::string(reinterpret_cast<const char*>(&v), sizeof(T));
}

// Sets the numbers and the text together. WriteExport looks at the flags, so a value whose flag
// stays off is never handed out. Callers that want another text than the digits replace Text
// afterwards.
void SetInteger(TExport& e, int64_t v, bool with_double, bool with_text) {
  e.HasInt32 = true;
  e.Int32 = static_cast<int32_t>(v);
  e.HasDouble = with_double;
  e.Double = static_cast<double>(v);
  e.HasText = with_text;
  e.Text = std::to_string(v);
}

// Native bytes and numbers are written whole or refused, while the three text forms are cut to the
// buffer. The copies go byte by byte through memcpy, so the caller's buffer needs no alignment.
int16_t WriteExport(const TExport& e, int16_t form, void* buffer, int32_t len) {
  auto* out = static_cast<uint8_t*>(buffer);
  switch (form) {
    case kFormNative:
      if (!e.HasNative || len < static_cast<int32_t>(e.Native.size())) return kNotOffered;
      std::memcpy(out, e.Native.data(), e.Native.size());
      return 0;
    case kFormInt32:
      if (!e.HasInt32 || len < 4) return kNotOffered;
      std::memcpy(out, &e.Int32, 4);
      return 0;
    case kFormDouble:
      if (!e.HasDouble || len < 8) return kNotOffered;
      std::memcpy(out, &e.Double, 8);
      return 0;
    case kFormText: {
      if (!e.HasText || e.ShortTextOnly || len < e.MinTextBuffer) return kNotOffered;
      // The length test above ensures len is at least 1, so len - 1 cannot go negative. With
      // "12345" and len 4, n is 3 and the buffer gets "123" and a zero.
      const size_t n = std::min<size_t>(e.Text.size(), static_cast<size_t>(len - 1));
      std::memcpy(out, e.Text.data(), n);
      out[n] = 0;
      return 0;
    }
    case kFormShortText: {
      if (!e.HasText || len < e.MinTextBuffer) return kNotOffered;
      const std::string& text = e.HasShortText ? e.ShortText : e.Text;
      // The length has to fit into one byte, hence the limit of 255; one byte of the buffer goes
      // to that length.
      const size_t n = std::min<size_t>({text.size(), size_t{255}, static_cast<size_t>(len - 1)});
      out[0] = static_cast<uint8_t>(n);
      std::memcpy(out + 1, text.data(), n);
      return 0;
    }
    case kFormWideText: {
      if (!e.HasWide || len < e.MinWideBuffer || len < 2) return kNotOffered;
      // With WideReserve 2 and a buffer of 20 bytes this gives 10 - 2 = 8 units. With 2 bytes it
      // would be -1, so it is raised to 0 and just the terminator is written.
      const int32_t room = std::max<int32_t>(0, len / 2 - e.WideReserve);
      const size_t n = std::min<size_t>(e.Wide.size(), static_cast<size_t>(room));
      std::memcpy(out, e.Wide.data(), n * 2);
      const char16_t zero = 0;
      std::memcpy(out + n * 2, &zero, 2);
      return 0;
    }
    case kFormInt64:
      if (!e.HasInt64 || len < 8) return kNotOffered;
      std::memcpy(out, &e.Int64, 8);
      return 0;
    default:
      return kNotOffered;
  }
}

}  // namespace

// Decodes the field into the forms its type offers and then lets WriteExport pick the one asked
// for. The indicator is set even when the result is -14, so a caller can learn whether the field
// has a value without a usable buffer.
int16_t TVazRelation::GetRecordField(const void* record_ptr, int16_t field_no, int16_t generic_type, void* buffer,
                                     int32_t buffer_length, int16_t& indicator) const {
  const TFieldPlace p = Place(field_no);
  const TFieldLayout layout = FieldLayout(p.ColumnType, p.Pos, p.Size, p.HasNullByte, p.Level);
  const auto* rec = static_cast<const uint8_t*>(record_ptr);
  TExport e;
  bool present = false;
  switch (p.ColumnType) {
    case ctChar: {
      char c = 0;
      present = ReadCharField(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, c);
      // Goes through the unsigned type so that characters above 127 give 128 to 255 and not
      // negative numbers.
      const auto code = static_cast<uint8_t>(c);
      e.HasNative = true;
      e.Native.assign(1, c);
      SetInteger(e, code, true, true);
      // Replaces the digits SetInteger wrote: 'A' gives the number 65 but the text "A".
      e.Text = present ? std::string(1, c) : std::string();
      e.HasWide = true;
      e.Wide = present && code != 0 ? AnsiToWide(e.Text) : std::u16string();
      e.MinTextBuffer = 2;
      e.MinWideBuffer = 4;
      // A character of code 0 counts as no value for wide text alone; for the other forms the
      // indicator keeps what the read reported.
      if (generic_type == kFormWideText && code == 0) present = false;
      break;
    }
    case ctString: {
      std::string s;
      present = ReadAnsiStringField(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, s);
      if (p.Level == 1) OemToAnsiShortStr(s);
      e.HasNative = true;
      // The native form is a length byte and the characters, so it is cut at 255, while Text keeps
      // the whole string. "abc" needs a native buffer of 4 bytes.
      const size_t n = std::min<size_t>(s.size(), 255);
      e.Native.assign(1, static_cast<char>(n));
      e.Native.append(s, 0, n);
      e.HasText = true;
      e.Text = s;
      break;
    }
    case ctInt16: {
      int16_t v = 0;
      present = ReadInt16Field(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, v);
      e.HasNative = true;
      e.Native = BytesOf(v);
      SetInteger(e, v, true, true);
      break;
    }
    case ctByte:
    case ctBoolean: {
      uint8_t v = 0;
      present = ReadUInt8Field(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, v);
      e.HasNative = true;
      e.Native = BytesOf(v);
      SetInteger(e, v, true, true);
      if (p.ColumnType == ctBoolean) e.Text = v != 0 ? "True" : "False";
      break;
    }
    case ctFloat: {
      // 8 bytes at every level, as the codec writes them.
      double v = 0;
      present = ReadDoubleField(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, v);
      e.HasNative = true;
      e.Native = BytesOf(v);
      e.HasDouble = true;
      e.Double = v;
      e.HasText = true;
      char buf[64];
      FloatToPAnsiBuf(buf, 60, v);
      e.Text = buf;
      // The short text follows the scale of the column. Where the definition is no number column,
      // the cast gives null and -1 is passed as the scale.
      const auto* nc = dynamic_cast<const TVazNumberColumnDef*>(GetColumnDef(field_no));
      e.HasShortText = true;
      e.ShortText = FloatToStrDecA(nc != nullptr ? nc->Scale() : -1, v);
      break;
    }
    case ctDate: {
      int32_t v = 0;
      ReadInt32Field(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, v);
      // A date of 0 counts as no value even if the field is not marked null.
      present = v != 0 && !IsFieldNull(record_ptr, p.ColumnType, p.Pos, p.Size, p.HasNullByte, p.Level);
      e.HasNative = true;
      e.Native = BytesOf(v);
      e.HasInt32 = true;
      e.Int32 = v;
      if (v == 0) {
        e.HasDouble = true;
        e.Double = 0;
      } else {
        int32_t y = 0;
        int32_t m = 0;
        int32_t d = 0;
        DecodePackedDate(v, y, m, d);
        // The month is tested before DaysInMonth is called with it. A date that fails gets no
        // Double form but still offers its packed number and its text.
        const bool valid = y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
        e.HasDouble = valid;
        if (valid) e.Double = PackedDateToDayNumber(v) - kDateTimeZeroDayNumber;
      }
      e.HasText = true;
      e.Text = WideToAnsi(PackedDateToFixedStr(v));
      break;
    }
    case ctMemo:
    case ctWideMemo:
    case ctBlob: {
      int32_t block = 0;
      // These four bytes are read straight from the field's position, and 0 means that there is no
      // content. The content itself is not fetched; Text is a mere marker.
      std::memcpy(&block, rec + p.Pos, 4);
      present = block != 0;
      e.HasNative = true;
      e.Native = BytesOf(block);
      e.HasInt32 = true;
      e.Int32 = block;
      e.HasText = true;
      if (p.ColumnType == ctBlob)
        e.Text = block == 0 ? "(Blob)" : "(BLOB)";
      else
        e.Text = block != 0 ? "Memo" : "";
      break;
    }
    case ctEnum: {
      uint8_t v = 0;
      present = ReadEnumField(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, v);
      e.HasNative = true;
      e.Native = BytesOf(v);
      e.HasInt32 = true;
      e.Int32 = v;
      e.HasText = true;
      e.Text = WideToAnsi(GetEnumString(field_no, v));
      break;
    }
    case ctRecordId:
    case ctLink:
    case ctLongInt: {
      int32_t v = 0;
      if (p.ColumnType == ctLongInt)
        present = ReadInt32Field(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, v);
      else
        present = ReadRecordRefField(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, v);
      e.HasNative = true;
      e.Native = BytesOf(v);
      SetInteger(e, v, p.ColumnType == ctRecordId, true);
      // A record id offers Double but no zero-terminated text; ctLink and ctLongInt have it the
      // other way round.
      e.ShortTextOnly = p.ColumnType == ctRecordId;
      break;
    }
    case ctRelation:
      // Native stays empty, so WriteExport copies zero bytes and returns 0.
      e.HasNative = true;  // nothing to copy
      e.HasText = true;
      e.HasWide = true;
      break;
    case ctTime: {
      int64_t ticks = 0;
      present = ReadTimeField(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, ticks);
      e.HasNative = true;
      // The native form is the stored bytes without the null byte, not the decoded ticks. A Size
      // of 5 with a null byte gives 4 bytes. A negative size is raised to 0 below because assign
      // would take it as a huge count.
      const int32_t value_size = p.Size - (p.HasNullByte ? 1 : 0);
      e.Native.assign(reinterpret_cast<const char*>(rec + layout.ValuePos), std::max(value_size, 0));
      e.HasInt32 = true;
      e.Int32 = static_cast<int32_t>(ticks / 10'000);
      e.HasDouble = true;
      e.Double = static_cast<double>(ticks) / static_cast<double>(kTicksPerDay);
      e.HasText = true;
      e.Text = present ? WideToAnsi(TicksToStr(4, ticks)) : std::string();
      break;
    }
    case ctDateTime: {
      TVazTimeStamp ts;
      present = ReadTimeStampField(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, ts);
      e.HasNative = true;
      // The two parts are joined one by one, so no padding of the struct gets into the result.
      e.Native = BytesOf(ts.Date) + BytesOf(ts.Time);
      e.HasDouble = true;
      if (ts.Date == 0) {
        present = false;
      } else {
        // A time stamp that cannot be converted is reported as no value, with 0 and an empty text,
        // and does not fail the whole call.
        try {
          e.Double = TimeStampToDateTime(ts);
        } catch (const Exception&) {
          present = false;
          e.Double = 0;
        }
      }
      e.HasText = true;
      e.Text = present ? WideToAnsi(TimeStampToFixedStr(ts, 2)) : std::string();
      break;
    }
    case ctWideString: {
      std::u16string w;
      present = ReadWideStringField(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, w);
      // Here the native form is cut to the caller's buffer and not refused. 20 bytes give 10 - 2 =
      // 8 units, so the count and the text take 2 + 16 = 18 bytes. With 2 bytes only a count of 0
      // is left.
      const auto units = static_cast<size_t>(std::max<int32_t>(0, buffer_length / 2 - 2));
      const std::u16string cut = w.substr(0, std::min(w.size(), units));
      const auto n = static_cast<uint16_t>(cut.size());
      e.HasNative = buffer_length >= 2;
      e.Native = BytesOf(n) + std::string(reinterpret_cast<const char*>(cut.data()), cut.size() * 2);
      e.HasText = true;
      e.Text = WideToAnsi(w);
      e.HasWide = true;
      e.Wide = w;
      e.WideReserve = 2;
      break;
    }
    case ctInt64: {
      int64_t v = 0;
      present = ReadInt64Field(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, v);
      e.HasNative = true;
      e.Native = BytesOf(v);
      e.HasInt64 = true;
      e.Int64 = v;
      e.HasInt32 = true;
      // Keeps the low 32 bits without a range check: 4294967301 comes out as 5.
      e.Int32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
      e.HasText = true;
      e.Text = std::to_string(v);
      break;
    }
    case ctGuid: {
      TGUID g{};
      present = ReadGuidField(record_ptr, p.Pos, p.Size, p.HasNullByte, p.Level, g);
      e.HasNative = true;
      e.Native = BytesOf(g);
      e.HasText = true;
      e.HasWide = true;
      if (present) {
        e.Wide = GuidToString(g);
        e.Text = WideToAnsi(e.Wide);
      }
      break;
    }
    default:
      break;
  }
  indicator = present ? 1 : 0;
  // Without this test an empty Native, as ctRelation has, would pass WriteExport's length check
  // with a length of 0 and return 0.
  if (buffer_length <= 0) return kNotOffered;
  return WriteExport(e, generic_type, buffer, buffer_length);
}

}  // namespace vaz
