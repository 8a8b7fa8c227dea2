// The relation registry.
#include "engine/storage/relation_registry.h"

#include "engine/storage/unit_instance.h"

#include "engine/storage/relation.h"

namespace vaz {

namespace {
// The one registry that RelationList returns; InitRelationList and FinalizeRelationList control
// its lifetime.
TUnitInstance<TRelationList> g_instance;
}  // namespace

// Session 3 with index 5 gives 2 * 256 + 5 = 517.
int16_t CalcRltnHdl(int16_t sess_hdl, int16_t rltn_idx) {
  if (rltn_idx <= 0) return rltn_idx;
  // 16-bit arithmetic, wrapping as the stored handle does.
  return static_cast<int16_t>(static_cast<uint16_t>((sess_hdl - 1) * 256 + rltn_idx));
}

// Undoes CalcRltnHdl for indexes 1 to 255 (517 gives 5). An index of 0 or below does not survive
// the round trip: -1 comes back as 255.
int16_t GetRltnIdx(int16_t rltn_hdl) { return static_cast<int16_t>(rltn_hdl & 0xFF); }

TRelationList::TRelationList() {
  // Relaxed order is enough, as no other thread can reach the list during construction.
  for (auto& slot : FRelations) slot.store(nullptr, std::memory_order_relaxed);
}

TVazRelation* TRelationList::GetRelation(int16_t rltn_hdl) const {
  // The handle is used directly as the array index, so this test has to come first.
  if (!InSlotRange(rltn_hdl)) return nullptr;
  // Pairs with the release store in SetRelation: a reader that gets the pointer also sees what was
  // written to the relation before it was registered.
  return FRelations[rltn_hdl].load(std::memory_order_acquire);
}

TVazRelation* TRelationList::GetSessionRelation(int16_t sess_hdl, int16_t rltn_idx) const {
  return GetRelation(CalcRltnHdl(sess_hdl, rltn_idx));
}

int16_t TRelationList::GetTemporaryHandle(int16_t sess_hdl) const { return CalcRltnHdl(sess_hdl, 254); }

bool TRelationList::IsValidRltnHdl(int16_t rltn_hdl) const {
  if (rltn_hdl < 1 || rltn_hdl > kMaxRltnHdl) return false;
  // One load serves both tests, so a slot emptied in between cannot turn the Active call into a
  // null dereference.
  TVazRelation* relation = GetRelation(rltn_hdl);
  return relation != nullptr && relation->Active();
}

bool TRelationList::IsValidRelation(int16_t sess_hdl, int16_t rltn_idx) const {
  return IsValidRltnHdl(CalcRltnHdl(sess_hdl, rltn_idx));
}

void TRelationList::SetRelation(int16_t rltn_hdl, TVazRelation* relation) {
  if (InSlotRange(rltn_hdl)) FRelations[rltn_hdl].store(relation, std::memory_order_release);
}

void TRelationList::RemoveRelation(int16_t rltn_hdl) { SetRelation(rltn_hdl, nullptr); }

TRelationList* RelationList() { return g_instance.Get(); }

void InitRelationList() { g_instance.Init(); }

void FinalizeRelationList() { g_instance.Finalize(); }

}  // namespace vaz
