// Index kinds and the names the engine gives its own and temporary indexes.
// The naming methods themselves belong to TVazRelation (index_names.cpp):
// index numbers, system names per table level, and index file names.
#pragma once

#include <cstdint>

namespace vaz {

enum TVazIndexKind : uint8_t {
  tikUnknown = 0,
  tikUser = 1,
  tikTemporary = 2,
  tikAdl = 3,         // the engine's indexes of the record-id and Link columns
  tikConstraint = 4,  // candidate keys, foreign keys and other engine indexes
};

// System index types handed to the naming and definition methods.
inline constexpr int16_t kSysIndexPrimary = -3;
inline constexpr int16_t kSysIndexId = -2;
inline constexpr int16_t kSysIndexInr = -1;
inline constexpr int16_t kSysIndexNone = 0;
// SysIndexType of a name that is no system index name.
inline constexpr int16_t kNoSysIndexType = -9999;
// FreeIndexNo when every slot is taken.
inline constexpr uint8_t kNoFreeIndexNo = 255;

}  // namespace vaz
