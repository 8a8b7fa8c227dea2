/*
 * Checks the building blocks of a program: procedures with parameters and locals, classes as data
 * types, built-in calls, arrays, modules and jobs. Objects are reached through cells, which hold a
 * reference or point to another cell that does. Built-in calls and array access take their
 * operands from a TRazValueStack, so the push order is part of what is tested. Recording classes
 * stand in for real members, and ArrayFixture wraps the pushes and pops of array access.
 */
#include "engine/languages/raz_objects.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/column_types.h"
#include "engine/foundation/string_types.h"
#include "tests/engine/foundation/data_value_holder.h"

namespace vaz {
namespace {

using testing_support::EngineErrorOf;

const TVazDataType* RazString() { return TVazDataType::GetRuzurAZDataType(ctWideString); }
const TVazDataType* RazInteger() { return TVazDataType::GetRuzurAZDataType(ctInt64); }

TRazProcedure* Proc(std::u16string name) { return new TRazProcedure(1, std::move(name), nullptr, {}, u""); }

// Collects the parameters in the order given, which is also their position from 0.
TvwObjectList* Params(std::initializer_list<TRazParameter*> params) {
  auto* list = new TvwObjectList(true);
  for (TRazParameter* p : params) list->Add(p);
  return list;
}

// ---------------------------------------------------------------------------
// Procedures

TEST(RazProcedure, SignatureNamesEachParameterWithItsPassType) {
  // Pairs a name with how it is passed; the type is an integer throughout. Both tppOut and
  // tppInOut appear as var in the signature, so the text does not tell them apart.
  struct Case {
    std::vector<std::pair<std::u16string, TRazPassType>> params;
    std::u16string signature;
  };
  const std::vector<Case> cases = {
      {{}, u""},
      {{{u"A", tppIn}}, u"A:Integer"},
      {{{u"A", tppIn}, {u"B", tppInOut}}, u"A:Integer; var B:Integer"},
      {{{u"X", tppOut}, {u"Y", tppIn}, {u"Z", tppOut}}, u"var X:Integer; Y:Integer; var Z:Integer"},
  };
  for (const Case& c : cases) {
    TRazProcedure proc(1, u"P", nullptr, {}, u"");
    auto* list = new TvwObjectList(true);
    for (const auto& [name, pass] : c.params) list->Add(new TRazParameter(name, RazInteger(), pass));
    proc.SetParameters(list);
    EXPECT_EQ(proc.Signature(), c.signature);
  }
  TRazProcedure proc(1, u"P", nullptr, {}, u"");
  proc.SetParameters(Params({new TRazParameter(u"S", RazString(), tppIn)}));
  // The type part of the signature comes from the type's RazName, checked here with a type other
  // than integer.
  EXPECT_EQ(proc.Signature(), u"S:" + RazString()->RazName());
}

TEST(RazProcedure, ParametersAndLocalsAreFoundByNameAndPosition) {
  TRazProcedure proc(7, u"Calc", RazInteger(), {cmaStatic}, u"help");
  EXPECT_EQ(proc.ParameterCount(), 0);
  proc.SetParameters(
      Params({new TRazParameter(u"Árak", RazInteger(), tppIn), new TRazParameter(u"Count", RazInteger(), tppIn),
              new TRazParameter(u"Mode", RazInteger(), tppIn)}));
  EXPECT_EQ(proc.FindParameter(u"arak"), 0);  // case and accents ignored
  EXPECT_EQ(proc.FindParameter(u"MODE"), 2);
  EXPECT_EQ(proc.FindParameter(u"Other"), -1);
  EXPECT_THROW(proc.GetParameter(3), EListError);

  // With one mandatory parameter the first must be given and those after it become optional. The
  // count is applied to parameters that are already set.
  proc.SetMandatoryParamCount(1);
  EXPECT_FALSE(proc.GetParameter(0)->IsOptional());
  EXPECT_TRUE(proc.GetParameter(1)->IsOptional());
  EXPECT_TRUE(proc.GetParameter(2)->IsOptional());

  // A null list is allowed and equals having no parameters: searches give -1 and access by
  // position throws.
  proc.SetParameters(nullptr);
  EXPECT_EQ(proc.ParameterCount(), 0);
  EXPECT_EQ(proc.FindParameter(u"Mode"), -1);
  EXPECT_THROW(proc.GetParameter(0), EListError);

  proc.AddLocalVariable(new TRazVariable(u"i", RazInteger()));
  proc.AddLocalVariable(new TRazVariable(u"s", RazString()));
  EXPECT_EQ(proc.FindLocalVariable(u"S"), 1);
  EXPECT_EQ(proc.FindLocalVariable(u"t"), -1);
  EXPECT_THROW(proc.GetLocalVariable(2), EListError);
}

TEST(RazProcedure, InitLocalVariablesResetsValuesButKeepsArrayObjects) {
  TRazArrayClass array_class(u"__IntegerArray", RazInteger());
  TRazProcedure proc(1, u"P", nullptr, {}, u"");
  proc.AddLocalVariable(new TRazVariable(u"n", RazInteger()));
  proc.AddLocalVariable(new TRazVariable(u"s", RazString()));
  proc.AddLocalVariable(new TRazVariable(u"a", &array_class));
  TRazVariable* n = proc.GetLocalVariable(0);
  TRazVariable* s = proc.GetLocalVariable(1);
  TRazVariable* a = proc.GetLocalVariable(2);

  // The first call gives each local its start value: 0 and an empty text, neither of them null,
  // and for the array a newly created object.
  proc.InitLocalVariables();
  EXPECT_EQ(RazInteger()->GetInteger(*n->DataValuePtr()), 0);
  EXPECT_FALSE(RazInteger()->IsNull(*n->DataValuePtr()));
  EXPECT_EQ(RazString()->GetWideString(*s->DataValuePtr()), u"");
  TRazObject* first = GetRazObject(&array_class, *a->DataValuePtr());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->MyClass(), &array_class);

  RazInteger()->SetInteger(*n->DataValuePtr(), 5);
  RazString()->SetWideString(*s->DataValuePtr(), u"old");
  proc.InitLocalVariables();
  EXPECT_EQ(RazInteger()->GetInteger(*n->DataValuePtr()), 0);
  EXPECT_EQ(RazString()->GetWideString(*s->DataValuePtr()), u"");
  // The same pointer means that the array object was kept, not replaced by a new one.
  EXPECT_EQ(GetRazObject(&array_class, *a->DataValuePtr()), first);

  // An emptied cell gets a fresh object; both are freed with the variable.
  array_class.DoneValue(*a->DataValuePtr());
  proc.InitLocalVariables();
  TRazObject* second = GetRazObject(&array_class, *a->DataValuePtr());
  ASSERT_NE(second, nullptr);
  // The first object still exists at this point, so its address cannot have been reused and the
  // comparison is meaningful.
  EXPECT_NE(second, first);
}

// ---------------------------------------------------------------------------
// Classes

TEST(RazClass, MembersOfTheBaseChainComeFirst) {
  TRazClass base(u"Base", u"Basis", nullptr, false);
  base.AddProcedure(Proc(u"A"));
  base.AddProcedure(Proc(u"B"));
  base.AddProcedure(Proc(u"Shared"));
  TRazClass derived(u"Derived", u"Abgeleitet", &base, false);
  derived.AddProcedure(Proc(u"Own"));
  derived.AddProcedure(Proc(u"shared"));
  derived.AddProcedure(Proc(u"Last"));

  // Three members of the base plus three of its own. The second Shared is counted although a
  // search by name stops at the base's.
  EXPECT_EQ(derived.MemberCount(), 6);
  EXPECT_EQ(derived.FindMember(u"own"), 3);
  EXPECT_EQ(derived.FindMember(u"Shared"), 2);  // the base's member wins
  EXPECT_EQ(derived.FindMember(u"Last"), 5);
  EXPECT_EQ(derived.FindMember(u"A"), 0);
  EXPECT_EQ(derived.FindMember(u"None"), -1);
  EXPECT_EQ(base.FindMember(u"Own"), -1);
  EXPECT_EQ(derived.GetMember(1)->Name(), u"B");
  // Positions run through the whole chain: 0 to 2 are the base's, so 4 is the second own member.
  // By position the hidden member can still be reached.
  EXPECT_EQ(derived.GetMember(4)->Name(), u"shared");
  EXPECT_EQ(derived.GetProcedure(5)->Name(), u"Last");
  EXPECT_THROW(derived.GetMember(6), EListError);
  EXPECT_THROW(derived.GetMember(-1), EListError);
}

TEST(RazClass, ACellHoldsOrRefersToAnObjectReference) {
  TRazClass raz_class(u"Thing", u"Ding", nullptr, false);
  TRazObject object(&raz_class);
  EXPECT_EQ(raz_class.ColumnType(), 99);
  EXPECT_EQ(raz_class.SqlName(), u"Thing");
  EXPECT_EQ(raz_class.RazName(), u"Thing");
  EXPECT_FALSE(raz_class.HasNullByte());

  TVazDataValue variable;
  // A cell that was never set counts as null.
  EXPECT_TRUE(raz_class.IsNull(variable));
  raz_class.SetObject(variable, &object);
  EXPECT_EQ(variable.ColumnType, 99);
  EXPECT_TRUE(raz_class.IsValueOfType(variable));
  EXPECT_FALSE(raz_class.IsNull(variable));

  // A cell that refers to the variable's cell reads and writes its slot but
  // is not "of type".
  TVazDataValue ref;
  raz_class.SetReference(ref, variable, &raz_class);
  // The referring cell carries the type number with the top bit of 16 set: 32768 + 99 = 32867. The
  // cast reads it as an unsigned number.
  EXPECT_EQ(static_cast<uint16_t>(ref.ColumnType), 32867);
  EXPECT_FALSE(raz_class.IsValueOfType(ref));
  EXPECT_EQ(raz_class.GetObject(ref), &object);
  TRazObject other(&raz_class);
  // Writing through the referring cell changes the variable, not the reference itself.
  raz_class.SetObject(ref, &other);
  EXPECT_EQ(raz_class.GetObject(variable), &other);

  // Assign and CopyTo copy the reference; releasing a referring cell leaves
  // the slot it refers to alone.
  TVazDataValue copy;
  raz_class.CopyTo(ref, copy);
  // The copy is a plain cell with type 99, not another reference to the variable, so setting it to
  // null below leaves the variable alone.
  EXPECT_EQ(copy.ColumnType, 99);
  EXPECT_EQ(raz_class.GetObject(copy), &other);
  raz_class.Assign(ref, copy, &raz_class);
  raz_class.SetNull(copy);
  EXPECT_TRUE(raz_class.IsNull(copy));
  raz_class.DoneValue(ref);
  EXPECT_TRUE(TVazDataType::IsEmpty(ref));
  EXPECT_EQ(raz_class.GetObject(variable), &other);
  // Releasing the cell clears its type but does not delete the object, which here is a local of
  // the test.
  raz_class.DoneValue(variable);
  EXPECT_EQ(variable.ColumnType, 0);
  EXPECT_EQ(GetRazObject(&raz_class, variable), nullptr);
}

// A class and an object that record what the machine asks of them.
class RecordingClass : public TRazClass {
 public:
  RecordingClass() : TRazClass(u"Rec", u"Rec", nullptr, true) {}
  void ExecuteProcedure(TRazProcedure* p, TRazValueStack& arguments) const override {
    calls.push_back(p->Name());
    // A static member writes its result into the slot below its argument.
    RazInteger()->SetInteger(*arguments.ReplaceEmptyStackItem(-2, RazInteger()), 42);
    // Only the argument goes, so the result slot is on top when the call returns.
    arguments.Pop(1);
  }
  // Mutable because the overridden method is const and still has to record the call.
  mutable std::vector<std::u16string> calls;
};

class RecordingObject : public TRazObject {
 public:
  using TRazObject::TRazObject;
  void ExecuteProcedure(TRazProcedure* p, TRazValueStack& arguments) override {
    executed.push_back(p->Name());
    // Takes off the arguments alone. Removing the object below them is left to ExecuteNonStatic,
    // which the height of 1 in the test confirms.
    arguments.Pop(p->ParameterCount());
  }
  void SetObjectProperty(TRazProcedure* p, TRazValueStack& arguments) override {
    set.push_back(p->Name());
    // The new value is on top at -1. It is read without being popped, since ExecuteSetProperty
    // removes it afterwards.
    value = RazInteger()->GetInteger(*arguments.GetStackDataValue(-1));
  }
  std::vector<std::u16string> executed, set;
  int64_t value = 0;
};

TEST(RazBuiltInProcedure, CallingConventionsLeaveOnlyTheResultSlot) {
  RecordingClass raz_class;
  RecordingObject object(&raz_class);
  TRazBuiltInProcedure method(1, u"Method", nullptr, {}, u"");
  method.SetParameters(
      Params({new TRazParameter(u"A", RazInteger(), tppIn), new TRazParameter(u"B", RazInteger(), tppIn)}));
  TRazValueStack stack;

  // Non-static: result slot, object, arguments.
  stack.PushEmpty();
  stack.PushObject(&object);
  stack.PushInteger(1);
  stack.PushInteger(2);
  // Starts with four entries. The object's method pops two arguments and the call drops the
  // object, so just the result slot remains.
  method.ExecuteNonStatic(nullptr, stack);
  EXPECT_EQ(object.executed, std::vector<std::u16string>{u"Method"});
  EXPECT_EQ(stack.Height(), 1);

  // Static: the class runs it on the slot and the argument.
  TRazBuiltInProcedure function(2, u"Function", RazInteger(), {cmaStatic}, u"");
  stack.PushEmpty();
  stack.PushInteger(9);
  function.ExecuteStatic(nullptr, &raz_class, stack);
  EXPECT_EQ(raz_class.calls, std::vector<std::u16string>{u"Function"});
  // One slot is left from the first call and one holds the new result.
  EXPECT_EQ(stack.Height(), 2);
  EXPECT_EQ(RazInteger()->GetInteger(*stack.GetStackDataValue(-1)), 42);

  // Property: object and new value; the object stays.
  TRazBuiltInProcedure property(3, u"Prop", RazInteger(), {cmaProperty}, u"");
  stack.PushObject(&object);
  stack.PushInteger(17);
  // Two entries are added and one is removed, which brings the height from 2 to 3 with the object
  // on top.
  property.ExecuteSetProperty(nullptr, stack);
  EXPECT_EQ(object.set, std::vector<std::u16string>{u"Prop"});
  EXPECT_EQ(object.value, 17);
  EXPECT_EQ(stack.Height(), 3);
  EXPECT_EQ(GetRazObject(stack.GetStackDataType(-1), *stack.GetStackDataValue(-1)), &object);
}

TEST(RazBuiltInProcedure, ACallOnNoObjectIsAnEngineError) {
  RecordingClass raz_class;
  TRazBuiltInProcedure method(1, u"Method", nullptr, {}, u"");
  TRazValueStack stack;
  stack.PushEmpty();
  // A cell that has the class as its type but holds no object, as an unset object variable would.
  raz_class.SetNull(*stack.Push(&raz_class));
  EXPECT_EQ(EngineErrorOf([&] { method.ExecuteNonStatic(nullptr, stack); }), 133);
  // A property assignment looks for the object below the new value, so a value has to lie on top
  // to reach the null object.
  stack.PushInteger(1);
  EXPECT_EQ(EngineErrorOf([&] { method.ExecuteSetProperty(nullptr, stack); }), 133);
  // A default class without a class given: nothing runs.
  method.ExecuteStatic(nullptr, nullptr, stack);
  // The slot, the null object and the integer are all still there, so neither error had removed
  // anything.
  EXPECT_EQ(stack.Height(), 3);
}

// ---------------------------------------------------------------------------
// Arrays

struct ArrayFixture : testing::Test {
  // Pushes the bounds and redims the array with them.
  void Redim(std::initializer_list<int64_t> bounds) {
    // The first bound is pushed first and so lies deepest. Redim reads the bounds without popping
    // them, which leaves that to this helper.
    for (int64_t b : bounds) stack.PushInteger(b);
    array.Redim(stack, static_cast<int32_t>(bounds.size()));
    stack.Pop(static_cast<int32_t>(bounds.size()));
  }
  // The linear position of the element at the indexes.
  int32_t Position(std::initializer_list<int64_t> indexes) {
    for (int64_t i : indexes) stack.PushInteger(i);
    auto* ptr = static_cast<uint8_t*>(array.GetElementPtr(stack, 0, static_cast<int32_t>(indexes.size())));
    stack.Pop(static_cast<int32_t>(indexes.size()));
    // Turns the distance in bytes from the first element into a count of elements. The array needs
    // at least one element, since base() looks up the first.
    return static_cast<int32_t>((ptr - base()) / RazInteger()->GetDataSize());
  }
  int ErrorAt(std::initializer_list<int64_t> indexes) {
    for (int64_t i : indexes) stack.PushInteger(i);
    const int code = EngineErrorOf([&] { array.GetElementPtr(stack, 0, static_cast<int32_t>(indexes.size())); });
    // The indexes are taken off after a failed access too, so each check leaves the stack as it
    // found it.
    stack.Pop(static_cast<int32_t>(indexes.size()));
    return code;
  }
  void Set(std::initializer_list<int64_t> indexes, int64_t value) {
    for (int64_t i : indexes) stack.PushInteger(i);
    stack.PushInteger(value);
    // The -1 tells the array that the indexes end one entry below the top, where the new value
    // lies. Access without a value on top passes 0.
    array.SetElement(stack, -1, static_cast<int32_t>(indexes.size()), *stack.GetStackDataValue(-1),
                     stack.GetStackDataType(-1));
    stack.Pop(static_cast<int32_t>(indexes.size()) + 1);
  }
  // The element's value, or -1 for null.
  int64_t Get(std::initializer_list<int64_t> indexes) {
    for (int64_t i : indexes) stack.PushInteger(i);
    testing_support::Held v(RazInteger());
    array.GetElement(stack, 0, static_cast<int32_t>(indexes.size()), v.v);
    stack.Pop(static_cast<int32_t>(indexes.size()));
    return RazInteger()->IsNull(v.v) ? -1 : RazInteger()->GetInteger(v.v);
  }
  // The address of the element at all-zero indexes.
  uint8_t* base() {
    // Pushes one zero index per dimension, so it suits arrays of any number of dimensions,
    // including none.
    for (int32_t d = 0; d < array.Dimension(); ++d) stack.PushInteger(0);
    auto* p = static_cast<uint8_t*>(array.GetElementPtr(stack, 0, array.Dimension()));
    stack.Pop(array.Dimension());
    return p;
  }

  // Declared before the array, which keeps a pointer to it and so must be built after it and
  // destroyed before it.
  TRazArrayClass array_class{u"__IntegerArray", RazInteger()};
  TRazArrayObject array{&array_class};
  TRazValueStack stack;
};

TEST_F(ArrayFixture, ANewArrayHasNoElements) {
  EXPECT_EQ(array.Dimension(), 1);
  // Bounds are the highest index, so -1 stands for an empty dimension: -1 + 1 = 0 elements.
  EXPECT_EQ(array.Ranks(), std::vector<int32_t>{-1});
  EXPECT_EQ(array.ElementCount(), 0);
  EXPECT_EQ(array.MyArrayClass(), &array_class);
  EXPECT_EQ(ErrorAt({0}), 81);
  EXPECT_EQ(ErrorAt({-1}), 81);
  // The range error carries no arguments: its text stays unformatted.
  stack.PushInteger(0);
  try {
    array.GetElementPtr(stack, 0, 1);
    FAIL();
  } catch (const EVazEngine& e) {
    EXPECT_EQ(e.MessageW(), GetMessageText(81));
    EXPECT_NE(e.MessageW().find(u"%s"), std::u16string::npos);
  }
}

TEST_F(ArrayFixture, ElementsLieInRowMajorOrder) {
  // The bounds are inclusive, which gives 3 rows of 4 elements, 12 in all.
  Redim({2, 3});
  EXPECT_EQ(array.Dimension(), 2);
  EXPECT_EQ(array.ElementCount(), 12);
  // The position is the row times 4 plus the column, so {2, 3} is 2 * 4 + 3 = 11. The pair {0, 4}
  // gives 4, the same element as {1, 0}.
  const struct {
    std::initializer_list<int64_t> indexes;
    int32_t position;
  } cases[] = {{{0, 0}, 0}, {{1, 0}, 4}, {{0, 3}, 3}, {{2, 3}, 11}, {{0, 4}, 4}};
  for (const auto& c : cases) EXPECT_EQ(Position(c.indexes), c.position);
  // Only the linear position is checked, not each index against its bound.
  EXPECT_EQ(ErrorAt({3, 0}), 81);
  EXPECT_EQ(ErrorAt({0, -1}), 81);
  // Multiplying this row by 4 does not fit into 64 bits, and it must still end as a range error
  // and not wrap to a valid position.
  EXPECT_EQ(ErrorAt({INT64_MAX, 2}), 81);
}

TEST_F(ArrayFixture, RedimKeepsLeadingElementsAndZeroFillsNewOnes) {
  Redim({4});
  for (int64_t i = 0; i <= 4; ++i) Set({i}, 10 + i);
  // Cuts the array down to indexes 0 and 1; the elements with 12, 13 and 14 are gone.
  Redim({1});
  EXPECT_EQ(array.ElementCount(), 2);
  EXPECT_EQ(Get({1}), 11);
  EXPECT_EQ(ErrorAt({2}), 81);
  Redim({3});
  // After growing again the first two values are still there, while positions 2 and 3 do not bring
  // back the old 12 and 13.
  EXPECT_EQ(Get({0}), 10);
  EXPECT_EQ(Get({1}), 11);
  EXPECT_EQ(Get({2}), -1);  // zero-filled: null
  EXPECT_EQ(Get({3}), -1);
  // Without bounds the number of elements is an empty product, which is 1.
  Redim({});
  EXPECT_EQ(array.Dimension(), 0);
  EXPECT_EQ(array.ElementCount(), 1);
}

TEST_F(ArrayFixture, ImpossibleBoundsAreRangeErrors) {
  Redim({2});
  // Three ways to fail: below the smallest bound of -1, a bound whose count of 2^31 no longer fits
  // into 32 bits, and one that is itself beyond 32 bits.
  for (int64_t bad : {int64_t{-2}, int64_t{INT32_MAX}, int64_t{1} << 40}) {
    stack.PushInteger(bad);
    EXPECT_EQ(EngineErrorOf([&] { array.Redim(stack, 1); }), 81) << bad;
    stack.Pop(1);
  }
  // Each bound would do by itself, but together they ask for 100001 * 100001 elements, about ten
  // thousand million.
  stack.PushInteger(100000);
  stack.PushInteger(100000);
  EXPECT_EQ(EngineErrorOf([&] { array.Redim(stack, 2); }), 81);
  stack.Pop(2);
  EXPECT_EQ(array.ElementCount(), 3);  // unchanged
  // The smallest bound allowed; it empties the array without an error.
  stack.PushInteger(-1);
  array.Redim(stack, 1);
  EXPECT_EQ(array.ElementCount(), 0);
}

TEST(RazArrayObject, TextElementsAreCopiedInAndOut) {
  TRazArrayClass array_class(u"__StringArray", RazString());
  std::unique_ptr<TRazObject> object(array_class.CreateObject());
  auto* array = dynamic_cast<TRazArrayObject*>(object.get());
  ASSERT_NE(array, nullptr);
  TRazValueStack stack;
  stack.PushInteger(2);
  array->Redim(stack, 1);
  stack.Pop(1);

  stack.PushInteger(1);
  RazString()->SetWideString(*stack.Push(RazString()), u"árvíztűrő");
  // The index lies below the text on the stack, hence the -1.
  array->SetElement(stack, -1, 1, *stack.GetStackDataValue(-1), RazString());
  stack.Pop(1);  // the source text goes; the element keeps its own copy
  testing_support::Held out(RazString());
  array->GetElement(stack, 0, 1, out.v);
  stack.Pop(1);
  EXPECT_EQ(RazString()->GetWideString(out.v), u"árvíztűrő");
  // Element 0 was never assigned, so it reads as null and not as an empty text.
  stack.PushInteger(0);
  testing_support::Held unset(RazString());
  array->GetElement(stack, 0, 1, unset.v);
  EXPECT_TRUE(RazString()->IsNull(unset.v));
}

// ---------------------------------------------------------------------------
// Units

TEST(RazUnits, ModulesAndJobsFindTheirParts) {
  TRazModule module(u"Prices");
  module.AddGlobalVariable(new TRazVariable(u"Total", RazInteger()));
  // The return value is the position of the new procedure, the same one that FindProcedure gives.
  EXPECT_EQ(module.AddProcedure(Proc(u"First")), 0);
  EXPECT_EQ(module.AddProcedure(Proc(u"Second")), 1);
  EXPECT_EQ(module.FindGlobalVariable(u"TOTAL"), 0);
  EXPECT_EQ(module.FindGlobalVariable(u"x"), -1);
  EXPECT_EQ(module.FindProcedure(u"second"), 1);
  EXPECT_EQ(module.FindProcedure(u"Third"), -1);
  EXPECT_EQ(module.ProcedureCount(), 2);
  EXPECT_THROW(module.GetProcedure(2), EListError);
  EXPECT_THROW(module.GetVariable(1), EListError);

  TRazJob job(u"List");
  EXPECT_EQ(job.GetFirstBand(takData), nullptr);
  job.AddBand(new TRazBand(takPageHeader, 10));
  job.AddBand(new TRazBand(takData, 20));
  job.AddBand(new TRazBand(takData, 30));
  // Two data bands exist; the one added first is returned, at address 20 and not 30.
  EXPECT_EQ(job.GetFirstBand(takData)->Address(), 20);
  EXPECT_EQ(job.GetFirstBand(takEpilogue), nullptr);
  EXPECT_THROW(job.GetBand(3), EListError);
}

}  // namespace
}  // namespace vaz
