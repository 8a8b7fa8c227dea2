// Collections of items with stable ids.
#include "platform/dataset/collection.h"

#include <algorithm>

#include "platform/dataset/component.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"

namespace plat::dataset {

// Keeps an ordered list in which item and collection point at each other: creating an item enters
// it, destroying it takes it out, and the collection deletes what is left when it goes. Edits lead
// to ItemChanged(), which receives the changed item, or null when the list as a whole changed;
// between BeginUpdate() and EndUpdate() such notices are held back and come as one. Named items
// and definition lists build on this, adding lookup by name and a flag that tells whether the
// definitions must be read again.
TCollectionItem::TCollectionItem(TCollection* collection) {
  if (collection != nullptr) collection->InsertItem(this);
}

TCollectionItem::~TCollectionItem() {
  if (collection_ != nullptr) collection_->RemoveItem(this);
}

int TCollectionItem::Index() const { return collection_ ? collection_->IndexOfItem(this) : -1; }

void TCollectionItem::SetIndex(int index) {
  if (collection_ != nullptr) collection_->MoveItem(this, index);
}

std::string TCollectionItem::DisplayName() const { return std::string(); }

void TCollectionItem::Assign(const TCollectionItem&) { throw EConvertError("Cannot assign this item"); }

void TCollectionItem::Changed(bool all_items) {
  if (collection_ == nullptr) return;
  ++collection_->change_count_;
  // During a batch only the counter moves; the closing EndUpdate() sends one notice for the whole
  // list.
  if (collection_->update_count_ == 0) collection_->ItemChanged(all_items ? nullptr : this);
}

TCollection::~TCollection() {
  // Items leave the list as they go.
  while (!items_.empty()) delete items_.back();
}

void TCollection::RaiseIndexError(int index) { throw ERangeError(Format(texts::kListIndexError, index)); }

// Deleting the item is enough: its destructor calls RemoveItem().
void TCollection::Delete(int index) { delete Items(index); }

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  while (!items_.empty()) delete items_.back();
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_)
    if (item->id_ == id) return item;
  return nullptr;
}

int TCollection::IndexOfItem(const TCollectionItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TCollection::BeginUpdate() { ++update_count_; }

void TCollection::EndUpdate() {
  // Nested batches are counted, so only the outermost end notifies; a surplus call does nothing.
  if (update_count_ > 0 && --update_count_ == 0) Changed();
}

void TCollection::Changed() {
  ++change_count_;
  if (update_count_ == 0) ItemChanged(nullptr);
}

void TCollection::Assign(const TCollection& source) {
  if (&source == this) return;
  BeginUpdate();
  try {
    Clear();
    // The new items get ids from this collection; those of the source are not copied.
    for (TCollectionItem* item : source.items_) Add()->Assign(*item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = next_id_++;
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->collection_ = nullptr;
  Changed();
}

void TCollection::MoveItem(TCollectionItem* item, int index) {
  int cur = IndexOfItem(item);
  if (cur < 0) return;
  index = std::clamp(index, 0, Count() - 1);
  if (cur == index) return;
  items_.erase(items_.begin() + cur);
  // After the erase the index counts in the shortened list, which gives the wanted end position:
  // moving A to 2 in A, B, C leaves B, C and then gives B, C, A.
  items_.insert(items_.begin() + index, item);
  Changed();
}

void TNamedItem::SetName(const std::string& name) {
  if (name_ == name) return;
  if (!name.empty() && Collection() != nullptr) {
    for (int i = 0; i < Collection()->Count(); ++i) {
      auto* other = dynamic_cast<TNamedItem*>(Collection()->Items(i));
      if (other != nullptr && other != this && SameText(other->name_, name)) {
        std::string owner = Collection()->Owner() ? Collection()->Owner()->Name() : std::string();
        DatabaseError(Format(texts::kDuplicateName, name, owner));
      }
    }
  }
  name_ = name;
  Changed(false);
}

TDefCollection::TDefCollection(TDataSet* dataset) : TOwnedCollection(dataset), dataset_(dataset) {}

TNamedItem* TDefCollection::Find(const std::string& name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : static_cast<TNamedItem*>(Items(i));
}

int TDefCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    auto* item = dynamic_cast<TNamedItem*>(Items(i));
    if (item != nullptr && SameText(item->Name(), name)) return i;
  }
  return -1;
}

std::vector<std::string> TDefCollection::GetItemNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < Count(); ++i) names.push_back(Items(i)->DisplayName());
  return names;
}

void TDefCollection::UpdateDefs(const std::function<void()>& read) {
  if (updated_) return;
  ++internal_update_count_;
  BeginUpdate();
  try {
    read();
  } catch (...) {
    EndUpdate();
    --internal_update_count_;
    throw;
  }
  // Ends the batch while internal_update_count_ is still raised, so that ItemChanged() takes the
  // notice as an internal one and does not call OnUpdate.
  EndUpdate();
  --internal_update_count_;
  // Reached only when read() succeeded; after an exception the next call reads again.
  updated_ = true;
}

void TDefCollection::ItemChanged(TCollectionItem*) {
  if (internal_update_count_ == 0) {
    // A change made outside read() marks the list as stale, so the next UpdateDefs() reads again.
    updated_ = false;
    if (OnUpdate) OnUpdate(this);
  }
}

}  // namespace plat::dataset
