// Index definitions of a dataset.
#pragma once

#include <string>

#include "platform/dataset/collection.h"

namespace plat::dataset {

// Describes a dataset's indexes as items of a collection. Options are single bits, combined by OR
// into an unsigned value. The setters of a definition report through Changed, and the collection
// creates its items through NewItem, which is what lets its typed accessors cast without a check.
enum TIndexOption : unsigned {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
  ixNonMaintained = 32,
};
using TIndexOptions = unsigned;

class TIndexDefs;

class TIndexDef : public TNamedItem {
 public:
  explicit TIndexDef(TIndexDefs* owner);
  // ";"-separated field lists.
  const std::string& Fields() const { return fields_; }
  // Like the other setters here, this calls Changed even when the value stays the same.
  void SetFields(const std::string& value) { fields_ = value; Changed(false); }
  const std::string& DescFields() const { return desc_fields_; }
  void SetDescFields(const std::string& value) { desc_fields_ = value; Changed(false); }
  const std::string& CaseInsFields() const { return case_ins_fields_; }
  void SetCaseInsFields(const std::string& value) { case_ins_fields_ = value; Changed(false); }
  const std::string& Expression() const { return expression_; }
  void SetExpression(const std::string& value) { expression_ = value; Changed(false); }
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions value) { options_ = value; Changed(false); }
  void Assign(const TCollectionItem& source) override;

 private:
  std::string fields_, desc_fields_, case_ins_fields_, expression_;
  TIndexOptions options_ = 0;
};

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TDataSet* dataset) : TDefCollection(dataset) {}
  // The base must be named here, or the call would find this method again and never end.
  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(TCollection::Items(index)); }
  // The three-argument Add below hides the base's Add, hence the qualified call.
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  void Add(const std::string& name, const std::string& fields, TIndexOptions options);
  // Raises "Index '%s' not found" when missing.
  TIndexDef* Find(const std::string& name) const;
  // Re-reads the definitions through the dataset's UpdateIndexDefs when they
  // are not current.
  void Update() override;

 protected:
  // Must go on returning a TIndexDef: Items and AddIndexDef cast to it with static_cast.
  TCollectionItem* NewItem() override { return new TIndexDef(this); }
};

}  // namespace plat::dataset
