// Variants, dates and times, GUIDs, paths and text helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/dataset/date_time.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/guid.h"
#include "platform/dataset/paths.h"
#include "platform/dataset/text.h"
#include "platform/dataset/variant.h"
#include "tests/platform/dataset/fixture.h"

namespace plat::dataset {
namespace {

// Checks the value types and helpers under the dataset framework: variants, dates, GUIDs, paths,
// text functions and the memory stream. Conversions between text and numbers or dates read the
// global format settings, so tests that depend on them hold a HungarianSettings object, which
// restores the earlier settings when the test ends. Most kinds of value are checked in both
// directions, and malformed or out-of-range input is expected to raise EConvertError.
TEST(Variant, ConvertsBetweenKindsUnderTheSettings) {
  HungarianSettings settings;
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_TRUE(Variant::Null().IsNull());
  EXPECT_EQ(Variant::Null().ToString(), "");
  EXPECT_EQ(Variant::Null().ToInt64(), 0);
  EXPECT_EQ(Variant(1234.5).ToString(), "1234,5");
  EXPECT_EQ(Variant("1234,5").ToDouble(), 1234.5);
  EXPECT_EQ(Variant(u"42").ToInt64(), 42);
  EXPECT_EQ(Variant(true).ToString(), "True");
  EXPECT_EQ(Variant(int16_t(-7)).ToString(), "-7");
  EXPECT_EQ(Variant(2.5).ToInt64(), 2);  // ties to even
  EXPECT_EQ(Variant(3.5).ToInt64(), 4);
  EXPECT_EQ(Variant(TCurrency::FromDouble(12.345)).ToString(), "12,345");
  EXPECT_EQ(Variant(TCurrency::FromDouble(-0.1)).ToString(), "-0,1");
  EXPECT_EQ(Variant(TCurrency{INT64_MIN}).ToString(), "-922337203685477,5808");
  EXPECT_EQ(Variant("true").ToBoolean(), true);
  EXPECT_EQ(Variant::FromDate(EncodeDate(2020, 2, 29)).ToString(), "2020.02.29.");
  EXPECT_EQ(Variant(int64_t(5000000000LL)).ToDouble(), 5e9);
  EXPECT_THROW(Variant("abc").ToInt64(), EConvertError);
  EXPECT_THROW(Variant(int64_t(5000000000LL)).ToInteger(), EConvertError);
  EXPECT_THROW(Variant(std::nan("")).ToInt64(), EConvertError);
  EXPECT_THROW(Variant("1.5").ToDouble(), EConvertError);  // not the chosen separator
}

TEST(Variant, ComparesByValueAndHoldsArrays) {
  // An integer and a double compare by their numeric value, and the two kinds of text by their
  // characters. Null differs from zero even though it converts to 0.
  EXPECT_EQ(Variant(int32_t(3)), Variant(3.0));
  EXPECT_EQ(Variant("abc"), Variant(u"abc"));
  EXPECT_NE(Variant::Null(), Variant(int32_t(0)));
  EXPECT_NE(Variant("x"), Variant(int32_t(1)));
  Variant a = Variant::Array({Variant(int32_t(1)), Variant("b")});
  EXPECT_TRUE(a.IsArray());
  EXPECT_EQ(a.ArrayCount(), 2);
  EXPECT_EQ(a[1].ToString(), "b");
  // The valid indexes of this two-element array are 0 and 1.
  EXPECT_THROW(a[2], ERangeError);
  EXPECT_THROW(a.ToString(), EConvertError);
}

TEST(Variant, LendsTheWideTextItHoldsOnly) {
  const Variant wide(u"\u00e1rv\u00edz");
  // The pointer leads to text held inside the variant, so nothing is converted. Other kinds,
  // narrow text included, give null instead of a converted copy.
  ASSERT_NE(wide.HeldWideString(), nullptr);
  EXPECT_EQ(*wide.HeldWideString(), u"\u00e1rv\u00edz");
  for (const Variant& other : {Variant("abc"), Variant(int32_t(1)), Variant::Null(), Variant()}) {
    SCOPED_TRACE(static_cast<int>(other.VarType()));
    EXPECT_EQ(other.HeldWideString(), nullptr);
  }
}

TEST(DateTime, EncodesDecodesAndCountsDays) {
  // Day 0 is 30 December 1899, so 1 January 1900 is day 2.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 3, 1), 36586.0);
  int y, m, d;
  DecodeDate(EncodeDate(2024, 2, 29), y, m, d);
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{2024, 2, 29}));
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  int h, n, s, z;
  DecodeTime(EncodeTime(23, 59, 58, 999), h, n, s, z);
  EXPECT_EQ((std::vector<int>{h, n, s, z}), (std::vector<int>{23, 59, 58, 999}));
  // Days are numbered from Sunday as 1, which makes Saturday 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 9)), 7);  // a Saturday
  // Before 1899-12-30 the time of day still counts forwards.
  DecodeTime(-1.25, h, n, s, z);
  // The whole part -1 means the day before day 0, 29 December. The fraction counts by its size, so
  // 0.25 of a day is 6 o'clock in the morning, not 18.
  EXPECT_EQ(h, 6);
  DecodeDate(-1.25, y, m, d);
  EXPECT_EQ(d, 29);
}

TEST(DateTime, TimeStampsAndMillisecondsRoundTrip) {
  TDateTime value = EncodeDate(2015, 6, 14) + EncodeTime(12, 30, 15, 250);
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  // Time holds the milliseconds since midnight: 12:30:15.250 is 45015250.
  EXPECT_EQ(stamp.Time, ((12 * 60 + 30) * 60 + 15) * 1000 + 250);
  // The day number of this date is 42169, and the stamp adds kDateDelta, the stamp date of day 0
  // checked below: 42169 + 693594 = 735763.
  EXPECT_EQ(stamp.Date, 735763);
  // The time of day is a binary fraction of a day, so the way back is compared with a tolerance.
  EXPECT_NEAR(TimeStampToDateTime(stamp), value, 1e-9);
  TTimeStamp back = MSecsToTimeStamp(TimeStampToMSecs(stamp));
  EXPECT_EQ(back.Date, stamp.Date);
  EXPECT_EQ(back.Time, stamp.Time);
  EXPECT_EQ(DateTimeToTimeStamp(0).Date, kDateDelta);
  EXPECT_THROW(MSecsToTimeStamp(-5), EConvertError);
}

TEST(DateTime, FormatsThePatternsTheSystemUses) {
  HungarianSettings settings;
  TDateTime value = EncodeDate(2015, 6, 4) + EncodeTime(9, 5, 7, 45);
  // The letters mm mean the month, but minutes when they follow an hour, as in "H:mm:ss"; nn is
  // minutes in either place. A slash is replaced by the date separator, here a point. Quoted text
  // is copied as it stands, and c joins the short date and the long time.
  const struct {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"dd.mm.yyyy", "04.06.2015"},
      {"hh:nn:ss.zzz", "09:05:07.045"},
      {"dd.mm.yyyy_hh:nn:ss.zzz", "04.06.2015_09:05:07.045"},
      {"d.m.yyyy", "4.6.2015"},
      {"yyyy.MM.dd.", "2015.06.04."},
      {"H:mm:ss", "9:05:07"},
      {"yy/mm/dd", "15.06.04"},
      {"'at' h:nn", "at 9:05"},
      {"c", "2015.06.04. 9:05:07"},
      {"ddd d mmm", "Thu 4 Jun"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, value), c.text) << c.pattern;
  // At midnight the time part is left out, so a pure date gives the date text alone.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2015, 6, 4)), "2015.06.04.");
}

TEST(DateTime, ReadsTextsInTheOrderOfTheShortDatePattern) {
  HungarianSettings settings;
  EXPECT_EQ(StrToDate("2015.06.04."), EncodeDate(2015, 6, 4));
  // Leading zeros and the closing separator of the pattern are optional when reading.
  EXPECT_EQ(StrToDate("2015.6.4"), EncodeDate(2015, 6, 4));
  EXPECT_NEAR(StrToTime("9:05"), EncodeTime(9, 5, 0, 0), 1e-12);
  EXPECT_NEAR(StrToDateTime("2015.06.04. 9:05:07"), EncodeDate(2015, 6, 4) + EncodeTime(9, 5, 7, 0), 1e-9);
  // A changed copy passed as an argument sets the order for this one call; the global settings
  // keep their year-first pattern.
  TFormatSettings dmy = FormatSettings();
  dmy.ShortDateFormat = "dd.mm.yyyy";
  EXPECT_EQ(StrToDate("14.06.2015", dmy), EncodeDate(2015, 6, 14));
  try {
    // The text fits the pattern, but February has no day 30, so the calendar check refuses it. The
    // message quotes the input.
    StrToDate("2015.02.30.");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'2015.02.30.' is not a valid date");
  }
  EXPECT_THROW(StrToDate("tomorrow"), EConvertError);
  EXPECT_THROW(StrToTime("25:00"), EConvertError);
}

TEST(Guid, TextRoundTripAndMalformedTexts) {
  // Lower-case digits are accepted, while the text written back is in upper case.
  TGUID g = StringToGUID("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
  EXPECT_EQ(g.D1, 0x6F9619FFu);
  EXPECT_EQ(g.D4[7], 0xFF);
  EXPECT_EQ(GUIDToString(g), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  EXPECT_TRUE(IsNullGUID(TGUID{}));
  // In turn: an empty text, one without braces, one with G as a digit, and one with a plus sign
  // where a hyphen belongs.
  for (const char* bad : {"", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "{6F9619FF-8B86-D011-B42D-00C04FC964FG}",
                          "{6F9619FF+8B86-D011-B42D-00C04FC964FF}"}) {
    EXPECT_THROW(StringToGUID(bad), EConvertError) << bad;
  }
}

TEST(Paths, RelativeAndAbsoluteNames) {
  // The base is taken as a directory whether or not it ends in a separator.
  EXPECT_EQ(ExtractRelativePath("/data/db", "/data/db/pics/a.jpg"), "pics/a.jpg");
  EXPECT_EQ(ExtractRelativePath("/data/db/", "/data/other/a.jpg"), "../other/a.jpg");
  EXPECT_EQ(ExtractRelativePath("\\data\\db", "\\data\\db\\a.jpg"), "a.jpg");
  // A name without a root has nothing to be compared with the base and comes back unchanged.
  EXPECT_EQ(ExtractRelativePath("/data/db", "a.jpg"), "a.jpg");
  EXPECT_EQ(ExpandFileNameRelative("/data/db", "../other/./a.jpg"), "/data/other/a.jpg");
  // A name that is already absolute ignores the base, but its ".." steps are still resolved.
  EXPECT_EQ(ExpandFileNameRelative("/data/db", "/x/y/../z"), "/x/z");
}

TEST(Text, CaseFoldingCommaTextAndFormatting) {
  EXPECT_TRUE(SameText("t_megnev", "T_MEGNEV"));
  // Case is folded for accented letters too, not just for A to Z.
  EXPECT_TRUE(SameText("őrült ÁRVÍZTŰRŐ", "ŐRÜLT árvíztűrő"));
  EXPECT_FALSE(SameText("a", "ab"));
  // Plain letters before and after accented ones, either side the longer.
  struct {
    const char* a;
    const char* b;
    bool same;
  } const names[] = {{"ab", "a", false},     {"K_ŐR", "k_őr", true},   {"K_ŐR", "k_őrs", false},
                     {"k_őrs", "K_ŐR", false}, {"abő", "ab", false},    {"ab", "ABő", false},
                     {"Ár-1", "ár-2", false},  {"", "", true},          {"x", "y", false}};
  // Each pair checks that a match needs equal length as well as equal letters: "K_ŐR" and "k_őrs"
  // agree up to the last letter and still differ.
  for (const auto& n : names) EXPECT_EQ(SameText(n.a, n.b), n.same) << n.a << " / " << n.b;
  // Items holding a blank, a comma or a quote are put in quotes, and a quote inside is doubled.
  EXPECT_EQ(ToCommaText({"a", "b c", "d,e", "f\"g"}), "a,\"b c\",\"d,e\",\"f\"\"g\"");
  EXPECT_EQ(FromCommaText("a, \"b c\",\"d,e\" , x"), (std::vector<std::string>{"a", "b c", "d,e", "x"}));
  // A closing comma opens one more, empty item. SplitFieldNames below drops empty parts instead,
  // so ";;" adds no name.
  EXPECT_EQ(FromCommaText("a,"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitFieldNames(" A ;B;;C "), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Format("Record %d not found", 42), "Record 42 not found");
  EXPECT_EQ(Format("%s: %s (100%%)", "a", std::string("b")), "a: b (100%)");
  // The emoji lies beyond U+FFFF, so it takes a surrogate pair in UTF-16 and four bytes in UTF-8;
  // both directions must treat it as one character.
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("ő😀")), "ő😀");
}

TEST(Stream, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 4);
  char buf[4] = {};
  // Two bytes remain after position 4, so Read returns 2 instead of the 4 asked for. ReadBuffer
  // below demands the full count and raises when it cannot get it.
  EXPECT_EQ(s.Read(buf, 4), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  s.SetPosition(5);
  EXPECT_THROW(s.ReadBuffer(buf, 2), EStreamError);
  s.SetSize(3);
  // Shrinking the stream to 3 bytes pulls the position, which lay beyond that, back to the new
  // end.
  EXPECT_EQ(s.Position(), 3);
  s.SetPosition(0);
  EXPECT_EQ(s.ReadAll(), (std::vector<uint8_t>{'a', 'b', 'c'}));
  TMemoryStream copy;
  // A count of 0 asks for the whole source stream, not for nothing.
  copy.CopyFrom(s, 0);
  EXPECT_EQ(copy.Data(), s.Data());
}

}  // namespace
}  // namespace plat::dataset
