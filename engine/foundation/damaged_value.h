// Values a record's column cannot hold, met while reading a record of a
// damaged file: told as damage to that value and record, never as damage
// to the table's header.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/foundation/vaz_messages.h"

namespace vaz {

// A value of a record that its column cannot hold (a damaged file): error
// 52 with a text that names the damage. The reader that knows the record
// adds it (DamagedRecordError).
inline constexpr int16_t kVazDamagedValueCode = 52;
[[noreturn]] void RaiseDamagedValue(std::u16string_view detail);
// Whether the error is one RaiseDamagedValue raised.
bool IsDamagedValue(const EVazEngine& e);
// Error 52 naming the record, table and field of the damaged value that
// `damage` (raised by RaiseDamagedValue) told of.
EVazEngine DamagedRecordError(int32_t record_no, std::u16string_view table, std::u16string_view field,
                              const EVazEngine& damage);

}  // namespace vaz
