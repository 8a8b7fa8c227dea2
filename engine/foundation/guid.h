// GUIDs as the engine stores and orders them.
#pragma once

#include <cstdint>

namespace vaz {

struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];

  friend bool operator==(const TGUID& a, const TGUID& b) {
    if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.D4[i] != b.D4[i]) return false;
    return true;
  }
};
static_assert(sizeof(TGUID) == 16);

// All 16 bytes 0.
void ClearGuid(TGUID& g);
// All 16 bytes 0xFF: the largest GUID.
void SetGuidMax(TGUID& g);
// -1, 0 or 1 by D1, D2, D3 (unsigned), then bytes 8 and 9 as one
// little-endian word (byte 9 weighs more), then bytes 15 down to 10.
int32_t CompareGuids(const TGUID& a, const TGUID& b);

}  // namespace vaz
