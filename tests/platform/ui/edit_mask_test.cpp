#include "platform/ui/edit_mask.h"

#include <gtest/gtest.h>

namespace plat::ui {
namespace {

// Types text from a 1-based place into an edit text, as the keyboard does.
std::u16string TypeAt(const TEditMask& mask, std::u16string edit, int place,
                      std::u16string_view text) {
  int caret = place - 1;
  for (char16_t ch : text) {
    const int next = mask.TypeChar(edit, caret, ch);
    if (next >= 0) caret = next;
  }
  return edit;
}

TEST(EditMask, EmptyMasksReadAsBlanksAndLiterals) {
  struct Case {
    const char16_t* mask;
    const char16_t* text;
    const char16_t* edit_text;
  } cases[] = {
      {u"999999999,99;1;_", u"         ,  ", u"_________,__"},
      {u"99999999,99;1;_", u"        ,  ", u"________,__"},
      {u"9999.99.99;1;_", u"    .  .  ", u"____.__.__"},
      {u"####.##.##;1; ", u"    .  .  ", u"    .  .  "},
      {u"99:99", u"  :  ", u"__:__"},
      {u"999999999;1; ", u"         ", u"         "},
      {u"99;1;_", u"  ", u"__"},
      {u"9999.99.99;0;_", u"        ", u"____.__.__"},
  };
  for (const Case& c : cases) {
    const TEditMask mask(c.mask);
    const std::u16string edit = mask.EmptyEditText();
    EXPECT_EQ(edit, c.edit_text);
    EXPECT_EQ(mask.TextOf(edit), c.text);
  }
}

TEST(EditMask, TypedDigitsStayInTheirPlaces) {
  const TEditMask amount(u"999999999,99;1;_");
  std::u16string edit = TypeAt(amount, amount.EmptyEditText(), 8, u"12");
  edit = TypeAt(amount, edit, 11, u"50");
  EXPECT_EQ(amount.TextOf(edit), u"       12,50");

  // Letters are refused by digit places; the caret does not move.
  std::u16string letters = TypeAt(amount, amount.EmptyEditText(), 1, u"a1");
  EXPECT_EQ(letters, u"1________,__");

  const TEditMask date(u"9999.99.99;1;_");
  EXPECT_EQ(date.TextOf(TypeAt(date, date.EmptyEditText(), 1, u"20240105")), u"2024.01.05");
  const TEditMask signed_date(u"####.##.##;1; ");
  EXPECT_EQ(signed_date.TextOf(TypeAt(signed_date, signed_date.EmptyEditText(), 1, u"-1")),
            u"-1  .  .  ");
}

// Numbers are typed from the first place as they are written; the value
// leaves the blanks out.
TEST(EditMask, NumbersTypedAsWrittenReadAsTheirValue) {
  struct Case {
    const char16_t* mask;
    const char16_t* typed;
    const char16_t* edit_text;
    const char16_t* text;
  } cases[] = {
      {u"99999999,99;1;_", u"4500,5", u"____4500,5_", u"    4500,5 "},
      {u"99999999,99;1;_", u"3000", u"3000____,__", u"    3000,  "},
      {u"99999999,99;1;_", u"0,25", u"_______0,25", u"       0,25"},
      {u"999999,99;1;_", u"1,5", u"_____1,5_", u"     1,5 "},
      {u"999999999,99;1;_", u"12,5", u"_______12,5_", u"       12,5 "},
      {u"999999999,99;1;_", u",75", u"_________,75", u"         ,75"},
      // A second comma is refused.
      {u"999999,99;1;_", u"1,5,2", u"_____1,52", u"     1,52"},
      {u"999;1;_", u"20", u"20_", u" 20"},
      {u"999;1;_", u"2,", u"2__", u"  2"},
      {u"999999999;1; ", u"150", u"150      ", u"      150"},
  };
  for (const Case& c : cases) {
    const TEditMask mask(c.mask);
    EXPECT_TRUE(mask.IsNumber());
    const std::u16string edit = TypeAt(mask, mask.EmptyEditText(), 1, c.typed);
    EXPECT_EQ(edit, c.edit_text);
    EXPECT_EQ(mask.TextOf(edit), c.text);
    // The value read back shows in the edit the same way.
    EXPECT_EQ(mask.TextOf(mask.EditTextOf(mask.TextOf(edit))), c.text);
  }
  for (const char16_t* other : {u"9999.99.99;1;_", u"99:99", u"####.##.##;1; ", u"9999.99.99;0;_",
                                u"LL99;1;_"}) {
    EXPECT_FALSE(TEditMask(other).IsNumber());
  }
}

// In a number mask the decimal point (the keypad's key) is the comma, and
// the comma is passed only by typing it: a digit typed where the integer
// part is full is refused, not moved past the comma. A digit typed at the
// comma joins the integer digits while they leave a place free.
TEST(EditMask, APointIsTheCommaAndNoDigitCrossesIt) {
  struct Case {
    const char16_t* mask;
    int place;  // 1-based
    const char16_t* typed;
    const char16_t* edit_text;
    const char16_t* text;
  } cases[] = {
      {u"99999999,99;1;_", 1, u"4500.5", u"____4500,5_", u"    4500,5 "},
      {u"999999999,99;1;_", 1, u"12.50", u"_______12,50", u"       12,50"},
      {u"999999999,99;1;_", 1, u".75", u"_________,75", u"         ,75"},
      {u"999999,99;1;_", 1, u"1.5.2", u"_____1,52", u"     1,52"},
      {u"999999,99;1;_", 1, u"1.5,2", u"_____1,52", u"     1,52"},
      // The ninth digit of an eight-digit integer part is refused.
      {u"99999999,99;1;_", 1, u"123456789", u"12345678,__", u"12345678,  "},
      {u"99999999,99;1;_", 1, u"123456789,5", u"12345678,5_", u"12345678,5 "},
      {u"99999999,99;1;_", 1, u"12345678.95", u"12345678,95", u"12345678,95"},
      // At the comma a digit joins the integer digits while there is room.
      {u"999999,99;1;_", 5, u"123", u"___123,__", u"   123,  "},
      {u"999999,99;1;_", 7, u"5", u"_____5,__", u"     5,  "},
      {u"999999,99;1;_", 7, u"1234567", u"123456,__", u"123456,  "},
      // A whole-number mask has no comma: the point is refused.
      {u"999;1;_", 1, u"2.5", u"25_", u" 25"},
      {u"999999999;1; ", 1, u"1.000", u"1000     ", u"     1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)) + " at " +
                 std::to_string(c.place));
    const TEditMask mask(c.mask);
    const std::u16string edit = TypeAt(mask, mask.EmptyEditText(), c.place, c.typed);
    EXPECT_EQ(edit, c.edit_text);
    EXPECT_EQ(mask.TextOf(edit), c.text);
  }
  // Typed over a number shown as code writes it: the digit before the comma
  // is appended to the integer part.
  const TEditMask price(u"99999999,99;1;_");
  std::u16string shown = price.EditTextOf(u"4500,5");
  ASSERT_EQ(shown, u"____4500,5_");
  EXPECT_EQ(price.TypeChar(shown, 8, u'0'), 8);
  EXPECT_EQ(price.TextOf(shown), u"   45000,5 ");
  shown = price.EditTextOf(u"12345678");
  EXPECT_EQ(price.TypeChar(shown, 8, u'9'), -1);
  EXPECT_EQ(shown, u"12345678,__");
}

// A point typed in a date passes the point that the caret just skipped; it
// does not jump over the month.
TEST(EditMask, DatePointsTypedAfterTheYearStayInPlace) {
  struct Case {
    const char16_t* mask;
    const char16_t* typed;
    const char16_t* text;
  } cases[] = {
      {u"9999.99.99;1;_", u"2024.01.05", u"2024.01.05"},
      {u"9999.99.99;1;_", u"20240105", u"2024.01.05"},
      {u"####.##.##;1; ", u"2024.01.05", u"2024.01.05"},
      {u"9999.99.99;1;_", u"2024.1.5", u"2024.1 .5 "},
      {u"99:99", u"8:30", u"8 :30"},
  };
  for (const Case& c : cases) {
    const TEditMask mask(c.mask);
    EXPECT_EQ(mask.TextOf(TypeAt(mask, mask.EmptyEditText(), 1, c.typed)), c.text);
  }
}

TEST(EditMask, ClearingAndBackspaceLeaveBlanksWithoutShifting) {
  const TEditMask date(u"9999.99.99;1;_");
  std::u16string edit = TypeAt(date, date.EmptyEditText(), 1, u"20240105");
  EXPECT_EQ(date.Backspace(edit, 5), 3);  // over the '.' to the last year digit
  EXPECT_EQ(date.TextOf(edit), u"202 .01.05");
  date.Clear(edit, 0, 7);
  EXPECT_EQ(edit, u"____.__.05");
  EXPECT_EQ(date.Backspace(edit, 0), 0);
}

// Fields stand left-aligned, but a number's integer part stands at its
// comma.
TEST(EditMask, SettingTextPlacesEachField) {
  struct Case {
    const char16_t* mask;
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"999999999,99;1;_", u"       12,50", u"       12,50"},
      {u"999999999,99;1;_", u"12,5", u"       12,5 "},
      {u"999999999,99;1;_", u"", u"         ,  "},
      {u"999999999,99;1;_", u"1250", u"     1250,  "},
      {u"999999,99;1;_", u"000012,50", u"000012,50"},
      {u"9999.99.99;1;_", u"2024.01.05", u"2024.01.05"},
      {u"9999.99.99;1;_", u"2024.1.5", u"2024.1 .5 "},
      {u"99:99", u"8:30", u"8 :30"},
      {u"99;1;_", u"123", u"12"},
      {u"99;1;_", u"7", u" 7"},
      {u"9999.99.99;0;_", u"20240105", u"20240105"},
      {u"999999999;1; ", u"x7", u"        7"},
  };
  for (const Case& c : cases) {
    const TEditMask mask(c.mask);
    EXPECT_EQ(mask.TextOf(mask.EditTextOf(c.text)), c.expected);
  }
}

TEST(EditMask, EscapedCharactersAreLiterals) {
  const TEditMask mask(u"\\9\\;99;1;_");
  ASSERT_EQ(mask.Length(), 4);
  EXPECT_TRUE(mask.IsLiteral(0));
  EXPECT_TRUE(mask.IsLiteral(1));
  EXPECT_EQ(mask.TextOf(mask.EmptyEditText()), u"9;  ");
}

}  // namespace
}  // namespace plat::ui
