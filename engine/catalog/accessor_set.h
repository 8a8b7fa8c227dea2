// The catalog's default accessors: one record accessor per relation index,
// listening to its relation for as long as the relation is in the catalog.
// A relation with more than its default accessor among its listeners is in
// use and cannot be closed. This set offers what the catalog needs of it:
// add, look up, delete and clear.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "engine/catalog/accessor.h"
#include "engine/foundation/named_defs.h"

namespace vaz {

class TVazAccessorSet {
 public:
  // The accessor of an index, nil when it has none or lies outside 1..254.
  TVazAccessor* GetAccessor(TVazRltnIdx rltn_idx) const;
  // Makes the accessor of an index on `relation`, replacing one it had.
  TVazAccessor* AddAccessor(TVazRltnIdx rltn_idx, TVazRelation* relation, const std::u16string& tag);
  // Frees the accessor of an index (nothing when it has none).
  void DeleteAccessor(TVazRltnIdx rltn_idx);
  // Frees them all.
  void Clear();

 private:
  std::array<std::unique_ptr<TVazAccessor>, 256> FAccessors;
};

}  // namespace vaz
