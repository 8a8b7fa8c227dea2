/*
 * Exercises the ANSI and wide string types: the block that holds a value, references into records
 * or other values, and the arithmetic, comparison, matching and conversion between types. A test
 * gets its types through Str and WStr, puts a type and a value together in a Held as t and v, and
 * passes v to the methods of t. The type alone knows how to read the block, so a value must be
 * used with the type that wrote it. Several expected bytes hold only while the process's ANSI code
 * page is 1250.
 */
#include "engine/foundation/string_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/field_codec.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/utf_text.h"
#include "tests/engine/foundation/data_value_holder.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;
using testing_support::Held;

// Types come from GetStringType, and nothing here deletes them. The concatenation test compares
// such pointers directly, so equal parameters have to yield the same object. Level 6 is the
// default because the layout and the stored code page depend on the level.
const TVazStringType* Str(int32_t max_length, bool nullable = false, std::u16string_view collation = u"",
                          int16_t level = 6) {
  return TVazDataType::GetStringType(ctString, nullable, max_length, collation, level);
}

const TVazStringType* WStr(int32_t max_length, bool nullable = false, int16_t level = 6) {
  return TVazDataType::GetStringType(ctWideString, nullable, max_length, u"", level);
}

TEST(StringType, ValueBlockMatchesTheFieldLayout) {
  Held a(Str(10, true, u"", 6));
  a.t->SetAnsiString(a.v, std::string_view("abc"));
  const auto* block = static_cast<const uint8_t*>(a.v.AnsiValue.YStr);
  // Twelve bytes are one null byte, one length byte and ten characters. At level 6 the null byte
  // leads and holds 1 for a value that is present, so the length 3 stands at offset 1 and the text
  // begins at offset 2.
  EXPECT_EQ(a.t->DataSize(), 12);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[1], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 2), 3), "abc");

  // At level 5 the total is the same, but the null byte moves behind the characters: the length is
  // at offset 0, the text takes offsets 1 to 10 and the null byte is at 11. Code that addresses
  // the block by fixed offsets has to look at the level first.
  Held b(Str(10, true, u"", 5));
  b.t->SetAnsiString(b.v, std::string_view("abc"));
  block = static_cast<const uint8_t*>(b.v.AnsiValue.YStr);
  EXPECT_EQ(b.t->DataSize(), 12);
  EXPECT_EQ(block[0], 3);
  EXPECT_EQ(block[11], 1);

  // A length of 256 no longer fits one byte, so the prefix grows to two. CalcMaxLength goes the
  // other way, from field size to length: 258 less a two-byte prefix gives 256, and 23 less a null
  // byte and a two-byte prefix leaves 20 bytes, which are 10 wide characters.
  EXPECT_EQ(static_cast<const TVazStringType*>(Str(256))->SizeByteCount(), 2);
  EXPECT_EQ(TVazStringType::CalcMaxLength(ctString, false, 258, 6), 256);
  EXPECT_EQ(TVazStringType::CalcMaxLength(ctWideString, true, 23, 6), 10);
}

TEST(StringType, AValueReferringIntoARecordReadsAndWritesTheField) {
  // The field takes bytes 4 to 15 of the record. The filler 0xAA shows any write that runs over
  // its end, which the check of byte 16 looks for after a longer text and a null have been
  // written.
  std::vector<uint8_t> record(20, 0xAA);
  WriteAnsiStringField(record.data(), 4, 12, true, 6, "hey", false);
  Held a(Str(10, true));
  // The reference has to point at the first byte of the field, null byte included, since the type
  // applies its whole layout from there.
  a.t->SetReference(a.v, record.data() + 4);
  EXPECT_EQ(a.t->GetAnsiString(a.v), "hey");
  a.t->SetAnsiString(a.v, std::string_view("hello"));
  std::string back;
  ASSERT_TRUE(ReadAnsiStringField(record.data(), 4, 12, true, 6, back));
  EXPECT_EQ(back, "hello");
  a.t->SetNull(a.v);
  EXPECT_TRUE(IsFieldNull(record.data(), ctString, 4, 12, true, 6));
  EXPECT_EQ(record[16], 0xAA);
}

TEST(StringType, WritingThroughAReferenceToNothingIsAnErrorNotACrash) {
  // The value called empty has never been given a text, so the reference has no block behind it.
  // Reading treats that as an empty text, while writing has nowhere to put the characters and
  // raises error 133.
  Held empty(Str(10)), ref(Str(10));
  ref.t->SetReference(ref.v, empty.v, empty.t);
  EXPECT_EQ(ref.t->GetAnsiString(ref.v), "");
  EXPECT_EQ(EngineErrorOf([&] { ref.t->SetAnsiString(ref.v, std::string_view("x")); }), 133);
}

// A value holds the room its text needs, not that of the longest text;
// where the null byte lies behind the characters, or once a reference
// refers to the value, it holds the longest text's room, so that the
// reference may be written through up to that length.
TEST(StringType, AValueHoldsTheRoomItNeedsAndAReferencedOneTheLongest) {
  // The three cases differ in whether the null byte's place depends on the room. In front, it
  // stays put when the block grows. Behind the characters, its offset is fixed by the longest
  // length, so the block must have full size even for a text of two characters: 2 + 1000 + 1 =
  // 1003 bytes.
  struct Case {
    const char* what;
    const TVazStringType* type;
    bool full_room_from_the_start;
  } cases[] = {
      {"wide, null byte in front", WStr(16382, true), false},
      {"ansi, not nullable", Str(32764), false},
      {"ansi, null byte behind", Str(1000, true, u"", 5), true},
  };
  for (const Case& c : cases) {
    const int32_t full = c.type->DataSize();
    Held owner(c.type);
    c.type->SetWideString(owner.v, u"ab");
    if (c.full_room_from_the_start) {
      EXPECT_EQ(owner.v.AnsiValue.YSize, full) << c.what;
    } else {
      EXPECT_LT(owner.v.AnsiValue.YSize, 100) << c.what;
    }
    // Growing one character at a time moves the block a few times only.
    void* block = owner.v.AnsiValue.YStr;
    int moves = 0;
    std::u16string text = u"ab";
    // The text grows from 2 to 902 characters, which fits each of the three types. At most 8 moves
    // in 900 steps means that room has to be added in growing portions; adding just what each text
    // needs could move the block at nearly every step.
    for (int i = 0; i < 900; ++i) {
      text += u'x';
      c.type->SetWideString(owner.v, text);
      if (owner.v.AnsiValue.YStr != block) ++moves;
      block = owner.v.AnsiValue.YStr;
    }
    EXPECT_LE(moves, 8) << c.what;
    EXPECT_EQ(c.type->GetWideString(owner.v), text) << c.what;
    // A reference to the value writes the longest text into it.
    Held ref(c.type);
    // Taking the reference changes the owner too: its block is brought to full size at this point.
    // A later write through the reference therefore needs no larger block, and the owner sees the
    // text without being told.
    c.type->SetReference(ref.v, owner.v, c.type);
    EXPECT_EQ(owner.v.AnsiValue.YSize, full) << c.what;
    const std::u16string longest(static_cast<size_t>(c.type->MaxLength()), u'y');
    c.type->SetWideString(ref.v, longest);
    EXPECT_EQ(c.type->GetWideString(owner.v), longest) << c.what;
  }
}

// The limit counts characters, not bytes: the wide type of length 3 keeps three characters, which
// take six bytes. Cutting is silent and raises no error.
TEST(StringType, LongTextsAreCut) {
  Held a(Str(10));
  a.t->SetAnsiString(a.v, std::string_view("0123456789abcde"));
  EXPECT_EQ(a.t->GetAnsiString(a.v), "0123456789");
  Held w(WStr(3));
  w.t->SetWideString(w.v, std::u16string_view(u"\u0151\u0171xyz"));
  EXPECT_EQ(w.t->GetWideString(w.v), u"\u0151\u0171x");
}

// The limits are 32764 characters for ANSI and 16382 for wide text, the same number of bytes. One
// character more raises 189 when the type is requested, before any value exists, and an unknown
// collation raises 138 at the same point. The collation appears in the SQL name only when one was
// given.
TEST(StringType, SqlNamesAndCreationErrors) {
  EXPECT_EQ(Str(10)->SqlName(), u"VARCHAR(10)");
  EXPECT_EQ(Str(10, false, u"VivedAZ_CS")->SqlName(), u"VARCHAR(10) COLLATE VivedAZ_CS");
  EXPECT_EQ(TVazDataType::GetDataType(ctWideMemo, false, 6)->SqlName(), u"LONGVARWCHAR");
  try {
    Str(32765);
    FAIL() << "no error";
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 189);
    EXPECT_EQ(e.Message(), "String type has a length of 32765, which is outside the allowed range of 1 to 32764");
  }
  EXPECT_EQ(EngineErrorOf([] { WStr(16383); }), 189);
  EXPECT_EQ(EngineErrorOf([] { Str(10, false, u"NoSuchLanguage"); }), 138);
}

// The expected text is built with an explicit length, because a plain literal would end at its
// zero and compare as empty. The maximum has length 1, so code that looks for a terminator would
// take it for an empty text.
TEST(StringType, MaximumIsOneZeroCharacter) {
  Held a(Str(10));
  a.t->GetMaximum(a.v);
  EXPECT_EQ(a.t->GetAnsiString(a.v), std::string(1, '\0'));
}

// Null is a flag beside the text, not a change of the text. Callers must ask IsNull, because after
// SetNull the getter may return either an empty text or the former one.
TEST(StringType, NullOfAFreshValueHasLengthZero) {
  Held a(Str(300, true));
  a.t->SetNull(a.v);
  EXPECT_TRUE(a.t->IsNull(a.v));
  EXPECT_EQ(static_cast<const TVazStringType*>(a.t)->GetLength(a.v), 0);
  EXPECT_EQ(a.t->GetAnsiString(a.v), "");
  // Made null after holding a text, the text stays readable.
  a.t->SetAnsiString(a.v, std::string_view("kept"));
  a.t->SetNull(a.v);
  EXPECT_EQ(a.t->GetAnsiString(a.v), "kept");
}

TEST(StringType, ConcatenationCutsToTheResultType) {
  const TVazStringType* t = Str(20000);
  Held a(t), b(t);
  a.t->SetAnsiString(a.v, std::string(20000, 'a'));
  b.t->SetAnsiString(b.v, std::string(20000, 'b'));
  const TVazDataType* rt = TVazDataType::GetResultDataType(dboPlus, t, t);
  // The lengths add up to 40000 and are capped at 32764. The comparison is between pointers. The
  // result keeps all 20000 characters of the first operand and 12764 of the second, so the seam
  // "ab" lies at offset 19999.
  ASSERT_EQ(rt, Str(32764));
  Held r(rt);
  TVazDataType::Calculate(dboPlus, a.v, b.v, r.v, t, t, rt);
  const std::string s = rt->GetAnsiString(r.v);
  ASSERT_EQ(s.size(), 32764u);
  EXPECT_EQ(s.substr(19999, 2), "ab");
  // The result may be the first operand, in a layout of its own (here a
  // two-byte length prefix where the operand has one byte).
  const TVazStringType* small = Str(200);
  Held x(small), y(small);
  x.t->SetAnsiString(x.v, std::string_view("abc"));
  y.t->SetAnsiString(y.v, std::string_view("def"));
  const TVazDataType* rt2 = TVazDataType::GetResultDataType(dboPlus, small, small);
  TVazDataType::Calculate(dboPlus, x.v, y.v, x.v, small, small, rt2);
  // The block of x now has the layout of rt2, so the holder has to switch to that type before the
  // value is used again. Read as the 200-character type, the second length byte would be taken for
  // text.
  x.t = rt2;
  EXPECT_EQ(static_cast<const TVazStringType*>(rt2)->SizeByteCount(), 2);
  EXPECT_EQ(rt2->GetAnsiString(x.v), "abcdef");
}

TEST(StringType, AnsiAndWideConcatenateThroughTheWideType) {
  const TVazStringType* a = Str(10000);
  const TVazStringType* w = WStr(10000);
  const TVazDataType* rt = TVazDataType::GetResultDataType(dboPlus, a, w);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->ColumnType(), ctWideString);
  // The sum of 20000 exceeds what a wide string can hold, so the wide limit applies, not the
  // larger ANSI one. The ANSI operand is widened on the way, and its two letters come before the
  // wide one.
  EXPECT_EQ(static_cast<const TVazStringType*>(rt)->MaxLength(), 16382);
  Held x(a), y(w), r(rt);
  x.t->SetAnsiString(x.v, std::string_view("ab"));
  y.t->SetWideString(y.v, std::u16string_view(u"\u0151"));
  TVazDataType::Calculate(dboPlus, x.v, y.v, r.v, a, w, rt);
  EXPECT_EQ(rt->GetWideString(r.v), u"ab\u0151");
  // A memo operand makes a memo.
  const TVazDataType* memo = TVazDataType::GetDataType(ctWideMemo, false, 6);
  EXPECT_EQ(TVazDataType::GetResultDataType(dboPlus, w, memo)->ColumnType(), ctWideMemo);
}

TEST(StringType, ComparisonFollowsTheCollation) {
  for (const auto* t : {Str(10, false, u"VivedAZ"), Str(10, false, u"VivedAZ_CS")}) {
    Held a(t), b(t);
    a.t->SetAnsiString(a.v, std::string_view("abc"));
    b.t->SetAnsiString(b.v, std::string_view("ABC"));
    const bool case_sensitive = t->CollationName() == u"VivedAZ_CS";
    // Without _CS in the collation the two spellings count as equal. The result is compared only
    // with kCmpEqual, as the order of "abc" and "ABC" under the other collation is not fixed here.
    EXPECT_EQ(t->CompareTo(a.v, b.v, b.t, {}) == kCmpEqual, !case_sensitive) << Utf16ToUtf8(t->CollationName());
  }
  Held w(WStr(10)), n(Str(10, true));
  w.t->SetWideString(w.v, std::u16string_view(u"b"));
  n.t->SetNull(n.v);
  // A null operand gives kCmpNull rather than less or greater, so callers must handle it apart
  // from the ordering. Setting a text afterwards clears the null, and the wide "b" then compares
  // with the ANSI "a" as usual.
  EXPECT_EQ(w.t->CompareTo(w.v, n.v, n.t, {}), kCmpNull);
  n.t->SetAnsiString(n.v, std::string_view("a"));
  EXPECT_EQ(w.t->CompareTo(w.v, n.v, n.t, {}), kCmpGreater);
}

TEST(StringType, LikeMatching) {
  const auto* t = static_cast<const TVazStringType*>(Str(10, true));
  Held a(t), p(t);
  a.t->SetAnsiString(a.v, std::string_view("abc"));
  p.t->SetAnsiString(p.v, std::string_view("a%"));
  EXPECT_TRUE(t->Matches(a.v, p.v, t, u'%', u'_', 0));
  p.t->SetAnsiString(p.v, std::string_view("b%"));
  EXPECT_FALSE(t->Matches(a.v, p.v, t, u'%', u'_', 0));
  // A null pattern matches nothing, although "b%" was stored just before and may still be readable
  // in the block. The null flag therefore has to be tested before the pattern text is used.
  p.t->SetNull(p.v);
  EXPECT_FALSE(t->Matches(a.v, p.v, t, u'%', u'_', 0));
  const auto* w = static_cast<const TVazStringType*>(WStr(10));
  Held wa(w), wp(w);
  wa.t->SetWideString(wa.v, std::u16string_view(u"abc"));
  wp.t->SetWideString(wp.v, std::u16string_view(u"_b_"));
  EXPECT_TRUE(w->Matches(wa.v, wp.v, w, u'%', u'_', 0));
}

TEST(StringType, UpperCaseOfNullIsNullAndReferencesBecomeOwned) {
  const TVazStringType* t = Str(10, true);
  Held arg(t), r(t);
  arg.t->SetAnsiString(arg.v, std::string_view("abc"));
  // The field has 12 bytes, the full size of this type. Calculating into r must detach it from the
  // field and give it a block of its own; writing through the reference would alter the field,
  // which has to stay all zero.
  std::vector<uint8_t> field(12, 0);
  r.t->SetReference(r.v, field.data());
  r.t->CalculateWith(duoStringUpper, r.v, arg.v, arg.t);
  EXPECT_FALSE(TVazDataType::IsReference(r.v));
  EXPECT_EQ(r.t->GetAnsiString(r.v), "ABC");
  EXPECT_EQ(field, std::vector<uint8_t>(12, 0));
  arg.t->SetNull(arg.v);
  r.t->CalculateWith(duoStringLower, r.v, arg.v, arg.t);
  EXPECT_TRUE(r.t->IsNull(r.v));
}

TEST(StringType, CopiesAndConversions) {
  const TVazStringType* t = Str(10);
  Held a(t), b(t);
  a.t->SetAnsiString(a.v, std::string_view("x"));
  // The copy must have its own characters: if b shared the block of a, the next assignment would
  // change b as well.
  a.t->CopyTo(a.v, b.v);
  a.t->SetAnsiString(a.v, std::string_view("changed"));
  EXPECT_EQ(b.t->GetAnsiString(b.v), "x");
  // Wide text into ANSI goes through the process's code page (1250 holds ő).
  Held w(WStr(10)), s(Str(10));
  w.t->SetWideString(w.v, std::u16string_view(u"\u0151"));
  TVazDataType::Convert(w.v, s.v, w.t, s.t, true);
  EXPECT_EQ(s.t->GetAnsiString(s.v), "\xF5");
  EXPECT_EQ(s.t->GetWideString(s.v), u"\u0151");
  // The memo's variable type is the unbounded string of its kind.
  const TVazDataType* v = TVazDataType::GetVariableType(TVazDataType::GetDataType(ctMemo, true, 6));
  EXPECT_EQ(v->ColumnType(), ctString);
  EXPECT_EQ(static_cast<const TVazStringType*>(v)->MaxLength(), kUnboundedStringLength);
  Held u(v);
  u.t->SetAnsiString(u.v, std::string(1000, 'z'));
  EXPECT_EQ(u.t->GetAnsiString(u.v).size(), 1000u);
}

TEST(StringType, SetAsWideStringUsesTheCodePageOfTheTypesLocale) {
  const auto* t = static_cast<const TVazAnsiStringType*>(Str(3));
  Held v(t);
  t->SetAsWideString(v.v, u"\u00e9\u0151xyz");  // 1252 has é but not ő
  EXPECT_EQ(t->GetAnsiString(v.v), "\xE9?x");
}

// A String of table level 1 holds code page 850 in its block, as the field
// does; its text getters and setters speak ANSI, and values of other levels
// meet it as ANSI text.
TEST(StringType, ALevelOneStringHoldsCodePage850) {
  std::vector<uint8_t> record(12, 0);
  Held field(Str(10, false, u"VivedAZ", 1));
  field.t->SetReference(field.v, record.data());
  field.t->SetWideString(field.v, std::u16string_view(u"K\u00e9k \u00fcr"));
  std::string stored;
  ASSERT_TRUE(ReadAnsiStringField(record.data(), 0, 11, false, 1, stored));
  EXPECT_EQ(stored, "K\x82k \x81r");
  EXPECT_EQ(field.t->GetAnsiString(field.v), "K\xE9k \xFCr");
  EXPECT_EQ(field.t->GetWideString(field.v), u"K\u00e9k \u00fcr");
  std::u16string text;
  field.t->ConvertToString(field.v, text);
  EXPECT_EQ(text, u"K\u00e9k \u00fcr");

  // Into a level-6 String and back into another level-1 one.
  Held ansi(Str(10, false, u"VivedAZ", 6)), again(Str(10, false, u"VivedAZ", 1));
  ansi.t->Assign(ansi.v, field.v, field.t);
  // GetPAnsiChar exposes the stored bytes without conversion, unlike GetAnsiString, so its result
  // can be interpreted only together with the level of the type. The explicit length of 6 avoids
  // relying on a terminator.
  EXPECT_EQ(std::string(ansi.t->GetPAnsiChar(ansi.v), 6), "K\xE9k \xFCr");
  again.t->Assign(again.v, ansi.v, ansi.t);
  EXPECT_EQ(std::string(again.t->GetPAnsiChar(again.v), 6), "K\x82k \x81r");
  // Between two level-1 values the stored characters are copied as they are,
  // also those that have no ANSI counterpart (a box line).
  std::vector<uint8_t> line(12, 0);
  WriteAnsiStringField(line.data(), 0, 11, false, 1, "\xC4\xC4", false);
  Held boxed(Str(10, false, u"VivedAZ", 1)), copy(Str(10, false, u"VivedAZ", 1));
  boxed.t->SetReference(boxed.v, line.data());
  copy.t->Assign(copy.v, boxed.v, boxed.t);
  EXPECT_EQ(std::string(copy.t->GetPAnsiChar(copy.v), 2), "\xC4\xC4");

  // Compared and matched as the same text whatever the levels.
  EXPECT_EQ(field.t->CompareTo(field.v, ansi.v, ansi.t, {}), kCmpEqual);
  EXPECT_EQ(ansi.t->CompareTo(ansi.v, field.v, field.t, {}), kCmpEqual);
  EXPECT_EQ(field.t->CompareTo(field.v, again.v, again.t, {}), kCmpEqual);
  Held pattern(Str(10, false, u"", 6));
  pattern.t->SetAnsiString(pattern.v, std::string_view("K\xE9%"));
  EXPECT_TRUE(static_cast<const TVazStringType*>(field.t)->Matches(field.v, pattern.v, pattern.t, u'%', u'_', 0));
  Held wide(WStr(10));
  wide.t->Assign(wide.v, field.v, field.t);
  EXPECT_EQ(wide.t->GetWideString(wide.v), u"K\u00e9k \u00fcr");

  // Level 2 keeps the ANSI bytes; a level-1 memo is not a String field.
  for (const TVazDataType* t :
       {static_cast<const TVazDataType*>(Str(10, false, u"", 2)), TVazDataType::GetDataType(ctMemo, false, 1)}) {
    Held other(t);
    other.t->SetAnsiString(other.v, std::string_view("\xE9"));
    EXPECT_EQ(std::string(other.t->GetPAnsiChar(other.v), 1), "\xE9") << t->Level();
  }
}

TEST(StringType, ApproximateLengths) {
  // A requested length is rounded up, never down, in steps that grow with it: 11 gives 20, 101
  // gives 200 and 1001 gives 2000. A request for 20000 goes straight to the longest length of the
  // kind, 32764 for ANSI and 16382 for wide text.
  const std::pair<int32_t, int32_t> cases[] = {{1, 10},     {10, 10},     {11, 20},     {100, 100},
                                               {101, 200},  {999, 1000},  {1001, 2000}, {20000, 32764}};
  for (auto [asked, expected] : cases)
    EXPECT_EQ(TVazDataType::GetApproxStringType(ctString, false, asked, u"", 6)->MaxLength(), expected) << asked;
  EXPECT_EQ(TVazDataType::GetApproxStringType(ctWideString, false, 20000, u"", 6)->MaxLength(), 16382);
}

}  // namespace
}  // namespace vaz
