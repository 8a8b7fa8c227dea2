// The catalog's default accessors: one per relation index, registered as a
// listener of its relation for as long as the relation is in the catalog.
// A relation with more than its default listener is in use and cannot be
// closed. This set knows only what the catalog needs of it: add, look up,
// delete and clear.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/named_defs.h"
#include "engine/storage/relation.h"

namespace vaz {

// The listener that stands for a relation's default accessor: it follows
// nothing and holds no record, it only keeps its place among the
// relation's listeners.
class TVazDefaultAccessor : public IRelationListener {
 public:
  // Registers itself with `relation`.
  TVazDefaultAccessor(TVazRelation* relation, std::u16string tag);
  // Leaves the relation's listeners.
  ~TVazDefaultAccessor();
  TVazDefaultAccessor(const TVazDefaultAccessor&) = delete;
  TVazDefaultAccessor& operator=(const TVazDefaultAccessor&) = delete;

  TVazRelation* Relation() const { return FRelation; }

  std::u16string GetTag() override { return FTag; }
  void RecordDeleted(int32_t, int32_t) override {}
  void RecordChanged(int32_t) override {}
  void RelationChanged() override {}
  void RelationEmptied() override {}
  void CanRemoveIndex(TVazIndexNo, bool&) override {}
  void IndexRemoved(TVazIndexNo) override {}
  bool IsEditing(int32_t) override { return false; }

 private:
  TVazRelation* FRelation;
  std::u16string FTag;
};

class TVazAccessorSet {
 public:
  // The accessor of an index, nil when it has none or lies outside 1..254.
  TVazDefaultAccessor* GetAccessor(TVazRltnIdx rltn_idx) const;
  // Makes the accessor of an index on `relation`, replacing one it had.
  void AddAccessor(TVazRltnIdx rltn_idx, TVazRelation* relation, const std::u16string& tag);
  // Frees the accessor of an index (nothing when it has none).
  void DeleteAccessor(TVazRltnIdx rltn_idx);
  // Frees them all.
  void Clear();

 private:
  std::array<std::unique_ptr<TVazDefaultAccessor>, 256> FAccessors;
};

}  // namespace vaz
