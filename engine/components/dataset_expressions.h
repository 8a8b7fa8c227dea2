// RuzurAZ expressions evaluated for the dataset components: the value of a
// scalar expression on the current records of table handles, turned into a
// variant of the framework.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/dataset/variant.h"

namespace vaz::components {

// Sizes of the buffers the evaluation hands to the engine interface.
inline constexpr int32_t kExpressionTokenBufferSize = 512;
inline constexpr int32_t kExpressionResultBufferSize = 8192;
inline constexpr int32_t kConditionTokenBufferSize = 1024;

// Compiles the expression for the table handles (the first one primary)
// and evaluates it on their current records: a float, a date-time (Date,
// Time, DateTime), a text, an integer, a Boolean or Null into `result`. A
// result of another type leaves `result` as it was. Raises
// EVivedAZExpressionError when the expression does not compile or cannot be
// evaluated.
void CalcExpressionValue(int16_t sess_hdl, std::span<const int16_t> table_hdls, plat::dataset::Variant& result,
                         const std::string& expression);

}  // namespace vaz::components
