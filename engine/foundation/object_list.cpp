/*
 * Keeps an ordered vector of object pointers that can own what it holds, with a locked front for
 * use across threads and a small interface lookup. Operations that give up a slot's object go
 * through SetItem, which alone decides whether to free it; Extract and ExtractAt erase the slot
 * directly and so leave the object to the caller. When owning, an object may sit in one slot only,
 * since each slot frees its own pointer. The locked list repeats these calls inside its critical
 * section.
 */
#include "engine/foundation/object_list.h"

#include <algorithm>
#include <utility>

namespace vaz {

TvwObjectList::~TvwObjectList() {
  if (owns_objects_) {
    // Take each object out before freeing it, so that a destructor which
    // looks at the list never sees a freed object.
    while (!list_.empty()) {
      TObject* p = list_.back();
      list_.pop_back();
      delete p;
    }
  }
}

void TvwObjectList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index);
}

int32_t TvwObjectList::Add(TObject* item) {
  list_.push_back(item);
  return Count() - 1;
}

void TvwObjectList::Insert(int32_t index, TObject* item) {
  if (index < 0 || index > Count()) throw EListError::IndexOutOfBounds(index);
  list_.insert(list_.begin() + index, item);
}

void TvwObjectList::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(list_[static_cast<size_t>(index1)], list_[static_cast<size_t>(index2)]);
}

void TvwObjectList::Delete(int32_t index) {
  CheckIndex(index);
  // Storing nil frees the object while its slot still exists; the erase then only closes the gap.
  SetItem(index, nullptr);
  list_.erase(list_.begin() + index);
}

int32_t TvwObjectList::Remove(TObject* item) {
  const int32_t index = IndexOf(item);
  // A nil item matches the first nil slot, so Remove(nullptr) drops one empty entry.
  if (index >= 0) Delete(index);
  return index;
}

TObject* TvwObjectList::Extract(TObject* item) {
  const int32_t index = IndexOf(item);
  if (index >= 0) list_.erase(list_.begin() + index);
  return item;
}

TObject* TvwObjectList::ExtractAt(int32_t index) {
  CheckIndex(index);
  TObject* item = list_[static_cast<size_t>(index)];
  list_.erase(list_.begin() + index);
  return item;
}

int32_t TvwObjectList::IndexOf(const TObject* item) const {
  const auto it = std::find(list_.begin(), list_.end(), item);
  return it == list_.end() ? -1 : static_cast<int32_t>(it - list_.begin());
}

void TvwObjectList::Clear() {
  for (int32_t i = 0; i < Count(); ++i) SetItem(i, nullptr);
  list_.clear();
}

void TvwObjectList::SetItem(int32_t index, TObject* item) {
  CheckIndex(index);
  TObject* old = list_[static_cast<size_t>(index)];
  // The slot changes before the old object is freed, so a destructor that looks here finds the new
  // entry. Storing the same pointer again must not free it.
  list_[static_cast<size_t>(index)] = item;
  if (owns_objects_ && old != item) delete old;
}

void TvwObjectList::SetCount(int32_t count) {
  if (count < 0) throw EListError("List count out of bounds (" + std::to_string(count) + ")");
  if (count > Count()) {
    list_.resize(static_cast<size_t>(count), nullptr);
    return;
  }
  while (Count() > count) Delete(Count() - 1);
}

void TvwObjectList::SetCapacity(int32_t capacity) {
  if (capacity < Count()) throw EListError("List capacity out of bounds (" + std::to_string(capacity) + ")");
  if (capacity > Capacity()) {
    list_.reserve(static_cast<size_t>(capacity));
  } else if (capacity < Capacity()) {
    // reserve never shrinks a vector, so the pointers are copied to a smaller block, and the swap
    // leaves the old one to be released at the end of this scope.
    std::vector<TObject*> smaller;
    smaller.reserve(static_cast<size_t>(capacity));
    smaller.assign(list_.begin(), list_.end());
    list_.swap(smaller);
  }
}

int32_t TvwSynchronizedObjectList::Add(TObject* item) {
  return Locked([&](TvwObjectList& l) { return l.Add(item); });
}
void TvwSynchronizedObjectList::Insert(int32_t index, TObject* item) {
  Locked([&](TvwObjectList& l) { l.Insert(index, item); });
}
void TvwSynchronizedObjectList::Delete(int32_t index) {
  // The object's destructor runs with the section held; being re-entrant, it lets that destructor
  // call this list on the same thread.
  Locked([&](TvwObjectList& l) { l.Delete(index); });
}
int32_t TvwSynchronizedObjectList::Remove(TObject* item) {
  return Locked([&](TvwObjectList& l) { return l.Remove(item); });
}
TObject* TvwSynchronizedObjectList::Extract(TObject* item) {
  return Locked([&](TvwObjectList& l) { return l.Extract(item); });
}
int32_t TvwSynchronizedObjectList::IndexOf(const TObject* item) {
  return Locked([&](TvwObjectList& l) { return l.IndexOf(item); });
}
TObject* TvwSynchronizedObjectList::GetItem(int32_t index) {
  // The section is left before the caller uses the pointer, so hold Acquire for as long as another
  // thread could delete the object.
  return Locked([&](TvwObjectList& l) { return l.GetItem(index); });
}
void TvwSynchronizedObjectList::SetItem(int32_t index, TObject* item) {
  Locked([&](TvwObjectList& l) { l.SetItem(index, item); });
}
int32_t TvwSynchronizedObjectList::Count() {
  return Locked([](TvwObjectList& l) { return l.Count(); });
}
bool TvwSynchronizedObjectList::OwnsObjects() {
  return Locked([](TvwObjectList& l) { return l.OwnsObjects(); });
}
void TvwSynchronizedObjectList::SetOwnsObjects(bool owns) {
  Locked([&](TvwObjectList& l) { l.SetOwnsObjects(owns); });
}

int32_t TvwObjectWithInterfaces::QueryInterface(const TGUID& iid, void** obj) {
  if (iid == IInterface::kIID) {
    *obj = static_cast<IInterface*>(this);
    return 0;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}

}  // namespace vaz
