/*
 * Holds the built-in classes, enumerations and dot procedures in three owning lists and finds them
 * by name or position. Searches return a list position plus one, which leaves 0 free for "not
 * found"; the getters by id take the one off again. Removal can leave holes, so the class and
 * enumeration searches test every slot for null before using it. Destruction goes through Clear,
 * which releases classes in reverse order of adding.
 */
#include "engine/languages/raz_library.h"

namespace vaz {

namespace {

// Frees the entry at `index`; the last slot goes, any other stays empty.
void RemoveSlot(TvwObjectList& list, int32_t index) {
  // With three entries, removing index 1 leaves the count at 3, while removing index 2 brings it
  // down to 2 and the next entry added gets that position again.
  if (index == list.Count() - 1)
    list.Delete(index);
  else
    list.SetItem(index, nullptr);
}

}  // namespace

TRazLibrary::~TRazLibrary() { Clear(); }

uint16_t TRazLibrary::AddClass(TRazClass* raz_class) {
  FClasses.Add(raz_class);
  // The count is read after Add, so it equals the new index plus one, the same number FindClass
  // returns.
  raz_class->SetId(static_cast<uint16_t>(FClasses.Count()));
  return raz_class->Id();
}

void TRazLibrary::AddEnumeration(TVazEnumType* enumeration) { FEnumerations.Add(enumeration); }

void TRazLibrary::AddDotProcedure(TRazBuiltInProcedure* dot_procedure) { FDotProcedures.Add(dot_procedure); }

uint16_t TRazLibrary::FindClass(std::u16string_view name, TRazLanguages languages) const {
  for (int32_t i = 0; i < FClasses.Count(); ++i) {
    const TRazClass* c = GetRazClass(i);
    if (!c) continue;
    // With both languages in the set either name will do; with neither, no class matches.
    if ((languages.Contains(tlnEnglish) && RazSameName(c->EnglishName(), name)) ||
        (languages.Contains(tlnGerman) && RazSameName(c->GermanName(), name)))
      return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

uint16_t TRazLibrary::FindEnumeration(std::u16string_view name) const {
  for (int32_t i = 0; i < FEnumerations.Count(); ++i) {
    const TVazEnumType* e = GetEnumerationByIndex(i);
    if (e && RazSameName(e->Name(), name)) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

int32_t TRazLibrary::FindDotProcedure(std::u16string_view name, TRazLanguages) const {
  // There is no null test here because dot procedures are never removed one by one.
  for (int32_t i = 0; i < FDotProcedures.Count(); ++i)
    if (RazSameName(GetDotProcedure(i)->Name(), name)) return i + 1;
  return 0;
}

bool TRazLibrary::FindStaticDefaultProcedure(std::u16string_view name, uint16_t& class_id, int32_t& procedure_idx,
                                             TRazLanguages) const {
  bool found = false;
  for (int32_t i = 0; i < FClasses.Count(); ++i) {
    const TRazClass* c = GetRazClass(i);
    if (!c || !c->IsDefault()) continue;
    const int32_t member = c->FindMember(name);
    if (member < 0) continue;
    class_id = static_cast<uint16_t>(i + 1);
    procedure_idx = member;
    // The loop goes on after a hit: if classes 2 and 5 both have the member, class_id ends as 5.
    // Without a hit both output arguments keep the caller's values.
    found = true;
  }
  return found;
}

const TRazArrayClass* TRazLibrary::GetArrayClass(const TVazDataType* data_type) const {
  for (int32_t i = 0; i < FClasses.Count(); ++i) {
    // The cast gives null for an empty slot and for a class that is no array, so one test covers
    // both.
    const auto* a = dynamic_cast<const TRazArrayClass*>(GetRazClass(i));
    if (a && a->ElementType() == data_type) return a;
  }
  return nullptr;
}

TRazClass* TRazLibrary::GetClass(int32_t class_id) const { return GetRazClass(class_id - 1); }

const TVazEnumType* TRazLibrary::GetEnumeration(int32_t class_id) const { return GetEnumerationByIndex(class_id - 1); }

TRazClass* TRazLibrary::GetRazClass(int32_t index) const { return FClasses.ItemAs<TRazClass>(index); }

const TVazEnumType* TRazLibrary::GetEnumerationByIndex(int32_t index) const {
  return FEnumerations.ItemAs<TVazEnumType>(index);
}

TRazBuiltInProcedure* TRazLibrary::GetDotProcedure(int32_t index) const {
  return FDotProcedures.ItemAs<TRazBuiltInProcedure>(index);
}

TRazProcedure* TRazLibrary::GetStaticProcedure(int32_t class_id, int32_t procedure_idx) const {
  TRazClass* c = GetClass(class_id);
  // An empty slot is reported like a bad index, with the 0-based position: id 3 gives index 2.
  if (!c) throw EListError::IndexOutOfBounds(class_id - 1);
  return c->GetMember(procedure_idx);
}

void TRazLibrary::RemoveClass(std::u16string_view english_name) {
  for (int32_t i = 0; i < FClasses.Count(); ++i) {
    const TRazClass* c = GetRazClass(i);
    if (c && RazSameName(c->EnglishName(), english_name)) {
      RemoveSlot(FClasses, i);
      return;
    }
  }
}

void TRazLibrary::RemoveEnumeration(std::u16string_view name) {
  const int32_t id = FindEnumeration(name);
  if (id > 0) RemoveSlot(FEnumerations, id - 1);
}

void TRazLibrary::Clear() {
  // The latest first: members may have parameters of classes added before.
  for (int32_t i = FClasses.Count() - 1; i >= 0; --i) FClasses.SetItem(i, nullptr);
  // The objects are already freed here; this drops the empty slots, so the next class added gets
  // id 1 again.
  FClasses.Clear();
  FDotProcedures.Clear();
}

}  // namespace vaz
