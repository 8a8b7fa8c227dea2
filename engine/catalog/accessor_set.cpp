#include "engine/catalog/accessor_set.h"

namespace vaz {

TVazAccessor* TVazAccessorSet::GetAccessor(TVazRltnIdx rltn_idx) const {
  if (rltn_idx < 1 || rltn_idx > 254) return nullptr;
  return FAccessors[rltn_idx].get();
}

TVazAccessor* TVazAccessorSet::AddAccessor(TVazRltnIdx rltn_idx, TVazRelation* relation, const std::u16string& tag) {
  if (rltn_idx < 1 || rltn_idx > 254) return nullptr;
  FAccessors[rltn_idx].reset();
  FAccessors[rltn_idx] = std::make_unique<TVazAccessor>(relation, tag);
  return FAccessors[rltn_idx].get();
}

void TVazAccessorSet::DeleteAccessor(TVazRltnIdx rltn_idx) {
  if (rltn_idx < 1 || rltn_idx > 254) return;
  FAccessors[rltn_idx].reset();
}

void TVazAccessorSet::Clear() {
  for (auto& accessor : FAccessors) accessor.reset();
}

}  // namespace vaz
