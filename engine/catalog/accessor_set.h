// A set of record accessors, at most one per relation index, with the order
// in which its relations were added and a primary relation. The catalog
// keeps one as its default accessors (one per open relation, listening to
// it for as long as the relation is in the catalog: a relation with more
// than its default accessor among its listeners is in use; one not made yet
// counts all the same); statements, plans and evaluation contexts make their
// own.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessor.h"
#include "engine/foundation/named_defs.h"
#include "engine/foundation/vaz_stack.h"

namespace vaz {

class TVazCatalog;

class TVazAccessorSet {
 public:
  TVazAccessorSet(TVazCatalog* catalog, bool is_default);
  // A non-default set holding that one accessor.
  static std::unique_ptr<TVazAccessorSet> CreateWithAccessor(TVazCatalog* catalog, TVazAccessor* accessor);
  // Frees the accessors it holds (Clear).
  ~TVazAccessorSet();
  TVazAccessorSet(const TVazAccessorSet&) = delete;
  TVazAccessorSet& operator=(const TVazAccessorSet&) = delete;

  TVazCatalog* Catalog() const { return FCatalog; }
  bool IsDefault() const { return FDefault; }
  const TVazRltnIdxVector& RltnIdxVector() const { return FRltnIdxVector; }
  int32_t AccessorCount() const { return FAccessorCount; }
  TVazRltnIdx PrimaryRltnIdx() const { return FPrimaryRltnIdx; }
  void SetPrimaryRltnIdx(TVazRltnIdx rltn_idx) { FPrimaryRltnIdx = rltn_idx; }
  // Nil when there is no primary relation.
  TVazAccessor* PrimaryAccessor() const { return GetAccessor(FPrimaryRltnIdx); }
  int16_t PrimaryRltnHdl() const;
  // The indexes among the order's used entries.
  TVazRltnIdxSet RltnIdxSet() const;

  // Takes the accessor over (the set frees it) under its relation's index
  // and appends the index to the order; the first one added becomes the
  // primary relation. An accessor the index had already is freed, and the
  // index keeps its place in the order. Returns the accessor.
  TVazAccessor* AddAccessor(TVazAccessor* accessor);
  // The same for the relation's default accessor, which is made only when
  // it is first asked for (GetAccessor): most relations a statement opens
  // never have theirs read. Until then the relation counts it as a listener
  // through HasUnmadeAccessor.
  void AddUnmadeAccessor(TVazRelation* relation);
  // Whether the index holds an accessor not made yet.
  bool HasUnmadeAccessor(TVazRltnIdx rltn_idx) const;
  // Takes the index out of the order (the later entries move up) and frees
  // its accessor.
  void DeleteAccessor(TVazRltnIdx rltn_idx);
  // The same, handing the accessor (nil when the index has none, or one
  // not made yet) to the caller.
  std::unique_ptr<TVazAccessor> TakeAccessor(TVazRltnIdx rltn_idx);
  // Frees every accessor; count and primary index become 0 (the order's
  // entries stay).
  void Clear();
  // Drops every accessor without freeing it (they belong to someone else
  // from then on); the count becomes 0.
  void ForgetAll();
  // The accessor of an index, nil when it has none or lies outside 1..254;
  // one not made yet is made here.
  TVazAccessor* GetAccessor(TVazRltnIdx rltn_idx) const;
  // The accessor of the order's entry `index` (0-based).
  TVazAccessor* GetAccessorAt(int32_t index) const;
  // The first position of the order holding the index (all entries are
  // searched); the accessor count when none does.
  int32_t RltnPosFromRltnIdx(TVazRltnIdx rltn_idx) const;
  // Replaces the whole order; the count stays.
  void SetOrder(const TVazRltnIdxVector& rltn_idx_vector) { FRltnIdxVector = rltn_idx_vector; }

  // Clear, then one new accessor named `accessor_tag`, on its first record,
  // for every index with a default accessor in the catalog; the primary
  // index becomes primary_rltn_idx.
  void Populate(TVazRltnIdx primary_rltn_idx, const std::u16string& accessor_tag);
  // Each accessor takes over the state of the catalog's default accessor of
  // its index.
  void Initialize();
  // Finds a column among the set's relations; with deep_search also a table
  // column of another relation of the catalog that a column of the set's
  // relations stands for (a column of an alias or result relation), which is
  // then answered instead.
  bool FindField(std::u16string_view field_name, bool deep_search, bool case_sensitive, TVazRltnIdx& rltn_idx,
                 int16_t& field_no) const;
  // Saves and restores the navigation state of the set and its accessors.
  void PushEasyState(TVazStack& stack);
  void PopEasyState(TVazStack& stack);

 private:
  TVazCatalog* FCatalog;
  bool FDefault;
  // The accessors held (owned), each with its index, in no set order.
  // An accessor of nil stands for one not made yet (AddUnmadeAccessor).
  struct THeld {
    TVazRltnIdx RltnIdx;
    TVazAccessor* Accessor;
  };
  // AddAccessor's work, for an accessor made or not.
  void Hold(TVazRltnIdx rltn_idx, TVazAccessor* accessor);
  // Where in FHeld an index's accessor stands, plus one; 0 when the index
  // has none (entry 0 is unused). A byte a slot instead of a pointer keeps
  // the whole set small: sets are made and freed with every statement, and
  // a block of some kilobytes costs the allocator far more than a small one.
  std::array<uint8_t, 255> FSlots{};
  // Mutable: GetAccessor makes an accessor not made yet in place.
  mutable std::vector<THeld> FHeld;
  // No slot above it holds an accessor: a clear looks no further.
  int32_t FHighestSlot = 0;
  TVazRltnIdxVector FRltnIdxVector{};
  int32_t FAccessorCount = 0;
  TVazRltnIdx FPrimaryRltnIdx = 0;
};

}  // namespace vaz
