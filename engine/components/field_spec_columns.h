// Turning a field spec of the interface into a column definition; used by
// table creation, restructuring and import.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/components/interface_records.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/services.h"

namespace vaz::components {

// A new column definition of the field spec for a table of that level, texts
// without a collation of their own taking `default_collation`; nil for an
// unusable type (0, 14, 15, negative or above 21). A calculation text is
// compiled through the services. Engine errors of the type factories
// (unknown collation, length beyond the limit) and of the compiler raise.
std::unique_ptr<TVazColumnDef> FieldSpecToColumnDef(const TVazFieldSpec& field_spec, int16_t table_level,
                                                    const std::u16string& default_collation,
                                                    TVazServices& services);

// The text of a zero-terminated buffer of `room` units (all of it when no
// zero is found).
std::u16string BufferText(const char16_t* buffer, size_t room);
template <size_t N>
std::u16string BufferText(const char16_t (&buffer)[N]) {
  return BufferText(buffer, N);
}

}  // namespace vaz::components
