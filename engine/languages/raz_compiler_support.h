// What the RuzurAZ compiler's source files share: the language's types by
// column type, and a type's name in messages.

#pragma once

#include <string>

#include "engine/foundation/column_types.h"

namespace vaz {

namespace {

inline const TVazDataType* RazType(int16_t column_type) { return TVazDataType::GetRuzurAZDataType(column_type); }

inline std::u16string TypeName(const TVazDataType* type) { return type ? type->RazName() : std::u16string(); }

}  // namespace

}  // namespace vaz
