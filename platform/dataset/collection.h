// Collections of items with stable ids, as definitions and parameters use.
//
// A collection owns its items: an item adds itself to the collection it is
// created for and leaves it when deleted; the collection deletes the rest
// when it goes. Changes inside BeginUpdate/EndUpdate are reported once, at
// the last EndUpdate, through ItemChanged(nullptr).
//
// A definition collection mirrors what an open dataset describes: Updated
// says the mirror is current, UpdateDefs refreshes it when it is not, and a
// change made from outside such a refresh clears Updated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat::dataset {

class TCollection;
class TComponent;
class TDataSet;

class TCollectionItem {
 public:
  explicit TCollectionItem(TCollection* collection);
  virtual ~TCollectionItem();
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  int ID() const { return id_; }
  int Index() const;
  // Moves the item to `index` in its collection.
  void SetIndex(int index);
  virtual std::string DisplayName() const;
  virtual void SetDisplayName(const std::string&) { Changed(false); }
  // Copies the settings of an item of the same kind; the base raises.
  virtual void Assign(const TCollectionItem& source);

 protected:
  // Reports a change of this item (or of all items).
  void Changed(bool all_items);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

class TCollection {
 public:
  TCollection() = default;
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises ERangeError "List index out of bounds (%d)" for a bad index.
  TCollectionItem* Items(int index) const {
    if (index < 0 || index >= Count()) RaiseIndexError(index);
    return items_[static_cast<size_t>(index)];
  }
  TCollectionItem* Add() { return NewItem(); }
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;
  int IndexOfItem(const TCollectionItem* item) const;
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return update_count_; }
  // Grows with every change of the items or of the list, also inside an
  // update: what was read from the items is current while it stays.
  uint64_t ChangeCount() const { return change_count_; }
  // Clears and copies every item of `source` (its items must be of a kind
  // this collection creates).
  virtual void Assign(const TCollection& source);
  // The component the collection belongs to, if any.
  virtual TComponent* Owner() const { return nullptr; }

 protected:
  [[noreturn]] static void RaiseIndexError(int index);
  // Creates a new item of the collection's kind (it adds itself).
  virtual TCollectionItem* NewItem() = 0;
  // Called after a change; item is null when all items may have changed.
  virtual void ItemChanged(TCollectionItem*) {}
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  void MoveItem(TCollectionItem* item, int index);

  std::vector<TCollectionItem*> items_;
  int next_id_ = 0;
  int update_count_ = 0;
  uint64_t change_count_ = 0;
};

// An item with a name that is unique in its collection (compared without
// case); DisplayName is the name.
class TNamedItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  const std::string& Name() const { return name_; }
  // Raises EDatabaseError "Duplicate name '%s' in %s" for a name in use.
  void SetName(const std::string& name);
  std::string DisplayName() const override { return name_; }
  void SetDisplayName(const std::string& name) override { SetName(name); }

 private:
  std::string name_;
};

// A collection owned by a component.
class TOwnedCollection : public TCollection {
 public:
  explicit TOwnedCollection(TComponent* owner) : owner_(owner) {}
  TComponent* Owner() const override { return owner_; }

 private:
  TComponent* owner_;
};

// The definitions a dataset describes itself with.
class TDefCollection : public TOwnedCollection {
 public:
  explicit TDefCollection(TDataSet* dataset);
  TDataSet* DataSet() const { return dataset_; }
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  // The named item (names compared without case), or null.
  TNamedItem* Find(const std::string& name) const;
  int IndexOf(const std::string& name) const;
  std::vector<std::string> GetItemNames() const;
  // Brings the mirror up to date from the dataset.
  virtual void Update() = 0;
  // Called after every change that clears Updated.
  std::function<void(TDefCollection*)> OnUpdate;

 protected:
  // Runs `read` (which refills the items) when the mirror is not current.
  void UpdateDefs(const std::function<void()>& read);
  void ItemChanged(TCollectionItem* item) override;

 private:
  TDataSet* dataset_;
  bool updated_ = false;
  int internal_update_count_ = 0;
};

}  // namespace plat::dataset
