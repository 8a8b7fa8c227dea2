/*
 * Checks TVazFormatter byte by byte over a stream in memory. The writers are compared with literal
 * bytes and the readers are fed literal bytes, so an error made alike in both directions cannot
 * cancel itself out. Numbers are little-endian; texts and data carry a four-byte count in front
 * or, for texts, a zero at the end. What ties the calls together is the position of the stream: a
 * read or write starts where the previous one stopped, so many tests check the position as well as
 * the value.
 */
#include "engine/remote/formatter.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/text_conversion.h"

namespace vaz {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies from the start up to the size, wherever the position stands.
Bytes StreamBytes(TvwMemoryStream& stream) {
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return Bytes(p, p + stream.GetSize());
}

// A stream holding `bytes`, positioned at its start.
void Fill(TvwMemoryStream& stream, const Bytes& bytes) {
  // Writes at the current position and does not clear, so a test that fills the stream again first
  // calls SetSize(0).
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
}

// stream_ has to be declared before formatter_, which is given its address; members are built in
// the order of declaration and destroyed in reverse.
class FormatterTest : public ::testing::Test {
 protected:
  // The ANSI cases rest on this page: 0xF5 is ő (U+0151) and 0xFB is ű (U+0171).
  void SetUp() override { SetAnsiCodePage(kCodePageCentralEurope); }

  TvwMemoryStream stream_;
  TVazFormatter formatter_{&stream_};
};

TEST_F(FormatterTest, WritersProduceTheWireEncodings) {
  // The last byte is zero to show that counted data does not end at a zero, as the zero-terminated
  // texts do.
  const uint8_t data[] = {0xDE, 0xAD, 0x00};
  struct Case {
    const char* name;
    std::function<void(TVazFormatter&)> write;
    // The bytes in stream order: -100000 is 0xFFFE7960 and goes out as 60 79 FE FF. The count of a
    // wide text is in units, not bytes, so two characters give a count of 2 and four bytes. A
    // negative data length is written as it is, with no data after it.
    Bytes expected;
  } cases[] = {
      {"U8", [](TVazFormatter& f) { f.WriteByte(0xAB); }, {0xAB}},
      {"Bool true", [](TVazFormatter& f) { f.WriteBool(true); }, {0x01}},
      {"Bool false", [](TVazFormatter& f) { f.WriteBool(false); }, {0x00}},
      {"I16", [](TVazFormatter& f) { f.WriteInt16(-2); }, {0xFE, 0xFF}},
      {"U16", [](TVazFormatter& f) { f.WriteWord(0x1234); }, {0x34, 0x12}},
      {"I32", [](TVazFormatter& f) { f.WriteInt32(-100000); }, {0x60, 0x79, 0xFE, 0xFF}},
      {"I64", [](TVazFormatter& f) { f.WriteInt64(0x0102030405060708); },
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"ZW", [](TVazFormatter& f) { f.WriteZTWideString(u"A\u0151"); }, {0x41, 0x00, 0x51, 0x01, 0x00, 0x00}},
      {"ZW empty", [](TVazFormatter& f) { f.WriteZTWideString(u""); }, {0x00, 0x00}},
      {"ZW ends at an inner zero", [](TVazFormatter& f) { f.WriteZTWideString(std::u16string_view(u"a\0b", 3)); },
       {0x61, 0x00, 0x00, 0x00}},
      {"ZW of ANSI text", [](TVazFormatter& f) { f.WriteZTWideString(std::string_view("\xF5")); },
       {0x51, 0x01, 0x00, 0x00}},
      {"LW", [](TVazFormatter& f) { f.WriteLPWideString(u"\u0171x"); },
       {0x02, 0x00, 0x00, 0x00, 0x71, 0x01, 0x78, 0x00}},
      {"LW empty", [](TVazFormatter& f) { f.WriteLPWideString(u""); }, {0x00, 0x00, 0x00, 0x00}},
      {"LW of ANSI text", [](TVazFormatter& f) { f.WriteLPWideString(std::string_view("\xFB")); },
       {0x01, 0x00, 0x00, 0x00, 0x71, 0x01}},
      {"LA", [](TVazFormatter& f) { f.WriteLPAnsiString("xy"); }, {0x02, 0x00, 0x00, 0x00, 0x78, 0x79}},
      {"ZA", [](TVazFormatter& f) { f.WritePAnsiChar("q"); }, {0x71, 0x00}},
      {"ZA ends at an inner zero", [](TVazFormatter& f) { f.WritePAnsiChar(std::string_view("a\0b", 3)); },
       {0x61, 0x00}},
      {"LD", [&](TVazFormatter& f) { f.WriteLPData(data, 3); }, {0x03, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0x00}},
      {"LD negative", [&](TVazFormatter& f) { f.WriteLPData(data, -1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"raw", [&](TVazFormatter& f) { f.WriteData(data, 2); }, {0xDE, 0xAD}},
      {"LPString of 8-bit text is LA", [](TVazFormatter& f) { f.WriteLPString(std::string_view("\xF5")); },
       {0x01, 0x00, 0x00, 0x00, 0xF5}},
      {"LPString of wide text is LW", [](TVazFormatter& f) { f.WriteLPString(u"z"); },
       {0x01, 0x00, 0x00, 0x00, 0x7A, 0x00}},
      {"PChar of 8-bit text is ZA", [](TVazFormatter& f) { f.WritePChar(std::string_view("z")); }, {0x7A, 0x00}},
      {"PChar of wide text is ZW", [](TVazFormatter& f) { f.WritePChar(u"z"); }, {0x7A, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    // Must also bring the position back to 0; the check of the position below relies on it.
    stream_.SetSize(0);
    c.write(formatter_);
    EXPECT_EQ(StreamBytes(stream_), c.expected) << c.name;
    EXPECT_EQ(stream_.Position(), static_cast<int64_t>(c.expected.size())) << c.name;
  }
}

TEST_F(FormatterTest, WritersAppendAtThePositionAndGrowTheStream) {
  formatter_.WriteInt16(1);
  formatter_.WriteInt16(7);
  // Goes back to the second value: the four bytes replace bytes 2 and 3 and add two more, so the
  // size grows from 4 to 6.
  stream_.SetPosition(2);
  formatter_.WriteInt32(0x0A0B0C0D);  // over the second value and beyond
  EXPECT_EQ(StreamBytes(stream_), (Bytes{0x01, 0x00, 0x0D, 0x0C, 0x0B, 0x0A}));
  const std::string big(10000, 'x');
  formatter_.WriteLPAnsiString(big);
  // Six bytes from before, four for the count, then the text. For these 10010 bytes a capacity in
  // steps of 4096 has to be at least 12288.
  EXPECT_EQ(stream_.GetSize(), 6 + 4 + 10000);
  EXPECT_EQ(stream_.Capacity() % 4096, 0);
}

TEST_F(FormatterTest, FixedSizeReadersDecodeAndAdvance) {
  // One after another the values take 1, 1, 2, 2, 4, 8 and 1 bytes, 19 in all. The top byte of the
  // 64-bit value is 0x81, which sets the sign bit.
  Fill(stream_, {0xAB, 0x02, 0xFE, 0xFF, 0x34, 0x12, 0x60, 0x79, 0xFE, 0xFF,
                 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81, 0x00});
  EXPECT_EQ(formatter_.ReadByte(), 0xAB);
  EXPECT_TRUE(formatter_.ReadBool());  // any nonzero byte
  EXPECT_EQ(formatter_.ReadInt16(), -2);
  EXPECT_EQ(formatter_.ReadWord(), 0x1234);
  EXPECT_EQ(formatter_.ReadInt32(), -100000);
  EXPECT_EQ(formatter_.ReadInt64(), static_cast<int64_t>(0x8102030405060708ULL));
  EXPECT_FALSE(formatter_.ReadBool());
  EXPECT_EQ(stream_.Position(), 19);
}

TEST_F(FormatterTest, LengthPrefixedWideTextLongerThanTheBufferLeavesTheRestUnread) {
  Bytes bytes = {10, 0, 0, 0};
  for (char16_t u = u'a'; u < u'a' + 10; ++u) bytes.insert(bytes.end(), {static_cast<uint8_t>(u), 0});
  Fill(stream_, bytes);
  char16_t buffer[5] = {u'#', u'#', u'#', u'#', u'#'};
  // The limit does not count the closing zero, so a limit of 4 needs a buffer of 5. The caller has
  // to deal with the units left over: here six of ten stay in the stream.
  formatter_.ReadLPWideString(buffer, 4);
  EXPECT_EQ(std::u16string(buffer), u"abcd");
  EXPECT_EQ(stream_.Position(), 4 + 8);
  EXPECT_EQ(formatter_.ReadWord(), u'e');  // the next read starts at the fifth unit
}

TEST_F(FormatterTest, LengthPrefixedReadsIntoBuffers) {
  // LW into an 8-bit buffer converts to the ANSI code page.
  Fill(stream_, {2, 0, 0, 0, 0x51, 0x01, 0x41, 0x00});
  char ansi[8];
  formatter_.ReadLPWideString(ansi, 7);
  // The literal is split because A is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(std::string(ansi), "\xF5" "A");

  // LA cut at MaxLen; a negative count gives the empty text.
  stream_.SetSize(0);
  Fill(stream_, {3, 0, 0, 0, 'x', 'y', 'z', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  char text[4] = {'#', '#', '#', '#'};
  formatter_.ReadLPAnsiString(text, 2);
  EXPECT_EQ(std::string(text), "xy");
  // The cut left the z unread. It has to be taken out here, or the next count would start one byte
  // too early.
  EXPECT_EQ(formatter_.ReadByte(), 'z');
  // The count is -1: only its four bytes are consumed, and the buffer still gets its closing zero.
  formatter_.ReadLPAnsiString(text, 2);
  EXPECT_EQ(std::string(text), "");
  char16_t wide[3] = {u'#', u'#', u'#'};
  formatter_.ReadLPWideString(wide, 2);  // count 0
  EXPECT_EQ(std::u16string(wide), u"");
}

// The result tells the cases apart: the number of bytes copied, or the count itself when it is
// zero or less. A count of 5 with a limit of 3 returns 3 and stops at position 7, two bytes short
// of the end; FD FF FF FF returns -3 and stops right after the count.
TEST_F(FormatterTest, ReadLPDataTakesAtMostMaxLenAndPassesCountsOfZeroOrLess) {
  struct Case {
    Bytes bytes;
    int32_t max_len;
    int32_t result;
    Bytes data;
    int64_t position;
  } cases[] = {
      {{5, 0, 0, 0, 1, 2, 3, 4, 5}, 3, 3, {1, 2, 3}, 7},
      {{2, 0, 0, 0, 1, 2}, 3, 2, {1, 2}, 6},
      {{0, 0, 0, 0, 9}, 3, 0, {}, 4},
      {{0xFD, 0xFF, 0xFF, 0xFF, 9}, 3, -3, {}, 4},
  };
  for (const auto& c : cases) {
    stream_.SetSize(0);
    Fill(stream_, c.bytes);
    uint8_t buffer[8] = {};
    EXPECT_EQ(formatter_.ReadLPData(buffer, c.max_len), c.result);
    EXPECT_EQ(Bytes(buffer, buffer + c.data.size()), c.data);
    EXPECT_EQ(stream_.Position(), c.position);
  }
}

TEST_F(FormatterTest, WholeTextReaders) {
  Fill(stream_, {2, 0, 0, 0, 'h', 0, 0x51, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'o', 'k', 0, 0, 0, 0});
  EXPECT_EQ(formatter_.ReadWideString(), u"h\u0151");
  EXPECT_EQ(formatter_.ReadWideString(), u"");  // negative count
  EXPECT_EQ(formatter_.ReadAnsiString(), "ok");
  EXPECT_EQ(formatter_.ReadAnsiString(), "");
  // Nothing may be left over, which shows that the negative and the zero count took four bytes
  // each.
  EXPECT_EQ(stream_.Position(), stream_.GetSize());
}

TEST_F(FormatterTest, ZeroTerminatedReaders) {
  Fill(stream_, {'a', 0, 0x51, 0x01, 'c', 0, 0, 0, 'z', 'y', 0, 'w', 0, 0, 0, 0x51, 0x01, 0, 0});
  EXPECT_EQ(formatter_.GetPWideChar(), u"a\u0151c");
  // Three units and the terminator, two bytes each: the position ends behind the zero, not on it.
  EXPECT_EQ(stream_.Position(), 8);
  EXPECT_EQ(formatter_.GetPAnsiChar(), "zy");
  EXPECT_EQ(stream_.Position(), 11);
  char16_t wide[3] = {u'#', u'#', u'#'};
  // This text starts at offset 11, so wide units have to be readable from an odd position.
  formatter_.ReadZTWideString(wide, 2);  // "w" fits
  EXPECT_EQ(std::u16string(wide), u"w");
  char ansi[2] = {'#', '#'};
  // The limit counts characters of the target: ő takes two bytes in the stream but one in the ANSI
  // buffer.
  formatter_.ReadZTWideString(ansi, 1);
  EXPECT_EQ(std::string(ansi), "\xF5");
  EXPECT_EQ(stream_.Position(), stream_.GetSize());

  stream_.SetSize(0);
  Fill(stream_, {'l', 0, 'o', 0, 'n', 0, 'g', 0, 0, 0, 7});
  // Unlike the counted reader, which leaves the rest unread, this one goes on to the terminator,
  // so the byte 7 comes next.
  formatter_.ReadZTWideString(wide, 2);  // cut to two units, but moved past the whole text
  EXPECT_EQ(std::u16string(wide), u"lo");
  EXPECT_EQ(formatter_.ReadByte(), 7);
}

TEST_F(FormatterTest, ReadsPastTheEndRaiseAndNeverLeaveTheReceivedBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    // Where a buffer is passed it is large enough for the request, so it is the end of the stream
    // that stops the read. The huge count is 2147483647; it must be compared with the bytes at
    // hand before memory is reserved for it.
    std::function<void(TVazFormatter&)> read;
  } cases[] = {
      {"I32 with three bytes", {1, 2, 3}, [](TVazFormatter& f) { f.ReadInt32(); }},
      {"U8 at the end", {}, [](TVazFormatter& f) { f.ReadByte(); }},
      {"I16 with one byte", {1}, [](TVazFormatter& f) { f.ReadInt16(); }},
      {"I64 with seven bytes", {1, 2, 3, 4, 5, 6, 7}, [](TVazFormatter& f) { f.ReadInt64(); }},
      {"raw data", {1, 2, 3, 4}, [](TVazFormatter& f) { uint8_t b[5]; f.ReadData(b, 5); }},
      {"LD bytes", {4, 0, 0, 0, 1, 2, 3}, [](TVazFormatter& f) { uint8_t b[4]; f.ReadLPData(b, 4); }},
      {"LW units", {3, 0, 0, 0, 'a', 0, 'b', 0}, [](TVazFormatter& f) { char16_t b[4]; f.ReadLPWideString(b, 3); }},
      {"LA bytes", {3, 0, 0, 0, 'a', 'b'}, [](TVazFormatter& f) { char b[4]; f.ReadLPAnsiString(b, 3); }},
      // A count the peer could send to make the reader allocate gigabytes.
      {"LW of a huge count", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, [](TVazFormatter& f) { f.ReadWideString(); }},
      {"LA of a huge count", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, [](TVazFormatter& f) { f.ReadAnsiString(); }},
      {"ZW without terminator", {'a', 0, 'b'}, [](TVazFormatter& f) { f.GetPWideChar(); }},
      {"ZA without terminator", {'a', 'b'}, [](TVazFormatter& f) { f.GetPAnsiChar(); }},
      {"ZW into a buffer", {'a', 0}, [](TVazFormatter& f) { char16_t b[4]; f.ReadZTWideString(b, 3); }},
  };
  for (const auto& c : cases) {
    stream_.SetSize(0);
    Fill(stream_, c.bytes);
    // Bytes beyond the size, as a stream reused for a shorter reply holds.
    stream_.SetCapacity(4096);
    try {
      c.read(formatter_);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const Exception& e) {
      // The same message for short numbers, short data and missing terminators, so a caller need
      // not tell them apart.
      EXPECT_EQ(e.Message(), "Formatter found end of stream") << c.name;
    }
    // The limit is the size and not the capacity, which is larger here.
    EXPECT_LE(stream_.Position(), stream_.GetSize()) << c.name;
  }
}

TEST_F(FormatterTest, ZeroSizeReadsReadNothing) {
  Fill(stream_, {});
  uint8_t b = 0;
  // A size of zero or less returns 0 and does not raise, even though the stream is already at its
  // end.
  EXPECT_EQ(formatter_.ReadData(&b, 0), 0);
  EXPECT_EQ(formatter_.ReadData(&b, -4), 0);
  EXPECT_EQ(stream_.Position(), 0);
}

TEST_F(FormatterTest, SkipAndDataPointerFollowThePosition) {
  Fill(stream_, {1, 2, 3, 4, 5});
  formatter_.Skip(3);
  EXPECT_EQ(*formatter_.DataPointer(), 4);
  // The pointer leads into the memory of the stream itself and is not a copy.
  EXPECT_EQ(formatter_.DataPointer(), static_cast<uint8_t*>(stream_.Memory()) + 3);
  // A negative count moves back: from 3 to 1, where the value 2 stands.
  formatter_.Skip(-2);
  EXPECT_EQ(formatter_.ReadByte(), 2);
  // Moves from 2 to beyond the five bytes without raising; only the read that follows does.
  formatter_.Skip(10);
  EXPECT_THROW(formatter_.ReadByte(), Exception);
}

}  // namespace
}  // namespace vaz
