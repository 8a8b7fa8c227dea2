// Column definitions of the physical table and its calculated columns.
#include "engine/storage/base_table.h"

namespace vaz {

int16_t TVazBaseTable::AddColumn(std::u16string_view, int8_t, int32_t, uint16_t, std::u16string_view,
                                 std::u16string_view) {
  return 0;
}
bool TVazBaseTable::IsValidColumnName(std::u16string_view) const { return true; }
int16_t TVazBaseTable::BerechneFormeln(void*, TVazCalculationPurposes) { return 0; }
int32_t TVazBaseTable::LinkColumnCount() const { return 0; }
bool TVazBaseTable::HasRelTable(std::u16string_view) const { return false; }

}  // namespace vaz
