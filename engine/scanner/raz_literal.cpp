// The literal parser of both languages.
#include "engine/scanner/raz_literal.h"

#include "engine/foundation/collation.h"
#include "engine/foundation/column_types.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/vaz_date.h"
#include "engine/foundation/vaz_date_text.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

constexpr int16_t kInvalidTimestampCode = 158;
constexpr int16_t kExpressionNotCompleteCode = 41;
constexpr int16_t kInvalidNumberCode = 46;

// Zero from TryStrToTimeStamp means success; any other result becomes error 158 with the whole
// text as its argument.
TVazTimeStamp ParseTimeStampOrRaise(std::u16string_view text) {
  TVazTimeStamp ts;
  if (TryStrToTimeStamp(text, ts) != 0) throw EVazEngine(kInvalidTimestampCode, text);
  return ts;
}

}  // namespace

// The order of the tests decides the type: "1.2.2020_10:30" has two dots and a colon, but its
// underscore is tested first and makes it a time stamp.
void ParseRazLiteral(std::u16string_view text, TVazDataValue& value, const TVazDataType*& data_type) {
  // Up to 18 plain digits, the most common literal, always make an integer
  // of 64 bits: they are no date, time, truth value or float.
  constexpr size_t kSureDigits = 18;
  // The largest value of 18 digits, 999999999999999999, is below the 64-bit limit of
  // 9223372036854775807, so the loop needs no overflow check. Longer digit runs take the slower
  // path below.
  if (!text.empty() && text.size() <= kSureDigits) {
    int64_t digits_value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
      digits_value = digits_value * 10 + (text[i] - u'0');
    // Reached only if each character was a digit; "12.5" stops at index 2 and goes on to the
    // general tests.
    if (i == text.size()) {
      data_type = TVazDataType::GetRuzurAZDataType(ctInt64);
      data_type->SetInteger(value, digits_value);
      return;
    }
  }
  int underscores = 0;
  int colons = 0;
  int dots = 0;
  for (char16_t c : text) {
    switch (VazUpCaseW(c)) {
      case u'_': ++underscores; break;
      case u':': ++colons; break;
      case u'.': ++dots; break;
      default: break;
    }
  }

  // Everything is parsed before the value is touched, so that a failure
  // leaves it as the caller made it.
  if (underscores > 0) {
    TVazTimeStamp ts = ParseTimeStampOrRaise(text);
    data_type = TVazDataType::GetRuzurAZDataType(ctDateTime);
    data_type->SetTimeStamp(value, ts);
    return;
  }
  // A single dot is left for the float parser, so "1.5" is a number and "1.5.2020" a date.
  if (dots == 2) {
    TVazTimeStamp ts = ParseTimeStampOrRaise(text);
    data_type = TVazDataType::GetRuzurAZDataType(ctDate);
    data_type->SetDate(value, ts.Date);
    return;
  }
  if (colons > 0) {
    TVazTimeStamp ts = ParseTimeStampOrRaise(text);
    data_type = TVazDataType::GetRuzurAZDataType(ctTime);
    data_type->SetTime(value, MsToTicks(ts.Time));
    return;
  }
  bool is_true = CollateCompareText(text, u"true") == 0;
  if (is_true || CollateCompareText(text, u"false") == 0) {
    data_type = TVazDataType::GetRuzurAZDataType(ctBoolean);
    data_type->SetInteger(value, is_true ? 1 : 0);
    return;
  }
  if (dots >= 3) throw EVazEngine(kExpressionNotCompleteCode, text);
  int64_t n = 0;
  // Integers are tried before floats, because a float parser would also take whole numbers and the
  // literal would lose its integer type.
  if (TryStrToInt64W(text, n)) {
    data_type = TVazDataType::GetRuzurAZDataType(ctInt64);
    data_type->SetInteger(value, n);
    return;
  }
  double x = 0;
  if (TryStrToFloatInv(text, x)) {
    data_type = TVazDataType::GetRuzurAZDataType(ctFloat);
    data_type->SetDouble(value, x);
    return;
  }
  throw EVazEngine(kInvalidNumberCode, text);
}

}  // namespace vaz
