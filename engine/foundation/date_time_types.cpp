/*
 * Implements the date, time and time stamp types over a value's bytes. The column type picks the
 * field layout in nearly every method: a packed date, a count of ticks, or a packed date with
 * milliseconds. Setters stamp the value and then encode the field, and getters decode it, so
 * conversion, comparison and arithmetic go through those accessors and work for references and
 * inline values alike. Arithmetic on days first turns packed dates into consecutive day numbers. A
 * caller asks GetResultDataTypeWith for the result type before it calls CalculateWith.
 */
#include "engine/foundation/date_time_types.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/field_codec.h"
#include "engine/foundation/format_text.h"
#include "engine/foundation/vaz_date_text.h"

namespace vaz {

namespace {

// A packed date is year * 512 + month * 32 + day, here 1 * 512 + 1 * 32 + 1 = 545. Packed dates
// sort like the calendar, but the gaps between them are uneven, so they must not be used to count
// days.
constexpr int32_t kMinDate = 545;        // 0001-01-01
// 9999 * 512 + 12 * 32 + 31.
constexpr int32_t kMaxDate = 5'119'903;  // 9999-12-31
constexpr int64_t kMaxTimeTicks = kTicksPerDay - 1;

int Order(int64_t a, int64_t b) { return a < b ? kCmpLess : (a > b ? kCmpGreater : kCmpEqual); }

// The two types with a date part; they can be compared with and subtracted from each other, while
// Time pairs only with Time.
bool IsDateKind(int16_t ct) { return ct == ctDate || ct == ctDateTime; }

bool OneOf(int16_t ct, std::initializer_list<int16_t> codes) {
  return std::find(codes.begin(), codes.end(), ct) != codes.end();
}

// The engine day-time double of a stamp: day number plus the fraction of
// the day.
double DaysOf(const TVazTimeStamp& ts) {
  // The cast keeps the division from dropping the fraction: noon on day 10 gives 10.5.
  return PackedDateToDayNumber(ts.Date) + static_cast<double>(ts.Time) / kMsPerDay;
}

[[noreturn]] void RaiseInvalidText(const char16_t* templ, std::u16string_view text) {
  throw EConvertError(FormatTextOrTemplate(templ, {std::u16string(text)}));
}

}  // namespace

TVazDateTimeType::TVazDateTimeType(int16_t column_type, int16_t precision, bool nullable, bool has_null_byte,
                                   int16_t level)
    : TVazDataType(column_type, nullable, level), FPrecision(precision), FHasNullByte(has_null_byte) {}

// Must agree with what the field codec reads and writes, since this size is passed to it on each
// access. A Time takes 2 bytes up to precision 2 and 4 above, so precision 4 with a null byte
// needs 5. Only Time makes room for a null byte.
int16_t TVazDateTimeType::GetDataSize() const {
  switch (ColumnType()) {
    case ctTime:
      return static_cast<int16_t>((FPrecision <= 2 ? 2 : 4) + (FHasNullByte ? 1 : 0));
    case ctDateTime:
      return 8;
    default:
      return 4;
  }
}

bool TVazDateTimeType::GetHasNullByte() const { return FHasNullByte; }

std::u16string TVazDateTimeType::GetSqlName() const {
  switch (ColumnType()) {
    case ctTime:
      return u"Time";
    case ctDateTime:
      return u"TimeStamp";
    default:
      return u"Date";
  }
}

// Differs from the SQL name only for ctDateTime, which SQL calls TimeStamp.
std::u16string TVazDateTimeType::GetRazName() const {
  return ColumnType() == ctDateTime ? u"DateTime" : GetSqlName();
}

// Types are immutable, so another nullability means another cached instance. The null byte flag is
// not passed on: the factory derives it anew, because only a nullable Time has one.
const TVazDataType* TVazDateTimeType::GetNullableType(bool nullable) const {
  if (nullable == Nullable()) return this;
  return GetDateTimeType(ColumnType(), nullable, FPrecision, Level());
}

const TVazDataType* TVazDateTimeType::GetLevelType(int16_t level) const {
  if (level == Level()) return this;
  return GetDateTimeType(ColumnType(), Nullable(), FPrecision, level);
}

// The default date is 0001-01-01 and not 0, because IsNull takes a zero date in a nullable Date
// for null.
void TVazDateTimeType::GetDefault(TVazDataValue& value) const {
  switch (ColumnType()) {
    case ctDate:
      SetDate(value, kMinDate);
      break;
    case ctTime:
      SetTime(value, 0);
      break;
    default:
      SetTimeStamp(value, TVazTimeStamp{kMinDate, 0});
      break;
  }
}

void TVazDateTimeType::GetMaximum(TVazDataValue& value) const {
  switch (ColumnType()) {
    case ctDate:
      SetDate(value, kMaxDate);
      break;
    case ctTime:
      SetTime(value, kMaxTimeTicks);
      break;
    default:
      SetTimeStamp(value, TVazTimeStamp{kMaxDate, kMsPerDay - 1});
      break;
  }
}

// For a nullable type from level 4 on, null itself is the minimum. Otherwise the minimum date is
// the packed value 0, which lies below the default of 545.
void TVazDateTimeType::GetMinimum(TVazDataValue& value) const {
  if (Nullable() && Level() >= 4) {
    SetNull(value);
    return;
  }
  switch (ColumnType()) {
    case ctDate:
      SetDate(value, 0);
      break;
    case ctTime:
      SetTime(value, 0);
      break;
    default:
      SetTimeStamp(value, TVazTimeStamp{});
      break;
  }
}

int32_t TVazDateTimeType::GetSize(const TVazDataValue&) const { return DataSize(); }

// A plain record copy is enough because these values own no heap block. The copy of a reference
// points to the same bytes as the original.
void TVazDateTimeType::CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const { other_value = value; }

void TVazDateTimeType::SetReference(TVazDataValue& value, void* ref) const {
  StampReference(value, ColumnType(), ref);
}

// The other type is ignored and its bytes are later read with this type's layout, so both must
// store the field alike. The other value's bytes must outlive the reference.
void TVazDateTimeType::SetReference(TVazDataValue& value, const TVazDataValue& other_value,
                                    const TVazDataType*) const {
  StampReference(value, ColumnType(), BytesOf(other_value));
}

// Reads through the other type and writes through this one, so the two may differ in precision,
// level or null byte. A DateTime assigned to a Date loses its time of day.
void TVazDateTimeType::Assign(TVazDataValue& value, const TVazDataValue& other_value,
                              const TVazDataType* other_type) const {
  if (AssignEmptyOrNull(value, other_value, other_type)) return;
  switch (ColumnType()) {
    case ctDate:
      SetDate(value, other_type->GetDate(other_value));
      break;
    case ctTime:
      SetTime(value, other_type->GetTime(other_value));
      break;
    default:
      SetTimeStamp(value, other_type->GetTimeStamp(other_value));
      break;
  }
}

bool TVazDateTimeType::IsNull(const TVazDataValue& value) const {
  // A type that is not nullable never looks at the bytes, so a zero date in it is an ordinary
  // value.
  if (!Nullable()) return false;
  const uint8_t* bytes = ValueBytes(value);
  switch (ColumnType()) {
    case ctDate: {
      int32_t date;
      // A Date is null either by the codec's own mark or by holding 0, which is no calendar day.
      return !ReadInt32Field(bytes, 0, DataSize(), FHasNullByte, Level(), date) || date == 0;
    }
    case ctTime: {
      int64_t ticks;
      return !ReadTimeField(bytes, 0, DataSize(), FHasNullByte, Level(), ticks);
    }
    default: {
      TVazTimeStamp ts;
      return !ReadTimeStampField(bytes, 0, DataSize(), FHasNullByte, Level(), ts);
    }
  }
}

void TVazDateTimeType::SetNull(TVazDataValue& value) const {
  if (!Nullable()) CheckNullable(SqlName());  // the name only for the error
  // Stamp comes before ValueBytes, here and in the setters, because the column type decides
  // whether the bytes lie in the value or behind its pointer.
  Stamp(value, ColumnType());
  uint8_t* bytes = ValueBytes(value);
  switch (ColumnType()) {
    case ctDate:
      WriteInt32Field(bytes, 0, DataSize(), FHasNullByte, Level(), 0, true);
      break;
    case ctTime:
      WriteTimeField(bytes, 0, DataSize(), FHasNullByte, Level(), 0, true);
      break;
    default:
      WriteTimeStampField(bytes, 0, DataSize(), FHasNullByte, Level(), TVazTimeStamp{}, true);
      break;
  }
}

void TVazDateTimeType::SetTime(TVazDataValue& value, int64_t ticks) const {
  // Relies on the base version leaving by an exception; otherwise the else branch below would
  // write an eight-byte time stamp into a Date field of four bytes. SetDate and SetTimeStamp rely
  // on the same.
  if (ColumnType() == ctDate) TVazDataType::SetTime(value, ticks);
  Stamp(value, ColumnType());
  // A DateTime gets the date part 0 here, and ticks below a millisecond are cut off.
  if (ColumnType() == ctTime)
    WriteTimeField(ValueBytes(value), 0, DataSize(), FHasNullByte, Level(), ticks, false);
  else
    WriteTimeStampField(ValueBytes(value), 0, DataSize(), FHasNullByte, Level(),
                        TVazTimeStamp{0, static_cast<int32_t>(ticks / kTicksPerMs)}, false);
}

int64_t TVazDateTimeType::GetTime(const TVazDataValue& value) const {
  if (ColumnType() == ctDate) return TVazDataType::GetTime(value);
  // Stamps count milliseconds and Time values count ticks, so the time part is scaled up to give
  // both types one unit.
  if (ColumnType() == ctDateTime) return GetTimeStamp(value).Time * kTicksPerMs;
  int64_t ticks = 0;
  ReadTimeField(ValueBytes(value), 0, DataSize(), FHasNullByte, Level(), ticks);
  return ticks;
}

void TVazDateTimeType::SetDate(TVazDataValue& value, int32_t date) const {
  if (ColumnType() == ctTime) TVazDataType::SetDate(value, date);
  Stamp(value, ColumnType());
  // A DateTime set from a date alone stands at midnight.
  if (ColumnType() == ctDate)
    WriteInt32Field(ValueBytes(value), 0, DataSize(), FHasNullByte, Level(), date, false);
  else
    WriteTimeStampField(ValueBytes(value), 0, DataSize(), FHasNullByte, Level(), TVazTimeStamp{date, 0}, false);
}

int32_t TVazDateTimeType::GetDate(const TVazDataValue& value) const {
  if (ColumnType() == ctTime) return TVazDataType::GetDate(value);
  if (ColumnType() == ctDateTime) return GetTimeStamp(value).Date;
  int32_t date = 0;
  ReadInt32Field(ValueBytes(value), 0, DataSize(), FHasNullByte, Level(), date);
  return date;
}

void TVazDateTimeType::SetTimeStamp(TVazDataValue& value, const TVazTimeStamp& v) const {
  if (ColumnType() != ctDateTime) TVazDataType::SetTimeStamp(value, v);
  Stamp(value, ColumnType());
  WriteTimeStampField(ValueBytes(value), 0, DataSize(), FHasNullByte, Level(), v, false);
}

// A Date reads as its midnight, which lets CompareTo and CalculateWith mix Date and DateTime
// without a conversion. A Time has no date to offer and raises the type mismatch error.
TVazTimeStamp TVazDateTimeType::GetTimeStamp(const TVazDataValue& value) const {
  switch (ColumnType()) {
    case ctTime:
      RaiseTypeMismatch(u"Time", u"DateTime");
    case ctDate:
      return TVazTimeStamp{GetDate(value), 0};
    default: {
      TVazTimeStamp ts;
      ReadTimeStampField(ValueBytes(value), 0, DataSize(), FHasNullByte, Level(), ts);
      return ts;
    }
  }
}

bool TVazDateTimeType::CanCompareTo(const TVazDataType* other_type) const {
  if (!IsDateTimeType(other_type)) return false;
  if (ColumnType() == ctTime) return other_type->ColumnType() == ctTime;
  return IsDateKind(other_type->ColumnType());
}

int TVazDateTimeType::CompareTo(const TVazDataValue& value, const TVazDataValue& other_value,
                                const TVazDataType* other_type, TStrCmpOptions) const {
  // The null test must come first, since the getters do not tell null from a value.
  if (IsNull(value) || other_type->IsNull(other_value)) return kCmpNull;
  switch (ColumnType()) {
    case ctDate:
      // With a Date on this side only days are compared, so the time of day of a DateTime on the
      // other side plays no part.
      return Order(PackedDateToDayNumber(GetDate(value)), PackedDateToDayNumber(other_type->GetDate(other_value)));
    case ctTime:
      return Order(GetTime(value), other_type->GetTime(other_value));
    default:
      // Adding 2 maps -1, 0 and 1 to kCmpLess, kCmpEqual and kCmpGreater, so CompareTimeStamps
      // must return exactly those three numbers.
      return CompareTimeStamps(GetTimeStamp(value), other_type->GetTimeStamp(other_value)) + 2;
  }
}

// Tests the pairs this class knows and leaves the rest to the base. A DateTime takes a Float, Date
// or Time even implicitly, while Date and Time take numbers only on an explicit request.
bool TVazDateTimeType::CanConvertFrom(const TVazDataType* other_type, bool explicitly) const {
  const int16_t from = other_type->ColumnType();
  bool ok = false;
  if (IsDateTimeType(other_type) || IsNumericType(other_type)) {
    switch (ColumnType()) {
      case ctDate:
        ok = from == ctDate || (explicitly && OneOf(from, {ctFloat, ctLongInt, ctInt64}));
        break;
      case ctTime:
        ok = from == ctTime || (explicitly && OneOf(from, {ctInt16, ctFloat, ctLongInt}));
        break;
      default:
        ok = OneOf(from, {ctDateTime, ctFloat, ctDate, ctTime});
        break;
    }
  }
  return ok || TVazDataType::CanConvertFrom(other_type, explicitly);
}

// The lists name the targets that have a branch in ConvertTo, so the two must change together. A
// DateTime may drop its date or its time implicitly, but turning into a number must be asked for.
bool TVazDateTimeType::CanConvertTo(const TVazDataType* other_type, bool explicitly) const {
  const int16_t to = other_type->ColumnType();
  bool ok = false;
  if (IsDateTimeType(other_type) || IsNumericType(other_type)) {
    switch (ColumnType()) {
      case ctDate:
        ok = to == ctDate || (explicitly && OneOf(to, {ctFloat, ctBoolean, ctLongInt, ctInt64}));
        break;
      case ctTime:
        ok = to == ctTime || (explicitly && OneOf(to, {ctInt16, ctFloat, ctBoolean, ctLongInt, ctInt64}));
        break;
      default:
        ok = OneOf(to, {ctDateTime, ctDate, ctTime}) ||
             (explicitly && OneOf(to, {ctFloat, ctBoolean, ctLongInt, ctInt64}));
        break;
    }
  }
  return ok || TVazDataType::CanConvertTo(other_type, explicitly);
}

void TVazDateTimeType::ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                                   const TVazDataType* other_type) const {
  if (other_type->IsNull(other_value)) {
    // A type that is not nullable gets its default here instead of an error.
    SetNullOrDefault(value);
    return;
  }
  const int16_t from = other_type->ColumnType();
  const bool numeric = IsNumericType(other_type);
  switch (ColumnType()) {
    case ctDate:
      if (from == ctDateTime) {
        SetDate(value, other_type->GetTimeStamp(other_value).Date);
        return;
      }
      if (numeric) {
        // A number is a day number, rounded with halves to even: 2.5 gives day 2 and 3.5 gives day
        // 4.
        const int64_t day = RoundToInt64(other_type->GetDouble(other_value));
        SetDate(value, DayNumberToPackedDate(static_cast<int32_t>(day)));
        return;
      }
      break;
    case ctTime:
      if (from == ctDateTime) {
        SetTime(value, other_type->GetTimeStamp(other_value).Time * kTicksPerMs);
        return;
      }
      if (numeric) {
        // Numbers stand for minutes since midnight, so 90 becomes 01:30.
        SetTime(value, MinutesToTicks(other_type->GetDouble(other_value)));
        return;
      }
      break;
    default:
      if (from == ctTime) {
        // The time lands on 0001-01-01, the date GetDefault uses, and not on the date 0 that
        // SetTime would leave.
        SetTimeStamp(value, TVazTimeStamp{kMinDate, static_cast<int32_t>(other_type->GetTime(other_value) / kTicksPerMs)});
        return;
      }
      if (from == ctDate) {
        SetTimeStamp(value, TVazTimeStamp{other_type->GetDate(other_value), 0});
        return;
      }
      if (numeric) {
        const double days = other_type->GetDouble(other_value);
        // The whole part is the day and the fraction the time: 2.75 gives day 2 and 0.75 *
        // 86'400'000 = 64'800'000 ms, which is 18:00.
        const double whole = std::trunc(days);
        // The number is already whole, so this only converts it, with EMathError for NaN or a
        // number beyond the Int64 range.
        int64_t day = RoundToInt64(whole);
        int64_t ms = RoundToInt64((days - whole) * kMsPerDay);
        // A fraction that rounds up to a whole day starts the next one.
        if (ms >= kMsPerDay) {
          // For 1.9999999999 the fraction rounds to 86'400'000 ms, so the result is day 2 at 0 ms;
          // without the carry the stamp would hold a time outside its day.
          ms -= kMsPerDay;
          ++day;
        }
        SetTimeStamp(value, TVazTimeStamp{DayNumberToPackedDate(static_cast<int32_t>(day)), static_cast<int32_t>(ms)});
        return;
      }
      break;
  }
  TVazDataType::ConvertFrom(value, other_value, other_type);
}

void TVazDateTimeType::ConvertTo(const TVazDataValue& value, TVazDataValue& other_value,
                                 const TVazDataType* other_type) const {
  if (IsNull(value)) {
    other_type->SetNullOrDefault(other_value);
    return;
  }
  const int16_t to = other_type->ColumnType();
  switch (ColumnType()) {
    case ctDate:
      if (OneOf(to, {ctFloat, ctLongInt, ctInt64, ctBoolean})) {
        const int32_t day = PackedDateToDayNumber(GetDate(value));
        // A Float target also takes the day through SetInteger, as a Date has no fraction to keep.
        other_type->SetInteger(other_value, to == ctBoolean ? (day != 0 ? 1 : 0) : day);
        return;
      }
      break;
    case ctTime:
      if (OneOf(to, {ctInt16, ctFloat, ctLongInt, ctInt64, ctBoolean})) {
        // Whole minutes only: 01:30:59 gives 90, for a Float as well, and 00:00:59 gives 0 and so
        // False. The largest result, 1439, fits an Int16.
        const int64_t minutes = GetTime(value) / kTicksPerMinute;
        other_type->SetInteger(other_value, to == ctBoolean ? (minutes != 0 ? 1 : 0) : minutes);
        return;
      }
      break;
    default: {
      const TVazTimeStamp ts = GetTimeStamp(value);
      switch (to) {
        case ctFloat:
          other_type->SetDouble(other_value, DaysOf(ts));
          return;
        case ctBoolean:
          // The rounded day count decides, so day 0 at noon (0.5, to even 0) is False and day 0 at
          // 18:00 is True.
          other_type->SetInteger(other_value, RoundToInt64(DaysOf(ts)) != 0 ? 1 : 0);
          return;
        case ctDate:
          other_type->SetDate(other_value, ts.Date);
          return;
        case ctTime:
          other_type->SetTime(other_value, ts.Time * kTicksPerMs);
          return;
        case ctLongInt:
        case ctInt64:
          // Rounds to the nearest day instead of cutting the time off: day 10 at 18:00 is 10.75
          // and gives 11.
          other_type->SetInteger(other_value, RoundToInt64(DaysOf(ts)));
          return;
        case ctDateTime:
          // Goes through Assign because the target may have another level and so another field
          // layout.
          other_type->Assign(other_value, value, this);
          return;
        default:
          break;
      }
      break;
    }
  }
  TVazDataType::ConvertTo(value, other_value, other_type);
}

void TVazDateTimeType::ConvertToString(const TVazDataValue& value, std::u16string& text) const {
  // Null becomes empty text, which ConvertFromString turns back into null.
  if (IsNull(value)) {
    text.clear();
    return;
  }
  switch (ColumnType()) {
    case ctDate:
      text = PackedDateToFixedStr(GetDate(value));
      break;
    case ctTime:
      text = TicksToStr(FPrecision, GetTime(value));
      break;
    default:
      // The text form of a stamp is fixed and does not depend on FPrecision, unlike that of a
      // Time.
      text = TimeStampToFixedStr(GetTimeStamp(value), 4);
      break;
  }
}

void TVazDateTimeType::ConvertFromString(TVazDataValue& value, std::u16string_view text) const {
  if (text.empty()) {
    // Raises for a type that is not nullable, where ConvertFrom would fall back to the default.
    SetNull(value);
    return;
  }
  switch (ColumnType()) {
    case ctDate: {
      int32_t date;
      // The parsers return 0 for success. The value is set only after that, so it keeps its
      // content when the text is rejected.
      if (TryStrToPackedDate(text, date) != 0) RaiseInvalidText(u"\"%s\" is not a valid date", text);
      SetDate(value, date);
      break;
    }
    case ctTime: {
      int64_t ticks;
      if (TryStrToTimeTicks(text, ticks) != 0) RaiseInvalidText(u"\"%s\" is not a valid time", text);
      SetTime(value, ticks);
      break;
    }
    default: {
      TVazTimeStamp ts;
      if (TryStrToTimeStamp(text, ts) != 0) RaiseInvalidText(u"\"%s\" is not a valid time stamp", text);
      SetTimeStamp(value, ts);
      break;
    }
  }
}

const TVazDataType* TVazDateTimeType::GetSuperType(const TVazDataType* other_type) const {
  if (!IsDateTimeType(other_type)) return nullptr;
  const auto* other = static_cast<const TVazDateTimeType*>(other_type);
  const int16_t a = ColumnType();
  const int16_t b = other->ColumnType();
  // The type of higher precision wins, and a tie keeps this one: precisions 2 and 4 give the type
  // with 4.
  if (a == b && (a == ctTime || a == ctDateTime)) return other->FPrecision > FPrecision ? other : this;
  if (a == ctDate && b == ctDate) return this;
  // Mixed kinds, Time with Date included, meet in DateTime, which has room for both parts.
  return GetDateTimeType(ctDateTime, Nullable() || other->Nullable(), std::max(FPrecision, other->FPrecision), 6);
}

const TVazDataType* TVazDateTimeType::GetResultDataTypeWith(TVazDataBinaryOperator op,
                                                            const TVazDataType* data_type1,
                                                            const TVazDataType* data_type2) const {
  // Answers only as the left operand's type; nil tells the caller that this type has no result for
  // the pair.
  if (data_type1 != this || (op != dboPlus && op != dboMinus)) return nullptr;
  const int16_t ct = ColumnType();
  const bool nullable = Nullable() || data_type2->Nullable();
  if (IsIntegerType(data_type2))
    return op == dboPlus ? this : GetDateTimeType(ct, Nullable(), FPrecision, Level());
  // A fraction of a day brings in a time, so a Date plus or minus such a number becomes a
  // DateTime. A Time stays a Time.
  if (IsNumericType(data_type2)) return ct == ctTime ? this : GetDateTimeType(ctDateTime, Nullable(), 4, Level());
  if (op != dboMinus || !IsDateTimeType(data_type2)) return nullptr;
  const int16_t ct2 = data_type2->ColumnType();
  // Two dates are whole days apart and give an integer; the other differences can have a fraction
  // and give a Float.
  if (ct == ctDate && ct2 == ctDate) return GetDataType(ctLongInt, nullable, Level());
  if (IsDateKind(ct) && IsDateKind(ct2)) return GetDataType(ctFloat, nullable, Level());
  if (ct == ctTime && ct2 == ctTime) return GetDataType(ctFloat, nullable, Level());
  return nullptr;
}

// Each branch reads both operands before its single write to the result. Keep that order, since
// the result may be the same record as the first operand.
void TVazDateTimeType::CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1,
                                     const TVazDataValue& data_value2, TVazDataValue& result_value,
                                     const TVazDataType* data_type1, const TVazDataType* data_type2,
                                     const TVazDataType* result_type) const {
  if (data_type1->IsNull(data_value1) || data_type2->IsNull(data_value2)) {
    result_type->SetNull(result_value);
    return;
  }
  // Anything but plus counts as minus; GetResultDataTypeWith gives a type for these two operators
  // only.
  const int64_t sign = op == dboPlus ? 1 : -1;
  const int16_t ct1 = data_type1->ColumnType();
  const int16_t ct2 = data_type2->ColumnType();
  if (IsNumericType(data_type2)) {
    if (ct1 == ctDate && IsIntegerType(data_type2)) {
      // The sum is made on day numbers because packed dates do not carry: adding 1 to a packed
      // January 31 would give February 0.
      const int64_t day = PackedDateToDayNumber(data_type1->GetDate(data_value1)) +
                          sign * data_type2->GetInteger(data_value2);
      result_type->SetDate(result_value, DayNumberToPackedDate(static_cast<int32_t>(day)));
    } else if (IsDateKind(ct1)) {
      // The number counts days and is rounded to milliseconds, so 1.5 adds 129'600'000. The result
      // type must be a DateTime even if the first operand is a Date.
      const int64_t ms = sign * RoundToInt64(data_type2->GetDouble(data_value2) * kMsPerDay);
      result_type->SetTimeStamp(result_value, AddMsToTimeStamp(data_type1->GetTimeStamp(data_value1), ms));
    } else {
      const double minutes = static_cast<double>(sign) * data_type2->GetDouble(data_value2);
      result_type->SetTime(result_value, AddMinutesToTicks(minutes, data_type1->GetTime(data_value1)));
    }
    return;
  }
  // The operator is not looked at here: for two date-time operands GetResultDataTypeWith gives a
  // type only for minus.
  if (IsDateTimeType(data_type2)) {
    if (ct1 == ctDate && ct2 == ctDate) {
      result_type->SetInteger(result_value, PackedDateToDayNumber(data_type1->GetDate(data_value1)) -
                                                PackedDateToDayNumber(data_type2->GetDate(data_value2)));
      return;
    }
    if (IsDateKind(ct1) && IsDateKind(ct2)) {
      const TVazTimeStamp a = data_type1->GetTimeStamp(data_value1);
      const TVazTimeStamp b = data_type2->GetTimeStamp(data_value2);
      // The cast makes the product 64-bit, as 25 days in milliseconds already exceed an int32_t.
      // From day 10 at noon to day 12 at 06:00 it comes to 151'200'000 ms, or 1.75 days.
      const int64_t ms = (static_cast<int64_t>(PackedDateToDayNumber(a.Date)) - PackedDateToDayNumber(b.Date)) *
                             kMsPerDay +
                         a.Time - b.Time;
      result_type->SetDouble(result_value, static_cast<double>(ms) / kMsPerDay);
      return;
    }
    if (ct1 == ctTime && ct2 == ctTime) {
      const int64_t ticks = data_type1->GetTime(data_value1) - data_type2->GetTime(data_value2);
      // The difference is in minutes and keeps its fraction: 90 seconds give 1.5, and an earlier
      // first operand gives a negative number.
      result_type->SetDouble(result_value, static_cast<double>(ticks) / kTicksPerMs / 60'000);
      return;
    }
  }
  // Reached by pairs without a common measure, such as a Time and a Date.
  RaiseOperationNotSupported();
}

}  // namespace vaz
