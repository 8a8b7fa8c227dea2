// The library of RuzurAZ: every built-in class, enumeration and dot
// procedure (procedures called with method syntax on values and by report
// format lines). One library serves the whole process; the routine library
// fills it at start-up.
//
// Class and enumeration ids are 1-based positions. A removed entry leaves an
// empty slot so that the ids of the others never move; look-ups skip empty
// slots.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/foundation/enum_guid_types.h"
#include "engine/foundation/object_list.h"
#include "engine/languages/raz_objects.h"

namespace vaz {

class TRazLibrary : public TObject {
 public:
  TRazLibrary() = default;
  // The classes go first, the latest of them first: members' parameters
  // may be of the library's enumerations and of classes added before.
  ~TRazLibrary() override;
  TRazLibrary(const TRazLibrary&) = delete;
  TRazLibrary& operator=(const TRazLibrary&) = delete;

  // Each takes ownership. AddClass sets the class's id to the new count
  // and returns it.
  uint16_t AddClass(TRazClass* raz_class);
  void AddEnumeration(TVazEnumType* enumeration);
  void AddDotProcedure(TRazBuiltInProcedure* dot_procedure);

  // The id of the first class whose English name (with tlnEnglish in
  // `languages`) or German name (with tlnGerman) equals `name`; 0 when none.
  uint16_t FindClass(std::u16string_view name, TRazLanguages languages) const;
  // The id of the first enumeration with that name; 0 when none.
  uint16_t FindEnumeration(std::u16string_view name) const;
  // The 1-based position of the first dot procedure with that name; 0 when
  // none. The languages play no part.
  int32_t FindDotProcedure(std::u16string_view name, TRazLanguages languages) const;
  // Looks the name up as a member of every default class in id order; the
  // last class that has it sets class_id and procedure_idx. True when any
  // has it (static or not). The languages play no part.
  bool FindStaticDefaultProcedure(std::u16string_view name, uint16_t& class_id, int32_t& procedure_idx,
                                  TRazLanguages languages) const;
  // The first array class whose element type is that very type; nil when
  // none.
  const TRazArrayClass* GetArrayClass(const TVazDataType* data_type) const;

  // By 1-based id; nil for an empty slot. EListError outside the list.
  TRazClass* GetClass(int32_t class_id) const;
  const TVazEnumType* GetEnumeration(int32_t class_id) const;
  // By 0-based position.
  TRazClass* GetRazClass(int32_t index) const;
  const TVazEnumType* GetEnumerationByIndex(int32_t index) const;
  TRazBuiltInProcedure* GetDotProcedure(int32_t index) const;
  // Member procedure_idx (chain-wide) of class class_id.
  TRazProcedure* GetStaticProcedure(int32_t class_id, int32_t procedure_idx) const;

  // Frees the entry found by name (the English name for classes). A slot
  // other than the last stays empty; the last one is removed.
  void RemoveClass(std::u16string_view english_name);
  void RemoveEnumeration(std::u16string_view name);
  // Empties the classes and the dot procedures; the enumerations stay.
  void Clear();

  // The number of class slots.
  int32_t MaxClassId() const { return FClasses.Count(); }
  int32_t EnumerationCount() const { return FEnumerations.Count(); }
  int32_t DotProcedureCount() const { return FDotProcedures.Count(); }

 private:
  TvwObjectList FClasses{true};
  TvwObjectList FEnumerations{true};
  TvwObjectList FDotProcedures{true};
};

}  // namespace vaz
