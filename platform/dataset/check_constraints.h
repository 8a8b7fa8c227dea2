// Check constraints of a dataset (record-level conditions).
#pragma once

#include <string>

#include "platform/dataset/collection.h"

namespace plat::dataset {

// Holds record-level conditions as text in an owned collection; nothing here evaluates them. A
// text setter stores its value and then reports through Changed(false), so the collection learns
// which item changed, or holds the notice back during a batch.
class TCheckConstraints;

class TCheckConstraint : public TCollectionItem {
 public:
  explicit TCheckConstraint(TCheckConstraints* owner);
  const std::string& CustomConstraint() const { return custom_constraint_; }
  void SetCustomConstraint(const std::string& value) { custom_constraint_ = value; Changed(false); }
  const std::string& ImportedConstraint() const { return imported_constraint_; }
  void SetImportedConstraint(const std::string& value) { imported_constraint_ = value; Changed(false); }
  const std::string& ErrorMessage() const { return error_message_; }
  void SetErrorMessage(const std::string& value) { error_message_ = value; Changed(false); }
  bool FromDictionary() const { return from_dictionary_; }
  // Sets the flag alone; no change is reported to the collection.
  void SetFromDictionary(bool value) { from_dictionary_ = value; }
  // The name given to the constraint; else its imported or custom text.
  std::string DisplayName() const override;
  void SetDisplayName(const std::string& value) override { display_name_ = value; Changed(false); }
  void Assign(const TCollectionItem& source) override;

 private:
  std::string display_name_, custom_constraint_, imported_constraint_, error_message_;
  // A new constraint counts as coming from the dictionary until SetFromDictionary() or Assign()
  // says otherwise.
  bool from_dictionary_ = true;
};

class TCheckConstraints : public TOwnedCollection {
 public:
  explicit TCheckConstraints(TComponent* owner) : TOwnedCollection(owner) {}
  // The cast relies on NewItem() below, which creates items of this type.
  TCheckConstraint* Items(int index) const { return static_cast<TCheckConstraint*>(TCollection::Items(index)); }
  TCheckConstraint* Add() { return static_cast<TCheckConstraint*>(TCollection::Add()); }

 protected:
  // Passing this makes the item's constructor enter it in the list, so it is not inserted again
  // here.
  TCollectionItem* NewItem() override { return new TCheckConstraint(this); }
};

}  // namespace plat::dataset
