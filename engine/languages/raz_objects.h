// The vocabulary that the RuzurAZ compiler and machine share: variables and
// parameters, procedures (compiled user procedures and built-in ones),
// classes and their objects, arrays, and the compiled units (modules and
// report jobs with their bands).
//
// A RuzurAZ class is an engine data type whose values are object
// references, so a variable of a class type is an ordinary typed value
// cell. Cells never own the objects they refer to.
//
// Ownership: a class owns its members, a procedure its parameters and local
// variables, a module its globals and procedures, a job its bands. Names are
// compared by the engine's name comparison (case and accents ignored).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/data_type.h"
#include "engine/foundation/object_list.h"
#include "engine/languages/raz_value_stack.h"

namespace vaz {

// A small set of enumeration values, one bit per value.
template <typename E>
class TRazSet {
 public:
  constexpr TRazSet() = default;
  constexpr TRazSet(std::initializer_list<E> items) {
    for (E e : items) bits_ = static_cast<uint8_t>(bits_ | Bit(e));
  }
  constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TRazSet operator+(E e) const { return FromBits(static_cast<uint8_t>(bits_ | Bit(e))); }
  constexpr TRazSet operator-(E e) const { return FromBits(static_cast<uint8_t>(bits_ & ~Bit(e))); }
  constexpr bool operator==(const TRazSet&) const = default;

 private:
  static constexpr uint8_t Bit(E e) { return static_cast<uint8_t>(1u << static_cast<unsigned>(e)); }
  static constexpr TRazSet FromBits(uint8_t bits) {
    TRazSet s;
    s.bits_ = bits;
    return s;
  }
  uint8_t bits_ = 0;
};

enum TRazPassType : uint8_t { tppIn, tppOut, tppInOut };
enum TRazProcedureAttribute : uint8_t { cmaProperty, cmaStatic, cmaReadOnly };
using TRazProcedureAttributes = TRazSet<TRazProcedureAttribute>;
// The name languages of library classes and members.
enum TRazLanguage : uint8_t { tlnGerman, tlnEnglish };
using TRazLanguages = TRazSet<TRazLanguage>;
enum TRazBandKind : uint8_t {
  takPrologue,
  takPageHeader,
  takGroupHeader,
  takData,
  takGroupFooter,
  takPageFooter,
  takEpilogue
};

// Column type of a cell holding an object reference, and of a cell that
// refers to such a slot elsewhere (bit 15 set).
inline constexpr int16_t ctRazObject = 99;
inline constexpr int16_t ctRazObjectReference = static_cast<int16_t>(0x8000 | ctRazObject);

// The comparison of RuzurAZ names: the engine's name comparison.
bool RazSameName(std::u16string_view a, std::u16string_view b);

class TRazContext;  // the evaluation context of a run
class TRazClass;
class TRazArrayClass;

// ---------------------------------------------------------------------------
// Variables and parameters

class TRazVariable : public TObject {
 public:
  TRazVariable(std::u16string name, const TVazDataType* data_type);
  // Releases the value through its type, and frees the array objects that
  // InitLocalVariables made for this variable.
  ~TRazVariable() override;
  TRazVariable(const TRazVariable&) = delete;
  TRazVariable& operator=(const TRazVariable&) = delete;

  const std::u16string& Name() const { return FName; }
  const TVazDataType* DataType() const { return FDataType; }
  TVazDataValue* DataValuePtr() { return &FDataValue; }
  // The source position of the declaration.
  int32_t Address() const { return FAddress; }
  void SetAddress(int32_t value) { FAddress = value; }

  // Gives the variable a new object of its array class when its cell holds
  // none; the variable keeps (and finally frees) the object.
  void EnsureArrayObject(const TRazArrayClass* array_class);

 private:
  std::u16string FName;
  int32_t FAddress = 0;
  TVazDataValue FDataValue;
  const TVazDataType* FDataType;
  std::vector<std::unique_ptr<TObject>> FOwnedObjects;
};

class TRazParameter : public TRazVariable {
 public:
  TRazParameter(std::u16string name, const TVazDataType* data_type, TRazPassType pass_type);

  TRazPassType PassType() const { return FPassType; }
  bool IsOptional() const { return FOptional; }
  void SetIsOptional(bool value) { FOptional = value; }

 private:
  TRazPassType FPassType;
  bool FOptional = false;
};

// ---------------------------------------------------------------------------
// Procedures

class TRazProcedure : public TObject {
 public:
  // Empty parameter and local-variable lists; languages, levels and address 0.
  TRazProcedure(uint16_t id, std::u16string name, const TVazDataType* data_type, TRazProcedureAttributes attributes,
                std::u16string description);
  ~TRazProcedure() override;
  TRazProcedure(const TRazProcedure&) = delete;
  TRazProcedure& operator=(const TRazProcedure&) = delete;

  // The procedure's number; its meaning is the owner's (1-based position in
  // a module, or an operation code of a built-in).
  uint16_t Id() const { return FId; }
  const std::u16string& Name() const { return FName; }
  const TVazDataType* ResultType() const { return FResultType; }
  void SetResultType(const TVazDataType* value) { FResultType = value; }
  TRazProcedureAttributes Attributes() const { return FAttributes; }
  TRazLanguages Languages() const { return FLanguages; }
  void SetLanguages(TRazLanguages value) { FLanguages = value; }
  uint16_t FirstLevel() const { return FFirstLevel; }
  uint16_t LastLevel() const { return FLastLevel; }
  void SetLevels(uint16_t first_level, uint16_t last_level);
  const std::u16string& Description() const { return FDescription; }
  // 1-based code address of a compiled user procedure.
  int32_t Address() const { return FAddress; }
  void SetAddress(int32_t value) { FAddress = value; }

  // Takes ownership of `variable`.
  void AddLocalVariable(TRazVariable* variable);
  // Replaces the parameter list as a whole (nil for none); the previous list
  // is freed, the new one owned.
  void SetParameters(TvwObjectList* list);
  // Every parameter from the 0-based position `param_count` on becomes
  // optional.
  void SetMandatoryParamCount(int32_t param_count);

  int32_t ParameterCount() const { return FParameters ? FParameters->Count() : 0; }
  int32_t LocalVariableCount() const { return FLocalVariables.Count(); }
  // Without the range test, for the machine (0 <= index < count).
  TRazVariable* LocalVariableAt(int32_t index) const { return FLocalCells[static_cast<size_t>(index)]; }
  // 0-based index of the first match, -1 when none.
  int32_t FindParameter(std::u16string_view name) const;
  int32_t FindLocalVariable(std::u16string_view name) const;
  // 0-based; EListError outside the list.
  TRazParameter* GetParameter(int32_t index) const;
  TRazVariable* GetLocalVariable(int32_t index) const;

  // "A:Integer; var B:String": per parameter "var " for out and in-out, its
  // name, ":" and its type's RuzurAZ name, joined by "; ".
  std::u16string Signature() const;

  // Prepares the locals before a call: every variable gets its type's
  // default value, except that a variable of an array class keeps its array
  // object and gets a new one only when its cell holds none.
  void InitLocalVariables();

 private:
  uint16_t FId;
  std::u16string FName;
  const TVazDataType* FResultType;
  TRazProcedureAttributes FAttributes;
  TRazLanguages FLanguages;
  uint16_t FFirstLevel = 0;
  uint16_t FLastLevel = 0;
  TvwObjectList* FParameters = nullptr;  // owned; nil when none
  std::u16string FDescription;
  TvwObjectList FLocalVariables{true};
  std::vector<TRazVariable*> FLocalCells;  // the same variables, for quick access
  int32_t FAddress = 0;
};

// A procedure of the library, run by the machine through the value stack.
class TRazBuiltInProcedure : public TRazProcedure {
 public:
  using TRazProcedure::TRazProcedure;

  // The class's ExecuteProcedure (nothing without a class). The arguments
  // are on top of the stack with the result slot below them.
  virtual void ExecuteStatic(TRazContext* context, const TRazClass* raz_class, TRazValueStack& arguments);
  // The object is the cell below the arguments (Delta
  // -(ParameterCount + 1)); runs its ExecuteProcedure, then pops one cell.
  // Engine error 133 when that cell holds no object.
  virtual void ExecuteNonStatic(TRazContext* context, TRazValueStack& arguments);
  // The object at Delta -2, the new value at -1: runs the object's
  // SetObjectProperty, then pops one cell.
  virtual void ExecuteSetProperty(TRazContext* context, TRazValueStack& arguments);
};

// ---------------------------------------------------------------------------
// Objects

class TRazObject : public TObject {
 public:
  explicit TRazObject(const TRazClass* my_class) : FMyClass(my_class) {}

  const TRazClass* MyClass() const { return FMyClass; }

  // Both do nothing here.
  virtual void SetObjectProperty(TRazProcedure* member, TRazValueStack& arguments);
  virtual void ExecuteProcedure(TRazProcedure* raz_procedure, TRazValueStack& arguments);

 private:
  const TRazClass* FMyClass;  // not owned
};

// The member ids of array classes.
inline constexpr uint16_t kRazArrayClear = 1;
inline constexpr uint16_t kRazArrayRedim = 2;

class TRazArrayObject : public TRazObject {
 public:
  // One dimension with bound -1: no elements.
  explicit TRazArrayObject(const TRazArrayClass* array_class);

  const TRazArrayClass* MyArrayClass() const;
  int32_t Dimension() const { return static_cast<int32_t>(FRanks.size()); }
  // Product of (bound + 1) over the dimensions; 1 without a dimension.
  int32_t ElementCount() const;
  const std::vector<int32_t>& Ranks() const { return FRanks; }

  // The new bounds are the top `index_count` cells, the deepest of them the
  // first dimension. Leading elements are kept, new ones zero-filled.
  // Engine error 81 for a bound below -1 or storage beyond 2 GiB.
  void Redim(TRazValueStack& arguments, int32_t index_count);
  // The element chosen by the index cells at Delta stack_offset - 1 (the
  // last dimension), stack_offset - 2, ..., one per dimension of the array;
  // engine error 81 when its position lies outside the array.
  void GetElement(TRazValueStack& arguments, int32_t stack_offset, int32_t index_count, TVazDataValue& value);
  void SetElement(TRazValueStack& arguments, int32_t stack_offset, int32_t index_count, const TVazDataValue& value,
                  const TVazDataType* data_type);
  void* GetElementPtr(TRazValueStack& arguments, int32_t stack_offset, int32_t index_count);
  // The storage of element `index` of an array of one dimension; nil for
  // an array of more dimensions or an index outside it.
  uint8_t* ElementBytes(int64_t index) {
    if (FRanks.size() != 1 || index < 0 || index > FRanks[0]) return nullptr;
    return FMemory.data() + static_cast<size_t>(index) * FElementSize;
  }
  // Every element gets its type's default value.
  void Clear();

  // The members: Clear, and Redim with the bounds on top of the stack up
  // to the first one left out (null). The arguments are removed.
  void ExecuteProcedure(TRazProcedure* raz_procedure, TRazValueStack& arguments) override;

 private:
  // The element's position in row-major order (last index fastest).
  int32_t ElementPosition(TRazValueStack& arguments, int32_t stack_offset) const;
  // Makes the work cell a reference to the chosen element.
  const TVazDataType* ReferElement(TRazValueStack& arguments, int32_t stack_offset);

  std::vector<int32_t> FRanks;   // upper bound per dimension
  std::vector<uint8_t> FMemory;  // elements in the element type's storage format
  size_t FElementSize;           // the element type's storage size
  TVazDataValue FWorkDataValue;
};

// ---------------------------------------------------------------------------
// Classes

class TRazClass : public TVazDataType {
 public:
  TRazClass(std::u16string english_name, std::u16string german_name, const TRazClass* base_class, bool is_default);
  using TVazDataType::GetObject;
  using TVazDataType::SetReference;

  // The 1-based id that the library assigns.
  uint16_t Id() const { return FId; }
  void SetId(uint16_t value) { FId = value; }
  const std::u16string& EnglishName() const { return FEnglishName; }
  const std::u16string& GermanName() const { return FGermanName; }
  bool IsDefault() const { return FIsDefault; }
  const TRazClass* BaseClass() const { return FBaseClass; }
  const std::u16string& Description() const { return FDescription; }
  void SetDescription(std::u16string value) { FDescription = std::move(value); }

  // Appends a member; the class owns it.
  void AddProcedure(TRazProcedure* raz_procedure);
  // Members of the whole base chain: those of the base chain first.
  int32_t MemberCount() const;
  // The base chain's index when a base class has the name, else the own
  // position plus the base chain's member count; -1 when none.
  int32_t FindMember(std::u16string_view name) const;
  // By chain-wide index; EListError outside.
  TRazProcedure* GetMember(int32_t index) const;
  TRazProcedure* GetProcedure(int32_t procedure_idx) const { return GetMember(procedure_idx); }

  // A new object of this class, owned by the caller.
  virtual TRazObject* CreateObject() const;
  // Does nothing here.
  virtual void ExecuteProcedure(TRazProcedure* raz_procedure, TRazValueStack& arguments) const;

  // Data-type operations on a cell holding one object reference.
  bool IsValueOfType(const TVazDataValue& value) const override;
  int16_t GetDataSize() const override;
  bool GetHasNullByte() const override;
  std::u16string GetSqlName() const override;
  std::u16string GetRazName() const override;
  const TVazDataType* GetNullableType(bool nullable) const override;
  const TVazDataType* GetLevelType(int16_t level) const override;
  void GetDefault(TVazDataValue& value) const override;
  void GetMaximum(TVazDataValue& value) const override;
  void GetMinimum(TVazDataValue& value) const override;
  int32_t GetSize(const TVazDataValue& value) const override;
  void CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const override;
  // The cell refers to an object slot at `ref`.
  void SetReference(TVazDataValue& value, void* ref) const override;
  void SetReference(TVazDataValue& value, const TVazDataValue& other_value,
                    const TVazDataType* other_type) const override;
  // Empties the cell; neither the object nor a slot referred to is touched.
  void DoneValue(TVazDataValue& value) const override;
  void Assign(TVazDataValue& value, const TVazDataValue& other_value, const TVazDataType* other_type) const override;
  bool IsNull(const TVazDataValue& value) const override;
  void SetNull(TVazDataValue& value) const override;
  // A reference cell stores into the slot it refers to.
  void SetObject(TVazDataValue& value, TObject* object) const override;
  // Asked on every read of an array element: kept inline.
  TObject* GetObject(const TVazDataValue& value) const override {
    if (!IsReference(value)) return value.ObjectValue;
    TObject* object = nullptr;
    if (value.DataPtr) std::memcpy(&object, value.DataPtr, sizeof object);
    return object;
  }

 private:
  uint16_t FId = 0;
  std::u16string FEnglishName;
  std::u16string FGermanName;
  bool FIsDefault;
  const TRazClass* FBaseClass;  // not owned
  TvwObjectList FMembers{true};
  std::u16string FDescription;
};

class TRazArrayClass : public TRazClass {
 public:
  // Name is both names; no base class, not default.
  TRazArrayClass(std::u16string name, const TVazDataType* element_type);

  const TVazDataType* ElementType() const { return FElementType; }
  TRazObject* CreateObject() const override;

 private:
  const TVazDataType* FElementType;  // not owned
};

inline const TRazArrayClass* TRazArrayObject::MyArrayClass() const {
  return static_cast<const TRazArrayClass*>(MyClass());
}

// The object held by a class-typed cell (nil when none or not a RuzurAZ
// object).
TRazObject* GetRazObject(const TVazDataType* data_type, const TVazDataValue& value);

// ---------------------------------------------------------------------------
// Compiled units

class TRazUnit : public TObject {
 public:
  explicit TRazUnit(std::u16string name, std::u16string file_path = {})
      : FName(std::move(name)), FFilePath(std::move(file_path)) {}

  const std::u16string& Name() const { return FName; }
  const std::u16string& FilePath() const { return FFilePath; }
  void SetFilePath(std::u16string value) { FFilePath = std::move(value); }

 private:
  std::u16string FName;
  std::u16string FFilePath;
};

class TRazModule : public TRazUnit {
 public:
  using TRazUnit::TRazUnit;

  // Both take ownership and return the new 0-based index.
  int32_t AddGlobalVariable(TRazVariable* variable);
  int32_t AddProcedure(TRazProcedure* raz_procedure);
  // 0-based index, -1 when none.
  int32_t FindGlobalVariable(std::u16string_view name) const;
  int32_t FindProcedure(std::u16string_view name) const;
  // 0-based; EListError outside.
  TRazVariable* GetVariable(int32_t index) const;
  TRazProcedure* GetProcedure(int32_t index) const;
  int32_t GlobalVariableCount() const { return FGlobalVariables.Count(); }
  int32_t ProcedureCount() const { return FProcedures.Count(); }

 private:
  TvwObjectList FGlobalVariables{true};
  TvwObjectList FProcedures{true};
};

class TRazBand : public TObject {
 public:
  explicit TRazBand(TRazBandKind area_kind, int32_t address = 0) : FAreaKind(area_kind), FAddress(address) {}

  TRazBandKind AreaKind() const { return FAreaKind; }
  // 1-based code address.
  int32_t Address() const { return FAddress; }
  void SetAddress(int32_t value) { FAddress = value; }

 private:
  TRazBandKind FAreaKind;
  int32_t FAddress;
};

class TRazJob : public TRazUnit {
 public:
  using TRazUnit::TRazUnit;

  // 1-based code address of the job's own code.
  int32_t Address() const { return FAddress; }
  void SetAddress(int32_t value) { FAddress = value; }

  // Takes ownership.
  void AddBand(TRazBand* band);
  // 0-based; EListError outside.
  TRazBand* GetBand(int32_t index) const;
  int32_t BandCount() const { return FBands.Count(); }
  // The first band of that kind, nil when none.
  TRazBand* GetFirstBand(TRazBandKind kind) const;

 private:
  int32_t FAddress = 0;
  TvwObjectList FBands{true};
};

}  // namespace vaz
