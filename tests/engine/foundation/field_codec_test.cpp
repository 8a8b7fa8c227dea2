/*
 * Writes sample values into a byte buffer with the field writers, reads them back with the
 * matching readers, and looks at the raw bytes in between. The large round trip walks a table of
 * codecs over several levels, with and without a null byte, and the smaller tests pin down single
 * layouts. The field size passed to the codec includes the null byte if there is one. What counts
 * as null depends on the column type: a cleared null byte, a zero value, or nothing at all.
 */
#include "engine/foundation/field_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "engine/foundation/column_types.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/vaz_date.h"

namespace vaz {
namespace {

// A field that starts at 10 leaves bytes in front of it, so a write that begins too early can be
// noticed.
constexpr int32_t kOffset = 10;
// Neither 0 nor 1, so an untouched byte can't be mistaken for either state of a null byte.
constexpr uint8_t kFill = 0xAA;

using Buffer = std::array<uint8_t, 64>;

Buffer FreshBuffer() {
  Buffer b;
  b.fill(kFill);
  return b;
}

// How one column type goes through the codec: its value bytes, a writer of
// a sample value and a reader that checks the sample came back.
struct TypeCodec {
  // value_size leaves the null byte out; the test adds one to it before calling write and read
  // with size.
  int16_t ct;
  int32_t value_size;
  std::function<void(uint8_t*, int32_t size, bool hnb, int16_t level, bool is_null)> write;
  // Present, and when present the sample value.
  std::function<bool(const uint8_t*, int32_t size, bool hnb, int16_t level, bool& matches)> read;
};

// The sixteen bytes are all different, so swapped or shifted parts can't go unnoticed.
const TGUID kGuid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
const TVazTimeStamp kStamp = {PackDate(2015, 6, 14), 45'296'789};

// Builds the codec for a type whose stored width equals sizeof(T); a T of another width would give
// the wrong field size. The lambdas copy the sample and the function pointers, so the codec
// outlives this call. The reader starts from T{}, which differs from the samples used, so a match
// has to come from the buffer.
template <typename T, typename W, typename R>
TypeCodec Numeric(int16_t ct, T sample, W writer, R reader) {
  return TypeCodec{
      ct, static_cast<int32_t>(sizeof(T)),
      [=](uint8_t* b, int32_t size, bool hnb, int16_t level, bool is_null) {
        writer(b, kOffset, size, hnb, level, sample, is_null);
      },
      [=](const uint8_t* b, int32_t size, bool hnb, int16_t level, bool& matches) {
        T v{};
        const bool present = reader(b, kOffset, size, hnb, level, v);
        matches = v == sample;
        return present;
      }};
}

std::vector<TypeCodec> AllCodecs() {
  std::vector<TypeCodec> c;
  c.push_back(TypeCodec{ctChar, 1,
                        [](uint8_t* b, int32_t size, bool hnb, int16_t level, bool is_null) {
                          WriteCharField(b, kOffset, size, hnb, level, 'x', is_null);
                        },
                        [](const uint8_t* b, int32_t size, bool hnb, int16_t level, bool& matches) {
                          char v = 0;
                          const bool present = ReadCharField(b, kOffset, size, hnb, level, v);
                          matches = v == 'x';
                          return present;
                        }});
  // Eleven value bytes are one length byte and room for ten characters, so hello fits uncut.
  c.push_back(TypeCodec{ctString, 11,
                        [](uint8_t* b, int32_t size, bool hnb, int16_t level, bool is_null) {
                          WriteAnsiStringField(b, kOffset, size, hnb, level, "hello", is_null);
                        },
                        [](const uint8_t* b, int32_t size, bool hnb, int16_t level, bool& matches) {
                          std::string v;
                          const bool present = ReadAnsiStringField(b, kOffset, size, hnb, level, v);
                          matches = v == "hello";
                          return present;
                        }});
  c.push_back(Numeric<int16_t>(ctInt16, -12345, WriteInt16Field, ReadInt16Field));
  c.push_back(Numeric<double>(ctFloat, 3.25, WriteDoubleField, ReadDoubleField));
  c.push_back(Numeric<uint8_t>(ctByte, 200, WriteUInt8Field, ReadUInt8Field));
  c.push_back(Numeric<uint8_t>(ctBoolean, 1, WriteUInt8Field, ReadUInt8Field));
  c.push_back(Numeric<int32_t>(ctDate, PackDate(2015, 6, 14), WriteInt32Field, ReadInt32Field));
  c.push_back(Numeric<int32_t>(ctMemo, 77, WriteInt32Field, ReadInt32Field));
  // Written as a plain byte but read by the enum reader, which takes 0 as absent even without a
  // null byte; the sample therefore must not be 0.
  c.push_back(Numeric<uint8_t>(ctEnum, 3, WriteUInt8Field, ReadEnumField));
  c.push_back(Numeric<int32_t>(ctRecordId, 4711, WriteRecordRefField, ReadRecordRefField));
  c.push_back(Numeric<int32_t>(ctLink, 4712, WriteRecordRefField, ReadRecordRefField));
  c.push_back(Numeric<int32_t>(ctBlob, 99, WriteInt32Field, ReadInt32Field));
  // The sample is 495,000,000,000 ticks, too many for four bytes, so the field has to keep a
  // coarser unit. Whole milliseconds survive that.
  c.push_back(TypeCodec{ctTime, 4,
                        [](uint8_t* b, int32_t size, bool hnb, int16_t level, bool is_null) {
                          WriteTimeField(b, kOffset, size, hnb, level, 49'500'000 * kTicksPerMs, is_null);
                        },
                        [](const uint8_t* b, int32_t size, bool hnb, int16_t level, bool& matches) {
                          int64_t v = 0;
                          const bool present = ReadTimeField(b, kOffset, size, hnb, level, v);
                          matches = v == 49'500'000 * kTicksPerMs;
                          return present;
                        }});
  c.push_back(Numeric<int32_t>(ctLongInt, -7, WriteInt32Field, ReadInt32Field));
  c.push_back(TypeCodec{ctDateTime, 8,
                        [](uint8_t* b, int32_t size, bool hnb, int16_t level, bool is_null) {
                          WriteTimeStampField(b, kOffset, size, hnb, level, kStamp, is_null);
                        },
                        [](const uint8_t* b, int32_t size, bool hnb, int16_t level, bool& matches) {
                          TVazTimeStamp v;
                          const bool present = ReadTimeStampField(b, kOffset, size, hnb, level, v);
                          matches = v == kStamp;
                          return present;
                        }});
  // The second character, U+0151, doesn't fit in one byte, so a codec that dropped the high half
  // of a unit would fail to match.
  c.push_back(TypeCodec{ctWideString, 12,
                        [](uint8_t* b, int32_t size, bool hnb, int16_t level, bool is_null) {
                          WriteWideStringField(b, kOffset, size, hnb, level, u"h\u0151llo", is_null);
                        },
                        [](const uint8_t* b, int32_t size, bool hnb, int16_t level, bool& matches) {
                          std::u16string v;
                          const bool present = ReadWideStringField(b, kOffset, size, hnb, level, v);
                          matches = v == u"h\u0151llo";
                          return present;
                        }});
  c.push_back(Numeric<int32_t>(ctWideMemo, 78, WriteInt32Field, ReadInt32Field));
  // Cut to 32 bits this value would be 5, so the match proves that the upper half is stored as
  // well.
  c.push_back(Numeric<int64_t>(ctInt64, INT64_MIN + 5, WriteInt64Field, ReadInt64Field));
  c.push_back(Numeric<TGUID>(ctGuid, kGuid, WriteGuidField, ReadGuidField));
  return c;
}

// Types that mark null by a zero value when they have no null byte.
bool ZeroMeansNull(int16_t ct) {
  // ctRecordId is left out on purpose: its null store writes zero, yet without a null byte a zero
  // there doesn't count as null.
  return ct == ctDate || ct == ctMemo || ct == ctEnum || ct == ctLink || ct == ctBlob || ct == ctDateTime ||
         ct == ctWideMemo;
}

TEST(FieldCodec, EveryColumnTypeAtEveryLevelRoundTripsAValueAndANull) {
  for (const TypeCodec& codec : AllCodecs()) {
    // Level 6 puts the null byte first and level 5 puts it last; level 1 adds the code page
    // conversion of characters, which leaves the sample x unchanged.
    for (int16_t level : {1, 5, 6}) {
      for (bool hnb : {false, true}) {
        SCOPED_TRACE(testing::Message() << "type " << codec.ct << " level " << level << " null byte " << hnb);
        // A LongInt, for example, takes 4 bytes, or 5 with the null byte. At offset 10 the latter
        // fills 10 to 14, with its null byte at 10 on level 6 and at 14 below.
        const int32_t size = codec.value_size + (hnb ? 1 : 0);
        // The record-reference writers never store a null byte.
        const bool writes_null_byte = hnb && codec.ct != ctRecordId && codec.ct != ctLink;
        // Char keeps its null byte last at every level.
        const int32_t null_pos =
            level >= 6 && codec.ct != ctChar ? kOffset : kOffset + size - 1;

        Buffer b = FreshBuffer();
        codec.write(b.data(), size, hnb, level, false);
        bool matches = false;
        EXPECT_TRUE(codec.read(b.data(), size, hnb, level, matches));
        EXPECT_TRUE(matches);
        EXPECT_FALSE(IsFieldNull(b.data(), codec.ct, kOffset, size, hnb, level));
        if (writes_null_byte) {
          EXPECT_EQ(b[null_pos], 1);
        }
        // The neighbours on both sides must keep the fill, which shows that the writer stayed
        // within size bytes.
        EXPECT_EQ(b[kOffset - 1], kFill);
        EXPECT_EQ(b[kOffset + size], kFill);

        // A null through the typed writer where the column can hold one.
        if (writes_null_byte) {
          codec.write(b.data(), size, hnb, level, true);
          EXPECT_EQ(b[null_pos], 0);
          EXPECT_FALSE(codec.read(b.data(), size, hnb, level, matches));
          EXPECT_TRUE(IsFieldNull(b.data(), codec.ct, kOffset, size, hnb, level));
        }

        // A null through the generic store, over a present value.
        codec.write(b.data(), size, hnb, level, false);
        WriteFieldNull(b.data(), kOffset, size, codec.ct, hnb, level);
        // Memo, blob and wide-memo references are released elsewhere, not
        // by the null store.
        const bool references = codec.ct == ctMemo || codec.ct == ctBlob || codec.ct == ctWideMemo;
        // With a null byte the generic store makes every type in the table null. Without one, just
        // the zero-means-null types become null, minus the three reference types, whose old value
        // stays in place.
        EXPECT_EQ(IsFieldNull(b.data(), codec.ct, kOffset, size, hnb, level),
                  hnb || (ZeroMeansNull(codec.ct) && !references));
        // Date and Link without a null byte are not checked here: IsFieldNull recognises their
        // zero, but nothing is demanded of their readers.
        if (writes_null_byte || codec.ct == ctEnum || codec.ct == ctDateTime) {
          EXPECT_FALSE(codec.read(b.data(), size, hnb, level, matches));
        }
        EXPECT_EQ(b[kOffset + size], kFill);
      }
    }
  }
}

TEST(FieldCodec, RelationColumnsHoldNothingAndAreNeverNull) {
  Buffer b = FreshBuffer();
  // A relation column has size 0, so the null store must not touch a single byte, and the field
  // still isn't null afterwards.
  WriteFieldNull(b.data(), kOffset, 0, ctRelation, false, 6);
  EXPECT_FALSE(IsFieldNull(b.data(), ctRelation, kOffset, 0, false, 6));
  EXPECT_EQ(b, FreshBuffer());
}

TEST(FieldCodec, NullByteOfALongIntLiesFirstAtLevelSixAndLastBelow) {
  Buffer b = FreshBuffer();
  WriteInt32Field(b.data(), 10, 5, true, 6, 0x01020304, false);
  // The value is stored low byte first, so 0x01020304 becomes 4, 3, 2, 1; the extra 1 in front is
  // the null byte.
  EXPECT_EQ((std::array<uint8_t, 5>{b[10], b[11], b[12], b[13], b[14]}),
            (std::array<uint8_t, 5>{1, 4, 3, 2, 1}));
  b = FreshBuffer();
  WriteInt32Field(b.data(), 10, 5, true, 5, 0x01020304, false);
  EXPECT_EQ((std::array<uint8_t, 5>{b[10], b[11], b[12], b[13], b[14]}),
            (std::array<uint8_t, 5>{4, 3, 2, 1, 1}));
  // Absent numbers read as zero.
  b[14] = 0;
  // Starts at 99 so that the 0 expected below must have been set by the reader, although it
  // reports the field as absent.
  int32_t v = 99;
  EXPECT_FALSE(ReadInt32Field(b.data(), 10, 5, true, 5, v));
  EXPECT_EQ(v, 0);
}

TEST(FieldCodec, CharFieldKeepsCharacterFirstAndNullByteLastAtEveryLevel) {
  for (int16_t level : {4, 6}) {
    Buffer b = FreshBuffer();
    WriteCharField(b.data(), 0, 2, true, level, 'C', false);
    EXPECT_EQ(b[0], 'C');
    EXPECT_EQ(b[1], 1);
    WriteCharField(b.data(), 0, 2, true, level, 'C', true);
    EXPECT_EQ(b[1], 0);
    EXPECT_TRUE(IsFieldNull(b.data(), ctChar, 0, 2, true, level));
    // The generic null store clears the null byte and keeps the character.
    WriteCharField(b.data(), 0, 2, true, level, 'D', false);
    // Unlike the typed writer, this call has no character to pass, so D from the previous write
    // must still be there.
    WriteFieldNull(b.data(), 0, 2, ctChar, true, level);
    EXPECT_EQ(b[0], 'D');
    char c = 0;
    EXPECT_FALSE(ReadCharField(b.data(), 0, 2, true, level, c));
    EXPECT_TRUE(IsFieldNull(b.data(), ctChar, 0, 2, true, level));
  }
}

TEST(FieldCodec, LevelOneCharIsStoredInCodePage850) {
  Buffer b = FreshBuffer();
  // 0xFC is the Windows-1252 code of a small u with umlaut, which code page 850 has at 0x81.
  // Reading converts it back, so callers don't see the stored form.
  WriteCharField(b.data(), 0, 1, false, 1, static_cast<char>(0xFC), false);
  EXPECT_EQ(b[0], 0x81);
  char c = 0;
  EXPECT_TRUE(ReadCharField(b.data(), 0, 1, false, 1, c));
  EXPECT_EQ(static_cast<uint8_t>(c), 0xFC);
  // Strings are never converted.
  WriteAnsiStringField(b.data(), 0, 3, false, 1, "\xFC", false);
  EXPECT_EQ(b[1], 0xFC);
}

TEST(FieldCodec, StringFieldsPickTheirLengthPrefixByValueSize) {
  struct Case {
    int32_t size;
    bool hnb;
    int prefix;  // 0: the one-character form
  };
  // One length byte can count up to 255 characters, so a value size of 256 is the last that uses
  // it and 257 needs two bytes. The null byte is taken off first: 257 with a null byte is a value
  // of 256 and keeps the short prefix. A value size of 1 has no prefix.
  const Case cases[] = {{256, false, 1}, {257, false, 2}, {257, true, 1}, {258, true, 2}, {1, false, 0}, {2, true, 0}};
  // Longer than the largest room, 255, so each case cuts the text and fills its field completely.
  const std::string long_text(300, 'q');
  for (const Case& k : cases) {
    SCOPED_TRACE(k.size);
    std::vector<uint8_t> b(400, kFill);
    WriteAnsiStringField(b.data(), 0, k.size, k.hnb, 5, long_text, false);
    std::string back;
    ASSERT_TRUE(ReadAnsiStringField(b.data(), 0, k.size, k.hnb, 5, back));
    const char* chars = nullptr;
    int32_t length = -1;
    ASSERT_TRUE(GetAnsiStringFieldRef(b.data(), 0, k.size, k.hnb, 5, chars, length));
    // The reference points into the record buffer itself, so it is good only as long as that
    // buffer is. At level 5 the null byte comes last and doesn't shift the characters.
    EXPECT_EQ(chars, reinterpret_cast<const char*>(b.data()) + k.prefix);
    const int32_t value_size = k.size - (k.hnb ? 1 : 0);
    const int32_t room = value_size - k.prefix;
    EXPECT_EQ(back, long_text.substr(0, static_cast<size_t>(k.prefix == 0 ? 1 : room)));
    EXPECT_EQ(length, static_cast<int32_t>(back.size()));
    if (k.prefix == 1) {
      EXPECT_EQ(b[0], room);
    }
    if (k.prefix == 2) {
      EXPECT_EQ(TvwMemory::ReadInt16(b.data(), 0), room);
    }
  }
}

TEST(FieldCodec, OneCharacterStringStoresTheCharacterItself) {
  Buffer b = FreshBuffer();
  WriteAnsiStringField(b.data(), 0, 1, false, 6, "xy", false);
  EXPECT_EQ(b[0], 'x');
  // An empty text is stored as a zero byte, which reads back as a present text of length 0, not as
  // null.
  WriteAnsiStringField(b.data(), 0, 1, false, 6, "", false);
  EXPECT_EQ(b[0], 0);
  std::string s = "old";
  EXPECT_TRUE(ReadAnsiStringField(b.data(), 0, 1, false, 6, s));
  EXPECT_EQ(s, "");
  const char* chars;
  int32_t length = -1;
  EXPECT_TRUE(GetAnsiStringFieldRef(b.data(), 0, 1, false, 6, chars, length));
  EXPECT_EQ(length, 0);
}

TEST(FieldCodec, AbsentTextsAndTimesLeaveTheCallersVariable) {
  // All bytes are zero, so the fields with a null byte are null through it, while the date-time
  // field has none and is null through its eight zero bytes. Numbers behave differently: an absent
  // LongInt is set to 0.
  Buffer b{};
  std::string s = "keep";
  std::u16string w = u"keep";
  int64_t ticks = 5;
  TVazTimeStamp ts{1, 2};
  EXPECT_FALSE(ReadAnsiStringField(b.data(), 0, 5, true, 6, s));
  EXPECT_FALSE(ReadWideStringField(b.data(), 0, 5, true, 6, w));
  EXPECT_FALSE(ReadTimeField(b.data(), 0, 5, true, 6, ticks));
  EXPECT_FALSE(ReadTimeStampField(b.data(), 0, 8, false, 6, ts));
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(w, u"keep");
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(ts, (TVazTimeStamp{1, 2}));
}

TEST(FieldCodec, TimeFieldWidthsTruncateTowardZero) {
  Buffer b = FreshBuffer();
  // Two bytes hold whole minutes: 900,000,000 ticks are one and a half minutes, 1 is stored, and
  // 600,000,000 ticks come back.
  WriteTimeField(b.data(), 0, 2, false, 6, 900'000'000, false);  // 90 seconds
  EXPECT_EQ(TvwMemory::ReadInt16(b.data(), 0), 1);
  int64_t ticks = 0;
  EXPECT_TRUE(ReadTimeField(b.data(), 0, 2, false, 6, ticks));
  EXPECT_EQ(ticks, 600'000'000);
  // Nine bytes less the null byte leave eight, enough for the tick count itself, so nothing is
  // rounded.
  WriteTimeField(b.data(), 0, 9, true, 6, 123'456'789, false);
  EXPECT_TRUE(ReadTimeField(b.data(), 0, 9, true, 6, ticks));
  EXPECT_EQ(ticks, 123'456'789);
  // An unknown width writes no value and reads nothing into the variable.
  b = FreshBuffer();
  WriteTimeField(b.data(), 0, 6, false, 6, 1, false);
  EXPECT_EQ(b, FreshBuffer());
}

TEST(FieldCodec, NullDateTimeWithoutNullByteIsEightZeroBytes) {
  Buffer b = FreshBuffer();
  // With the null flag set the stamp passed in is ignored and zeros are stored.
  WriteTimeStampField(b.data(), 0, 8, false, 6, kStamp, true);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_TRUE(IsFieldNull(b.data(), ctDateTime, 0, 8, false, 6));
  TVazTimeStamp ts;
  // Without a null byte an all-zero stamp can't be told from null, so it reads as absent although
  // it was written as a value.
  WriteTimeStampField(b.data(), 0, 8, false, 6, TVazTimeStamp{0, 0}, false);
  EXPECT_FALSE(ReadTimeStampField(b.data(), 0, 8, false, 6, ts));
}

TEST(FieldCodec, GenericNullStoreWithoutNullByte) {
  Buffer b = FreshBuffer();
  WriteFieldNull(b.data(), 0, 1, ctEnum, false, 6);
  EXPECT_EQ(b[0], 0);
  b = FreshBuffer();
  WriteFieldNull(b.data(), 0, 4, ctMemo, false, 6);
  EXPECT_EQ(b, FreshBuffer());
  // The buffer still holds the fill, because the memo store before changed nothing, so the zero
  // must come from this call.
  WriteFieldNull(b.data(), 0, 4, ctRecordId, false, 6);
  EXPECT_EQ(TvwMemory::ReadInt32(b.data(), 0), 0);
}

TEST(ColumnTypes, NullabilityRulesAndNames) {
  // Text columns may be null from level 4 on. Being nullable and having a null byte are separate
  // questions, answered per type and level: Int16 has a null byte at level 2 already, Char not
  // until later, Date not even at level 6.
  EXPECT_FALSE(TypeMayBeNullable(ctString, 3));
  EXPECT_TRUE(TypeMayBeNullable(ctString, 4));
  EXPECT_FALSE(TypeMayBeNullable(ctRecordId, 6));
  EXPECT_FALSE(TypeHasNullByte(ctDate, 6));
  EXPECT_TRUE(TypeHasNullByte(ctInt16, 2));
  EXPECT_FALSE(TypeHasNullByte(ctChar, 2));
  EXPECT_TRUE(TypeHasNullByte(ctChar, 4));
  EXPECT_EQ(ColumnTypeName(ctLongInt), u"LongInt");
  EXPECT_EQ(ColumnTypeName(ctGuid), u"Guid");
  // A type number without a name gives empty text instead of an error.
  EXPECT_EQ(ColumnTypeName(14), u"");
  EXPECT_EQ(ColumnTypeName(ctFixedBytes), u"");
}

}  // namespace
}  // namespace vaz
