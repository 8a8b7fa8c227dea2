#include "engine/languages/raz_context.h"

#include "engine/languages/raz_library.h"
#include "engine/languages/raz_objects.h"
#include "engine/languages/raz_system_library.h"

namespace vaz {

TRazContext::TRazContext(TRazLibrary* raz_library, TVazAccessorSet* accessors)
    : FLibrary(raz_library), FAccessors(accessors) {}

TRazContext::TRazContext(const TRazContext& source)
    : TObject(), FLibrary(source.FLibrary), FAccessors(source.FAccessors),
      FActiveObject(source.FActiveObject),
      FSessionDatabase(source.FSessionDatabase) {}

TRazContext::~TRazContext() = default;

TRazContext* TRazContext::Clone() const { return new TRazContext(*this); }

int32_t TRazContext::AddObject(TRazObject* raz_object) {
  std::unique_ptr<TRazObject> owned(raz_object);
  if (!FObjects) FObjects = std::make_unique<TvwObjectList>(true);
  FObjects->Add(owned.get());
  owned.release();
  return FObjects->Count();
}

TRazObject* TRazContext::GetObject(int32_t object_id) const {
  if (object_id <= 0 || object_id > ObjectSlotCount()) return nullptr;
  return FObjects->ItemAs<TRazObject>(object_id - 1);
}

bool TRazContext::RemoveObject(int32_t object_id) {
  TRazObject* object = GetObject(object_id);
  if (object == nullptr) return false;
  // The active object must not outlive its registration: it would name freed memory.
  if (FActiveObject == object) FActiveObject = nullptr;
  FObjects->SetItem(object_id - 1, nullptr);
  return true;
}

TRazLibrary* GetRazLibrary() {
  // Never destroyed: contexts and compiled code of other static objects may
  // still refer to it while the process ends.
  static TRazLibrary* const library = [] {
    auto* built_ins = new TRazLibrary();
    RegisterSystemLibrary(*built_ins);
    return built_ins;
  }();
  return library;
}

}  // namespace vaz
