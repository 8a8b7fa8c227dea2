// The literal parser shared by RuzurAZ and VivedSQL: turns the text of a
// number, truth value, date, time or time stamp into a typed value, so that
// literals read the same in both languages and in statement parameters.
#pragma once

#include <string_view>

#include "engine/foundation/data_type.h"

namespace vaz {

// Parses `text` and stores the result in `value` through the setter of
// `data_type`, the RuzurAZ type of the column type found:
//   a "_" anywhere           time stamp (DateTime, 17)
//   exactly two dots         date, day.month.year (Date, 6)
//   a ":"                    time of day (Time, 13)
//   "true" / "false"         Boolean (5), any case
//   an integer               64-bit integer (20), decimal or "$"/"0x" hex
//   else a float             Float (3), "." as decimal point, exponent allowed
// `value` must be initialised by the caller, who also releases it.
// Failures raise EVazEngine with `text` as argument: 158 (not a valid
// timestamp) for a date or time that does not parse, 41 (expression not
// complete) for three or more dots, 46 (not a valid number) otherwise; `value`
// and `data_type` are then left untouched.
void ParseRazLiteral(std::u16string_view text, TVazDataValue& value, const TVazDataType*& data_type);

}  // namespace vaz
