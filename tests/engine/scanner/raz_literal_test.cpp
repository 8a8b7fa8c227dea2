// The literal parser: which type each kind of literal text gets, the value
// stored, and the error each malformed text raises.
#include "engine/scanner/raz_literal.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/column_types.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_date.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {
namespace {

// A value cell that releases what it holds.
struct ParsedLiteral {
  TVazDataValue value;
  // Also marks ownership: null means that value holds nothing to release, and the destructor then
  // leaves it alone.
  const TVazDataType* type = nullptr;
  ParsedLiteral() { TVazDataType::InitValue(value); }
  ~ParsedLiteral() {
    if (type) type->DoneValue(value);
  }
  // A copy would hold the same cell and type, and both destructors would release it.
  ParsedLiteral(const ParsedLiteral&) = delete;
  ParsedLiteral& operator=(const ParsedLiteral&) = delete;
};

// The day takes the low five bits, the month the four above, the year the rest. 24.12.2014 gives
// 2014 * 512 + 12 * 32 + 24 = 1031576.
int32_t PackedDate(int year, int month, int day) { return (year << 9) | (month << 5) | day; }

TEST(RazLiteralTest, NumbersGetInt64OrFloat) {
  struct Case {
    std::u16string text;
    int16_t column_type;
    // Serves integer and float cases alike; 9223372036854775807 needs 63 bits of precision, more
    // than the 53 of a double.
    long double number;
  };
  // Leading zeros do not count toward the range, a leading blank or sign is accepted, and $ and 0x
  // both introduce hexadecimal: $1F is 16 + 15 = 31.
  const Case cases[] = {
      {u"12", ctInt64, 12},
      {u"0", ctInt64, 0},
      {u"007", ctInt64, 7},
      {u"999999999999999999", ctInt64, 999999999999999999.0L},
      {u"000000000000000000009", ctInt64, 9},
      {u" 12", ctInt64, 12},
      {u"+12", ctInt64, 12},
      {u"-7", ctInt64, -7},
      {u"$1F", ctInt64, 31},
      {u"0x10", ctInt64, 16},
      {u"9223372036854775807", ctInt64, 9223372036854775807.0L},
      {u"1.5", ctFloat, 1.5},
      {u"1.5e3", ctFloat, 1500},
      {u"2E-2", ctFloat, 0.02},
      // Beyond the 64-bit range an integer text still reads as a float.
      {u"9223372036854775808", ctFloat, 9223372036854775808.0L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ParsedLiteral lit;
    ParseRazLiteral(c.text, lit.value, lit.type);
    // Stops here on null, since the checks below call through the type.
    ASSERT_NE(lit.type, nullptr);
    // Types are compared by address, so the lookup must hand out the same object each time for a
    // column type.
    EXPECT_EQ(lit.type, TVazDataType::GetRuzurAZDataType(c.column_type));
    if (c.column_type == ctInt64)
      EXPECT_EQ(lit.type->GetInteger(lit.value), static_cast<int64_t>(c.number));
    else
      EXPECT_DOUBLE_EQ(lit.type->GetDouble(lit.value), static_cast<double>(c.number));
  }
}

TEST(RazLiteralTest, TruthValuesInAnyCase) {
  const std::pair<std::u16string, int64_t> cases[] = {{u"TRUE", 1}, {u"true", 1}, {u"False", 0}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    ParsedLiteral lit;
    ParseRazLiteral(text, lit.value, lit.type);
    EXPECT_EQ(lit.type, TVazDataType::GetRuzurAZDataType(ctBoolean));
    EXPECT_EQ(lit.type->GetInteger(lit.value), expected);
  }
}

TEST(RazLiteralTest, DatesTimesAndTimeStamps) {
  {
    ParsedLiteral lit;
    ParseRazLiteral(u"24.12.2014", lit.value, lit.type);
    EXPECT_EQ(lit.type, TVazDataType::GetRuzurAZDataType(ctDate));
    EXPECT_EQ(lit.type->GetDate(lit.value), PackedDate(2014, 12, 24));
  }
  {
    // Two dots make a date even when a time follows; the time is dropped.
    ParsedLiteral lit;
    ParseRazLiteral(u"1.2.2020 10:00", lit.value, lit.type);
    EXPECT_EQ(lit.type, TVazDataType::GetRuzurAZDataType(ctDate));
    EXPECT_EQ(lit.type->GetDate(lit.value), PackedDate(2020, 2, 1));
  }
  {
    // A time is kept in 100-ns ticks.
    ParsedLiteral lit;
    ParseRazLiteral(u"12:30", lit.value, lit.type);
    EXPECT_EQ(lit.type, TVazDataType::GetRuzurAZDataType(ctTime));
    // 45000 seconds times 10,000,000 ticks is 450,000,000,000, too much for a 32-bit int, so the
    // product starts in int64_t.
    EXPECT_EQ(lit.type->GetTime(lit.value), int64_t{(12 * 60 + 30) * 60} * 1000 * 10000);
  }
  {
    ParsedLiteral lit;
    ParseRazLiteral(u"12:30:15.250", lit.value, lit.type);
    EXPECT_EQ(lit.type, TVazDataType::GetRuzurAZDataType(ctTime));
    EXPECT_EQ(lit.type->GetTime(lit.value), (int64_t{(12 * 60 + 30) * 60 + 15} * 1000 + 250) * 10000);
  }
  {
    ParsedLiteral lit;
    // The underscore joins date and time into one literal; with a blank, as above, only the date
    // is left.
    ParseRazLiteral(u"24.12.2014_12:30", lit.value, lit.type);
    EXPECT_EQ(lit.type, TVazDataType::GetRuzurAZDataType(ctDateTime));
    TVazTimeStamp ts = lit.type->GetTimeStamp(lit.value);
    EXPECT_EQ(ts.Date, PackedDate(2014, 12, 24));
    // Milliseconds here, not the ticks of a plain time: 45000 * 1000 = 45,000,000.
    EXPECT_EQ(ts.Time, (12 * 60 + 30) * 60 * 1000);
  }
}

TEST(RazLiteralTest, MalformedTextsRaiseTheirCodeAndLeaveTheValue) {
  struct Case {
    std::u16string text;
    int16_t code;
    std::u16string message;
  };
  // Three dots give code 41. Two dots or a colon mark a date or time, so a day or hour out of
  // range gives 158 and not the number error 46.
  const Case cases[] = {
      {u"1.2.3.4", 41, u"Expression not complete"},
      {u"12a", 46, u"\"12a\" is not a valid number"},
      {u"", 46, u"\"\" is not a valid number"},
      {u"31.02.2014", 158, u"\"31.02.2014\" is not a valid timestamp"},
      {u"25:99", 158, u"\"25:99\" is not a valid timestamp"},
      {u"1.1.2000_xx", 158, u"\"1.1.2000_xx\" is not a valid timestamp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    ParsedLiteral lit;
    // A non-null start value, so that a parser which cleared or set the type before failing would
    // be caught.
    const TVazDataType* sentinel = TVazDataType::GetNullType(6);
    lit.type = sentinel;
    try {
      ParseRazLiteral(c.text, lit.value, lit.type);
      ADD_FAILURE() << "no error";
    } catch (const EVazEngine& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(e.MessageW(), c.message);
    }
    EXPECT_EQ(lit.type, sentinel);
    EXPECT_TRUE(TVazDataType::IsEmpty(lit.value));
    // The cell was never filled under this type, so the destructor must not release it through the
    // sentinel.
    lit.type = nullptr;
  }
}

}  // namespace
}  // namespace vaz
