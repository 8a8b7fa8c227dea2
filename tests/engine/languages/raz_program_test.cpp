/*
 * Checks the byte buffer behind a compiled program from both sides: what the append calls write
 * and what the extract calls read back. Instructions are two-byte codes followed by their
 * operands, lowest byte first, and addresses count from 1, so Size() + 1 is where the next append
 * goes. A reader passes its position by reference and a successful extract moves it on, which
 * makes the order code, type, value binding. The later tests cover jumps, saved states, patching
 * of written code and the units a program carries.
 */
#include "engine/languages/raz_program.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/string_types.h"
#include "engine/languages/raz_instructions.h"
#include "tests/engine/foundation/data_value_holder.h"
#include "tests/engine/foundation/message_of.h"

namespace vaz {
namespace {

using testing_support::Held;

const TVazDataType* RazType(int16_t column_type) { return TVazDataType::GetRuzurAZDataType(column_type); }

// Unsigned bytes let the expected vectors hold values such as 0xC1 and 0xFE directly; a plain char
// may be signed.
std::vector<uint8_t> Bytes(const TRazProgram& program) {
  const std::string s = program.TokenStream();
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Returns "(no exception)" when the step ends normally, so a step that must succeed fits in one
// table with those that must fail.
std::string MessageOf(const std::function<void()>& step) { return testing_support::MessageOf<Exception>(step); }

TEST(RazProgram, LiteralsAreEncodedInTheirStorageFormat) {
  TRazProgram program;
  // Thirteen bytes: two for the code, two for the type, a flag that is 1 for a value that is not
  // null, and eight for the integer.
  program.AppendInt64Value(RazType(ctInt64), 5, true);
  EXPECT_EQ(Bytes(program), (std::vector<uint8_t>{0x01, 0x00, 0x14, 0x00, 0x01, 0x05, 0, 0, 0, 0, 0, 0, 0}));

  program.Clear();
  program.AppendStringLiteral(RazType(ctWideString), u"ab", true);
  EXPECT_EQ(Bytes(program), (std::vector<uint8_t>{0x01, 0x00, 0x12, 0x00, 0x01, 0x02, 0x00, 'a', 0, 'b', 0}));

  program.Clear();
  // With the flag 0 the text is dropped, but the length word is still written as 0, so a null
  // string takes seven bytes.
  program.AppendStringLiteral(RazType(ctWideString), u"ignored", false);
  EXPECT_EQ(Bytes(program), (std::vector<uint8_t>{0x01, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00}));

  program.Clear();
  Held truth(RazType(ctBoolean));
  truth.t->SetInteger(truth.v, 1);
  program.AppendLiteralValue(truth.t, truth.v);
  EXPECT_EQ(Bytes(program), (std::vector<uint8_t>{0x01, 0x00, 0x05, 0x00, 0x01, 0x01}));
}

TEST(RazProgram, ExtractedLiteralsReferToTheBufferAndReadBackEqual) {
  TRazProgram program;
  Held real(RazType(ctFloat));
  real.t->SetDouble(real.v, 2.5);
  program.AppendLiteralValue(real.t, real.v);
  program.AppendStringLiteral(RazType(ctWideString), u"árvíztűrő tükörfúrógép", true);
  program.AppendInt64Value(RazType(ctInt64), 0, false);
  program.AppendPCode(rocAdd);

  int32_t position = 1;
  std::vector<std::u16string> texts;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(program.ExtractPCode(position), rocLiteral);
    const TVazDataType* type = RazType(program.ExtractLiteralType(position));
    TVazDataValue value;
    program.ExtractLiteral(position, type, value);
    // The null literal is read as a reference too, so IsNull and not IsReference tells it from the
    // others.
    EXPECT_TRUE(TVazDataType::IsReference(value));
    std::u16string text;
    type->ConvertToString(value, text);
    texts.push_back(type->IsNull(value) ? u"<null>" : text);
  }
  EXPECT_EQ(texts[0].substr(0, 3), u"2.5");
  EXPECT_EQ(texts[1], u"árvíztűrő tükörfúrógép");
  EXPECT_EQ(texts[2], u"<null>");
  EXPECT_EQ(program.ExtractPCode(position), rocAdd);
  EXPECT_EQ(position, program.Size() + 1);
}

TEST(RazProgram, AppendingALiteralReadFromTheSameBufferCopiesItFirst) {
  TRazProgram program;
  // Code, type, flag and length take 7 bytes and the characters 4000, so the first literal ends at
  // 4007 and fits the 4096 bytes asserted below. The second brings the size to 8014 and forces the
  // buffer to grow.
  program.AppendStringLiteral(RazType(ctWideString), std::u16string(2000, u'x'), true);
  // Address 3 lies behind the two-byte code, where the literal's type begins.
  int32_t position = 3;
  const TVazDataType* type = RazType(program.ExtractLiteralType(position));
  TVazDataValue ref;
  program.ExtractLiteral(position, type, ref);
  ASSERT_EQ(program.Capacity(), 4096);
  program.AppendLiteralValue(type, ref);  // grows the buffer under the reference
  EXPECT_EQ(program.Capacity(), 8192);
  position = 1;
  for (int i = 0; i < 2; ++i) {
    program.ExtractPCode(position);
    program.ExtractLiteralType(position);
    TVazDataValue value;
    program.ExtractLiteral(position, type, value);
    EXPECT_EQ(type->GetWideString(value), std::u16string(2000, u'x'));
  }
}

TEST(RazProgram, JumpsCountFromTheAddressAfterTheirOffset) {
  TRazProgram program;
  // A jump to the address right behind it has offset 0.
  const int32_t forward = program.AppendJump(rocJump, 7);
  // AppendJump returns the address of the offset, not of the code: the code is at 1 and 2, the
  // offset at 3 to 6, and the next address is 7, hence 7 - 7 = 0.
  EXPECT_EQ(forward, 3);
  EXPECT_EQ(program.Size(), 6);
  int32_t position = forward;
  EXPECT_EQ(program.ExtractLongInt(position), 0);
  position = 3;
  EXPECT_EQ(ExtractJumpTarget(program, position), 7);

  // A forward jump patched after the code in between lands behind it.
  const int32_t exit = program.AppendJump(rocJumpIfFalse, 0);
  // The jump's offset stands at 9 to 12. The three words from here fill 13 to 18, so the patched
  // target is 19 and the offset 19 - 13 = 6.
  program.AppendPCode(rocPushEmpty);
  program.AppendWord(27);
  program.AppendWord(1);
  program.UpdateJump(exit, program.Size() + 1);
  position = exit;
  EXPECT_EQ(ExtractJumpTarget(program, position), program.Size() + 1);
  EXPECT_EQ(position + 6, program.Size() + 1);

  // Backwards.
  const int32_t back = program.AppendJump(rocJump, 1);
  position = back;
  // The offset stands at 21 to 24 and counts from 25, so a jump to address 1 stores 1 - 25 = -24.
  EXPECT_EQ(program.ExtractLongInt(position), 1 - (back + 4));
  position = back;
  EXPECT_EQ(ExtractJumpTarget(program, position), 1);
}

TEST(RazProgram, ReadingPastTheEndIsAnError) {
  TRazProgram program;
  // The code takes addresses 1 and 2, the number 3 to 6; the cases below probe these borders.
  program.AppendPCode(rocNot);
  program.AppendLongInt(7);  // size 6
  const std::string end = "Unexpected end of program.";
  const std::string end_reached = "Unexpected end of program reached..";
  const struct {
    const char* what;
    std::function<void()> step;
    std::string message;
  } cases[] = {
      {"long 2 bytes before the end",
       [&] {
         int32_t p = 5;
         program.ExtractLongInt(p);
       },
       end},
      {"long at the last 4 bytes",
       [&] {
         int32_t p = 3;
         program.ExtractLongInt(p);
       },
       "(no exception)"},
      {"word at the last byte",
       [&] {
         int32_t p = 6;
         program.ExtractWord(p);
       },
       end},
      {"word at address 0",
       [&] {
         int32_t p = 0;
         program.ExtractWord(p);
       },
       end},
      {"code at the last byte", [&] { program.PeekPCode(6); }, end_reached},
      {"code after the end",
       [&] {
         int32_t p = 7;
         program.ExtractPCode(p);
       },
       end_reached},
      {"code at address 0", [&] { program.PeekPCode(0); }, end_reached},
      {"string longer than the rest",
       [&] {
         // AppendString puts a four-byte length before the characters, so the 7 stored here reads
         // as a length of seven characters, with no byte left behind it.
         int32_t p = 3;
         program.ExtractString(p);
       },
       end},
      {"bytes beyond the end",
       [&] {
         // Six bytes from address 2 would end at 7, one past the last.
         int32_t p = 2;
         program.ExtractCodePtr(p, 6);
       },
       end},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.step), c.message) << c.what;

  TRazProgram empty;
  EXPECT_EQ(MessageOf([&] { empty.PeekPCode(1); }), end_reached);

  // A literal cut short: its length says more than the buffer holds.
  TRazProgram cut;
  // Position 5 below is the null flag. The length behind it promises 12 bytes at 8 to 19, and the
  // cut leaves 18. After the second cut even the length is gone.
  cut.AppendStringLiteral(RazType(ctWideString), u"abcdef", true);
  cut.CutCode(cut.Size() - 1);
  int32_t p = 5;
  TVazDataValue value;
  EXPECT_EQ(MessageOf([&] { cut.ExtractLiteral(p, RazType(ctWideString), value); }), end);
  cut.CutCode(5);
  p = 5;
  EXPECT_EQ(MessageOf([&] { cut.ExtractLiteral(p, RazType(ctWideString), value); }), end);
  // A failed extract leaves the position where it was.
  EXPECT_EQ(p, 5);
}

TEST(RazProgram, StringsAndRawCode) {
  TRazProgram program;
  program.AppendString(u"");
  program.AppendString(u"Ár");
  EXPECT_EQ(Bytes(program), (std::vector<uint8_t>{0, 0, 0, 0, 2, 0, 0, 0, 0xC1, 0x00, 'r', 0}));
  int32_t position = 1;
  EXPECT_EQ(program.ExtractString(position), u"");
  EXPECT_EQ(program.ExtractString(position), u"Ár");
  // The explicit length keeps the zero byte in the string. AppendCode returns the size before the
  // append, 12, so the added code starts at 13.
  EXPECT_EQ(program.AppendCode(std::string("\x2b\x00", 2)), 12);
  EXPECT_EQ(program.PeekPCode(13), rocNot);
  int32_t at = 13;
  EXPECT_EQ(program.ExtractCodePtr(at, 2), program.GetCodePtr(13));
  EXPECT_EQ(at, 15);
}

TEST(RazProgram, TheBufferGrowsInStepsAndATokenProgramToFit) {
  TRazProgram program;
  EXPECT_EQ(program.Capacity(), 0);
  program.AppendPCode(rocReturn);
  EXPECT_EQ(program.Capacity(), 4096);
  program.AppendStringLiteral(RazType(ctWideString), std::u16string(3000, u'z'), true);
  EXPECT_GE(program.Capacity(), 6000);
  EXPECT_EQ(program.Capacity() % 4096, 0);
  EXPECT_EQ(program.Size(), 2 + 2 + 2 + 3 + 6000);

  TRazProgram tokens(program.TokenStream());
  EXPECT_EQ(tokens.Size(), program.Size());
  EXPECT_EQ(tokens.UnitCount(), 0);
  tokens.AppendPCode(rocReturn);  // no growth step: the buffer grows to fit
  EXPECT_EQ(tokens.Size(), program.Size() + 2);
  EXPECT_EQ(tokens.PeekPCode(tokens.Size() - 1), rocReturn);
}

TEST(RazProgram, SavedStatesRestoreTheTokenStream) {
  TRazProgram program;
  program.AppendPCode(rocLineBreak);
  const std::string before = program.TokenStream();
  // The saved sizes are 2 and then 4, and they come back in reverse order: 6 bytes are cut to 4,
  // then to 2.
  program.SaveState();
  program.AppendPCode(rocAdd);
  program.SaveState();
  program.AppendPCode(rocSubtract);
  program.RestoreState();
  EXPECT_EQ(program.Size(), 4);
  program.RestoreState();
  EXPECT_EQ(program.TokenStream(), before);

  program.SaveState();
  program.AppendPCode(rocAdd);
  // ClearState drops the saved state but keeps the code, so the size stays 4 and nothing is left
  // to restore.
  program.ClearState();
  EXPECT_EQ(program.Size(), 4);
  EXPECT_THROW(program.RestoreState(), EListError);
  EXPECT_THROW(program.ClearState(), EListError);

  // A state saved before Clear does not point past the emptied buffer.
  program.SaveState();
  program.Clear();
  program.RestoreState();
  EXPECT_EQ(program.Size(), 0);
}

TEST(RazProgram, CodeIsRewrittenOnlyInsideTheUsedBytes) {
  TRazProgram program;
  program.AppendPCode(rocPop);
  program.AppendWord(1);
  program.AppendLongInt(0);
  program.ReplaceWord(3, 4);
  program.SetLongInt(5, -2);
  int32_t at = 1;
  program.ReplacePCode(at, rocPushEmpty);
  EXPECT_EQ(at, 3);
  EXPECT_EQ(Bytes(program), (std::vector<uint8_t>{28, 0, 4, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  // Four bytes from address 6 would end at 9, while the size is 8; a rewrite does not extend the
  // code.
  EXPECT_THROW(program.SetLongInt(6, 1), EListError);
  EXPECT_THROW(program.ReplaceWord(0, 1), EListError);
  EXPECT_THROW(program.CutCode(9), EListError);
  EXPECT_THROW(program.CutCode(-1), EListError);
  program.CutCode(2);
  EXPECT_EQ(program.Size(), 2);
  EXPECT_THROW(program.ReplaceWord(2, 1), EListError);
}

TEST(RazProgram, TheLastUnitIsTheActiveOne) {
  TRazProgram program;
  EXPECT_EQ(program.ActiveModule(), nullptr);
  EXPECT_EQ(program.ActiveProcedure(), nullptr);
  auto* module = new TRazModule(u"Calc");
  program.AddUnit(module);
  EXPECT_EQ(program.ActiveModule(), module);
  EXPECT_EQ(program.ActiveJob(), nullptr);
  EXPECT_EQ(program.ActiveProcedure(), nullptr);
  module->AddProcedure(new TRazProcedure(1, u"A", nullptr, {}, u""));
  auto* last = new TRazProcedure(2, u"B", nullptr, {}, u"");
  module->AddProcedure(last);
  // The active procedure is the one added last to the last unit. Adding a job below therefore
  // leaves no active module or procedure.
  EXPECT_EQ(program.ActiveProcedure(), last);

  auto* job = new TRazJob(u"PriceList");
  program.AddUnit(job);
  EXPECT_EQ(program.ActiveModule(), nullptr);
  EXPECT_EQ(program.ActiveProcedure(), nullptr);
  EXPECT_EQ(program.ActiveJob(), job);
  EXPECT_EQ(program.ActiveArea(), nullptr);
  // Created first but added last: the order of adding decides which band is active.
  auto* band = new TRazBand(takPageFooter);
  job->AddBand(new TRazBand(takPrologue));
  job->AddBand(band);
  EXPECT_EQ(program.ActiveArea(), band);

  EXPECT_EQ(program.UnitCount(), 2);
  // Units are numbered from 0, and the search ignores case.
  EXPECT_EQ(program.FindUnit(u"pricelist"), 1);
  EXPECT_EQ(program.FindUnit(u"Other"), -1);
  EXPECT_EQ(program.GetModule(0), module);
  // Unit 1 is the job, so asking for it as a module raises an error instead of returning null.
  EXPECT_EQ(MessageOf([&] { program.GetModule(1); }), "Invalid class typecast");
  EXPECT_THROW(program.GetUnit(2), EListError);
  program.Clear();
  EXPECT_EQ(program.UnitCount(), 0);
}

}  // namespace
}  // namespace vaz
