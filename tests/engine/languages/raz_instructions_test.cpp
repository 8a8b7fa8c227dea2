/*
 * Runs single instructions of the stack machine directly, without a program around them in most
 * cases. Each test pushes typed cells, calls one Execute function and then reads the height, type
 * and text of the top cell. Operands are pushed from left to right, so the right one is on top,
 * and the result takes their place. Failures are checked by message and by the stack they leave
 * behind, which in the cases shown still holds the operands.
 */
#include "engine/languages/raz_instructions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/foundation/column_types.h"
#include "engine/foundation/string_types.h"
#include "engine/languages/raz_objects.h"
#include "engine/languages/raz_program.h"
#include "tests/engine/foundation/data_value_holder.h"
#include "tests/engine/foundation/message_of.h"

namespace vaz {
namespace {

using testing_support::Held;

// A column type gives the same type object each time, so the tests can compare types by pointer.
const TVazDataType* RazType(int16_t column_type) { return TVazDataType::GetRuzurAZDataType(column_type); }

// Push makes the cell and hands it back to be filled; the value must be set through the same type
// the cell was pushed with.
void PushText(TRazValueStack& stack, std::u16string_view text) {
  RazType(ctWideString)->SetWideString(*stack.Push(RazType(ctWideString)), text);
}

void PushNullInteger(TRazValueStack& stack) { RazType(ctInt64)->SetNull(*stack.Push(RazType(ctInt64))); }

// Index -1 is the top cell. It is only read, not popped, so a test can go on with the same stack.
std::u16string TopText(TRazValueStack& stack) {
  std::u16string text;
  stack.GetStackDataType(-1)->ConvertToString(*stack.GetStackDataValue(-1), text);
  return text;
}

// Pushes the literals of a program as the machine does: cells that refer to
// the literal bytes in the buffer.
void PushLiterals(TRazProgram& program, TRazValueStack& stack) {
  // Positions count from 1, and each Extract call moves the position past what it read. The order
  // is therefore fixed: instruction code, literal type, then the value, whose layout depends on
  // that type.
  int32_t position = 1;
  while (position <= program.Size()) {
    program.ExtractPCode(position);
    const TVazDataType* type = RazType(program.ExtractLiteralType(position));
    TVazDataValue value;
    program.ExtractLiteral(position, type, value);
    *stack.Push(type) = value;
  }
}

std::string MessageOf(const std::function<void()>& step) { return testing_support::MessageOf<Exception>(step); }

// Null differs from "less" in one row only: it doesn't satisfy rocLess. It does satisfy
// rocLessOrEqual and rocNotEqual, so those hold for a null comparison.
TEST(RazInstructions, ComparisonTruthTable) {
  // Columns: null, less, equal, greater.
  const struct {
    uint16_t code;
    bool holds[4];
  } cases[] = {
      {rocEqual, {false, false, true, false}},         {rocLess, {false, true, false, false}},
      {rocLessOrEqual, {true, true, true, false}},     {rocGreater, {false, false, false, true}},
      {rocGreaterOrEqual, {false, false, true, true}}, {rocNotEqual, {true, true, false, true}},
  };
  for (const auto& c : cases)
    for (int r = 0; r < 4; ++r) EXPECT_EQ(RazComparisonHolds(c.code, r), c.holds[r]) << c.code << " " << r;
  // A code that is no comparison is an error and not simply false.
  EXPECT_EQ(MessageOf([] { RazComparisonHolds(rocAdd, 2); }), "Program is defect");
}

TEST(RazInstructions, ComparisonsReplaceBothOperandsByATruthValue) {
  // When with_null is set, the right operand is a null integer and b is not used.
  const struct {
    uint16_t code;
    bool with_null;
    int64_t a, b;
    bool expected;
  } cases[] = {
      {rocLess, false, 1, 2, true},       {rocGreater, false, 1, 2, false},       {rocEqual, false, 3, 3, true},
      {rocLessOrEqual, true, 0, 0, true}, {rocGreaterOrEqual, true, 0, 0, false}, {rocNotEqual, true, 0, 0, true},
      {rocEqual, true, 0, 0, false},
  };
  for (const auto& c : cases) {
    TRazValueStack stack;
    stack.PushInteger(c.a);
    if (c.with_null)
      PushNullInteger(stack);
    else
      stack.PushInteger(c.b);
    ExecuteComparison(stack, c.code);
    ASSERT_EQ(stack.Height(), 1);
    EXPECT_EQ(stack.GetStackDataType(-1), RazType(ctBoolean));
    EXPECT_EQ(stack.GetStackDataType(-1)->GetInteger(*stack.GetStackDataValue(-1)), c.expected ? 1 : 0) << c.code;
  }
  TRazValueStack texts;
  PushText(texts, u"alma");
  PushText(texts, u"körte");
  ExecuteComparison(texts, rocLess);
  EXPECT_EQ(TopText(texts), u"True");
}

TEST(RazInstructions, ChoiceTakesTheIndexedChoiceOrElseTheLast) {
  // Three choices: the index cell plus n - 1 = 3 cells.
  const struct {
    int64_t index;
    const char16_t* chosen;
  } cases[] = {{1, u"first"},  {2, u"second"}, {3, u"third"},        {0, u"third"},
               {-1, u"third"}, {4, u"third"},  {INT64_MIN, u"third"}};
  for (const auto& c : cases) {
    TRazValueStack stack;
    PushText(stack, u"below");
    stack.PushInteger(c.index);
    PushText(stack, u"first");
    PushText(stack, u"second");
    PushText(stack, u"third");
    // The count includes the index cell: 4 means the index and three choices. Those four cells
    // become one, so the height goes from 5 to 2 and the cell below is left alone.
    ExecuteChoice(stack, 4);
    ASSERT_EQ(stack.Height(), 2);
    EXPECT_EQ(TopText(stack), c.chosen) << c.index;
    EXPECT_EQ(stack.GetStackDataType(-1), RazType(ctWideString));
    stack.Pop(1);
    EXPECT_EQ(TopText(stack), u"below");
  }
  TRazValueStack stack;
  PushNullInteger(stack);
  stack.PushInteger(10);
  stack.PushInteger(20);
  ExecuteChoice(stack, 3);  // a null index chooses the last
  EXPECT_EQ(TopText(stack), u"20");
  // Only the result 20 is left on the stack, so two cells can't be taken.
  EXPECT_THROW(ExecuteChoice(stack, 2), EListError);
}

TEST(RazInstructions, ArithmeticCombinesTheTwoTopCells) {
  TRazValueStack stack;
  stack.PushInteger(1);
  stack.PushInteger(2);
  ExecuteBinaryOperation(stack, rocAdd);
  ASSERT_EQ(stack.Height(), 1);
  EXPECT_EQ(TopText(stack), u"3");
  stack.PushInteger(10);
  // The lower cell is the left operand: 3 - 10 gives -7. The result stays on the stack as left
  // operand of the next step, -7 * -6 = 42, and then 42 / 8 = 5.25.
  ExecuteBinaryOperation(stack, rocSubtract);
  EXPECT_EQ(TopText(stack), u"-7");
  stack.PushInteger(-6);
  ExecuteBinaryOperation(stack, rocMultiply);
  EXPECT_EQ(TopText(stack), u"42");
  // Integer results carry the type the general calculation gives them.
  const TVazDataType* integer = RazType(ctInt64);
  EXPECT_EQ(stack.GetStackDataType(-1), TVazDataType::GetResultDataType(dboMultiply, integer, integer));
  stack.PushInteger(8);
  ExecuteBinaryOperation(stack, rocDivide);
  EXPECT_EQ(TopText(stack), u"5.25");
  // Dividing two integers gives a floating-point result, so the fraction is kept.
  EXPECT_EQ(stack.GetStackDataType(-1)->ColumnType(), ctFloat);

  PushText(stack, u"x");
  EXPECT_EQ(MessageOf([&] { ExecuteBinaryOperation(stack, rocAnd); }),
            "Cannot perform this operation on these data types.");
  EXPECT_EQ(stack.Height(), 2);  // nothing changed
  // rocNot takes one operand, so as a binary operation it is rejected as a defect of the program,
  // not as a mismatch of types.
  EXPECT_EQ(MessageOf([&] { ExecuteBinaryOperation(stack, rocNot); }), "Program is defect");
}

TEST(RazInstructions, ResultsNeverOverwriteTheLiteralsOfTheProgram) {
  TRazProgram program;
  program.AppendStringLiteral(RazType(ctWideString), u"Ár", true);
  program.AppendStringLiteral(RazType(ctWideString), u"lista", true);
  Held truth(RazType(ctBoolean));
  truth.t->SetInteger(truth.v, 1);
  // The truth value is appended last and so ends up on top of the stack, where the "not" reaches
  // it first; popping it uncovers the two strings for the addition.
  program.AppendLiteralValue(truth.t, truth.v);
  const std::string before = program.TokenStream();

  TRazValueStack stack;
  PushLiterals(program, stack);
  ExecuteNot(stack);
  EXPECT_EQ(TopText(stack), u"False");
  stack.Pop(1);
  ExecuteBinaryOperation(stack, rocAdd);
  EXPECT_EQ(TopText(stack), u"Árlista");
  // The sum must hold its own storage. A cell still referring to the literal bytes would have
  // written the longer text into the program, and the next run would read changed literals.
  EXPECT_FALSE(TVazDataType::IsReference(*stack.GetStackDataValue(-1)));
  EXPECT_EQ(program.TokenStream(), before);
}

TEST(RazInstructions, NotNegatesATruthValue) {
  const TVazDataType* boolean = RazType(ctBoolean);
  TRazValueStack stack;
  boolean->SetInteger(*stack.Push(boolean), 0);
  ExecuteNot(stack);
  EXPECT_EQ(TopText(stack), u"True");
  ExecuteNot(stack);
  EXPECT_EQ(TopText(stack), u"False");
  // Null stays null when negated and keeps the boolean type.
  boolean->SetNull(*stack.Push(boolean));
  ExecuteNot(stack);
  EXPECT_TRUE(boolean->IsNull(*stack.GetStackDataValue(-1)));
  EXPECT_EQ(stack.GetStackDataType(-1), boolean);
  // Integers have no "not" of their own.
  stack.PushInteger(5);
  EXPECT_EQ(MessageOf([&] { ExecuteNot(stack); }), "Cannot perform the operation on this data type.");
  // The refused operand is still in place with its value unchanged.
  EXPECT_EQ(TopText(stack), u"5");
}

TEST(RazInstructions, AResultSlotIsMadeBelowAnObject) {
  TRazClass raz_class(u"Thing", u"Ding", nullptr, false);
  TRazObject object(&raz_class);
  TRazValueStack stack;
  stack.PushObject(&object);
  // The object's cell moves up to stay on top, and the new empty cell takes its place at index -2,
  // ready for a result.
  ExecuteResultSlotForObject(stack);
  ASSERT_EQ(stack.Height(), 2);
  EXPECT_EQ(GetRazObject(stack.GetStackDataType(-1), *stack.GetStackDataValue(-1)), &object);
  EXPECT_TRUE(TVazDataType::IsEmpty(*stack.GetStackDataValue(-2)));
}

}  // namespace
}  // namespace vaz
