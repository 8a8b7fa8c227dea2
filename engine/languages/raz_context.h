// The run-time context of an evaluation in either language: the RuzurAZ
// library, a registry of the RuzurAZ objects that code creates (addressed by
// small ids), the record accessors through which column values are read,
// and the object whose members unqualified names denote while code runs.
//
// Objects that code creates are registered here and owned by the context;
// cells only refer to them. The library and the accessor set belong to
// others.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/object_list.h"

namespace vaz {

class TRazLibrary;
class TRazObject;
class TRazSessionDatabase;
class TVazAccessorSet;

class TRazContext : public TObject {
 public:
  // No registered objects, no active object. Both arguments may be nil: a
  // context for SQL evaluation needs no library, and the accessor set may
  // be given later.
  TRazContext(TRazLibrary* raz_library, TVazAccessorSet* accessors);
  // The same library, accessor set and active object; the registry starts
  // empty (the registered objects stay with `source`).
  TRazContext(const TRazContext& source);
  TRazContext& operator=(const TRazContext&) = delete;
  // Frees the registered objects.
  ~TRazContext() override;
  virtual TRazContext* Clone() const;

  TRazLibrary* RazLibrary() const { return FLibrary; }
  TVazAccessorSet* AccessorSet() const { return FAccessors; }
  void SetAccessors(TVazAccessorSet* accessors) { FAccessors = accessors; }
  // The session's database and cursor classes and objects (DB answers its
  // database object); nil when the context serves no session.
  TRazSessionDatabase* SessionDatabase() const { return FSessionDatabase; }
  void SetSessionDatabase(TRazSessionDatabase* value) { FSessionDatabase = value; }
  TRazObject* ActiveObject() const { return FActiveObject; }
  void SetActiveObject(TRazObject* object) { FActiveObject = object; }

  // Registers the object (the context owns it from now on); its id, the
  // 1-based position, which never changes.
  int32_t AddObject(TRazObject* raz_object);
  // Nil for an id of 0 or less, beyond the registry, or of a removed object.
  TRazObject* GetObject(int32_t object_id) const;
  // Frees the object and leaves its slot empty; false when GetObject would
  // answer nil.
  bool RemoveObject(int32_t object_id);
  // The number of slots, empty ones included.
  int32_t ObjectSlotCount() const { return FObjects ? FObjects->Count() : 0; }

 private:
  TRazLibrary* FLibrary;                   // not owned
  std::unique_ptr<TvwObjectList> FObjects;  // owning; made by the first AddObject
  TVazAccessorSet* FAccessors;             // not owned
  TRazObject* FActiveObject = nullptr;     // not owned
  TRazSessionDatabase* FSessionDatabase = nullptr;  // not owned
};

// The library of the process, made and filled with the built-in routines
// on first use and kept until the process ends.
TRazLibrary* GetRazLibrary();

}  // namespace vaz
