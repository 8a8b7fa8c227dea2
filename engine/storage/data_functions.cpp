// The built-in data functions: the registry of named functions and the
// evaluation routines shared with the SQL and procedural layers.
#include "engine/storage/data_functions.h"

#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_map>

#include "engine/foundation/collation.h"
#include "engine/foundation/engine_utils.h"
#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/numeric_types.h"
#include "engine/foundation/object_list.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/text_helpers.h"
#include "engine/foundation/vaz_date.h"
#include "engine/foundation/vaz_date_text.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/storage/unit_instance.h"
#include "platform/os/random.h"

namespace vaz {

namespace {

// Engine message codes of the date and time constructors and of INT.
constexpr int16_t kErrValueOutOfRange = 81;
// CheckedDate raises this code with the rejected year, month and day as its text.
constexpr int16_t kErrInvalidDate = 137;
// CheckedTimeMs raises this one with the rejected hour, minute, second and millisecond.
constexpr int16_t kErrInvalidTime = 140;

// ---- small readers -----------------------------------------------------------

bool IsAnsiKind(const TVazDataType* t) { return t->ColumnType() == ctString || t->ColumnType() == ctMemo; }

// An Int64 argument cut into the Int32 range the text routines count in.
int32_t ClampToInt32(int64_t n) {
  // Clamping keeps sign and order where a plain cast would wrap: 5000000000 becomes 2147483647,
  // not 705032704.
  return static_cast<int32_t>(
      std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Since the value is clamped, an absurd argument stays absurd: 4294967297 given as a month reaches
// CheckedDate as 2147483647, where a wrapping cast would turn it into a valid 1.
int32_t IntArg(const TVazDataValue& v, const TVazDataType* t) { return ClampToInt32(t->GetInteger(v)); }

// The packed date of a date or timestamp argument.
int32_t DateOf(const TVazDataValue& v, const TVazDataType* t) {
  // A timestamp gives up its date half and its time is dropped; every other type is read through
  // GetDate. Null is not looked at here.
  return t->ColumnType() == ctDateTime ? t->GetTimeStamp(v).Date : t->GetDate(v);
}

// The time of day in ticks of a time or timestamp argument.
int64_t TicksOf(const TVazDataValue& v, const TVazDataType* t) {
  // The time inside a timestamp is kept in milliseconds, so it is scaled to ticks. The cast stands
  // before the multiplication so that the product is formed in 64 bits.
  return t->ColumnType() == ctTime ? t->GetTime(v) : static_cast<int64_t>(t->GetTimeStamp(v).Time) * kTicksPerMs;
}

// The day of the week as 1 to 7.
int32_t WeekDayNoOf(int32_t date) {
  const int32_t n = PackedDateToDayNumber(date);
  // In C++ the remainder of a negative number is zero or negative, so 7 is added and the remainder
  // taken again for day numbers below zero. Day number 3 gives 0 and so 1; day number -5 gives -1,
  // then 6, and so 7.
  return ((n + 4) % 7 + 7) % 7 + 1;
}

// The longest text a result of `rt` can hold; longer texts are cut by the
// type anyway, so building them is wasted (and for huge counts, fatal).
int32_t ResultLengthLimit(const TVazDataType* rt) {
  // A result type that is not a string type, such as a memo, sets no limit here, and the largest
  // Int32 stands in for it. The callers can therefore always cast the limited length to Int32.
  if (const auto* st = dynamic_cast<const TVazStringType*>(rt)) return st->MaxLength();
  return std::numeric_limits<int32_t>::max();
}

// Runs `op` on s in its own kind of text and stores what it gives.
template <typename Op>
void KindKeeping(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st, Op&& op) {
  // `op` is compiled for both std::string and std::u16string, so callers pass generic lambdas.
  // Counts and positions inside it are bytes for ANSI text and UTF-16 units for wide text. Callers
  // test s for null first.
  if (IsAnsiKind(st)) {
    const std::string out = op(st->GetAnsiString(s));
    rt->SetAnsiString(r, out);
  } else {
    const std::u16string out = op(st->GetWideString(s));
    rt->SetWideString(r, out);
  }
}

// The first n characters. Zero or a negative n gives an empty text, and an n past the end gives
// the whole text: "Hello" with 2 is "He", with 99 "Hello".
template <typename Text>
Text LeftOf(const Text& s, int64_t n) {
  if (n <= 0) return Text();
  return s.substr(0, static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(s.size()))));
}

// The last n characters, with the same limits as LeftOf. `take` never exceeds the size, so the
// unsigned subtraction cannot wrap: "Hello" with 2 starts at offset 3 and gives "lo".
template <typename Text>
Text RightOf(const Text& s, int64_t n) {
  if (n <= 0) return Text();
  const size_t take = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(s.size())));
  return s.substr(s.size() - take);
}

// Up to `count` characters from the 1-based `start`. A start outside the text gives an empty text,
// and a negative count means everything to the end.
template <typename Text>
Text SubStringOf(const Text& s, int64_t start, int64_t count) {
  const auto len = static_cast<int64_t>(s.size());
  if (start < 1 || start > len) return Text();
  // The count is compared with what is left rather than added to start, so a huge count cannot
  // overflow. "database" from 5 for 10 has 8 - 5 + 1 = 4 characters left and gives "base".
  const int64_t rest = len - start + 1;
  const int64_t take = count < 0 ? rest : std::min(count, rest);
  return s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(take));
}

// Narrows the half-open range [first, last) from the wanted ends and copies it once. Each loop
// stops where the two bounds meet, so a text made of nothing but `c` ends as an empty one: "xxx"
// moves first to 3, equal to last.
template <typename Text>
Text TrimmedOf(const Text& s, typename Text::value_type c, bool leading, bool trailing) {
  size_t first = 0;
  size_t last = s.size();
  if (leading)
    while (first < last && s[first] == c) ++first;
  if (trailing)
    while (last > first && s[last - 1] == c) --last;
  return s.substr(first, last - first);
}

// Null gives null; otherwise the result of `f` is stored without a look at it. It suits routines
// that are defined for every finite argument, while those with a limited domain go through
// PartialFloat.
template <typename F>
void UnaryFloat(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt, F&& f) {
  if (xt->IsNull(x)) {
    rt->SetNull(r);
    return;
  }
  rt->SetDouble(r, f(xt->GetDouble(x)));
}

// Sets the float `f(x)` gives, or null when it gives NaN (outside the
// routine's domain).
template <typename F>
void PartialFloat(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt, F&& f) {
  if (xt->IsNull(x)) {
    rt->SetNull(r);
    return;
  }
  const double y = f(xt->GetDouble(x));
  // A NaN argument ends here as well, because the range comparisons in the routines passed in are
  // false for NaN and so choose their NaN branch.
  if (std::isnan(y))
    rt->SetNull(r);
  else
    rt->SetDouble(r, y);
}

// Rounds up or down, but only inside the Int32 range; anything else gives NaN, which PartialFloat
// turns into null. Upwards 2.1 gives 3 and -2.1 gives -2, downwards -2.1 gives -3.
double CeilingOrNaN(double x, bool up) {
  // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
  // turned away too.
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return std::nan("");
  return up ? std::ceil(x) : std::floor(x);
}

// Year, month or day of a date argument (0, 1 or 2).
template <typename Part>
void DatePart(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt, Part&& part) {
  // `part` is any function from a packed date to an integer, so the week and the week day run
  // through here as well. The null test must come first, since DateOf does not make it.
  if (dt->IsNull(d)) {
    rt->SetNull(r);
    return;
  }
  rt->SetInteger(r, part(DateOf(d, dt)));
}

// The counterpart of DatePart for the time of day: `part` receives ticks, whether the argument was
// a time or a timestamp.
template <typename Part>
void TimePart(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& t, const TVazDataType* tt, Part&& part) {
  if (tt->IsNull(t)) {
    rt->SetNull(r);
    return;
  }
  rt->SetInteger(r, part(TicksOf(t, tt)));
}

// Encodes a date or raises error 137. A negative code from EncodeDateChecked is the sign of an
// invalid date and is not passed on to the caller.
int32_t CheckedDate(int32_t year, int32_t month, int32_t day) {
  const int32_t date = EncodeDateChecked(year, month, day);
  if (date < 0) {
    // Room for the worst case: three Int32 values of 11 characters each, two hyphens and the
    // closing zero make 36.
    char text[48];
    std::snprintf(text, sizeof text, "%d-%d-%d", year, month, day);
    RaiseVazError(kErrInvalidDate, std::u16string(text, text + std::char_traits<char>::length(text)));
  }
  return date;
}

// The same pattern as CheckedDate for the time of day, with error 140. Only a negative result is a
// failure, as 0 is midnight.
int32_t CheckedTimeMs(int32_t hour, int32_t minute, int32_t second, int32_t ms) {
  const int32_t time_ms = EncodeTimeMs(hour, minute, second, ms);
  if (time_ms < 0) {
    // Four Int32 values of up to 11 characters, three separators and the closing zero make 48.
    char text[64];
    std::snprintf(text, sizeof text, "%d:%d:%d.%d", hour, minute, second, ms);
    RaiseVazError(kErrInvalidTime, std::u16string(text, text + std::char_traits<char>::length(text)));
  }
  return time_ms;
}

// 0 and absent: 3; below 2: 2; above 4: 4.
int TimePrecision(int64_t precision) {
  // Zero is tested before the clamp, which would otherwise turn it into 2.
  if (precision == 0) return 3;
  return static_cast<int>(std::clamp<int64_t>(precision, 2, 4));
}

// The first character of a text argument read as ANSI, `fallback` when empty.
char FirstAnsiChar(const TVazDataValue& v, const TVazDataType* t, char fallback) {
  const std::string s = t->GetAnsiString(v);
  return s.empty() ? fallback : s[0];
}

// Makes a random GUID: all bytes come from the operating system, then the six version and variant
// bits are set over them, which leaves 122 random bits.
TGUID NewOsGuid() {
  TGUID g;
  auto* bytes = reinterpret_cast<uint8_t*>(&g);
  size_t got = 0;
  while (got < sizeof g) {
    const ssize_t n = getrandom(bytes + got, sizeof g - got, 0);
    // getrandom may deliver fewer bytes than asked for, so the next round goes on at `got`. A call
    // interrupted by a signal returns -1, adds nothing and is made again.
    if (n > 0) got += static_cast<size_t>(n);
  }
  // The masks keep the random bits around the fixed ones: a D3 of 0xABCD becomes 0x4BCD, and a
  // first D4 byte of 0xFF becomes 0xBF.
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);   // version 4: random
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);  // the standard variant
  return g;
}

// The entries in their fixed order (see RegisterDataFuncs).
struct TDataFuncRegistry {
  TDataFuncRegistry();
  // ByFoldedName holds plain pointers to these entries, so an entry must not be removed or freed
  // while the map is in use.
  TvwObjectList List{true};
  // The functions by their folded names (two names fold alike exactly when
  // the engine's comparison finds them equal), the first of a name kept:
  // the parser asks about every identifier of a statement.
  std::unordered_map<std::u16string, const TVazDataFunc*> ByFoldedName;
};

// Must stay above g_registry_lifetime: objects of one source file are constructed from top to
// bottom and destroyed in reverse, and the lifetime object uses this one in both its constructor
// and its destructor.
TUnitInstance<TDataFuncRegistry> g_registry;

// The library's own start-up: the registry exists as soon as the library is
// loaded, and a session's start-up and shut-down only count on top of it.
struct TRegistryLifetime {
  TRegistryLifetime() { RegisterDataFuncs(); }
  ~TRegistryLifetime() { UnregisterDataFuncs(); }
} g_registry_lifetime;

}  // namespace

// ---- Evaluation routines -------------------------------------------------------

void DataFuncSin(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  // The argument is in radians, as for the cosine; the arc tangent gives its result in radians
  // too.
  UnaryFloat(r, rt, x, xt, [](double v) { return std::sin(v); });
}

void DataFuncCos(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  UnaryFloat(r, rt, x, xt, [](double v) { return std::cos(v); });
}

void DataFuncArcTan(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  UnaryFloat(r, rt, x, xt, [](double v) { return std::atan(v); });
}

// Null goes to SetNullOrDefault here and not to SetNull as in the neighbouring routines, which is
// why UnaryFloat does not serve.
void DataFuncAbs(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  if (xt->IsNull(x)) {
    rt->SetNullOrDefault(r);
    return;
  }
  rt->SetDouble(r, std::fabs(xt->GetDouble(x)));
}

// Arguments outside the Int32 range give null, so 3000000000.5 has no ceiling here although a
// double could hold it.
void DataFuncCeiling(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  PartialFloat(r, rt, x, xt, [](double v) { return CeilingOrNaN(v, true); });
}

void DataFuncFloor(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  PartialFloat(r, rt, x, xt, [](double v) { return CeilingOrNaN(v, false); });
}

// Above roughly 709.78 std::exp overflows to infinity, and UnaryFloat hands that to SetDouble as
// it is.
void DataFuncExp(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  UnaryFloat(r, rt, x, xt, [](double v) { return std::exp(v); });
}

// The fraction keeps the sign of the argument, because trunc cuts toward zero: -2.75 gives -2.75 +
// 2 = -0.75.
void DataFuncFrac(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  UnaryFloat(r, rt, x, xt, [](double v) { return v - std::trunc(v); });
}

// The natural logarithm. Zero is outside the domain together with the negative numbers, so it
// gives null and not minus infinity.
void DataFuncLog(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  PartialFloat(r, rt, x, xt, [](double v) { return v > 0 ? std::log(v) : std::nan(""); });
}

// Unlike the logarithm, zero is inside the domain here and gives 0; a negative argument gives
// null.
void DataFuncSqrt(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  PartialFloat(r, rt, x, xt, [](double v) { return v >= 0 ? std::sqrt(v) : std::nan(""); });
}

void DataFuncInt(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  if (xt->IsNull(x)) {
    rt->SetNull(r);
    return;
  }
  // Cuts toward zero before the range is tested: -2.9 becomes -2. NaN fails both comparisons below
  // and so raises the range error.
  const double v = std::trunc(xt->GetDouble(x));
  // -2^63 is exact as a double; 2^63 is the first value above the range.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
    throw EVazEngine(kErrValueOutOfRange, FloatToStrInv(v), xt->SqlName(), std::u16string(u"-9223372036854775808"),
                     std::u16string(u"9223372036854775807"));
  // The cast is defined only for values that fit, so it must stay behind the range test.
  rt->SetInteger(r, static_cast<int64_t>(v));
}

// Rounds to `digits` decimal places; a negative count rounds to tens, hundreds and so on. Null
// gives null, and a count outside -20 to 20 raises EInvalidArgument.
void DataFuncRound(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt,
                   const TVazDataValue& n, const TVazDataType* nt) {
  if (xt->IsNull(x)) {
    rt->SetNull(r);
    return;
  }
  const int64_t digits = nt->GetInteger(n);
  if (digits < -20 || digits > 20) throw EInvalidArgument();
  // Scaling and rounding are done in long double, and the value is narrowed to double only once,
  // at the end.
  const long double value = xt->GetDouble(x);
  long double rounded;
  // Scaling by a power of ten that is exact (10^k, k >= 0) in both
  // directions keeps halves such as 0.125 at 2 places exact.
  if (digits >= 0) {
    const long double factor = std::pow(10.0L, static_cast<int>(digits));
    // In the default rounding mode nearbyint sends a tie to the even neighbour: 0.125 at 2 places
    // is 12.5, becomes 12 and gives 0.12, while 0.375 is 37.5, becomes 38 and gives 0.38.
    rounded = std::nearbyint(value * factor) / factor;
  } else {
    const long double factor = std::pow(10.0L, static_cast<int>(-digits));
    // The factor is divided by first and multiplied back afterwards: 1250 at -2 is 12.5, becomes
    // 12 and gives 1200.
    rounded = std::nearbyint(value / factor) * factor;
  }
  rt->SetDouble(r, static_cast<double>(rounded));
}

void DataFuncRandom(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& n, const TVazDataType* nt) {
  if (nt->IsNull(n)) {
    rt->SetNull(r);
    return;
  }
  const int64_t range = nt->GetInteger(n);
  // The bound is limited to what 32 unsigned bits hold: a negative range becomes 0, and one above
  // 4294967295 becomes 4294967295.
  const auto bounded = static_cast<uint32_t>(std::clamp<int64_t>(range, 0, std::numeric_limits<uint32_t>::max()));
  rt->SetInteger(r, plat::os::RandomInt(bounded));
}

void DataFuncRealVal(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st) {
  if (st->IsNull(s)) {
    rt->SetNull(r);
    return;
  }
  // What a text that is no number leads to is decided by StrToFloatInv alone.
  rt->SetDouble(r, StrToFloatInv(st->GetWideString(s)));
}

void DataFuncDigitStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt) {
  if (xt->IsNull(x)) {
    rt->SetNull(r);
    return;
  }
  // The fraction is cut off, not rounded, before the number is spelled: 12.9 is spelled as 12.
  rt->SetAnsiString(r, SpellDigits(DoubleToInt32Clamped(std::trunc(xt->GetDouble(x)))));
}

// Formats a number as text. A null number, width or decimal count gives null; the three character
// arguments are not part of that test.
void DataFuncStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& x, const TVazDataType* xt,
                 const TVazDataValue& width, const TVazDataType* width_t, const TVazDataValue& decimals,
                 const TVazDataType* decimals_t, const TVazDataValue& thousands, const TVazDataType* thousands_t,
                 const TVazDataValue& pad, const TVazDataType* pad_t, const TVazDataValue& point,
                 const TVazDataType* point_t) {
  if (xt->IsNull(x) || width_t->IsNull(width) || decimals_t->IsNull(decimals)) {
    rt->SetNull(r);
    return;
  }
  // An enumeration value is given by its name, and width, decimals and the fill characters play no
  // part. The test stands first because the formatting below would print its number.
  if (const auto* et = dynamic_cast<const TVazEnumType*>(xt)) {
    rt->SetWideString(r, et->FindEnumName(static_cast<int32_t>(et->GetInteger(x))));
    return;
  }
  // Integers are read with GetInteger and not as a double, which is exact for every integer only
  // up to 2^53.
  const long double v = IsIntegerType(xt) ? static_cast<long double>(xt->GetInteger(x)) : xt->GetDouble(x);
  // Only the first character of each character argument counts. An empty point text means '.',
  // while an empty thousands or pad text hands a zero character to FormatFloatA.
  rt->SetAnsiString(
      r, FormatFloatA(IntArg(width, width_t), IntArg(decimals, decimals_t), FirstAnsiChar(thousands, thousands_t, 0),
                      FirstAnsiChar(point, point_t, '.'), FirstAnsiChar(pad, pad_t, 0), v));
}

// The code of the first UTF-16 unit; null and the empty text both give null, as there is no
// character to read. "ABC" gives 65, and a character above U+FFFF gives its first surrogate.
void DataFuncAscii(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st) {
  const std::u16string text = st->IsNull(s) ? std::u16string() : st->GetWideString(s);
  if (text.empty())
    rt->SetNull(r);
  else
    rt->SetInteger(r, text[0]);
}

void DataFuncChr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& n, const TVazDataType* nt) {
  if (nt->IsNull(n)) {
    rt->SetNull(r);
    return;
  }
  // Only the low 16 bits are kept, so 65 and 65601 (65536 + 65) both give "A".
  const char16_t c = static_cast<char16_t>(nt->GetInteger(n));
  rt->SetWideString(r, std::u16string_view(&c, 1));
}

void DataFuncLength(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st) {
  if (st->IsNull(s)) {
    rt->SetNull(r);
    return;
  }
  // A string type measures the value itself through GetLength; for every other type the value is
  // turned into wide text and its UTF-16 units are counted.
  if (const auto* text_type = dynamic_cast<const TVazStringType*>(st))
    rt->SetInteger(r, text_type->GetLength(s));
  else
    rt->SetInteger(r, static_cast<int64_t>(st->GetWideString(s).size()));
}

void DataFuncUpper(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st) {
  if (st->IsNull(s)) {
    rt->SetNull(r);
    return;
  }
  // The result type does the case mapping, so its CalculateWith must support this operation; the
  // lower-case routine relies on it in the same way.
  rt->CalculateWith(duoStringUpper, r, s, st);
}

void DataFuncLower(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st) {
  if (st->IsNull(s)) {
    rt->SetNull(r);
    return;
  }
  rt->CalculateWith(duoStringLower, r, s, st);
}

// The position of `sub` in `s`; the text to look for comes first. A null on either side gives
// null.
void DataFuncPos(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& sub, const TVazDataType* subt,
                 const TVazDataValue& s, const TVazDataType* st) {
  if (subt->IsNull(sub) || st->IsNull(s)) {
    rt->SetNull(r);
    return;
  }
  // The kind of `sub` alone decides how both texts are read: with an ANSI `sub` a wide `s` is
  // converted to ANSI before the search.
  if (IsAnsiKind(subt))
    rt->SetInteger(r, PosExA(subt->GetAnsiString(sub), st->GetAnsiString(s)));
  else
    rt->SetInteger(r, PosExW(subt->GetWideString(sub), st->GetWideString(s)));
}

void DataFuncScan(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& sub, const TVazDataType* subt,
                  const TVazDataValue& s, const TVazDataType* st) {
  if (subt->IsNull(sub)) {
    rt->SetNull(r);
    return;
  }
  // Both texts are counted as wide text, so no choice by kind is needed as in DataFuncPos.
  rt->SetInteger(r, CountSubStr(subt->GetWideString(sub), st->GetWideString(s)));
}

void DataFuncLeftStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                     const TVazDataValue& n, const TVazDataType* nt) {
  if (st->IsNull(s)) {
    rt->SetNull(r);
    return;
  }
  // The count stays in 64 bits down to LeftOf, which limits it to the text, so no count is too
  // large. DataFuncRightStr does the same.
  const int64_t count = nt->GetInteger(n);
  KindKeeping(r, rt, s, st, [&](const auto& text) { return LeftOf(text, count); });
}

void DataFuncRightStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                      const TVazDataValue& n, const TVazDataType* nt) {
  if (st->IsNull(s)) {
    rt->SetNull(r);
    return;
  }
  const int64_t count = nt->GetInteger(n);
  KindKeeping(r, rt, s, st, [&](const auto& text) { return RightOf(text, count); });
}

void DataFuncSubString(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                       const TVazDataValue& start, const TVazDataType* start_t, const TVazDataValue& count,
                       const TVazDataType* count_t) {
  if (st->IsNull(s) || start_t->IsNull(start) || count_t->IsNull(count)) {
    rt->SetNull(r);
    return;
  }
  // The limits are handled in SubStringOf: for "database" a start of 5 with a count of -1 gives
  // "base", and a start of 0 or 9 gives an empty text.
  const int64_t from = start_t->GetInteger(start);
  const int64_t take = count_t->GetInteger(count);
  KindKeeping(r, rt, s, st, [&](const auto& text) { return SubStringOf(text, from, take); });
}

// Trims one character from the chosen ends and keeps the text's own kind. It makes no null tests;
// TrimIfBoth puts them in front for the three named routines.
void DataFuncTrimChars(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                       const TVazDataValue& c, const TVazDataType* ct, bool leading, bool trailing) {
  // Only the first character is used, so "xy" trims x alone; an empty text means blanks.
  const std::u16string chars = ct->GetWideString(c);
  const char16_t trim = chars.empty() ? u' ' : chars[0];
  KindKeeping(r, rt, s, st, [&](const auto& text) {
    using Char = typename std::decay_t<decltype(text)>::value_type;
    // An ANSI text compares the low byte of the trim character.
    const Char ch = sizeof(Char) == 1 ? static_cast<Char>(trim & 0xFF) : static_cast<Char>(trim);
    return TrimmedOf(text, ch, leading, trailing);
  });
}

namespace {

// Gives null when the text or the trim character is null, else trims. With "xxabx" and "x" the two
// flags give "ab" for both ends, "abx" for leading and "xxab" for trailing.
void TrimIfBoth(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                const TVazDataValue& c, const TVazDataType* ct, bool leading, bool trailing) {
  if (st->IsNull(s) || ct->IsNull(c)) {
    rt->SetNull(r);
    return;
  }
  DataFuncTrimChars(r, rt, s, st, c, ct, leading, trailing);
}

}  // namespace

void DataFuncTrimBoth(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                      const TVazDataValue& c, const TVazDataType* ct) {
  TrimIfBoth(r, rt, s, st, c, ct, true, true);
}

void DataFuncTrimLeading(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                         const TVazDataValue& c, const TVazDataType* ct) {
  TrimIfBoth(r, rt, s, st, c, ct, true, false);
}

void DataFuncTrimTrailing(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                          const TVazDataValue& c, const TVazDataType* ct) {
  TrimIfBoth(r, rt, s, st, c, ct, false, true);
}

void DataFuncExchange(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                      const TVazDataValue& old_text, const TVazDataType* old_t, const TVazDataValue& new_text,
                      const TVazDataType* new_t) {
  if (st->IsNull(s)) {
    rt->SetNull(r);
    return;
  }
  // A null search or replacement text means there is nothing to exchange: the source is handed
  // over unchanged, and the result is null only for a null source.
  if (old_t->IsNull(old_text) || new_t->IsNull(new_text)) {
    rt->Assign(r, s, st);
    return;
  }
  std::u16string text = st->GetWideString(s);
  // Works in place on the local copy. The result is stored as wide text even when the source was
  // ANSI.
  ReplaceAllW(text, old_t->GetWideString(old_text), new_t->GetWideString(new_text));
  rt->SetWideString(r, text);
}

void DataFuncFillStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                     const TVazDataValue& fill, const TVazDataType* fill_t, const TVazDataValue& n,
                     const TVazDataType* nt) {
  if (st->IsNull(s) || fill_t->IsNull(fill) || nt->IsNull(n)) {
    rt->SetNull(r);
    return;
  }
  const std::u16string text = st->GetWideString(s);
  // The wanted length is cut to what the result type holds before FillToLength builds anything.
  // ClampToInt32 below then takes care of very negative lengths, which this minimum lets through.
  const int64_t wanted = std::min<int64_t>(nt->GetInteger(n), ResultLengthLimit(rt));
  rt->SetWideString(r, FillToLength(text, fill_t->GetWideString(fill), ClampToInt32(wanted)));
}

// Repeats a text by filling an empty one with it up to the total length, so FillToLength serves
// this routine and DataFuncFillStr alike.
void DataFuncNTimes(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& s, const TVazDataType* st,
                    const TVazDataValue& n, const TVazDataType* nt) {
  if (st->IsNull(s) || nt->IsNull(n)) {
    rt->SetNull(r);
    return;
  }
  const std::u16string text = st->GetWideString(s);
  // Zero or a negative count becomes 0 and so asks for a length of 0.
  const int64_t times = std::max<int64_t>(nt->GetInteger(n), 0);
  // In 128 bits the product cannot wrap; the result is cut to what the
  // result type holds before anything is built.
  const __int128 total = static_cast<__int128>(times) * static_cast<__int128>(text.size());
  // The total is never negative and the limit is an Int32, so the smaller of the two always fits
  // the cast. "ab" three times is 6; with a result type of at most 5 characters, 5 are built.
  const int32_t length = static_cast<int32_t>(std::min<__int128>(total, ResultLengthLimit(rt)));
  rt->SetWideString(r, FillToLength(u"", text, length));
}

// Hexadecimal digits in upper case, padded on the left with zeros to at least `digits` places.
void DataFuncHexStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& v, const TVazDataType* vt,
                    const TVazDataValue& digits, const TVazDataType* digits_t) {
  if (vt->IsNull(v)) {
    rt->SetNull(r);
    return;
  }
  // Sixteen digits are all that 64 bits can need, and this limit keeps the output within the 24
  // bytes of `text`.
  const int width = static_cast<int>(std::clamp<int64_t>(digits_t->GetInteger(digits), 0, 16));
  char text[24];
  // The width is a minimum and never cuts: 255 with 4 gives 00FF, 4096 with 2 gives 1000. A
  // negative value is printed as its 64-bit two's complement, so -1 gives sixteen F.
  std::snprintf(text, sizeof text, "%0*llX", width, static_cast<unsigned long long>(vt->GetInteger(v)));
  rt->SetWideString(r, AnsiToWide(text));
}

void DataFuncNewGuid(TVazDataValue& r, const TVazDataType* rt) { rt->SetGuid(r, NewOsGuid()); }

void DataFuncCurrentDate(TVazDataValue& r, const TVazDataType* rt) { rt->SetDate(r, TodayPacked()); }

void DataFuncCurrentTime(TVazDataValue& r, const TVazDataType* rt) { rt->SetTime(r, CurrentTimeTicks()); }

void DataFuncCurrentTimestamp(TVazDataValue& r, const TVazDataType* rt) {
  // DayTicksToTimeStamp counts in day numbers, so the packed date is converted first.
  rt->SetTimeStamp(r, DayTicksToTimeStamp(PackedDateToDayNumber(TodayPacked()), CurrentTimeTicks()));
}

// The DataFuncExtract routines turn a null argument into a null result; Calculate reaches the same
// part functions directly, without that test.
void DataFuncExtractYear(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt) {
  DatePart(r, rt, d, dt, YearOfPackedDate);
}

void DataFuncExtractMonth(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt) {
  DatePart(r, rt, d, dt, MonthOfPackedDate);
}

void DataFuncExtractDay(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt) {
  DatePart(r, rt, d, dt, DayOfPackedDate);
}

void DataFuncExtractWeek(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt) {
  DatePart(r, rt, d, dt, WeekOfYear);
}

// Gives 1 to 7, as WeekDayNoOf numbers the days.
void DataFuncExtractWeekDay(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt) {
  DatePart(r, rt, d, dt, WeekDayNoOf);
}

// DatePart stores integers, so the name needs its own null test; DayNameOf works from a day
// number, not from a packed date.
void DataFuncExtractWeekDayName(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d,
                                const TVazDataType* dt) {
  if (dt->IsNull(d)) {
    rt->SetNull(r);
    return;
  }
  rt->SetWideString(r, DayNameOf(PackedDateToDayNumber(DateOf(d, dt))));
}

void DataFuncExtractHour(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& t, const TVazDataType* tt) {
  TimePart(r, rt, t, tt, HourOfTicks);
}

void DataFuncExtractMinute(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& t, const TVazDataType* tt) {
  TimePart(r, rt, t, tt, MinuteOfTicks);
}

void DataFuncExtractSecond(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& t, const TVazDataType* tt) {
  TimePart(r, rt, t, tt, SecondOfTicks);
}

void DataFuncExtractMillisecond(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& t,
                                const TVazDataType* tt) {
  TimePart(r, rt, t, tt, MillisecondOfTicks);
}

// Takes the date half of the first argument and the time half of the second, so either may itself
// be a timestamp. Null on one side makes the whole result null.
void DataFuncCombineDateTime(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt,
                             const TVazDataValue& t, const TVazDataType* tt) {
  if (dt->IsNull(d) || tt->IsNull(t)) {
    rt->SetNull(r);
    return;
  }
  // The integer division drops whatever ticks lie below a full millisecond.
  rt->SetTimeStamp(r, MakeTimeStamp(DateOf(d, dt), static_cast<int32_t>(TicksOf(t, tt) / kTicksPerMs)));
}

void DataFuncMakeDate(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& year, const TVazDataType* year_t,
                      const TVazDataValue& month, const TVazDataType* month_t, const TVazDataValue& day,
                      const TVazDataType* day_t) {
  if (year_t->IsNull(year) || month_t->IsNull(month) || day_t->IsNull(day)) {
    rt->SetNull(r);
    return;
  }
  // The nulls are gone by now, so whatever EncodeDateChecked refuses raises error 137 and does not
  // become null.
  rt->SetDate(r, CheckedDate(IntArg(year, year_t), IntArg(month, month_t), IntArg(day, day_t)));
}

void DataFuncMakeTime(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& hour, const TVazDataType* hour_t,
                      const TVazDataValue& minute, const TVazDataType* minute_t, const TVazDataValue& second,
                      const TVazDataType* second_t, const TVazDataValue& ms, const TVazDataType* ms_t) {
  if (hour_t->IsNull(hour) || minute_t->IsNull(minute) || second_t->IsNull(second) || ms_t->IsNull(ms)) {
    rt->SetNull(r);
    return;
  }
  // The time is checked in milliseconds and stored in ticks, hence the conversion around it. A
  // refused time raises error 140.
  rt->SetTime(r, MsToTicks(CheckedTimeMs(IntArg(hour, hour_t), IntArg(minute, minute_t), IntArg(second, second_t),
                                         IntArg(ms, ms_t))));
}

// The seven arguments are, in this order, year, month, day, hour, minute, second and millisecond.
void DataFuncMakeTimeStamp(TVazDataValue& r, const TVazDataType* rt, std::span<const TVazDataValue* const> values,
                           std::span<const TVazDataType* const> types) {
  Precondition(values.size() >= 7 && types.size() >= 7, "MakeDateTime needs seven arguments");
  int32_t parts[7];
  for (size_t i = 0; i < 7; ++i) {
    // The first null ends the work before anything is checked, so a null millisecond gives null
    // even when the month is impossible.
    if (types[i]->IsNull(*values[i])) {
      rt->SetNull(r);
      return;
    }
    parts[i] = IntArg(*values[i], types[i]);
  }
  // The date is checked before the time; when both are wrong, the error raised is the one for the
  // date.
  const int32_t date = CheckedDate(parts[0], parts[1], parts[2]);
  const int32_t time_ms = CheckedTimeMs(parts[3], parts[4], parts[5], parts[6]);
  rt->SetTimeStamp(r, MakeTimeStamp(date, time_ms));
}

void DataFuncTimeStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& t, const TVazDataType* tt,
                     const TVazDataValue& precision, const TVazDataType* precision_t) {
  if (tt->IsNull(t)) {
    rt->SetNull(r);
    return;
  }
  // A null precision counts as 0, and TimePrecision makes 3 of that. DataFuncDateTimeStr differs
  // here and gives null for a null precision.
  const int64_t p = precision_t->IsNull(precision) ? 0 : precision_t->GetInteger(precision);
  rt->SetAnsiString(r, WideToAnsi(TimeMsToStr(static_cast<int32_t>(TicksOf(t, tt) / kTicksPerMs), TimePrecision(p))));
}

void DataFuncDateStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& d, const TVazDataType* dt) {
  if (dt->IsNull(d)) {
    rt->SetNull(r);
    return;
  }
  // A timestamp is accepted too, and its time is left out of the text.
  rt->SetAnsiString(r, WideToAnsi(PackedDateToStr(DateOf(d, dt))));
}

void DataFuncDateTimeStr(TVazDataValue& r, const TVazDataType* rt, const TVazDataValue& ts, const TVazDataType* tst,
                         const TVazDataValue& precision, const TVazDataType* precision_t) {
  if (tst->IsNull(ts) || precision_t->IsNull(precision)) {
    rt->SetNull(r);
    return;
  }
  // TicksOf scales the milliseconds up and the division brings them back, so nothing is lost for a
  // timestamp.
  const TVazTimeStamp stamp{DateOf(ts, tst), static_cast<int32_t>(TicksOf(ts, tst) / kTicksPerMs)};
  rt->SetAnsiString(r, WideToAnsi(TimeStampToStr(stamp, TimePrecision(precision_t->GetInteger(precision)))));
}

// ---- The registry ----------------------------------------------------------------

TVazDataFunc::TVazDataFunc(TVazDataFuncId id, std::u16string class_name, std::u16string name,
                           std::vector<int16_t> parameter_column_types, int16_t min_parameters,
                           int16_t result_column_type)
    : FId(id),
      FClassName(std::move(class_name)),
      FName(std::move(name)),
      FParameterColumnTypes(std::move(parameter_column_types)),
      FMinParameters(min_parameters),
      FResultColumnType(result_column_type) {}

// The index counts from 0. It is checked before the cast, which would turn a negative index into a
// huge one.
int16_t TVazDataFunc::GetParameterColumnType(int param_index) const {
  Precondition(param_index >= 0 && param_index < MaxParams(), "parameter index out of range");
  return FParameterColumnTypes[static_cast<size_t>(param_index)];
}

// Finds a function by name, compared through the engine's folding. The entry belongs to the
// registry, so the caller must not free it nor use it after the registry is finalized.
bool TVazDataFunc::FindDataFunc(std::u16string_view name, const TVazDataFunc*& data_func) {
  // Cleared first, so that each return of false leaves nil behind.
  data_func = nullptr;
  const TDataFuncRegistry* registry = g_registry.Get();
  if (registry == nullptr) return false;
  const auto found = registry->ByFoldedName.find(CollateFoldName(name));
  if (found == registry->ByFoldedName.end()) return false;
  data_func = found->second;
  return true;
}

// Chooses the type of a result by the function's id and, for a few text functions, by the first
// actual argument. The result column type given at registration is not consulted here.
const TVazDataType* TVazDataFunc::CalcResultType(std::span<const TVazDataType* const> parameter_types) const {
  constexpr int16_t kLevel = 6;
  switch (FId) {
    case dfiSin:
    case dfiCos:
    case dfiAtan:
      return TVazDataType::GetFloatType(ctFloat, true, 4, kLevel);
    case dfiAscii:
    case dfiPos:
    case dfiScan:
      return TVazDataType::GetDataType(ctLongInt, true, kLevel);
    case dfiLeftStr:
    case dfiRightStr:
    case dfiFillStr:
      // These results keep the type of their first argument, its kind and length limit included.
      // That type later bounds the length in DataFuncFillStr, and a missing argument is stopped
      // before the element is read.
      Precondition(!parameter_types.empty(), "the first parameter type is missing");
      return parameter_types[0];
    case dfiHexStr:
      // Sixteen characters hold the longest text DataFuncHexStr builds.
      return TVazDataType::GetStringType(ctWideString, true, 16, u"", kLevel);
    case dfiYear:
    case dfiMillisecond:
      // A millisecond goes up to 999 and a year beyond 255, so these two need 16 bits where the
      // other parts fit a byte.
      return TVazDataType::GetDataType(ctInt16, true, kLevel);
    case dfiMonth:
    case dfiWeek:
    case dfiDay:
    case dfiWeekDayNo:
    case dfiHour:
    case dfiMinute:
    case dfiSecond:
      return TVazDataType::GetDataType(ctByte, true, kLevel);
    case dfiDayOfWeek:
      return TVazDataType::GetStringType(ctWideString, true, 20, u"", kLevel);
    case dfiCombineDateTime:
    case dfiMakeTimeStamp:
      return TVazDataType::GetDataType(ctDateTime, true, kLevel);
    case dfiMakeTime:
      return TVazDataType::GetDataType(ctTime, true, kLevel);
    case dfiMakeDate:
      return TVazDataType::GetDataType(ctDate, true, kLevel);
    case dfiTimeStr:
      return TVazDataType::GetDataType(ctString, true, 20, kLevel);
    case dfiDateStr:
      return TVazDataType::GetDataType(ctString, true, 40, kLevel);
    case dfiDateTimeStr:
      return TVazDataType::GetDataType(ctString, true, 60, kLevel);
    case dfiNewGuid:
      return TVazDataType::GetDataType(ctGuid, false, kLevel);
  }
  // Reached only for an id without a case. As the switch has no default, a compiler can warn when
  // a new id is not handled.
  return nullptr;
}

// Evaluates the function: the id selects the routine, which writes its value into `result` by way
// of `result_type`.
void TVazDataFunc::Calculate(std::span<TVazDataValue* const> parameters,
                             std::span<const TVazDataType* const> parameter_types, TVazDataValue& result,
                             const TVazDataType* result_type) const {
  const auto need = static_cast<size_t>(MaxParams());
  // The full number of parameters is demanded and not just the minimum, as the cases read every
  // one of them. For HexStr called with one argument the caller must supply the second value and
  // type too.
  Precondition(parameters.size() >= need && parameter_types.size() >= need,
               "fewer arguments than the function's parameters");
  const auto v = [&](size_t i) -> const TVazDataValue& { return *parameters[i]; };
  const auto t = [&](size_t i) { return parameter_types[i]; };
  auto& r = result;
  const TVazDataType* rt = result_type;
  switch (FId) {
    case dfiSin:
      return DataFuncSin(r, rt, v(0), t(0));
    case dfiCos:
      return DataFuncCos(r, rt, v(0), t(0));
    case dfiAtan:
      return DataFuncArcTan(r, rt, v(0), t(0));
    case dfiAscii:
      return DataFuncAscii(r, rt, v(0), t(0));
    case dfiPos:
      return DataFuncPos(r, rt, v(0), t(0), v(1), t(1));
    case dfiScan:
      return DataFuncScan(r, rt, v(0), t(0), v(1), t(1));
    case dfiLeftStr:
      return DataFuncLeftStr(r, rt, v(0), t(0), v(1), t(1));
    case dfiRightStr:
      return DataFuncRightStr(r, rt, v(0), t(0), v(1), t(1));
    case dfiFillStr:
      return DataFuncFillStr(r, rt, v(0), t(0), v(1), t(1), v(2), t(2));
    case dfiHexStr:
      return DataFuncHexStr(r, rt, v(0), t(0), v(1), t(1));
    // The date and time parts do not test their argument for null.
    case dfiYear:
      return rt->SetInteger(r, YearOfPackedDate(DateOf(v(0), t(0))));
    case dfiMonth:
      return rt->SetInteger(r, MonthOfPackedDate(DateOf(v(0), t(0))));
    case dfiWeek:
      return rt->SetInteger(r, WeekOfYear(DateOf(v(0), t(0))));
    case dfiDayOfWeek:
      return rt->SetWideString(r, DayNameOf(PackedDateToDayNumber(DateOf(v(0), t(0)))));
    case dfiWeekDayNo:
      return rt->SetInteger(r, WeekDayNoOf(DateOf(v(0), t(0))));
    case dfiDay:
      return rt->SetInteger(r, DayOfPackedDate(DateOf(v(0), t(0))));
    case dfiHour:
      return rt->SetInteger(r, HourOfTicks(TicksOf(v(0), t(0))));
    case dfiMinute:
      return rt->SetInteger(r, MinuteOfTicks(TicksOf(v(0), t(0))));
    case dfiSecond:
      return rt->SetInteger(r, SecondOfTicks(TicksOf(v(0), t(0))));
    case dfiMillisecond:
      return rt->SetInteger(r, MillisecondOfTicks(TicksOf(v(0), t(0))));
    case dfiCombineDateTime:
      return DataFuncCombineDateTime(r, rt, v(0), t(0), v(1), t(1));
    case dfiMakeTime:
      return DataFuncMakeTime(r, rt, v(0), t(0), v(1), t(1), v(2), t(2), v(3), t(3));
    case dfiMakeDate:
      return DataFuncMakeDate(r, rt, v(0), t(0), v(1), t(1), v(2), t(2));
    case dfiMakeTimeStamp: {
      // The routine wants pointers to constant values, so they are copied into an array of that
      // type. The length check above covers the seven reads, since this function is registered
      // with seven parameters.
      const TVazDataValue* values[7];
      for (size_t i = 0; i < 7; ++i) values[i] = parameters[i];
      return DataFuncMakeTimeStamp(r, rt, values, parameter_types.first(7));
    }
    case dfiTimeStr:
      return DataFuncTimeStr(r, rt, v(0), t(0), v(1), t(1));
    case dfiDateStr:
      return DataFuncDateStr(r, rt, v(0), t(0));
    case dfiDateTimeStr:
      return DataFuncDateTimeStr(r, rt, v(0), t(0), v(1), t(1));
    case dfiNewGuid:
      return DataFuncNewGuid(r, rt);
  }
}

// Builds the list first and then the name map over it. The order of the calls is the order that
// DataFuncAt shows to its callers, so moving a line changes the indexes.
TDataFuncRegistry::TDataFuncRegistry() {
  const auto add = [&](TVazDataFuncId id, const char16_t* class_name, const char16_t* name, std::vector<int16_t> params,
                       int16_t min_params, int16_t result) {
    List.Add(new TVazDataFunc(id, class_name, name, std::move(params), min_params, result));
  };
  // Each entry gives id, class name, name, the parameter column types, the least number of
  // arguments and the result column type.
  add(dfiSin, u"Math", u"Sin", {ctFloat}, 1, ctFloat);
  add(dfiCos, u"Math", u"Cos", {ctFloat}, 1, ctFloat);
  add(dfiAtan, u"Math", u"ArcTan", {ctFloat}, 1, ctFloat);
  add(dfiAscii, u"String", u"Ascii", {ctWideString}, 1, ctLongInt);
  add(dfiPos, u"String", u"Pos", {ctWideString, ctWideString}, 2, ctLongInt);
  add(dfiScan, u"String", u"Scan", {ctWideString, ctWideString}, 2, ctLongInt);
  add(dfiLeftStr, u"String", u"LeftStr", {ctWideString, ctLongInt}, 2, ctWideString);
  add(dfiRightStr, u"String", u"RightStr", {ctWideString, ctLongInt}, 2, ctWideString);
  add(dfiFillStr, u"String", u"FillStr", {ctWideString, ctWideString, ctLongInt}, 3, ctWideString);
  // A minimum below the number of types marks the trailing parameters as optional; here the digit
  // count may be left out.
  add(dfiHexStr, u"String", u"HexStr", {ctLongInt, ctInt64}, 1, ctWideString);
  add(dfiYear, u"DateTime", u"Year", {ctDate}, 1, ctInt16);
  add(dfiMonth, u"DateTime", u"Month", {ctDate}, 1, ctByte);
  add(dfiWeek, u"DateTime", u"Week", {ctDate}, 1, ctByte);
  add(dfiDay, u"DateTime", u"Day", {ctDate}, 1, ctByte);
  add(dfiDayOfWeek, u"DateTime", u"DayOfWeek", {ctDate}, 1, ctString);
  add(dfiWeekDayNo, u"DateTime", u"WeekDayNo", {ctDate}, 1, ctByte);
  add(dfiHour, u"DateTime", u"Hour", {ctDateTime}, 1, ctByte);
  add(dfiMinute, u"DateTime", u"Minute", {ctDateTime}, 1, ctByte);
  add(dfiSecond, u"DateTime", u"Second", {ctDateTime}, 1, ctByte);
  add(dfiMillisecond, u"DateTime", u"Millisecond", {ctDateTime}, 1, ctInt16);
  add(dfiCombineDateTime, u"DateTime", u"CombineDateTime", {ctDate, ctTime}, 2, ctDateTime);
  // Hour and minute are required, second and millisecond optional.
  add(dfiMakeTime, u"DateTime", u"MakeTime", {ctByte, ctByte, ctByte, ctInt16}, 2, ctTime);
  add(dfiMakeDate, u"DateTime", u"MakeDate", {ctInt16, ctByte, ctByte}, 3, ctDate);
  // Five are required, down to the minute; second and millisecond are optional.
  add(dfiMakeTimeStamp, u"DateTime", u"MakeDateTime", {ctInt16, ctByte, ctByte, ctByte, ctByte, ctByte, ctInt16}, 5,
      ctDateTime);
  add(dfiTimeStr, u"DateTime", u"TimeStr", {ctTime, ctByte}, 1, ctString);
  add(dfiDateStr, u"DateTime", u"DateStr", {ctDate}, 1, ctString);
  add(dfiDateTimeStr, u"DateTime", u"DateTimeStr", {ctDateTime, ctByte}, 1, ctString);
  // Without parameters Calculate's length check asks for 0 arguments, so empty spans pass.
  add(dfiNewGuid, u"", u"NewGuid", {}, 0, ctGuid);
  for (int32_t i = 0; i < List.Count(); ++i) {
    const auto* func = List.ItemAs<TVazDataFunc>(i);
    // emplace leaves a key that is already present untouched, which is how the first function of a
    // name wins.
    ByFoldedName.emplace(CollateFoldName(func->Name()), func);
  }
}

void RegisterDataFuncs() { g_registry.Init(); }

void UnregisterDataFuncs() { g_registry.Finalize(); }

// Gives 0 while no registry is built, so a loop over the functions simply does not run.
int32_t DataFuncCount() { return g_registry.Get() ? g_registry.Get()->List.Count() : 0; }

// Unlike DataFuncCount this one insists on a built registry. The index counts from 0 in
// registration order, and the entry stays the property of the registry.
const TVazDataFunc* DataFuncAt(int32_t index) {
  Precondition(g_registry.Get() != nullptr, "the data function registry is not built");
  return g_registry.Get()->List.ItemAs<TVazDataFunc>(index);
}

}  // namespace vaz
