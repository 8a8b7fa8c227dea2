/*
 * Implements the objects RuzurAZ code is made of: variables, procedures, classes, array objects
 * and the modules and jobs that hold them. A class is itself a data type whose values are bare
 * object pointers, so copying or clearing a value never copies or frees the object. Built-in
 * procedures find their object on the value stack below the arguments and hand the call to it.
 * Arrays keep all elements in one block of bytes and reach them through a reference value that
 * each element access sets anew.
 */
#include "engine/languages/raz_objects.h"

#include <cstring>
#include <limits>

#include "engine/foundation/collation.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

// Index of the first item of an owning list of named objects whose name
// matches; -1 when none.
template <typename T>
int32_t FindNamed(const TvwObjectList& list, std::u16string_view name) {
  // The first match wins, and every slot must hold an object because its name is read without a
  // null test. Unlike the library's searches this gives a 0-based index, so -1 stands for none.
  for (int32_t i = 0; i < list.Count(); ++i)
    if (RazSameName(list.ItemAs<T>(i)->Name(), name)) return i;
  return -1;
}

// Engine error 81, left unformatted.
[[noreturn]] void RaiseOutOfRange() { throw EVazEngine(81, FormatArgs{}); }

// The largest element storage an array may have.
constexpr int64_t kMaxArrayBytes = std::numeric_limits<int32_t>::max();

}  // namespace

// What counts as the same name is decided by the collation, not by comparing characters; all name
// searches here and in the library rely on it.
bool RazSameName(std::u16string_view a, std::u16string_view b) { return CollateCompareText(a, b) == 0; }

// ---------------------------------------------------------------------------
// Variables and parameters

TRazVariable::TRazVariable(std::u16string name, const TVazDataType* data_type)
    : FName(std::move(name)), FDataType(data_type) {
  // A variable holds a value of its type from the start (null where the type
  // allows it): a value written through a reference to an empty cell would
  // not be seen as the variable's value. Class cells stay empty (no object),
  // except that an array variable has its array from the start: globals and
  // the locals of called procedures are never prepared by a call.
  if (FDataType && !dynamic_cast<const TRazClass*>(FDataType)) FDataType->SetNullOrDefault(FDataValue);
  if (const auto* array_class = dynamic_cast<const TRazArrayClass*>(FDataType)) EnsureArrayObject(array_class);
}

TRazVariable::~TRazVariable() {
  // For a class type this only clears the pointer; array objects made for the variable are freed
  // with FOwnedObjects.
  if (FDataType) FDataType->DoneValue(FDataValue);
}

// Does nothing if the cell already refers to an object, so it may be called repeatedly. Otherwise
// the cell gets a bare pointer while FOwnedObjects keeps the ownership, and the array lives as
// long as the variable even if the cell is later set to something else.
void TRazVariable::EnsureArrayObject(const TRazArrayClass* array_class) {
  if (!TVazDataType::IsEmpty(FDataValue) && array_class->GetObject(FDataValue)) return;
  std::unique_ptr<TObject> object(array_class->CreateObject());
  array_class->SetObject(FDataValue, object.get());
  FOwnedObjects.push_back(std::move(object));
}

TRazParameter::TRazParameter(std::u16string name, const TVazDataType* data_type, TRazPassType pass_type)
    : TRazVariable(std::move(name), data_type), FPassType(pass_type) {}

// ---------------------------------------------------------------------------
// Procedures

TRazProcedure::TRazProcedure(uint16_t id, std::u16string name, const TVazDataType* data_type,
                             TRazProcedureAttributes attributes, std::u16string description)
    : FId(id),
      FName(std::move(name)),
      FResultType(data_type),
      FAttributes(attributes),
      FParameters(new TvwObjectList(true)),
      FDescription(std::move(description)) {}

// The parameter list is held by a plain pointer and belongs to the procedure; being an owning
// list, the one made in the constructor frees its parameters too.
TRazProcedure::~TRazProcedure() { delete FParameters; }

void TRazProcedure::SetLevels(uint16_t first_level, uint16_t last_level) {
  FFirstLevel = first_level;
  FLastLevel = last_level;
}

void TRazProcedure::AddLocalVariable(TRazVariable* variable) {
  FLocalVariables.Add(variable);
  // A second, plain list of the same variables in the same order; both must grow together so that
  // an index means the same local in each.
  FLocalCells.push_back(variable);
}

// Takes ownership of the new list and frees the old one with its parameters, so pointers to those
// must not be kept. Passing the current list has to be a no-op, or it would be deleted and then
// stored.
void TRazProcedure::SetParameters(TvwObjectList* list) {
  if (list == FParameters) return;
  delete FParameters;
  FParameters = list;
}

void TRazProcedure::SetMandatoryParamCount(int32_t param_count) {
  // Marks every parameter from param_count on as optional: with 4 parameters and a count of 2,
  // indexes 2 and 3. A negative count marks all of them. Flags are only set, never taken back, and
  // parameters added later are not covered.
  for (int32_t i = std::max(param_count, 0); i < ParameterCount(); ++i) GetParameter(i)->SetIsOptional(true);
}


int32_t TRazProcedure::FindParameter(std::u16string_view name) const {
  return FParameters ? FindNamed<TRazParameter>(*FParameters, name) : -1;
}

int32_t TRazProcedure::FindLocalVariable(std::u16string_view name) const {
  return FindNamed<TRazVariable>(FLocalVariables, name);
}

TRazParameter* TRazProcedure::GetParameter(int32_t index) const {
  // SetParameters accepts null, so a missing list is reported as a bad index here and as "not
  // found" in FindParameter.
  if (!FParameters) throw EListError::IndexOutOfBounds(index);
  return FParameters->ItemAs<TRazParameter>(index);
}

TRazVariable* TRazProcedure::GetLocalVariable(int32_t index) const {
  return FLocalVariables.ItemAs<TRazVariable>(index);
}

// Builds text such as "var a:X; b:Y", where "var" marks parameters that pass a value back. A
// parameter without a type ends at the colon.
std::u16string TRazProcedure::Signature() const {
  std::u16string text;
  for (int32_t i = 0; i < ParameterCount(); ++i) {
    const TRazParameter* p = GetParameter(i);
    if (i > 0) text += u"; ";
    if (p->PassType() == tppOut || p->PassType() == tppInOut) text += u"var ";
    text += p->Name();
    text += u":";
    if (p->DataType()) text += p->DataType()->RazName();
  }
  return text;
}

// Gives the locals their starting values. Array locals keep the object they have, with its bounds
// and elements, and get one only if it is missing; locals of other classes are set to no object.
// Locals without a type are passed over.
void TRazProcedure::InitLocalVariables() {
  for (int32_t i = 0; i < LocalVariableCount(); ++i) {
    TRazVariable* v = GetLocalVariable(i);
    if (!v->DataType()) continue;
    if (const auto* array_class = dynamic_cast<const TRazArrayClass*>(v->DataType()))
      v->EnsureArrayObject(array_class);
    else
      v->DataType()->GetDefault(*v->DataValuePtr());
  }
}

void TRazBuiltInProcedure::ExecuteStatic(TRazContext*, const TRazClass* raz_class, TRazValueStack& arguments) {
  // Without a class nothing runs and the arguments stay on the stack.
  if (raz_class) raz_class->ExecuteProcedure(this, arguments);
}

void TRazBuiltInProcedure::ExecuteNonStatic(TRazContext*, TRazValueStack& arguments) {
  // The object was pushed before its arguments: with 2 parameters it is at -3, below the arguments
  // at -2 and -1.
  const int32_t delta = -(ParameterCount() + 1);
  TRazObject* object = GetRazObject(arguments.GetStackDataType(delta), *arguments.GetStackDataValue(delta));
  if (!object) throw EVazEngine(133);
  object->ExecuteProcedure(this, arguments);
  // The object's ExecuteProcedure has to take its own arguments off, as the array version does, so
  // that this last pop removes the object.
  arguments.Pop(1);
}

void TRazBuiltInProcedure::ExecuteSetProperty(TRazContext*, TRazValueStack& arguments) {
  // The object is the second value from the top, directly below the value to be set.
  TRazObject* object = GetRazObject(arguments.GetStackDataType(-2), *arguments.GetStackDataValue(-2));
  if (!object) throw EVazEngine(133);
  object->SetObjectProperty(this, arguments);
  arguments.Pop(1);
}

// ---------------------------------------------------------------------------
// Objects

void TRazObject::SetObjectProperty(TRazProcedure*, TRazValueStack&) {}
// The base object does nothing and leaves the stack untouched; classes with procedures override
// it.
void TRazObject::ExecuteProcedure(TRazProcedure*, TRazValueStack&) {}

// A new array has one dimension with upper bound -1, which means no elements until Redim runs.
TRazArrayObject::TRazArrayObject(const TRazArrayClass* array_class)
    : TRazObject(array_class), FRanks{-1}, FElementSize(static_cast<size_t>(array_class->ElementType()->GetDataSize())) {}

// Bounds are upper bounds counted from 0, so each dimension has bound + 1 elements: bounds 2 and 3
// give 3 * 4 = 12. One bound of -1 makes the whole array empty.
int32_t TRazArrayObject::ElementCount() const {
  int64_t count = 1;
  for (int32_t bound : FRanks) count *= static_cast<int64_t>(bound) + 1;
  return static_cast<int32_t>(count);
}

// Reads the bounds from the stack, first dimension deepest, and leaves popping to the caller. They
// are gathered in a separate list, so a bound that is refused leaves the array as it was.
void TRazArrayObject::Redim(TRazValueStack& arguments, int32_t index_count) {
  std::vector<int32_t> ranks;
  const int64_t element_size = MyArrayClass()->ElementType()->GetDataSize();
  int64_t bytes = element_size;
  for (int32_t i = index_count; i >= 1; --i) {
    const int64_t bound = arguments.GetStackDataType(-i)->GetInteger(*arguments.GetStackDataValue(-i));
    if (bound < -1 || bound >= kMaxArrayBytes) RaiseOutOfRange();
    bytes *= bound + 1;
    // Testing after each dimension keeps the product within 64 bits, as both factors are at most
    // 2^31. With 4-byte elements, bounds 2 and 3 take it from 4 to 12 to 48 bytes.
    if (bytes > kMaxArrayBytes) RaiseOutOfRange();
    ranks.push_back(static_cast<int32_t>(bound));
  }
  // Existing bytes stay at their flat positions and new ones are zero. When a bound other than the
  // first changes, old elements appear under other indexes: in a 2 by 2 array made 2 by 3, element
  // (1,0) at position 2 becomes (0,2). Growth may move the block, which ends the life of element
  // pointers.
  FMemory.resize(static_cast<size_t>(bytes), 0);
  FRanks = std::move(ranks);
}

// Computes the flat position with the last index varying fastest. The indexes lie directly below
// stack_offset, the last one on top. For bounds 2 and 3, indexes (1,2) give 2 * 1, then the stride
// becomes 4 and 1 * 4 is added, which makes 6. The range test is made on this flat position.
int32_t TRazArrayObject::ElementPosition(TRazValueStack& arguments, int32_t stack_offset) const {
  const int32_t dims = Dimension();
  int64_t position = 0;
  int64_t stride = 1;
  bool overflow = false;
  for (int32_t d = dims - 1; d >= 0; --d) {
    const int32_t delta = stack_offset - (dims - d);
    const int64_t index = arguments.GetStackDataType(delta)->GetInteger(*arguments.GetStackDataValue(delta));
    int64_t part;
    // Once set, the flag stays set and skips further arithmetic, so a wrapped result cannot pass
    // the range test below.
    overflow =
        overflow || __builtin_mul_overflow(index, stride, &part) || __builtin_add_overflow(position, part, &position);
    stride *= static_cast<int64_t>(FRanks[static_cast<size_t>(d)]) + 1;
  }
  if (overflow || position < 0 || position >= ElementCount()) RaiseOutOfRange();
  return static_cast<int32_t>(position);
}

// Points FWorkDataValue at the element's bytes instead of copying them, so reads and writes go
// straight to the array. The reference holds until the next element access or a Redim. A bad index
// raises before the work value is touched.
const TVazDataType* TRazArrayObject::ReferElement(TRazValueStack& arguments, int32_t stack_offset) {
  const TVazDataType* element_type = MyArrayClass()->ElementType();
  const int32_t position = ElementPosition(arguments, stack_offset);
  TVazDataType::InitValue(FWorkDataValue);
  element_type->SetReference(FWorkDataValue,
                             FMemory.data() + static_cast<size_t>(position) * element_type->GetDataSize());
  return element_type;
}

void TRazArrayObject::GetElement(TRazValueStack& arguments, int32_t stack_offset, int32_t, TVazDataValue& value) {
  const TVazDataType* element_type = ReferElement(arguments, stack_offset);
  // Copies the element out, so the result does not depend on the shared work value.
  element_type->Assign(value, FWorkDataValue, element_type);
}

void TRazArrayObject::SetElement(TRazValueStack& arguments, int32_t stack_offset, int32_t, const TVazDataValue& value,
                                 const TVazDataType* data_type) {
  const TVazDataType* element_type = ReferElement(arguments, stack_offset);
  // The work value is a reference, so this writes into the array's memory; data_type describes the
  // incoming value, which may differ from the element type.
  element_type->Assign(FWorkDataValue, value, data_type);
}

void* TRazArrayObject::GetElementPtr(TRazValueStack& arguments, int32_t stack_offset, int32_t) {
  ReferElement(arguments, stack_offset);
  // This address points into the array's own block and must not be kept across a Redim.
  return FWorkDataValue.DataPtr;
}

// Sets every element to the default of its type and keeps the bounds; the memory is not given
// back.
void TRazArrayObject::Clear() {
  const TVazDataType* element_type = MyArrayClass()->ElementType();
  const size_t size = static_cast<size_t>(element_type->GetDataSize());
  TVazDataValue default_value;
  TVazDataType::InitValue(default_value);
  element_type->GetDefault(default_value);
  // The default value has to be released by its type whether or not an assignment raises, hence
  // the same DoneValue on both paths.
  try {
    for (int32_t i = 0; i < ElementCount(); ++i) {
      TVazDataType::InitValue(FWorkDataValue);
      element_type->SetReference(FWorkDataValue, FMemory.data() + static_cast<size_t>(i) * size);
      element_type->Assign(FWorkDataValue, default_value, element_type);
    }
  } catch (...) {
    element_type->DoneValue(default_value);
    throw;
  }
  element_type->DoneValue(default_value);
}

// Runs the array's own procedures and takes their arguments off the stack. An id other than the
// two known ones just drops its arguments.
void TRazArrayObject::ExecuteProcedure(TRazProcedure* raz_procedure, TRazValueStack& arguments) {
  const int32_t count = raz_procedure->ParameterCount();
  if (raz_procedure->Id() == kRazArrayRedim) {
    // The bounds up to the first left out; those behind it are dropped.
    int32_t given = 0;
    auto left_out = [&](int32_t delta) {
      // A null argument counts as left out. The first argument is at -count, so with 3 parameters
      // `given` 0, 1 and 2 look at -3, -2 and -1.
      return arguments.GetStackDataType(delta)->IsNull(*arguments.GetStackDataValue(delta));
    };
    while (given < count && !left_out(given - count)) ++given;
    // The unused arguments must go first because Redim expects the last bound on top. With 3
    // parameters and 2 bounds given, one value is popped here and two after Redim.
    arguments.Pop(count - given);
    Redim(arguments, given);
    arguments.Pop(given);
    return;
  }
  if (raz_procedure->Id() == kRazArrayClear) Clear();
  arguments.Pop(count);
}

// ---------------------------------------------------------------------------
// Classes

TRazClass::TRazClass(std::u16string english_name, std::u16string german_name, const TRazClass* base_class,
                     bool is_default)
    : TVazDataType(ctRazObject, true, 6),
      FEnglishName(std::move(english_name)),
      FGermanName(std::move(german_name)),
      FIsDefault(is_default),
      FBaseClass(base_class) {}

// Member indexes run through the whole chain, base members first, so adding to a base class shifts
// the indexes of all classes derived from it.
void TRazClass::AddProcedure(TRazProcedure* raz_procedure) { FMembers.Add(raz_procedure); }

int32_t TRazClass::MemberCount() const { return (FBaseClass ? FBaseClass->MemberCount() : 0) + FMembers.Count(); }

// The base class is searched first, so its member wins over one of the same name in this class.
// Own members are numbered behind the base's: with 4 base members, own position 1 is returned as
// 5.
int32_t TRazClass::FindMember(std::u16string_view name) const {
  int32_t base_count = 0;
  if (FBaseClass) {
    const int32_t found = FBaseClass->FindMember(name);
    if (found >= 0) return found;
    base_count = FBaseClass->MemberCount();
  }
  const int32_t own = FindNamed<TRazProcedure>(FMembers, name);
  return own < 0 ? -1 : own + base_count;
}

TRazProcedure* TRazClass::GetMember(int32_t index) const {
  const int32_t base_count = FBaseClass ? FBaseClass->MemberCount() : 0;
  if (index >= 0 && index < base_count) return FBaseClass->GetMember(index);
  // An index outside the chain reaches the list as an invalid position and is refused there.
  return FMembers.ItemAs<TRazProcedure>(index - base_count);
}

// The caller owns the new object; array classes override this to make an array object.
TRazObject* TRazClass::CreateObject() const { return new TRazObject(this); }

void TRazClass::ExecuteProcedure(TRazProcedure*, TRazValueStack&) const {}

// Only the kind of value is tested, not which class its object belongs to.
bool TRazClass::IsValueOfType(const TVazDataValue& value) const { return value.ColumnType == ctRazObject; }
// A stored value is just the object's address, whatever the object's size.
int16_t TRazClass::GetDataSize() const { return static_cast<int16_t>(sizeof(TObject*)); }
bool TRazClass::GetHasNullByte() const { return false; }
std::u16string TRazClass::GetSqlName() const { return FEnglishName; }
std::u16string TRazClass::GetRazName() const { return FEnglishName; }
const TVazDataType* TRazClass::GetNullableType(bool) const { return this; }
const TVazDataType* TRazClass::GetLevelType(int16_t) const { return this; }
void TRazClass::GetDefault(TVazDataValue& value) const { SetObject(value, nullptr); }
void TRazClass::GetMaximum(TVazDataValue&) const {}
void TRazClass::GetMinimum(TVazDataValue&) const {}
int32_t TRazClass::GetSize(const TVazDataValue&) const { return GetDataSize(); }

// The pointer is read before InitValue clears the target, so copying a value onto itself works.
// Clearing also detaches a target that was a reference, so nothing is written through it. Both
// values then share one object.
void TRazClass::CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const {
  TObject* object = GetObject(value);
  InitValue(other_value);
  SetObject(other_value, object);
}

void TRazClass::SetReference(TVazDataValue& value, void* ref) const { StampReference(value, ctRazObject, ref); }

void TRazClass::SetReference(TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType*) const {
  // The reference points at the other value's own bytes, so that value must outlive it.
  StampReference(value, ctRazObject, BytesOf(other_value));
}

// Clears the value without deleting the object, which belongs to someone else, such as the
// variable that made it.
void TRazClass::DoneValue(TVazDataValue& value) const { InitValue(value); }

void TRazClass::Assign(TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type) const {
  // Unlike CopyTo this writes through a reference, so assigning to a referenced variable or array
  // element changes the original cell.
  SetObject(value, IsEmpty(other_value) ? nullptr : other_type->GetObject(other_value));
}

bool TRazClass::IsNull(const TVazDataValue& value) const { return GetObject(value) == nullptr; }
void TRazClass::SetNull(TVazDataValue& value) const { SetObject(value, nullptr); }

// Stores the pointer in the value itself or, for a reference, in the cell it points to. An empty
// value is stamped as an object first; a reference without a target raises 133.
void TRazClass::SetObject(TVazDataValue& value, TObject* object) const {
  if (IsEmpty(value)) Stamp(value, ctRazObject);
  if (IsReference(value)) {
    if (!value.DataPtr) throw EVazEngine(133);
    // Copied as bytes because the target may lie inside a block of array elements without pointer
    // alignment.
    std::memcpy(value.DataPtr, &object, sizeof object);
  } else {
    value.ObjectValue = object;
  }
}

// One name serves for both languages. There is no base class, and as it is not a default class,
// FindStaticDefaultProcedure passes over it.
TRazArrayClass::TRazArrayClass(std::u16string name, const TVazDataType* element_type)
    : TRazClass(name, name, nullptr, false), FElementType(element_type) {}

TRazObject* TRazArrayClass::CreateObject() const { return new TRazArrayObject(this); }

// Gives null for a missing type, an empty value, a null pointer or an object that is no
// TRazObject, so callers need a single test.
TRazObject* GetRazObject(const TVazDataType* data_type, const TVazDataValue& value) {
  if (!data_type || TVazDataType::IsEmpty(value)) return nullptr;
  return dynamic_cast<TRazObject*>(data_type->GetObject(value));
}

// ---------------------------------------------------------------------------
// Units

int32_t TRazModule::AddGlobalVariable(TRazVariable* variable) { return FGlobalVariables.Add(variable); }
int32_t TRazModule::AddProcedure(TRazProcedure* raz_procedure) { return FProcedures.Add(raz_procedure); }

int32_t TRazModule::FindGlobalVariable(std::u16string_view name) const {
  // The index found here is the one GetVariable takes; -1 means none and must be tested first.
  return FindNamed<TRazVariable>(FGlobalVariables, name);
}

int32_t TRazModule::FindProcedure(std::u16string_view name) const {
  return FindNamed<TRazProcedure>(FProcedures, name);
}

TRazVariable* TRazModule::GetVariable(int32_t index) const { return FGlobalVariables.ItemAs<TRazVariable>(index); }
TRazProcedure* TRazModule::GetProcedure(int32_t index) const { return FProcedures.ItemAs<TRazProcedure>(index); }

void TRazJob::AddBand(TRazBand* band) { FBands.Add(band); }
TRazBand* TRazJob::GetBand(int32_t index) const { return FBands.ItemAs<TRazBand>(index); }

// Bands count in the order they were added; null when the job has none of this kind.
TRazBand* TRazJob::GetFirstBand(TRazBandKind kind) const {
  for (int32_t i = 0; i < FBands.Count(); ++i)
    if (GetBand(i)->AreaKind() == kind) return GetBand(i);
  return nullptr;
}

}  // namespace vaz
