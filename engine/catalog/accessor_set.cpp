/*
 * Keeps accessors by relation index in three linked structures: a compact array of the accessors
 * held, a slot table leading from an index to its place there, and a separate order of indexes.
 * Hold and TakeAccessor keep slots and array in step, while the order can hold stale entries past
 * the count, so a position counts as used only below it. An entry may hold nil until GetAccessor
 * makes the accessor through the catalog. Populate fills a set from the catalog's defaults, and
 * Initialize later copies their state into it.
 */
#include "engine/catalog/accessor_set.h"

#include <algorithm>

#include "engine/catalog/catalog.h"

namespace vaz {

namespace {

// Unused order entries are 0, so refusing 0 also makes a lookup through an empty entry answer nil.
bool InRange(TVazRltnIdx rltn_idx) { return rltn_idx >= 1 && rltn_idx <= kMaxRltnIdx; }

}  // namespace

TVazAccessorSet::TVazAccessorSet(TVazCatalog* catalog, bool is_default) : FCatalog(catalog), FDefault(is_default) {}

// If the accessor's relation index is out of range, AddAccessor frees the accessor and the set
// comes back empty.
std::unique_ptr<TVazAccessorSet> TVazAccessorSet::CreateWithAccessor(TVazCatalog* catalog, TVazAccessor* accessor) {
  auto set = std::make_unique<TVazAccessorSet>(catalog, false);
  set->AddAccessor(accessor);
  return set;
}

TVazAccessorSet::~TVazAccessorSet() { Clear(); }

int16_t TVazAccessorSet::PrimaryRltnHdl() const { return FCatalog->CalcRltnHdl(FPrimaryRltnIdx); }

TVazRltnIdxSet TVazAccessorSet::RltnIdxSet() const {
  TVazRltnIdxSet set{};
  for (int32_t i = 0; i < FAccessorCount; ++i) IncludeRltnIdx(set, FRltnIdxVector[i]);
  return set;
}

TVazAccessor* TVazAccessorSet::AddAccessor(TVazAccessor* accessor) {
  const TVazRltnIdx rltn_idx = accessor->Relation()->RltnIdx();
  if (!InRange(rltn_idx)) {
    // A relation outside the catalog cannot be held; the set owns the
    // accessor from here, so it goes.
    delete accessor;
    return nullptr;
  }
  Hold(rltn_idx, accessor);
  return accessor;
}

void TVazAccessorSet::AddUnmadeAccessor(TVazRelation* relation) {
  if (const TVazRltnIdx rltn_idx = relation->RltnIdx(); InRange(rltn_idx)) Hold(rltn_idx, nullptr);
}

bool TVazAccessorSet::HasUnmadeAccessor(TVazRltnIdx rltn_idx) const {
  if (!InRange(rltn_idx)) return false;
  const uint8_t slot = FSlots[rltn_idx];
  return slot != 0 && FHeld[slot - 1u].Accessor == nullptr;
}

void TVazAccessorSet::Hold(TVazRltnIdx rltn_idx, TVazAccessor* accessor) {
  // A relation opened again gets a new accessor; the old one is not left
  // listening, and the order keeps one entry per index.
  if (const uint8_t slot = FSlots[rltn_idx]; slot != 0) {
    TVazAccessor*& held = FHeld[slot - 1u].Accessor;
    delete held;
    held = accessor;
    // The search covers stale entries too, so only a position below the count means the index is
    // still in the order. After SetOrder it may be missing though its slot is filled; it is then
    // appended again.
    if (RltnPosFromRltnIdx(rltn_idx) < FAccessorCount) return;
  } else {
    FHeld.push_back({rltn_idx, accessor});
    // Taken after the push, so the size is already the position plus one: the first entry held
    // gets slot 1.
    FSlots[rltn_idx] = static_cast<uint8_t>(FHeld.size());
  }
  FHighestSlot = std::max<int32_t>(FHighestSlot, rltn_idx);
  if (FAccessorCount < kRltnIdxVectorSize) FRltnIdxVector[FAccessorCount++] = rltn_idx;
  if (FAccessorCount == 1) FPrimaryRltnIdx = rltn_idx;
}

// The returned pointer is dropped at once, which frees the accessor.
void TVazAccessorSet::DeleteAccessor(TVazRltnIdx rltn_idx) { TakeAccessor(rltn_idx); }

std::unique_ptr<TVazAccessor> TVazAccessorSet::TakeAccessor(TVazRltnIdx rltn_idx) {
  if (!InRange(rltn_idx)) return nullptr;
  const int32_t pos = RltnPosFromRltnIdx(rltn_idx);
  if (pos < FAccessorCount) {
    // The whole order moves up one place in one block move.
    std::copy(FRltnIdxVector.begin() + pos + 1, FRltnIdxVector.end(), FRltnIdxVector.begin() + pos);
    // Clears the duplicate the move leaves at the end. With the order 5, 9, 12, taking 9 gives 5,
    // 12, 0 and a count of 2.
    FRltnIdxVector[kRltnIdxVectorSize - 1] = 0;
    --FAccessorCount;
  }
  const uint8_t slot = FSlots[rltn_idx];
  if (slot == 0) return nullptr;
  FSlots[rltn_idx] = 0;
  std::unique_ptr<TVazAccessor> taken(FHeld[slot - 1u].Accessor);
  // The last one held fills the gap.
  FHeld[slot - 1u] = FHeld.back();
  FHeld.pop_back();
  // With three held and slot 1 taken, the third entry now stands first and its index must point to
  // slot 1. If the last entry itself was taken, nothing moved and there is no slot to correct.
  if (slot - 1u < FHeld.size()) FSlots[FHeld[slot - 1u].RltnIdx] = slot;
  return taken;
}

void TVazAccessorSet::Clear() {
  // In the order of the indexes, as the relations were always let go.
  for (int32_t i = 1; i <= FHighestSlot; ++i) {
    if (const uint8_t slot = FSlots[static_cast<size_t>(i)]; slot != 0) delete FHeld[slot - 1u].Accessor;
    FSlots[static_cast<size_t>(i)] = 0;
  }
  FHeld.clear();
  FHighestSlot = 0;
  FAccessorCount = 0;
  FPrimaryRltnIdx = 0;
}

// Unlike Clear, this leaves the primary index as it was.
void TVazAccessorSet::ForgetAll() {
  FSlots.fill(0);
  FHeld.clear();
  FHighestSlot = 0;
  FAccessorCount = 0;
}

TVazAccessor* TVazAccessorSet::GetAccessor(TVazRltnIdx rltn_idx) const {
  if (!InRange(rltn_idx)) return nullptr;
  const uint8_t slot = FSlots[rltn_idx];
  if (slot == 0) return nullptr;
  TVazAccessor*& held = FHeld[slot - 1u].Accessor;
  if (held == nullptr) {
    TVazRelation* relation = FCatalog->GetRelation(rltn_idx);
    // The entry stays unmade, so a later call tries again.
    if (relation == nullptr) return nullptr;
    held = new TVazAccessor(relation, u"Session_Default");
  }
  return held;
}

TVazAccessor* TVazAccessorSet::GetAccessorAt(int32_t index) const {
  if (index < 0 || index >= kRltnIdxVectorSize) return nullptr;
  return GetAccessor(FRltnIdxVector[index]);
}

int32_t TVazAccessorSet::RltnPosFromRltnIdx(TVazRltnIdx rltn_idx) const {
  for (int32_t i = 0; i < kRltnIdxVectorSize; ++i)
    if (FRltnIdxVector[i] == rltn_idx) return i;
  return FAccessorCount;
}

void TVazAccessorSet::Populate(TVazRltnIdx primary_rltn_idx, const std::u16string& accessor_tag) {
  Clear();
  for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
    TVazAccessor* default_accessor = FCatalog->GetAccessor(i);
    if (default_accessor == nullptr) continue;
    auto* accessor = new TVazAccessor(default_accessor->Relation(), accessor_tag);
    AddAccessor(accessor);
    accessor->First();
  }
  // Set last, because AddAccessor makes the first relation added the primary one.
  FPrimaryRltnIdx = primary_rltn_idx;
}

void TVazAccessorSet::Initialize() {
  for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
    TVazAccessor* default_accessor = FCatalog->GetAccessor(i);
    TVazAccessor* accessor = GetAccessor(i);
    // In the catalog's own default set both pointers are the same accessor, which must not take
    // over from itself.
    if (accessor != nullptr && default_accessor != nullptr && default_accessor != accessor)
      accessor->TakeOver(*default_accessor, tomCopy);
  }
}

bool TVazAccessorSet::FindField(std::u16string_view field_name, bool deep_search, bool case_sensitive,
                                TVazRltnIdx& rltn_idx, int16_t& field_no) const {
  if (FCatalog->FindField(field_name, RltnIdxSet(), case_sensitive, rltn_idx, field_no)) return true;
  if (!deep_search) return false;
  // Kept apart from the results, so a match outside the set never reaches the caller's variables.
  TVazRltnIdx found_idx = 0;
  int16_t found_no = 0;
  if (!FCatalog->FindField(field_name, FCatalog->LegalFiles(), case_sensitive, found_idx, found_no)) return false;
  for (int32_t pos = 0; pos < FAccessorCount; ++pos) {
    TVazRelation* relation = FCatalog->GetRelation(FRltnIdxVector[pos]);
    if (relation == nullptr) continue;
    for (int16_t f = 1; f <= relation->ColumnCount(); ++f) {
      const TVazColumnDef* def = relation->GetColumnDef(f);
      // If column 2 of relation 9 stands for column 4 of relation 3, the catalog finds 3 and 4,
      // and the answer is 9 and 2. The earliest match in the order wins.
      if (def->BaseRltnIdx == found_idx && def->BaseFieldNo == found_no) {
        rltn_idx = FRltnIdxVector[pos];
        field_no = f;
        return true;
      }
    }
  }
  // A column of a relation outside the set has no accessor here to be
  // read through.
  return false;
}

// PopEasyState undoes these steps in exact reverse, so both must change together. The same
// accessors must be held at both calls, or their own pushes and pops no longer pair up.
// GetAccessor also makes accessors not made yet.
void TVazAccessorSet::PushEasyState(TVazStack& stack) {
  stack.Push(&FPrimaryRltnIdx, sizeof(FPrimaryRltnIdx));
  stack.Push(FRltnIdxVector.data(), static_cast<int32_t>(sizeof(FRltnIdxVector)));
  for (TVazRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (TVazAccessor* accessor = GetAccessor(i)) accessor->Push();
  stack.Push(&FAccessorCount, sizeof(FAccessorCount));
}

void TVazAccessorSet::PopEasyState(TVazStack& stack) {
  // The count saved last is not restored: the count keeps its value.
  stack.Pop();
  for (TVazRltnIdx i = kMaxRltnIdx; i >= 1; --i)
    if (TVazAccessor* accessor = GetAccessor(i)) accessor->Pop();
  stack.Pop(FRltnIdxVector.data(), static_cast<int32_t>(sizeof(FRltnIdxVector)));
  stack.Pop(&FPrimaryRltnIdx, sizeof(FPrimaryRltnIdx));
}

}  // namespace vaz
