/*
 * Equality test for doubles in which the tolerated difference grows with the size of the operands.
 */
#include "engine/foundation/engine_utils.h"

#include <cmath>

namespace vaz {

bool SameFloat(int16_t digits, double x, double y) {
  if (x == y) return true;
  const double eps = static_cast<float>(std::pow(10.0, -static_cast<double>(digits)));
  const double sum = std::fabs(x) + std::fabs(y);
  // With digits 3, 100 and 100.1 give 0.1 / 200.1, about 0.0005, and count as equal.
  if (sum <= eps) return true;
  return std::fabs(x - y) / sum <= eps;
}

}  // namespace vaz
