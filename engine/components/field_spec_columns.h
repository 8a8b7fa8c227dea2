// Turning a field spec of the interface into a column definition; used by
// table creation, restructuring and import.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/components/interface_records.h"
#include "engine/foundation/column_defs.h"
#include "engine/foundation/named_defs.h"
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

// The engine's definitions of a new table or of a table's new structure,
// made from the interface's spec lists.
struct TVazTableDefinition {
  TVazColumnDefs Columns;
  TVazNamedDefs Keys;
  TVazNamedDefs Checks;
  TVazNamedDefs ForeignKeys;
  // Nil for an empty list.
  const TVazNamedDefs* KeysOrNil() const { return Keys.Count() > 0 ? &Keys : nullptr; }
  const TVazNamedDefs* ChecksOrNil() const { return Checks.Count() > 0 ? &Checks : nullptr; }
  const TVazNamedDefs* ForeignKeysOrNil() const { return ForeignKeys.Count() > 0 ? &ForeignKeys : nullptr; }
};
// Fills `definition` for a table of `level`; the check texts are written for
// a table of `check_level` (0: already for `level`) and converted between
// the bracket styles of the two. False when a field spec names a type the
// table cannot hold; the compilers' errors raise.
bool BuildTableDefinition(int16_t level, const std::u16string& language, TVazServices& services,
                          std::span<const TVazFieldSpec> fields, std::span<const TVazKeySpec> keys,
                          std::span<const TVazCheckSpec> checks, std::span<const TVazIntegrityRuleSpec> integrity_rules,
                          int16_t check_level, TVazTableDefinition& definition);

// The text of a zero-terminated buffer of `room` units (all of it when no
// zero is found).
std::u16string BufferText(const char16_t* buffer, size_t room);
template <size_t N>
std::u16string BufferText(const char16_t (&buffer)[N]) {
  return BufferText(buffer, N);
}

}  // namespace vaz::components
