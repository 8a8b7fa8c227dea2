/*
 * Resolves names for the compilers from two sources, the library and the catalog, steered by the
 * languages and relations set beforehand. Member look-ups first turn a class id into a class
 * through ClassOf, which chooses between session database and library, and then let
 * FindClassMember apply the language filter; the static and non-static variants differ in how they
 * judge the index that comes back. Column and enumeration look-ups hand the relation state on to
 * the catalog, so the same name can give another answer after that state changes. Done clears the
 * relation state but leaves the languages and the session database in place.
 */
#include "engine/languages/raz_db_environment.h"

#include <string>

#include "engine/catalog/catalog.h"
#include "engine/languages/raz_database_objects.h"
#include "engine/languages/raz_library.h"

namespace vaz {

TRazDbEnvironment::TRazDbEnvironment(TRazLibrary* raz_library, TVazCatalog* catalog)
    : FLibrary(raz_library),
      FCatalog(catalog),
      FSessionDatabase(catalog != nullptr ? std::make_unique<TRazSessionDatabase>(catalog) : nullptr) {}

// Defined here because the header only declares TRazSessionDatabase, and unique_ptr needs the
// complete type to delete it.
TRazDbEnvironment::~TRazDbEnvironment() = default;

const TVazDataType* TRazDbEnvironment::SessionType(const TVazDataType* type) const {
  if (FSessionDatabase == nullptr || FLibrary == nullptr || type == nullptr) return type;
  // English is passed explicitly, so the class is found whatever languages the environment is set
  // to.
  const uint16_t database_id = FLibrary->FindClass(u"Database", TRazLanguages{tlnEnglish});
  // Types are compared by address: only the library's own class object is replaced, not another
  // type of the same name.
  if (database_id == 0 || type != FLibrary->GetClass(database_id)) return type;
  return FSessionDatabase->DatabaseClass();
}

void TRazDbEnvironment::Done() {
  FPrimaryRltnIdx = 0;
  ClearRltnIdxSet(FAvailableRltnIdxs);
}

// ---- the library ----------------------------------------------------------------------------

uint16_t TRazDbEnvironment::FindClass(std::u16string_view name) const {
  return FLibrary != nullptr ? FLibrary->FindClass(name, FLanguages) : 0;
}

uint16_t TRazDbEnvironment::FindEnumeration(std::u16string_view name) const {
  return FLibrary != nullptr ? FLibrary->FindEnumeration(name) : 0;
}

int32_t TRazDbEnvironment::FindDotProcedure(std::u16string_view name) const {
  return FLibrary != nullptr ? FLibrary->FindDotProcedure(name, FLanguages) : 0;
}

bool TRazDbEnvironment::FindStaticDefaultProcedure(std::u16string_view name, uint16_t& class_id,
                                                   int32_t& procedure_idx) const {
  if (FLibrary == nullptr) return false;
  bool found = false;
  // The loop runs on after a hit, so a later class overwrites an earlier one. Without any hit both
  // outputs keep their old values.
  for (int32_t i = 0; i < FLibrary->MaxClassId(); ++i) {
    const TRazClass* raz_class = FLibrary->GetRazClass(i);
    if (raz_class == nullptr || !raz_class->IsDefault()) continue;
    const int32_t member = FindClassMember(raz_class, name);
    if (member < 0) continue;
    // GetRazClass counts slots from 0 while class ids start at 1, so slot 4 gives class id 5.
    class_id = static_cast<uint16_t>(i + 1);
    procedure_idx = member;
    found = true;
  }
  return found;
}

// The first offered member with the name wins. In an environment of English alone, a member marked
// German only is passed over, even if its name matches. raz_class must not be null.
int32_t TRazDbEnvironment::FindClassMember(const TRazClass* raz_class, std::u16string_view name) const {
  for (int32_t i = 0; i < raz_class->MemberCount(); ++i) {
    const TRazProcedure* member = raz_class->GetMember(i);
    const TRazLanguages languages = member->Languages();
    const bool offered = languages.Empty() || (languages.Contains(tlnEnglish) && FLanguages.Contains(tlnEnglish)) ||
                         (languages.Contains(tlnGerman) && FLanguages.Contains(tlnGerman));
    if (offered && RazSameName(member->Name(), name)) return i;
  }
  return -1;
}

const TRazClass* TRazDbEnvironment::ClassOf(uint16_t class_id) const {
  if (class_id >= kRazFirstSessionClassId)
    return FSessionDatabase != nullptr ? FSessionDatabase->GetClass(class_id) : nullptr;
  return FLibrary != nullptr ? FLibrary->GetClass(class_id) : nullptr;
}

bool TRazDbEnvironment::FindMember(uint16_t class_id, std::u16string_view name, int32_t& procedure_idx) const {
  const TRazClass* raz_class = ClassOf(class_id);
  if (raz_class == nullptr) return false;
  // The output is written before the outcome is known: it becomes -1 for a missing member, but
  // stays untouched when the class itself is not found.
  procedure_idx = FindClassMember(raz_class, name);
  if (procedure_idx < 0) return false;
  return !raz_class->GetMember(procedure_idx)->Attributes().Contains(cmaStatic);
}

int32_t TRazDbEnvironment::FindStaticProcedure(uint16_t class_id, std::u16string_view name) const {
  const TRazClass* raz_class = ClassOf(class_id);
  if (raz_class == nullptr) return -1;
  const int32_t procedure_idx = FindClassMember(raz_class, name);
  if (procedure_idx < 0 || !raz_class->GetMember(procedure_idx)->Attributes().Contains(cmaStatic)) return -1;
  return procedure_idx;
}

TRazProcedure* TRazDbEnvironment::GetStaticProcedure(uint16_t class_id, int32_t procedure_id) const {
  if (class_id == 1 || (class_id >= 2001 && class_id <= 9999) || FLibrary == nullptr) return nullptr;
  return FLibrary->GetStaticProcedure(class_id, procedure_id);
}

// ---- the catalog ----------------------------------------------------------------------------

bool TRazDbEnvironment::FindCursor(std::u16string_view name, TVazRltnIdx& rltn_idx) const {
  if (FCatalog == nullptr) return false;
  rltn_idx = FCatalog->FindRltnIdx(std::u16string(name));
  // Relation indexes start at 1, so a smaller number means there is no such table. rltn_idx is
  // overwritten in that case too.
  return rltn_idx >= 1;
}

bool TRazDbEnvironment::FindTableColumn(TVazRltnIdx rltn_idx, std::u16string_view name, int16_t& column_no,
                                        const TVazDataType*& result_type) const {
  TVazRelation* relation = FCatalog != nullptr ? FCatalog->GetRelation(rltn_idx) : nullptr;
  if (relation == nullptr) return false;
  column_no = relation->FindColumn(name, FCaseSensitive);
  if (column_no < 1) return false;
  result_type = relation->GetColumnDef(column_no)->DataType;
  return true;
}

bool TRazDbEnvironment::FindTableColumn(std::u16string_view name, TVazRltnIdx& rltn_idx, int16_t& column_no,
                                        const TVazDataType*& result_type) const {
  // FindField supplies both the relation and the column number, and these are used directly below
  // to fetch the type.
  if (FCatalog == nullptr || !FCatalog->FindField(name, FAvailableRltnIdxs, FCaseSensitive, rltn_idx, column_no))
    return false;
  result_type = FCatalog->GetRelation(rltn_idx)->GetColumnDef(column_no)->DataType;
  return true;
}

bool TRazDbEnvironment::FindDbEnumValue(std::u16string_view name, int32_t& enum_value) const {
  if (FCatalog == nullptr) return false;
  enum_value = FCatalog->GetEnumValue(name, FAvailableRltnIdxs, FPrimaryRltnIdx);
  // Ordinals start at 1, so 0 or less counts as not found, though enum_value has been written by
  // then.
  return enum_value > 0;
}

}  // namespace vaz
