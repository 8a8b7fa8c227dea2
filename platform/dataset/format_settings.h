// The number and date formats of the framework's texts.
//
// The application sets them once at start (decimal ',', short date
// "yyyy.MM.dd.", long time "H:mm:ss"); every number, date and time text of
// fields, parameters and variants follows them. The C library locale is
// never consulted.
#pragma once

#include <string>

namespace plat::dataset {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char DateSeparator = '-';
  char TimeSeparator = ':';
  // Patterns of FormatDateTime (letters without regard to case; "m" right
  // after "h" means minutes).
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TrueText = "True";
  std::string FalseText = "False";
};

// The process-wide settings. Set them before the first dataset opens; the
// framework reads them from the UI thread only.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

// Number texts under the settings. FloatToStr is the general format with 15
// significant digits and the settings' decimal separator ("1234,5",
// "1E20"). StrToFloat accepts that separator (and an exponent); it raises
// EConvertError "'%s' is not a valid floating point value".
std::string FloatToStr(double value, const TFormatSettings& settings = FormatSettings());
bool TryStrToFloat(const std::string& text, double& value, const TFormatSettings& settings = FormatSettings());
double StrToFloat(const std::string& text, const TFormatSettings& settings = FormatSettings());
// Decimal integers with an optional sign (and "$" hexadecimal); EConvertError
// "'%s' is not a valid integer value" otherwise.
bool TryStrToInt64(const std::string& text, long long& value);
long long StrToInt64(const std::string& text);
int StrToInt(const std::string& text);

}  // namespace plat::dataset
