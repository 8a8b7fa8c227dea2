// The process-wide relation registry and the relation-handle arithmetic.
//
// handle = (session handle - 1) * 256 + relation index, in 16 bits: session
// 1 owns handles 1..254, session 100 handles 25345..25598. Handles whose low
// byte is 0 or 255 never denote a relation. The registry does not own the
// relations. Each session writes only the slots of its own handle range (its
// catalog does so under its relation-list lock); the slots are atomic, so a
// reader on another thread sees a slot before or after one store, never a
// torn one.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/foundation/runtime_errors.h"

namespace vaz {

class TVazRelation;

// The highest handle a relation can get: CalcRltnHdl(100, 254).
inline constexpr int16_t kMaxRltnHdl = 25598;
// Slots for every handle value from 1 to 25601.
inline constexpr int32_t kRelationSlotCount = 25601;

// (sess_hdl - 1) * 256 + rltn_idx when rltn_idx > 0; an index of 0 or below
// is returned unchanged, so that "no relation" survives the conversion.
int16_t CalcRltnHdl(int16_t sess_hdl, int16_t rltn_idx);
// The low byte of the handle.
int16_t GetRltnIdx(int16_t rltn_hdl);
// (handle shr 8) + 1.
inline int16_t GetSessionHandle(int16_t rltn_hdl) { return static_cast<int16_t>((rltn_hdl >> 8) + 1); }

class TRelationList : public TObject {
 public:
  TRelationList();
  TRelationList(const TRelationList&) = delete;
  TRelationList& operator=(const TRelationList&) = delete;

  // The slot's relation, nil when empty or outside 1..25601.
  TVazRelation* GetRelation(int16_t rltn_hdl) const;
  TVazRelation* GetSessionRelation(int16_t sess_hdl, int16_t rltn_idx) const;
  // CalcRltnHdl(sess_hdl, 254).
  int16_t GetTemporaryHandle(int16_t sess_hdl) const;
  // 1 <= handle <= 25598, the slot holds a relation and it is Active.
  bool IsValidRltnHdl(int16_t rltn_hdl) const;
  bool IsValidRelation(int16_t sess_hdl, int16_t rltn_idx) const;
  // Stores the relation in the slot (replacing what was there); handles
  // outside 1..25601 are ignored.
  void SetRelation(int16_t rltn_hdl, TVazRelation* relation);
  // Empties the slot.
  void RemoveRelation(int16_t rltn_hdl);

 private:
  static bool InSlotRange(int16_t rltn_hdl) { return rltn_hdl >= 1 && rltn_hdl <= kRelationSlotCount; }
  std::array<std::atomic<TVazRelation*>, kRelationSlotCount + 1> FRelations;
};

// The process-wide registry: made by the first InitRelationList, freed by the
// matching last FinalizeRelationList.
TRelationList* RelationList();
void InitRelationList();
void FinalizeRelationList();

}  // namespace vaz
