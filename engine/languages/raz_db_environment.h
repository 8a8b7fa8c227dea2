// The compile-time name environment of both languages: it tells the
// compilers which class, enumeration, procedure, cursor, table column or
// enumeration value a name denotes, asking the RuzurAZ library and the open
// catalog. Each preparation fills in the primary relation and the relations
// whose columns names may refer to; Done empties them.
//
// Look-ups report absence by false, 0, -1 or nil, never by an exception
// (except a class id that the library does not hold: a list index error).
// The virtual look-ups are those a session's own environment answers for
// objects of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/foundation/named_defs.h"
#include "engine/languages/raz_objects.h"

namespace vaz {

class TRazLibrary;
class TRazSessionDatabase;
class TVazCatalog;
class TVazDataType;

class TRazDbEnvironment : public TObject {
 public:
  // Languages {English}, no primary relation, no available relations, not
  // case-sensitive. Either argument may be nil; its look-ups then find
  // nothing.
  TRazDbEnvironment(TRazLibrary* raz_library, TVazCatalog* catalog);
  ~TRazDbEnvironment() override;
  TRazDbEnvironment(const TRazDbEnvironment&) = delete;
  TRazDbEnvironment& operator=(const TRazDbEnvironment&) = delete;

  TRazLibrary* RazLibrary() const { return FLibrary; }
  TVazCatalog* Catalog() const { return FCatalog; }
  TVazRltnIdx PrimaryRltnIdx() const { return FPrimaryRltnIdx; }
  void SetPrimaryRltnIdx(TVazRltnIdx rltn_idx) { FPrimaryRltnIdx = rltn_idx; }
  TRazLanguages Languages() const { return FLanguages; }
  void SetLanguages(TRazLanguages languages) { FLanguages = languages; }
  const TVazRltnIdxSet& AvailableRltnIdxs() const { return FAvailableRltnIdxs; }
  void SetAvailableRltnIdxs(const TVazRltnIdxSet& rltn_idxs) { FAvailableRltnIdxs = rltn_idxs; }

  void Init() {}
  // No primary relation, no available relations.
  void Done();

  // ---- the library ----------------------------------------------------------------
  // The class id of `name` in the environment's languages; 0 when none.
  uint16_t FindClass(std::u16string_view name) const;
  // The enumeration id; 0 when none.
  uint16_t FindEnumeration(std::u16string_view name) const;
  // The 1-based dot-procedure index; 0 when none.
  int32_t FindDotProcedure(std::u16string_view name) const;
  // Members are found by name only when they are offered in one of the
  // environment's languages; a member without languages counts in every
  // language.
  //
  // A member `name` of a default class; the last default class in id order
  // that has it wins. True when found.
  virtual bool FindStaticDefaultProcedure(std::u16string_view name, uint16_t& class_id,
                                          int32_t& procedure_idx) const;
  // The member's chain-wide index in procedure_idx (also for a static
  // member); true only when it exists and is not static.
  virtual bool FindMember(uint16_t class_id, std::u16string_view name, int32_t& procedure_idx) const;
  // The member's index when it exists and is static; -1 otherwise.
  int32_t FindStaticProcedure(uint16_t class_id, std::u16string_view name) const;
  // The chain-wide index of the class's member `name` (static or not); -1
  // when none.
  int32_t FindClassMember(const TRazClass* raz_class, std::u16string_view name) const;
  // Nil for class 1 and for classes 2001 to 9999; else the library's
  // member procedure_id of the class.
  virtual TRazProcedure* GetStaticProcedure(uint16_t class_id, int32_t procedure_id) const;

  // The session's database and cursor classes (ids 2001 on), over the
  // catalog; nil without a catalog. The environment owns them.
  TRazSessionDatabase* SessionDatabase() const { return FSessionDatabase.get(); }
  // The type that a routine's result has in this session: the session's
  // database class for the library's class "Database" (so that DB's
  // members are the open relations); else `type` itself.
  const TVazDataType* SessionType(const TVazDataType* type) const;

  // ---- the catalog ----------------------------------------------------------------
  // The relation index of the open table `name`; true when there is one.
  bool FindCursor(std::u16string_view name, TVazRltnIdx& rltn_idx) const;
  // The column `name` of relation rltn_idx: its number and data type; true
  // when found.
  virtual bool FindTableColumn(TVazRltnIdx rltn_idx, std::u16string_view name, int16_t& column_no,
                               const TVazDataType*& result_type) const;
  // "Table.Column" or a plain column name among the available relations:
  // relation, column number and data type; true when found.
  virtual bool FindTableColumn(std::u16string_view name, TVazRltnIdx& rltn_idx, int16_t& column_no,
                               const TVazDataType*& result_type) const;
  // The ordinal of the enumeration value `name` of an enumeration column,
  // searching the primary relation first, then the available relations;
  // true when found.
  virtual bool FindDbEnumValue(std::u16string_view name, int32_t& enum_value) const;

 private:
  // The class of an id: a session class for ids from 2001 on, else the
  // library's (EListError for an id the library does not hold); nil without
  // a library or for an empty slot.
  const TRazClass* ClassOf(uint16_t class_id) const;

  TRazLibrary* FLibrary;  // not owned
  TVazRltnIdx FPrimaryRltnIdx = 0;
  bool FCaseSensitive = false;
  TRazLanguages FLanguages{tlnEnglish};
  TVazCatalog* FCatalog;  // not owned
  TVazRltnIdxSet FAvailableRltnIdxs{};
  std::unique_ptr<TRazSessionDatabase> FSessionDatabase;
};

}  // namespace vaz
