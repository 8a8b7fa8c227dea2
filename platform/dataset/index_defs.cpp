// Index definitions.
#include "platform/dataset/index_defs.h"

#include "platform/dataset/dataset.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"

namespace plat::dataset {

// Fills, copies and looks up index definitions; Find raises an error for a missing name, and
// Update leaves the reading to the dataset, doing nothing without one.
TIndexDef::TIndexDef(TIndexDefs* owner) : TNamedItem(owner) {}

void TIndexDef::Assign(const TCollectionItem& source) {
  const auto* other = dynamic_cast<const TIndexDef*>(&source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  SetName(other->Name());
  // Written directly rather than through the setters, so that one Changed call at the end covers
  // them.
  fields_ = other->fields_;
  desc_fields_ = other->desc_fields_;
  case_ins_fields_ = other->case_ins_fields_;
  expression_ = other->expression_;
  options_ = other->options_;
  Changed(false);
}

void TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  TIndexDef* def = AddIndexDef();
  try {
    def->SetName(name);
  } catch (...) {
    // The item was created before its name was accepted; a refused name must not leave it behind.
    delete def;
    throw;
  }
  // The same argument is an expression or a field list: options 18 (ixUnique | ixExpression)
  // selects the expression.
  if (options & ixExpression)
    def->SetExpression(fields);
  else
    def->SetFields(fields);
  def->SetOptions(options);
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  auto* def = static_cast<TIndexDef*>(TDefCollection::Find(name));
  if (def == nullptr) DatabaseError(Format(texts::kIndexNotFound, name), DataSet());
  return def;
}

void TIndexDefs::Update() {
  UpdateDefs([this] {
    if (DataSet() != nullptr) DataSet()->UpdateIndexDefs();
  });
}

}  // namespace plat::dataset
