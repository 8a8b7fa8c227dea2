/*
 * Covers the engine's numbered errors from table to exception: texts are looked up by code,
 * formatted with arguments and carried as UTF-16 and UTF-8, and negative results are turned into
 * raised errors. The message table is shared and can be changed at run time, so the test that
 * replaces an entry loads the table again before it ends. Caught runs a call and hands back the
 * exception for inspection.
 */
#include "engine/foundation/vaz_messages.h"

#include <gtest/gtest.h>

namespace vaz {
namespace {

// Returns a copy of the caught base class, so the extra data of a derived exception is lost; the
// compiler error is checked in a try block of its own instead. If nothing is raised, the failure
// is recorded and a placeholder with code 0 lets the caller go on.
template <typename F>
EVazEngine Caught(F&& f) {
  try {
    f();
  } catch (const EVazEngine& e) {
    return e;
  }
  ADD_FAILURE() << "no EVazEngine raised";
  return EVazEngine::CreateMsg(0, u"");
}

TEST(VazMessages, TableTextsVerbatim) {
  LoadMessageTable();
  // Texts are compared exactly, spelling included, so a change on one side alone breaks the test.
  EXPECT_EQ(GetMessageText(1), u"Cannot open file \"%s\"");
  EXPECT_EQ(GetMessageText(20),
            u"Module \"%s\" not found. (If this is a call to ExcecMacro, please replace it with a direct "
            u"call, since ExecMacro is not recommended. Read the online-help on ExecMacro)");
  EXPECT_EQ(GetMessageText(75), u"Expressions and statements must must not exceed 255 characters");
  EXPECT_EQ(GetMessageText(94), u"Cannot open more than 255 tables per session");
  EXPECT_EQ(GetMessageText(181), u"The record ist not in edit mode (call NewRec or ModfiyRec)");
  EXPECT_EQ(GetMessageText(189), u"String type has a length of %d, which is outside the allowed range of %d to %d");
  EXPECT_EQ(GetMessageText(190), u"Ungültige Relationstabelle");
  for (int code : {15, 17, 21, 24, 27, 39, 40, 62, 63, 96, 131, 148, 163}) EXPECT_EQ(GetMessageText(code), u"") << code;
  int filled = 0;
  for (int code = 1; code <= kVazMessageCount; ++code) filled += GetMessageText(code).empty() ? 0 : 1;
  // The total catches an entry that is lost or filled elsewhere in the table.
  EXPECT_EQ(filled, 176);
}

TEST(VazMessages, CodesOutsideTheTableAreRangeChecked) {
  for (int code : {0, -1, 191, 9998, 32767, -32768}) {
    EXPECT_EQ(GetMessageText(code), u"") << code;
    EXPECT_FALSE(SetMessageText(code, u"x")) << code;
    EXPECT_EQ(EVazEngine(static_cast<int16_t>(code), u"arg").Message(), "") << code;
  }
  EXPECT_EQ(EVazEngine(191).Code(), 191);
  // A stray 16-bit result: -32768 negates to itself and still gives no crash.
  const EVazEngine e = Caught([] { CheckVazResult(-32768); });
  EXPECT_EQ(e.Code(), -32768);
  EXPECT_EQ(e.Message(), "");
}

TEST(VazMessages, SetMessageTextReplacesAnEntry) {
  ASSERT_TRUE(SetMessageText(8, u"Other import error"));
  EXPECT_EQ(EVazEngine(8).Message(), "Other import error");
  LoadMessageTable();
  EXPECT_EQ(GetMessageText(8), u"Import error");
}

TEST(VazMessages, EngineExceptionFormatsTheTableText) {
  const EVazEngine open(1, u"a.vazt");
  EXPECT_EQ(open.Code(), 1);
  EXPECT_EQ(open.Message(), "Cannot open file \"a.vazt\"");
  EXPECT_STREQ(open.what(), "Cannot open file \"a.vazt\"");

  // Two placeholders, one argument: the unformatted template.
  EXPECT_EQ(EVazEngine(56, u"x").Message(), "\"%s\" expected but \"%s\" found");
  EXPECT_EQ(EVazEngine(189, FormatArgs{300, 1, 255}).Message(),
            "String type has a length of 300, which is outside the allowed range of 1 to 255");
  // A text with a non-ASCII letter travels as UTF-16 and as UTF-8.
  const EVazEngine german(190);
  EXPECT_EQ(german.MessageW(), u"Ungültige Relationstabelle");
  EXPECT_EQ(german.Message(), "Ung\xC3\xBCltige Relationstabelle");

  // Code 15 lies within the table but has no text; the exception still keeps the code.
  const EVazEngine empty(15);
  EXPECT_EQ(empty.Code(), 15);
  EXPECT_EQ(empty.Message(), "");

  // CreateMsg takes the text as it is, so the %s is not treated as a placeholder.
  const EVazEngine raw = EVazEngine::CreateMsg(52, u"as it is %s");
  EXPECT_EQ(raw.Code(), 52);
  EXPECT_EQ(raw.MessageW(), u"as it is %s");

  const EVazEngine internal(kVazInternalErrorCode);
  EXPECT_EQ(internal.MessageW(), kVazInternalErrorText);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(internal.Message().rfind("Non-critical internal VivedAZ exception (", 0), 0u);
}

TEST(VazMessages, CheckRoutines) {
  EXPECT_EQ(CheckVazResult(5), 5);
  EXPECT_EQ(CheckVazResult(0), 0);
  const EVazEngine cred = Caught([] { CheckVazResult(-38); });
  EXPECT_EQ(cred.Code(), 38);
  EXPECT_EQ(cred.Message(), "The supplied user credentials are invalid");
  // 65498 read as unsigned is -38.
  EXPECT_EQ(Caught([] { CheckVazResult(static_cast<int16_t>(uint16_t{65498})); }).Code(), 38);
  EXPECT_EQ(Caught([] { CheckVazResult(-88, {u"Kunden"}); }).Message(), "Table \"Kunden\" not found");

  EXPECT_EQ(CheckInternalResult(0), 0);
  EXPECT_EQ(CheckInternalResult(7), 7);
  // The original value -1 does not survive: the raised code is 9999.
  const EVazEngine internal = Caught([] { CheckInternalResult(-1); });
  EXPECT_EQ(internal.Code(), 9999);
  EXPECT_EQ(internal.MessageW(), kVazInternalErrorText);

  // RaiseVazError takes the positive code directly, while CheckVazResult expects it negated.
  const EVazEngine raised = Caught([] { RaiseVazError(88, "Artikel"); });
  EXPECT_EQ(raised.Code(), 88);
  EXPECT_EQ(raised.Message(), "Table \"Artikel\" not found");

  for (int32_t v : {-94, -1, 0, 1, 250}) {
    EXPECT_EQ(NegativeOrZero(v), v < 0 ? v : 0);
    EXPECT_EQ(ErrorOrZero(v), v < 0 ? v : 0);
  }
}

TEST(VazMessages, CompilerErrorKeepsThePosition) {
  try {
    throw EVazCompilerError(50, u"Kalk", u"x := yy + 1", 12, 6, {u"yy"});
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 50);
    EXPECT_EQ(e.Message(), "Unknown identifier \"yy\"");
    const auto* c = dynamic_cast<const EVazCompilerError*>(&e);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ErrorUnitName(), u"Kalk");
    EXPECT_EQ(c->ErrorLine(), u"x := yy + 1");
    EXPECT_EQ(c->ErrorLineNo(), 12);
    // Positions count from 1: yy begins at the sixth character of the line.
    EXPECT_EQ(c->ErrorCharNo(), 6);
  }
}

}  // namespace
}  // namespace vaz
