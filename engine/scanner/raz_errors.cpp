// The RuzurAZ compile-time errors.
#include "engine/scanner/raz_errors.h"

#include <utility>

namespace vaz {

namespace {

// FormatText tells by its result whether the arguments fit. On a mismatch whatever it left in text
// is dropped for the raw message, so a bad format string still gives an error with a detail.
std::u16string FormatDetail(std::u16string_view msg, const FormatArgs& args) {
  std::u16string text;
  if (!FormatText(msg, args, text)) text = std::u16string(msg);
  return text;
}

}  // namespace

// The detail is formatted first and goes on as the single argument of message 25, whose only
// placeholder it fills.
ERazSyntaxError::ERazSyntaxError(std::u16string unit_name, std::u16string line, int32_t line_no, int32_t char_no,
                                 std::u16string_view msg, const FormatArgs& args)
    : EVazCompilerError(kRazSyntaxErrorCode, std::move(unit_name), std::move(line), line_no, char_no,
                        FormatArgs{FormatArg(FormatDetail(msg, args))}) {}

// The order turns round here: callers pass the found text first, but message 56 names the expected
// text first.
ERazUnexpectedToken::ERazUnexpectedToken(std::u16string unit_name, std::u16string line, int32_t line_no,
                                         int32_t char_no, std::u16string_view found_text,
                                         std::u16string_view expected_text)
    : EVazCompilerError(kRazUnexpectedTokenCode, std::move(unit_name), std::move(line), line_no, char_no,
                        FormatArgs{FormatArg(expected_text), FormatArg(found_text)}) {}

// The expected data type stays null until SetExpectedDataType is called.
ERazMemberExpected::ERazMemberExpected(int16_t code, std::u16string unit_name, std::u16string line, int32_t line_no,
                                       int32_t char_no, bool is_static, int16_t class_id, const FormatArgs& args)
    : EVazCompilerError(code, std::move(unit_name), std::move(line), line_no, char_no, args),
      is_static_(is_static),
      class_id_(class_id) {}

}  // namespace vaz
