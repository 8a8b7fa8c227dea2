/*
 * Exercises the interpreter's value stack, whose cells carry a value with its type and are
 * addressed by negative offsets from the top, -1 being the newest. The tests push owned texts,
 * integers, empty result slots, objects and references to values held elsewhere, then read them
 * back by offset. Much of the checking turns on growth beyond the first 100 cells, which must keep
 * owned texts and references intact. The helpers on top fill and read text cells through the Raz
 * string type.
 */
#include "engine/languages/raz_value_stack.h"

#include <gtest/gtest.h>

#include "engine/foundation/column_types.h"
#include "engine/foundation/string_types.h"
#include "engine/foundation/vaz_messages.h"
#include "engine/languages/raz_objects.h"

namespace vaz {
namespace {

const TVazDataType* RazString() { return TVazDataType::GetRuzurAZDataType(ctWideString); }
const TVazDataType* RazInteger() { return TVazDataType::GetRuzurAZDataType(ctInt64); }

void PushText(TRazValueStack& stack, std::u16string_view text) {
  RazString()->SetWideString(*stack.Push(RazString()), text);
}

std::u16string TextAt(TRazValueStack& stack, int32_t delta) {
  return stack.GetStackDataType(delta)->GetWideString(*stack.GetStackDataValue(delta));
}

TEST(RazValueStack, CellsAreAddressedFromTheTopAndSurviveGrowth) {
  TRazValueStack stack;
  EXPECT_EQ(stack.Capacity(), 100);
  // Owned texts throughout: a growth that lost or doubled a block would
  // show under the sanitizers.
  for (int i = 0; i < 101; ++i) PushText(stack, u"v" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
  EXPECT_EQ(stack.Height(), 101);
  // The 101st push finds the 100 cells full and grows the stack to 130. Reset below goes back to
  // 100.
  EXPECT_EQ(stack.Capacity(), 130);
  EXPECT_EQ(TextAt(stack, -1), u"vW");  // item 100
  EXPECT_EQ(TextAt(stack, -101), u"vA");
  stack.Pop(100);
  EXPECT_EQ(stack.Height(), 1);
  EXPECT_EQ(TextAt(stack, -1), u"vA");
  stack.Reset();
  EXPECT_EQ(stack.Height(), 0);
  EXPECT_EQ(stack.Capacity(), 100);
  // Cells left in use are released when the stack goes.
  PushText(stack, u"left behind");
}

TEST(RazValueStack, AccessOutsideTheCellsInUseIsAnIndexError) {
  TRazValueStack stack;
  stack.PushInteger(1);
  EXPECT_THROW(stack.GetStackDataValue(0), EListError);
  EXPECT_THROW(stack.GetStackDataValue(-2), EListError);
  EXPECT_THROW(stack.GetStackDataType(1), EListError);
  // A Pop larger than the height is refused as a whole: the one cell is still there afterwards.
  EXPECT_THROW(stack.Pop(2), EListError);
  EXPECT_EQ(stack.Height(), 1);
}

TEST(RazValueStack, TypedPushes) {
  TRazValueStack stack;
  stack.PushInteger(-7);
  EXPECT_EQ(stack.GetStackDataType(-1), RazInteger());
  EXPECT_EQ(RazInteger()->GetInteger(*stack.GetStackDataValue(-1)), -7);

  TVazDataValue* empty = stack.PushEmpty();
  EXPECT_EQ(stack.GetStackDataType(-1), TVazDataType::GetDataType(ctGuid, false, 6));
  EXPECT_TRUE(TVazDataType::IsEmpty(*empty));
  // A result slot is filled by typing it anew.
  TVazDataValue* slot = stack.ReplaceEmptyStackItem(-1, RazString());
  RazString()->SetWideString(*slot, u"result");
  EXPECT_EQ(TextAt(stack, -1), u"result");
  // Clearing empties the value but keeps the cell's type, unlike ReplaceEmptyStackItem, which
  // gives the cell a new one.
  stack.ClearStackItem(-1);
  EXPECT_TRUE(TVazDataType::IsEmpty(*stack.GetStackDataValue(-1)));
  EXPECT_EQ(stack.GetStackDataType(-1), RazString());
}

TEST(RazValueStack, AReferenceCellWritesThroughAndOwnsNothing) {
  TRazVariable variable(u"V", RazString());
  RazString()->SetWideString(*variable.DataValuePtr(), u"before");
  {
    TRazValueStack stack;
    stack.PushValueReference(variable.DataValuePtr(), RazString());
    EXPECT_EQ(TextAt(stack, -1), u"before");
    RazString()->SetWideString(*stack.GetStackDataValue(-1), u"after");
    // Popping a reference must leave the variable's text alone; releasing it here would spoil the
    // read after the block.
    stack.Pop(1);
    stack.PushValueReference(variable.DataValuePtr(), RazString());
  }  // the stack goes with a reference still on it
  EXPECT_EQ(RazString()->GetWideString(*variable.DataValuePtr()), u"after");
}

TEST(RazValueStack, AReferenceToAnInlineCellOfTheStackSurvivesTheGrowthItCauses) {
  TRazValueStack stack;
  for (int i = 0; i < 100; ++i) stack.PushInteger(i);
  // The stack must be exactly full, so that the next push is the one that grows it.
  ASSERT_EQ(stack.Height(), stack.Capacity());
  // The pointer is taken before the push that enlarges the stack, so the push has to carry the
  // reference over to the cell's new place.
  stack.PushValueReference(stack.GetStackDataValue(-1), RazInteger());
  EXPECT_EQ(RazInteger()->GetInteger(*stack.GetStackDataValue(-1)), 99);
  RazInteger()->SetInteger(*stack.GetStackDataValue(-1), 5);
  EXPECT_EQ(RazInteger()->GetInteger(*stack.GetStackDataValue(-2)), 5);
}

TEST(RazValueStack, AReferenceToACellOfTheStackSurvivesLaterGrowth) {
  TRazValueStack stack;
  stack.PushInteger(7);
  stack.PushValueReference(stack.GetStackDataValue(-1), RazInteger());
  for (int i = 0; i < 250; ++i) stack.PushInteger(i);
  // With 1 + 1 + 250 = 252 cells, -251 is the reference and -252 the integer it refers to.
  RazInteger()->SetInteger(*stack.GetStackDataValue(-251), 8);
  EXPECT_EQ(RazInteger()->GetInteger(*stack.GetStackDataValue(-252)), 8);
}

TEST(RazValueStack, PushObjectNeedsAnObject) {
  TRazClass raz_class(u"Thing", u"Ding", nullptr, false);
  TRazObject object(&raz_class);
  TRazValueStack stack;
  stack.PushObject(&object);
  EXPECT_EQ(stack.GetStackDataType(-1), &raz_class);
  EXPECT_EQ(GetRazObject(&raz_class, *stack.GetStackDataValue(-1)), &object);
  try {
    stack.PushObject(nullptr);
    FAIL();
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.Code(), 133);
  }
}

}  // namespace
}  // namespace vaz
