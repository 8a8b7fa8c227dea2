/*
 * Writes UTF-16 strings to a memory stream in three stored forms, checks the exact bytes and reads
 * them back. The plain form is a 16-bit count and the units, the padded form fills up to a minimum
 * width, and the long form has a 32-bit count, all low byte first. Nothing in the stream tells the
 * forms apart, so each test rewinds and reads with the matching functions, in the order of
 * writing.
 */
#include "engine/foundation/wstring_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/memory_stream.h"

namespace vaz {
namespace {

std::vector<uint8_t> Bytes(TvwMemoryStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.GetSize());
}

TEST(WStringStream, ThreeFormsGiveTheExactBytesAndReadBack) {
  const std::u16string long45(45, u'\u0151');  // ő = 51 01
  TvwMemoryStream s;
  WriteWString(s, u"abc");
  // The text is longer than the width, so it is neither cut nor padded and takes 2 + 90 bytes.
  WritePaddedWString(s, long45, 40);
  WriteLongWString(s, u"");

  std::vector<uint8_t> expected = {0x03, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x2D, 0x00};
  for (int i = 0; i < 45; ++i) expected.insert(expected.end(), {0x51, 0x01});
  expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x00});
  // 8 bytes for "abc", 92 for the padded string and 4 for the empty long one.
  ASSERT_EQ(expected.size(), 104u);
  EXPECT_EQ(Bytes(s), expected);

  s.SetPosition(0);
  EXPECT_EQ(ReadWString(s), u"abc");
  EXPECT_EQ(ReadPaddedWString(s, 40), long45);
  EXPECT_EQ(ReadLongWString(s), u"");
  EXPECT_EQ(s.Position(), 104);
}

TEST(WStringStream, PaddingAndLengths) {
  struct Case {
    size_t length;
    int32_t width;
    int64_t bytes;
  };
  // Width 40 takes 2 + 80 bytes whether 0, 10 or 40 units are used.
  for (const Case c : {Case{10, 40, 82}, Case{40, 40, 82}, Case{0, 40, 82}, Case{0, 0, 2}}) {
    TvwMemoryStream s;
    const std::u16string text(c.length, u'x');
    WritePaddedWString(s, text, c.width);
    WriteStreamWord(s, 0xBEEF);  // the next field follows directly
    EXPECT_EQ(s.GetSize(), c.bytes + 2) << c.length;
    s.SetPosition(0);
    EXPECT_EQ(ReadPaddedWString(s, c.width), text);
    // The marker comes back only if the reader skipped the padding too.
    EXPECT_EQ(ReadStreamWord(s), 0xBEEF);
  }

  TvwMemoryStream s;
  WriteWString(s, u"");
  WriteLongWString(s, u"\u00e1rv\u00edzt\u0171r\u0151");
  WriteStreamByte(s, 0x7F);
  WriteStreamLong(s, -2);
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0, 0, 9, 0, 0, 0, 0xE1, 0, 'r', 0, 'v', 0, 0xED, 0, 'z', 0, 't', 0,
                                             0x71, 1, 'r', 0, 0x51, 1, 0x7F, 0xFE, 0xFF, 0xFF, 0xFF}));
  s.SetPosition(2);
  EXPECT_EQ(ReadLongWString(s), u"\u00e1rv\u00edzt\u0171r\u0151");
}

TEST(WStringStream, LengthIsTakenModulo65536) {
  TvwMemoryStream s;
  std::u16string text(65536 + 3, u'a');
  // 65539 units give a stored count of 3. The z shows which three are kept: the first ones, not
  // "zaa" from the end.
  text[65536] = u'z';
  WriteWString(s, text);
  EXPECT_EQ(s.GetSize(), 2 + 6);
  s.SetPosition(0);
  EXPECT_EQ(ReadWString(s), u"aaa");
}

TEST(WStringStream, TruncatedStreamsRaiseReadError) {
  TvwMemoryStream s;
  WriteWString(s, u"abcdef");
  s.SetSize(7);  // the length says 6 units, 2.5 are there
  s.SetPosition(0);
  EXPECT_THROW(ReadWString(s), EReadError);

  // A corrupt Int32 length fails at the end of the data, without taking
  // gigabytes first.
  TvwMemoryStream corrupt;
  WriteStreamLong(corrupt, 0x7FFFFFF0);
  WriteStreamWord(corrupt, 'a');
  corrupt.SetPosition(0);
  EXPECT_THROW(ReadLongWString(corrupt), EReadError);
  // A negative length reads as empty.
  TvwMemoryStream negative;
  WriteStreamLong(negative, -5);
  negative.SetPosition(0);
  EXPECT_EQ(ReadLongWString(negative), u"");
  // Single values report no shortfall.
  EXPECT_EQ(ReadStreamWord(negative), 0);
  // The stream is at its end. A missing count raises here instead of passing for a zero count and
  // an empty string.
  EXPECT_THROW(ReadWString(negative), EReadError);
}

}  // namespace
}  // namespace vaz
