/*
 * Checks the byte layouts that TvwMemory gives to numbers, GUIDs, six-byte reals and strings, and
 * how its block calls allocate, fill, move and free. A typical test writes a value at an offset
 * into storage prefilled with 0xAA, compares the raw bytes with a golden list, looks at a
 * neighbouring byte that must still be 0xAA, and reads the value back through the matching reader.
 * Comparing the raw bytes matters because a writer and a reader with the same mistake would still
 * agree with each other.
 */
#include "engine/foundation/memory_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/foundation/runtime_errors.h"

namespace vaz {
namespace {

using Bytes = std::vector<uint8_t>;

// A buffer filled with a marker, so that writes beyond their value show.
struct Buffer {
  explicit Buffer(size_t size) : bytes(size, 0xAA) {}
  uint8_t* data() { return bytes.data(); }
  // There is no bounds check: from + count must not exceed the buffer's size.
  Bytes Slice(size_t from, size_t count) const { return Bytes(bytes.begin() + from, bytes.begin() + from + count); }
  Bytes bytes;
};

TEST(TvwMemory, NumbersAreLittleEndianAtAnyOffset) {
  Buffer buf(32);
  TvwMemory::WriteInt32(buf.data(), 3, 0x11223344);
  // The slice starts one byte before the number and ends one byte after it, so it shows a stray
  // write on either side. Offset 3 also makes the access unaligned.
  EXPECT_EQ(buf.Slice(2, 6), (Bytes{0xAA, 0x44, 0x33, 0x22, 0x11, 0xAA}));
  EXPECT_EQ(TvwMemory::ReadInt32(buf.data(), 3), 0x11223344);

  struct Case { const char* name; int size; Bytes golden; } cases[] = {
      {"Int8", 1, {0xFE}},
      {"UInt8", 1, {0xFE}},
      {"Int16", 2, {0xFE, 0xFF}},
      {"Int32", 4, {0x00, 0x00, 0x00, 0x80}},
      {"Int64", 8, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"Double", 8, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF}},
  };
  for (const auto& c : cases) {
    Buffer b(16);
    std::string name = c.name;
    // The writers take different argument types, so the case picks its call by name. A case whose
    // name matches no call would leave 0xAA in place and fail against its golden bytes.
    if (name == "Int8") TvwMemory::WriteInt8(b.data(), 5, -2);
    if (name == "UInt8") TvwMemory::WriteUInt8(b.data(), 5, 254);
    if (name == "Int16") TvwMemory::WriteInt16(b.data(), 5, -2);
    if (name == "Int32") TvwMemory::WriteInt32(b.data(), 5, INT32_MIN);
    if (name == "Int64") TvwMemory::WriteInt64(b.data(), 5, 0x0102030405060708);
    if (name == "Double") TvwMemory::WriteDouble(b.data(), 5, -1.0);
    EXPECT_EQ(b.Slice(5, static_cast<size_t>(c.size)), c.golden) << name;
    EXPECT_EQ(b.bytes[4], 0xAA) << name;
    EXPECT_EQ(b.bytes[5 + static_cast<size_t>(c.size)], 0xAA) << name;
  }
  Buffer b(16);
  // One pattern serves several widths: byte 0 alone is 0xFE, which is -2 signed and 254 unsigned;
  // bytes 0 and 1 form 0xFFFE, -2 in 16 bits; bytes 2 to 5 form 0x80000000, which is INT32_MIN.
  b.bytes = {0xFE, 0xFF, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF};
  EXPECT_EQ(TvwMemory::ReadInt8(b.data(), 0), -2);
  EXPECT_EQ(TvwMemory::ReadUInt8(b.data(), 0), 254);
  EXPECT_EQ(TvwMemory::ReadInt16(b.data(), 0), -2);
  EXPECT_EQ(TvwMemory::ReadInt32(b.data(), 2), INT32_MIN);
  EXPECT_EQ(TvwMemory::ReadInt64(b.data(), 8), static_cast<int64_t>(0xBFF0000000000000ULL));
  EXPECT_EQ(TvwMemory::ReadDouble(b.data(), 8), -1.0);
}

TEST(TvwMemory, GuidInItsMemoryOrder) {
  TGUID g{0x01020304, 0x0506, 0x0708, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18}};
  Buffer buf(20);
  TvwMemory::WriteGuid(buf.data(), 1, g);
  // The first three fields are numbers and so have their bytes reversed, while the last eight
  // bytes are an array and keep their order.
  EXPECT_EQ(buf.Slice(1, 16), (Bytes{0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x11, 0x12, 0x13, 0x14, 0x15,
                                     0x16, 0x17, 0x18}));
  EXPECT_EQ(buf.bytes[17], 0xAA);
  EXPECT_EQ(TvwMemory::ReadGuid(buf.data(), 1), g);
}

TEST(TvwMemory, SixByteReals) {
  // Byte 0 is the exponent, with 0x81 standing for a factor of 1; the top bit of the last byte is
  // the sign, and the leading 1 of the fraction is not stored. So -10 is -1.25 * 8: the exponent
  // is 0x81 + 3 = 0x84, and the last byte is 0x20 for the .25 plus 0x80 for the sign, 0xA0. For
  // 0.1 the endless pattern 0xCC is rounded up to 0xCD in the lowest byte.
  struct Case { double value; Bytes golden; } cases[] = {
      {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
      {0.0, {0, 0, 0, 0, 0, 0}},
      {0.5, {0x80, 0, 0, 0, 0, 0}},
      {1.5, {0x81, 0, 0, 0, 0, 0x40}},
      {-10.0, {0x84, 0, 0, 0, 0, 0xA0}},
      {0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
  };
  for (const auto& c : cases) {
    TReal48 r = TReal48::FromDouble(c.value);
    EXPECT_EQ(Bytes(r.Bytes.begin(), r.Bytes.end()), c.golden) << c.value;
    Buffer buf(10);
    TvwMemory::WriteReal48(buf.data(), 3, r);
    EXPECT_EQ(buf.Slice(3, 6), c.golden) << c.value;
    EXPECT_EQ(buf.bytes[9], 0xAA);
    long double back = TvwMemory::ReadReal48(buf.data(), 3);
    // The 39 stored fraction bits give a relative error of about 1e-12 at worst, well inside the
    // tolerance. For 0.0 the tolerance is 0, so the match must be exact.
    EXPECT_NEAR(static_cast<double>(back), c.value, std::fabs(c.value) * 1e-11) << c.value;
  }
  // The fraction is rounded, not cut, and a carry moves into the exponent.
  EXPECT_EQ(TReal48::FromDouble(std::nextafter(2.0, 0.0)), TReal48::FromDouble(2.0));
  // A magnitude too small for the format becomes the default value without an error, whereas one
  // too large raises EOverflow, as do NaN and infinity.
  EXPECT_EQ(TReal48::FromDouble(1e-40), TReal48{});
  EXPECT_THROW(TReal48::FromDouble(1e39), EOverflow);
  EXPECT_THROW(TReal48::FromDouble(-1e39), EOverflow);
  EXPECT_THROW(TReal48::FromDouble(NAN), EOverflow);
  EXPECT_THROW(TReal48::FromDouble(INFINITY), EOverflow);
  // The greatest exponent byte, 0xFF, covers values just below 2^127, about 1.7014e38, so this one
  // still fits.
  EXPECT_NO_THROW(TReal48::FromDouble(1.7e38));
}

TEST(TvwMemory, LengthPrefixedStringsAndTheirLimits) {
  std::vector<uint8_t> buf(70'010, 0xAA);
  std::string long_text(70'000, 'x');
  // The differing first character makes a text that starts at the wrong place show up in the
  // comparisons.
  long_text[0] = 'a';

  // A limit of -1 leaves only the bound set by the length byte, 255. The length lies at 1 and the
  // text at 2 to 256, so 257 is the first byte that must stay untouched.
  TvwMemory::WriteBPAnsiString(buf.data(), 1, long_text.substr(0, 300), -1);
  EXPECT_EQ(buf[1], 255);
  EXPECT_EQ(buf[257], 0xAA);
  EXPECT_EQ(TvwMemory::ReadBPAnsiString(buf.data(), 1), long_text.substr(0, 255));
  TvwMemory::WriteBPAnsiString(buf.data(), 1, long_text.substr(0, 300), 1000);  // cannot exceed its byte
  EXPECT_EQ(buf[1], 255);
  TvwMemory::WriteBPAnsiString(buf.data(), 1, "abc", 2);
  EXPECT_EQ(TvwMemory::ReadBPAnsiString(buf.data(), 1), "ab");

  // A length word above 32767 would read back as negative, so empty: the
  // writer stops at 32767.
  TvwMemory::WriteWPAnsiString(buf.data(), 1, long_text, -1);
  EXPECT_EQ(TvwMemory::ReadInt16(buf.data(), 1), 32767);
  EXPECT_EQ(TvwMemory::ReadWPAnsiString(buf.data(), 1), long_text.substr(0, 32767));
  // The length word takes bytes 1 and 2 and the text starts at 3.
  EXPECT_EQ(buf[3 + 32767], 0xAA);
  TvwMemory::WriteWPAnsiString(buf.data(), 1, long_text, 40'000);
  EXPECT_EQ(TvwMemory::ReadWPAnsiString(buf.data(), 1).size(), 32767u);
  TvwMemory::WriteWPAnsiString(buf.data(), 1, long_text, 10);
  EXPECT_EQ(TvwMemory::ReadWPAnsiString(buf.data(), 1), long_text.substr(0, 10));

  std::u16string wide(40'000, u'ő');
  // The length word counts UTF-16 units, not bytes: 32767 units take 65534 bytes, which the 70010
  // bytes of the buffer can hold.
  TvwMemory::WriteWPWideString(buf.data(), 1, wide, -1);
  EXPECT_EQ(TvwMemory::ReadWPWideString(buf.data(), 1), wide.substr(0, 32767));
  TvwMemory::WriteWPWideString(buf.data(), 1, u"őrült", 3);
  EXPECT_EQ(buf[1], 3);
  EXPECT_EQ(buf[3], 0x51);  // ő is U+0151, little-endian
  EXPECT_EQ(buf[4], 0x01);
  EXPECT_EQ(TvwMemory::ReadWPWideString(buf.data(), 1), u"őrü");
  // A limit above the text's length has no effect; the length word is 2, not 10.
  TvwMemory::WriteWPWideString(buf.data(), 1, u"ab", 10);
  EXPECT_EQ(TvwMemory::ReadWPWideString(buf.data(), 1), u"ab");

  // As signed words these are -1, -32768 and 0, and both readers must take them as empty rather
  // than as large lengths.
  for (uint16_t word : {0xFFFF, 0x8000, 0x0000}) {
    TvwMemory::WriteInt16(buf.data(), 1, static_cast<int16_t>(word));
    EXPECT_EQ(TvwMemory::ReadWPAnsiString(buf.data(), 1), "") << word;
    EXPECT_EQ(TvwMemory::ReadWPWideString(buf.data(), 1), u"") << word;
  }
}

TEST(TvwMemory, ZeroTerminatedStrings) {
  Buffer buf(16);
  // The limit counts characters and leaves out the terminator: three units and a two-byte zero
  // make 8 bytes, and the ninth is untouched.
  TvwMemory::WriteZTWideString(buf.data(), 3, u"abcdef", 3);
  EXPECT_EQ(buf.Slice(3, 9), (Bytes{'a', 0, 'b', 0, 'c', 0, 0, 0, 0xAA}));
  EXPECT_EQ(TvwMemory::ReadZTWideString(buf.data(), 3), u"abc");

  Buffer ansi(8);
  TvwMemory::WriteZTAnsiString(ansi.data(), 1, "xyz", 10);
  EXPECT_EQ(ansi.Slice(1, 5), (Bytes{'x', 'y', 'z', 0, 0xAA}));
  EXPECT_EQ(TvwMemory::ReadZTAnsiString(ansi.data(), 1), "xyz");
  // Unlike in the length-prefixed writers, -1 here means no characters at all. Only the terminator
  // is written, so the 'y' of the earlier text stays behind it.
  TvwMemory::WriteZTAnsiString(ansi.data(), 1, "xyz", -1);
  EXPECT_EQ(ansi.Slice(1, 2), (Bytes{0, 'y'}));
  EXPECT_EQ(TvwMemory::ReadZTAnsiString(ansi.data(), 1), "");
}

TEST(TvwMemory, BlocksCopyAndFill) {
  void* block = TvwMemory::AllocMemory(64, true);
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(TvwMemory::ReadUInt8(block, i), 0);
  // Offset 2 and count 5 cover bytes 2 to 6, so 1 and 7 are the neighbours that must stay 0.
  TvwMemory::Fill(block, 2, 5, 0x7F);
  EXPECT_EQ(TvwMemory::ReadUInt8(block, 1), 0);
  EXPECT_EQ(TvwMemory::ReadUInt8(block, 2), 0x7F);
  EXPECT_EQ(TvwMemory::ReadUInt8(block, 6), 0x7F);
  EXPECT_EQ(TvwMemory::ReadUInt8(block, 7), 0);
  TvwMemory::ReallocMemory(block, 4096);
  EXPECT_EQ(TvwMemory::ReadUInt8(block, 6), 0x7F);
  TvwMemory::FreeMemory(block);
  EXPECT_EQ(block, nullptr);
  TvwMemory::FreeMemory(block);  // nil is allowed

  // Overlapping moves in both directions.
  Bytes b{1, 2, 3, 4, 5, 6};
  // Copying byte by byte from the front would overwrite 3 and 4 before reading them and give 1, 2,
  // 1, 2, 1, 2. The second move would break in the same way if it ran from the back.
  TvwMemory::Copy(b.data(), 0, b.data(), 2, 4);
  EXPECT_EQ(b, (Bytes{1, 2, 1, 2, 3, 4}));
  TvwMemory::Copy(b.data(), 2, b.data(), 0, 4);
  EXPECT_EQ(b, (Bytes{1, 2, 3, 4, 3, 4}));

  Bytes d(4, 0);
  TvwMemory::Copy(std::string_view("abcdef"), 2, d.data(), 3);
  EXPECT_EQ(d, (Bytes{'c', 'd', 'e', 0}));
  // Start 2 plus count 2 reaches past the three characters, which raises instead of copying a
  // shorter piece.
  EXPECT_THROW(TvwMemory::Copy(std::string_view("abc"), 2, d.data(), 2), EListError);
}

}  // namespace
}  // namespace vaz
