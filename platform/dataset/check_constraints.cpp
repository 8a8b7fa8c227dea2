// Check constraints.
#include "platform/dataset/check_constraints.h"

namespace plat::dataset {

// Builds a constraint as an item of its collection, picks the text that stands for it, and copies
// one constraint to another with a single change notice.
TCheckConstraint::TCheckConstraint(TCheckConstraints* owner) : TCollectionItem(owner) {}

std::string TCheckConstraint::DisplayName() const {
  if (!display_name_.empty()) return display_name_;
  return !imported_constraint_.empty() ? imported_constraint_ : custom_constraint_;
}

void TCheckConstraint::Assign(const TCollectionItem& source) {
  const auto* other = dynamic_cast<const TCheckConstraint*>(&source);
  if (other == nullptr) {
    // The inherited version throws, so an item of another type is refused before a field changes.
    TCollectionItem::Assign(source);
    return;
  }
  display_name_ = other->display_name_;
  custom_constraint_ = other->custom_constraint_;
  imported_constraint_ = other->imported_constraint_;
  error_message_ = other->error_message_;
  from_dictionary_ = other->from_dictionary_;
  Changed(false);
}

}  // namespace plat::dataset
