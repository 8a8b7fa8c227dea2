// The general float-to-text format shared by the engine and the dataset
// layer: at most `precision` significant digits, trailing zeros dropped, no
// thousands separator. Fixed notation when the value has at most `precision`
// digits before the separator and a magnitude of at least 0.00001;
// otherwise scientific ("1E20", "1.5E-6": no '+', no leading exponent zeros).
#pragma once

#include <string>

namespace plat::os {

std::string FormatFloatGeneral(long double value, int precision = 15, char decimal_separator = '.');

}  // namespace plat::os
