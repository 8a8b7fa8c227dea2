/*
 * Reads fields of a filled record through GetRecordField in forms 0 to 6 and checks the return
 * code, the bytes written and the indicator. Two parameterized tests run at levels 6, 3, 2 and 1:
 * one compares the return codes with the table in OfferedForms, the other surrounds short buffers
 * with guard bytes. The last test, at level 6, pins exact values and texts. It changes the record
 * as it goes, so its checks depend on their order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/storage/relation_fixture.h"

namespace vaz {
namespace {

using namespace testing_support;

class FieldExport : public ::testing::TestWithParam<int16_t> {};

// Which forms each column type offers (bit n = form n).
uint8_t OfferedForms(int16_t column_type) {
  switch (column_type) {
    case ctChar: return 0b0111111;
    case ctString: return 0b0011001;
    case ctInt16: case ctByte: case ctBoolean: case ctDate: case ctTime: return 0b0011111;
    case ctFloat: case ctDateTime: return 0b0011101;
    case ctMemo: case ctEnum: case ctLink: case ctBlob: case ctLongInt: case ctWideMemo: return 0b0011011;
    case ctRecordId: return 0b0010111;
    case ctRelation: case ctWideString: case ctGuid: return 0b0111001;
    case ctInt64: return 0b1011011;
    default: return 0;
  }
}

TEST_P(FieldExport, EveryColumnTypeOffersItsForms) {
  TRelationFixture fx(GetParam());
  fx.FillAll();
  for (int16_t f = 1; f <= kFieldCount; ++f) {
    const int16_t t = fx.relation.GetDataType(f);
    for (int16_t form = 0; form <= 6; ++form) {
      std::vector<uint8_t> out(256, 0);
      int16_t ind = -1;
      const int16_t r = fx.relation.GetRecordField(fx.buf(), f, form, out.data(), 256, ind);
      const bool offered = (OfferedForms(t) >> form) & 1;
      EXPECT_EQ(r, offered ? 0 : -14) << "type " << t << " form " << form;
      // The indicator starts at -1, so this also demands that a refused form sets it.
      EXPECT_TRUE(ind == 0 || ind == 1);
    }
  }
}

TEST_P(FieldExport, ShortZeroAndNegativeBuffersAreRefusedWithoutWritingOutside) {
  TRelationFixture fx(GetParam());
  fx.FillAll();
  constexpr int32_t kGuard = 32;
  for (int16_t f = 1; f <= kFieldCount; ++f) {
    for (int16_t form = 0; form <= 6; ++form) {
      for (int32_t len : {-1000, -1, 0, 1, 2, 3, 5, 7, 9}) {
        // The block has 80 bytes and the output starts at byte 32. With len 9, bytes 32 to 40 may
        // change and the rest must stay 0xCC.
        std::vector<uint8_t> block(2 * kGuard + 16, 0xCC);
        int16_t ind = -1;
        const int16_t r = fx.relation.GetRecordField(fx.buf(), f, form, block.data() + kGuard, len, ind);
        // A negative length counts as no room, so even the first output byte must stay untouched.
        const int32_t room = std::max(len, 0);
        for (int32_t i = 0; i < static_cast<int32_t>(block.size()); ++i)
          if (i < kGuard || i >= kGuard + room) {
            ASSERT_EQ(block[i], 0xCC) << "field " << f << " form " << form << " len " << len << " at " << i;
          }
        if (len <= 0) {
          EXPECT_EQ(r, -14);
        }
        // Form 1 writes a 4-byte integer, forms 2 and 6 write 8 bytes. A shorter buffer must give
        // -14 whether or not the type offers the form, so no lookup in OfferedForms is needed.
        const int32_t fixed = form == 1 ? 4 : (form == 2 || form == 6) ? 8 : 0;
        if (len < fixed) {
          EXPECT_EQ(r, -14) << "form " << form << " len " << len;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, FieldExport, ::testing::Values(int16_t{6}, int16_t{3}, int16_t{2}, int16_t{1}),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

template <typename T>
T As(const std::vector<uint8_t>& out) {
  // Copying the bytes avoids reading a T through a pointer that may not be aligned for it.
  T v;
  std::memcpy(&v, out.data(), sizeof(T));
  return v;
}

TEST(FieldExportForms, ValuesTextsAndIndicators) {
  TRelationFixture fx(6);
  fx.FillAll();
  std::vector<uint8_t> out(128, 0);
  int16_t ind = -1;
  auto get = [&](int16_t f, int16_t form, int32_t len = 128) {
    // The refill keeps a value left by an earlier call from passing as the new result.
    std::fill(out.begin(), out.end(), 0xEE);
    return fx.relation.GetRecordField(fx.buf(), f, form, out.data(), len, ind);
  };
  ASSERT_EQ(get(fBool, 3), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(out.data()), "True");
  ASSERT_EQ(get(fBool, 1), 0);
  EXPECT_EQ(As<int32_t>(out), 1);
  EXPECT_EQ(get(fId, 3), -14);
  ASSERT_EQ(get(fId, 4), 0);
  // The literal is split so that the hex escape does not take in the digits of "42". Form 4 puts
  // the text length in the first byte.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 3), "\x02" "42");
  ASSERT_EQ(get(fBlob, 4), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 7), "\x06(Blob)");
  EXPECT_EQ(ind, 0);
  // With a block index set, the text changes from "(Blob)" to "(BLOB)" and the indicator from 0 to
  // 1.
  fx.relation.SetBlockIdx(fx.buf(), fBlob, 12);
  ASSERT_EQ(get(fBlob, 4), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 7), "\x06(BLOB)");
  EXPECT_EQ(ind, 1);
  ASSERT_EQ(get(fTime, 1), 0);
  // Noon is 12 * 3600 * 1000 milliseconds in form 1 and half a day in form 2.
  EXPECT_EQ(As<int32_t>(out), 43'200'000);
  ASSERT_EQ(get(fTime, 2), 0);
  EXPECT_DOUBLE_EQ(As<double>(out), 0.5);
  // Lengths are in bytes. Six bytes leave one character before the terminator, ten bytes leave
  // three.
  ASSERT_EQ(get(fWide, 5, 6), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out.data()), 2), std::u16string(u"a\0", 2));
  ASSERT_EQ(get(fWide, 5, 10), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out.data()), 4), std::u16string(u"abc\0", 4));
  ASSERT_EQ(get(fDate, 2), 0);
  EXPECT_DOUBLE_EQ(As<double>(out), 45350.0);  // 28 February 2024
  ASSERT_EQ(get(fDate, 3), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(out.data()), "28.02.2024");
  ASSERT_EQ(get(fInt64, 6), 0);
  EXPECT_EQ(As<int64_t>(out), 9'000'000'000);
  ASSERT_EQ(get(fInt64, 1), 0);
  // Form 1 keeps the low 32 bits of the value, here 410,065,408, and still reports success.
  EXPECT_EQ(As<int32_t>(out), static_cast<int32_t>(9'000'000'000 & 0xFFFFFFFF));
  ASSERT_EQ(get(fChar, 5, 4), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out.data()), 2), std::u16string(u"x\0", 2));
  EXPECT_EQ(get(fChar, 5, 3), -14);
  EXPECT_EQ(get(fChar, 3, 1), -14);
  ASSERT_EQ(get(fGuid, 5), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out.data())), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  ASSERT_EQ(get(fFloat, 4), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 5), "\x04" "3.25");
  ASSERT_EQ(get(fString, 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), 6), "\x05Hello");

  // A null value is no error: the call returns 0 and the indicator turns 0.
  fx.relation.SetInt16(fx.buf(), fInt16, 0, true);
  ASSERT_EQ(get(fInt16, 1), 0);
  EXPECT_EQ(ind, 0);
  fx.relation.SetInt32(fx.buf(), fDate, 0, true);
  ASSERT_EQ(get(fDate, 2), 0);
  EXPECT_EQ(ind, 0);
  EXPECT_DOUBLE_EQ(As<double>(out), 0.0);
  // 30 February does not exist, so the conversion fails with the same -14 as a form that is not
  // offered.
  fx.relation.SetInt32(fx.buf(), fDate, PackDate(2024, 2, 30), false);
  EXPECT_EQ(get(fDate, 2), -14);
}

}  // namespace
}  // namespace vaz
