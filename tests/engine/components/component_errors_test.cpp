// The component errors: which exception a failed interface call raises and
// with which text, the type translations and the list helpers.
#include "engine/components/component_errors.h"
#include "engine/components/result_codes.h"

#include <gtest/gtest.h>

#include "engine/components/engine_interface.h"
#include "engine/components/session_operations.h"
#include "engine/components/table_operations.h"
#include "platform/dataset/date_time.h"
#include "tests/support/temp_dir.h"

namespace vaz::components {
namespace {

using plat::dataset::EDatabaseError;
using plat::dataset::Variant;

// Provokes failures in real interface calls and checks the class, numbers and text of the
// exception each code becomes, then checks the conversions of types, filter values and lists
// against fixed answers. The fixture initializes the interface before a test and finalizes it
// after, so a session made in a test has to be used between the two. The last error lives on the
// session: a test that compares it reads it first and raises afterwards.
class ComponentErrors : public ::testing::Test {
 protected:
  void SetUp() override { VazInterfaceInitialize(); }
  void TearDown() override { VazInterfaceFinalize(); }
};

TEST_F(ComponentErrors, AnInvalidTableHandleIsTheFrameworksDatabaseError) {
  const int16_t result = VazTableFirst(77);
  // No table was opened in this test, so 77 names none and the call answers -101.
  ASSERT_EQ(result, -101);
  try {
    // The "%s" is filled with "T", and the handle error's text follows the colon. The
    // EVivedAZError handler stands first, so an exception matching both classes fails the test.
    CheckEngineResult(result, 0, "Moving in %s", "T");
    FAIL();
  } catch (const EVivedAZError&) {
    FAIL() << "a handle error is no engine error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Moving in T: The table handle is invalid");
  }
}

TEST_F(ComponentErrors, AFailureCarriesTheSessionsLastError) {
  testsupport::TempDir temp;
  const int16_t sess = VazCreateSession(u"");
  ASSERT_GT(sess, 0);
  // A failed open leaves a last error on the session.
  ASSERT_EQ(VazSessOpenDb(sess, plat::dataset::Utf8ToUtf16(temp.path() + "/nowhere/Db.xyz"), u"", u"", 0, 0), -58);
  int16_t reason = 0;
  std::u16string reason_text;
  VazSessGetLastError(sess, reason, reason_text, 255);
  ASSERT_NE(reason, 0);
  try {
    // -47 is not the -58 of the failed open: VazError() repeats the code passed in, while Reason()
    // and the end of the message come from the session.
    RaiseEngineError(sess, "Locking", -47);
  } catch (const EVivedAZError& e) {
    EXPECT_EQ(e.VazError(), -47);
    EXPECT_EQ(e.Reason(), reason);
    std::u16string code_text;
    GetEngineErrorMsg(-47, code_text, 255);
    EXPECT_EQ(e.Message(), "Locking: " + plat::dataset::Utf16ToUtf8(code_text) + ". " +
                               plat::dataset::Utf16ToUtf8(reason_text));
  }
  try {
    // For -100 the text of the code is left out, and the session's reason follows the context
    // directly.
    RaiseEngineError(sess, "Working", -100);
  } catch (const EVivedAZError& e) {
    EXPECT_EQ(e.Message(), "Working: " + plat::dataset::Utf16ToUtf8(reason_text));
  }
  VazSessDelete(sess);
  // Without a session there is no last error.
  try {
    RaiseEngineError(sess, "Working", -100);
  } catch (const EVivedAZError& e) {
    EXPECT_EQ(e.Message(), "Working: Error in VivedAZ Engine");
    EXPECT_EQ(e.Reason(), 0);
  }
}

TEST_F(ComponentErrors, TypeTranslations) {
  EXPECT_EQ(DataTypeToColumnType(dtInteger), 16);
  EXPECT_EQ(DataTypeToColumnType(dtTime), 13);
  EXPECT_EQ(DataTypeToColumnType(dtRelation), 12);
  EXPECT_EQ(DataTypeToColumnType(dtUnknown), -1);
  // Bit 0x80 on top of the type does not make it unknown.
  EXPECT_EQ(DataTypeToColumnType(0x80 | dtGuid), 21);
  EXPECT_EQ(ColumnTypeToDataType(6), dtDate);
  // Column types 6 and 14 both become dtDate, so the translation cannot be reversed without loss.
  EXPECT_EQ(ColumnTypeToDataType(14), dtDate);
  EXPECT_EQ(ColumnTypeToDataType(19), dtWideMemo);
  EXPECT_EQ(DataTypeToFieldType(dtByte), plat::dataset::ftSmallint);
  EXPECT_EQ(DataTypeToFieldType(dtEnum), plat::dataset::ftWideString);
  EXPECT_EQ(FieldTypeToDataType(plat::dataset::ftBCD), dtFloat);
  EXPECT_EQ(FieldTypeToDataType(plat::dataset::ftOraInterval), dtUnknown);
  EXPECT_EQ(FieldTypeToColumnType(plat::dataset::ftFmtMemo), 11);
  // A field type without a column type gives -99, not the -1 that dtUnknown gives above.
  EXPECT_EQ(FieldTypeToColumnType(plat::dataset::ftVariant), -99);
}

TEST_F(ComponentErrors, FilterLiterals) {
  using plat::dataset::EncodeDate;
  using plat::dataset::EncodeTime;
  EXPECT_EQ(FormatFilterLiteral(Variant("O'Neil"), dtString, 0), "'O''Neil'");
  EXPECT_EQ(FormatFilterLiteral(Variant::FromDate(EncodeDate(2015, 6, 14)), dtDate, 0), "14.06.2015");
  const Variant time = Variant::FromDate(EncodeTime(9, 5, 7, 123));
  EXPECT_EQ(FormatFilterLiteral(time, dtTime, 2), "09:05");
  // The last argument sets the precision of a time: 2 stops at the minutes, 4 goes on to the
  // milliseconds.
  EXPECT_EQ(FormatFilterLiteral(time, dtTime, 4), "09:05:07.123");
  EXPECT_EQ(FormatFilterLiteral(Variant(2.5), dtFloat, 0), "2.5");
  EXPECT_EQ(FormatFilterLiteral(Variant(true), dtBoolean, 0), "True");
  EXPECT_EQ(FormatFilterLiteral(Variant::FromDate(EncodeDate(2015, 6, 14) + EncodeTime(1, 2, 3, 4)), dtDateTime, 0),
            "14.06.2015_01:02:03.004");
  EXPECT_EQ(FormatFilterLiteral(Variant(int32_t{42}), dtInteger, 0), "42");
}

TEST_F(ComponentErrors, ListHelpers) {
  int position = 1;
  std::string item;
  EXPECT_TRUE(NextListItem("'a,b',c", position, item));
  EXPECT_EQ(item, "'a,b'");
  // The position counts from 1 and moves past the separator: the quoted item fills 1 to 5, its
  // comma is at 6, so the next item starts at 7.
  EXPECT_EQ(position, 7);
  EXPECT_TRUE(NextListItem("'a,b',c", position, item));
  EXPECT_EQ(item, "c");
  EXPECT_FALSE(NextListItem("'a,b',c", position, item));
  EXPECT_EQ(SemicolonListToCommaList("A;B;C"), "A,B,C");
  // A list in parentheses is one expression, and its semicolon stays.
  EXPECT_EQ(SemicolonListToCommaList("(A;B)"), "(A;B)");
  EXPECT_EQ(SemicolonListToCommaList(""), "");
}

}  // namespace
}  // namespace vaz::components
