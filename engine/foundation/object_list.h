// Object lists: an owning list of TObject pointers, its locked variant, an
// interface base without reference counting, and FreeAndClear.
//
// An owning list frees an object whenever its slot is deleted, cleared,
// overwritten or cut off through SetCount, and frees all objects when the
// list is destroyed. Extract and ExtractAt never free. Nil entries are
// allowed. Index errors raise EListError.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/foundation/guid.h"
#include "engine/foundation/runtime_errors.h"

namespace vaz {

class TvwObjectList : public TObject {
 public:
  explicit TvwObjectList(bool owns_objects = true) : owns_objects_(owns_objects) {}
  ~TvwObjectList() override;
  TvwObjectList(const TvwObjectList&) = delete;
  TvwObjectList& operator=(const TvwObjectList&) = delete;

  // Appends (nil allowed); returns the index.
  int32_t Add(TObject* item);
  // Room for `count` slots, so that adding up to them takes no new block.
  void Reserve(int32_t count) { list_.reserve(static_cast<size_t>(std::max(count, 0))); }
  // Inserts before `index` (0..Count).
  void Insert(int32_t index, TObject* item);
  void Exchange(int32_t index1, int32_t index2);
  // Frees the object when owning, then removes the slot.
  void Delete(int32_t index);
  // Deletes the first slot holding `item`; its former index, or -1 (and no
  // change) when absent.
  int32_t Remove(TObject* item);
  // Removes the first slot holding `item` without freeing; returns `item`
  // whether found or not.
  TObject* Extract(TObject* item);
  // Removes the slot without freeing; returns its object.
  TObject* ExtractAt(int32_t index);
  // First index holding `item`, -1 when absent.
  int32_t IndexOf(const TObject* item) const;
  // Sets every slot to nil (freeing when owning), then empties the list.
  void Clear();

  TObject* GetItem(int32_t index) const {
    if (static_cast<size_t>(static_cast<uint32_t>(index)) >= list_.size()) CheckIndex(index);
    return list_[static_cast<size_t>(index)];
  }
  // Stores `item`; when owning, the object it replaces is freed (unless it
  // is `item` itself).
  void SetItem(int32_t index, TObject* item);
  template <typename T>
  T* ItemAs(int32_t index) const {
    return static_cast<T*>(GetItem(index));
  }

  int32_t Count() const { return static_cast<int32_t>(list_.size()); }
  // Appends nil slots, or deletes slots from the end (freeing when owning).
  void SetCount(int32_t count);
  int32_t Capacity() const { return static_cast<int32_t>(list_.capacity()); }
  // At least Count; raises EListError below it.
  void SetCapacity(int32_t capacity);
  bool OwnsObjects() const { return owns_objects_; }
  void SetOwnsObjects(bool owns) { owns_objects_ = owns; }

 private:
  void CheckIndex(int32_t index) const;

  std::vector<TObject*> list_;
  bool owns_objects_;
};

// An owning object list behind a re-entrant critical section. Each operation
// takes the section; a caller that walks the list holds Acquire ... Release
// around the walk.
class TvwSynchronizedObjectList : public TSynchroObject {
 public:
  TvwSynchronizedObjectList() = default;
  ~TvwSynchronizedObjectList() override = default;

  void Acquire() override { section_.Enter(); }
  void Release() override { section_.Leave(); }

  int32_t Add(TObject* item);
  void Insert(int32_t index, TObject* item);
  void Delete(int32_t index);
  int32_t Remove(TObject* item);
  TObject* Extract(TObject* item);
  int32_t IndexOf(const TObject* item);
  TObject* GetItem(int32_t index);
  void SetItem(int32_t index, TObject* item);
  int32_t Count();
  bool OwnsObjects();
  void SetOwnsObjects(bool owns);

 private:
  template <typename F>
  auto Locked(F&& f) {
    struct Guard {
      TCriticalSection& s;
      ~Guard() { s.Leave(); }
    };
    section_.Enter();
    Guard guard{section_};
    return f(list_);
  }

  TCriticalSection section_;
  TvwObjectList list_{true};
};

// Result of QueryInterface for an interface the object does not implement.
inline constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// The basic interface: identity lookup and (here meaningless) reference
// counting.
class IInterface {
 public:
  static constexpr TGUID kIID = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  virtual int32_t QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;

 protected:
  ~IInterface() = default;
};

// Base of objects that offer interfaces but are freed explicitly, never by
// dropping their last reference: _AddRef and _Release count nothing.
// Heirs override QueryInterface for the interfaces they add and fall back
// to this one.
class TvwObjectWithInterfaces : public TObject, public IInterface {
 public:
  // 0 and `*obj` set when the object implements `iid`, else E_NOINTERFACE
  // (and `*obj` nil).
  int32_t QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }
};

// Frees the object held in `obj` (nil allowed), sets `obj` to nil, returns 0.
template <typename T>
int32_t FreeAndClear(T*& obj) {
  T* p = obj;
  obj = nullptr;
  delete p;
  return 0;
}
template <typename T>
int32_t FreeAndClearObj(T*& obj) {
  return FreeAndClear(obj);
}

}  // namespace vaz
