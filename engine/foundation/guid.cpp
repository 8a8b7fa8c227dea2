/*
 * Fills GUIDs with the lowest or highest value and orders two of them part by part, where the
 * first difference decides.
 */
#include "engine/foundation/guid.h"

#include <cstring>

namespace vaz {

void ClearGuid(TGUID& g) { std::memset(&g, 0, sizeof g); }

void SetGuidMax(TGUID& g) { std::memset(&g, 0xFF, sizeof g); }

namespace {

template <typename T>
int32_t Order(T a, T b) {
  // Compared instead of subtracted, since the difference of two 32-bit values may not fit int32_t.
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int32_t CompareGuids(const TGUID& a, const TGUID& b) {
  if (int32_t r = Order(a.D1, b.D1)) return r;
  if (int32_t r = Order(a.D2, b.D2)) return r;
  if (int32_t r = Order(a.D3, b.D3)) return r;
  // Bytes 8 and 9 are D4[0] and D4[1].
  const auto word = [](const TGUID& g) { return static_cast<uint16_t>(g.D4[0] | (g.D4[1] << 8)); };
  if (int32_t r = Order(word(a), word(b))) return r;
  for (int i = 7; i >= 2; --i)
    if (int32_t r = Order(a.D4[i], b.D4[i])) return r;
  return 0;
}

}  // namespace vaz
