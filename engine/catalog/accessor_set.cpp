#include "engine/catalog/accessor_set.h"

#include <utility>

namespace vaz {

TVazDefaultAccessor::TVazDefaultAccessor(TVazRelation* relation, std::u16string tag)
    : FRelation(relation), FTag(std::move(tag)) {
  FRelation->AddAccessor(this);
}

TVazDefaultAccessor::~TVazDefaultAccessor() { FRelation->RemoveAccessor(this); }

TVazDefaultAccessor* TVazAccessorSet::GetAccessor(TVazRltnIdx rltn_idx) const {
  if (rltn_idx < 1 || rltn_idx > 254) return nullptr;
  return FAccessors[rltn_idx].get();
}

void TVazAccessorSet::AddAccessor(TVazRltnIdx rltn_idx, TVazRelation* relation, const std::u16string& tag) {
  if (rltn_idx < 1 || rltn_idx > 254) return;
  FAccessors[rltn_idx].reset();
  FAccessors[rltn_idx] = std::make_unique<TVazDefaultAccessor>(relation, tag);
}

void TVazAccessorSet::DeleteAccessor(TVazRltnIdx rltn_idx) {
  if (rltn_idx < 1 || rltn_idx > 254) return;
  FAccessors[rltn_idx].reset();
}

void TVazAccessorSet::Clear() {
  for (auto& accessor : FAccessors) accessor.reset();
}

}  // namespace vaz
