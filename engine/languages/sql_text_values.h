// Literal texts of SQL trees as values and values as RuzurAZ literal texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/data_type.h"

namespace vaz {

// Converts a literal text into a value of `column_type`. When data_type is
// nil it is made (not nullable, level 6): strings get the approximate string
// type of the text's length, floats scale 4, times and time stamps
// millisecond precision. Engine errors carry the text: 46 for a number,
// integer or GUID, 44 for a Boolean (neither "Ja"/"True" nor
// "Nein"/"False"), 137 date, 140 time, 158 time stamp, 50 for an
// enumeration value name. With local_formats a float may also use the
// system's decimal separator.
void TextToDataValue(std::u16string_view text, int16_t column_type, TVazDataValue& value, bool local_formats,
                     const TVazDataType*& data_type);

// A value as RuzurAZ literal text: '' for an empty value, "<null>" for a
// null one, strings and enumeration names as they are, integers decimal,
// floats with "." and every significant digit, "True"/"False", dates
// "dd.mm.yyyy", times "hh:nn:ss.zzz", time stamps joined by "_", GUIDs
// braced; '' for any other type.
std::u16string ValueToRazText(const TVazDataValue& value, const TVazDataType* data_type);

}  // namespace vaz
