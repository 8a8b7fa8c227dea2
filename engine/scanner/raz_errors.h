// The compile-time errors of the RuzurAZ language. Each is an
// EVazCompilerError, so it carries the unit name, the text of the source line,
// the line number and the column where the scanner stood when it was made.
// The scanner (raz_scanner.h) is their usual factory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/format_text.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

class TVazDataType;

// Message codes the RuzurAZ errors carry.
inline constexpr int16_t kRazSyntaxErrorCode = 25;         // Syntax error in expression "%s"
inline constexpr int16_t kRazUnexpectedTokenCode = 56;     // "%s" expected but "%s" found
inline constexpr int16_t kRazMemberExpectedCode = 136;     // "%s" is not a method or property of class "%s"

// A syntax error whose detail text is `msg` formatted with `args` (the raw
// `msg` when the two do not fit); the message is message 25 with that text.
class ERazSyntaxError : public EVazCompilerError {
 public:
  ERazSyntaxError(std::u16string unit_name, std::u16string line, int32_t line_no, int32_t char_no,
                  std::u16string_view msg, const FormatArgs& args = {});
};

// Message 56: "<expected_text>" expected but "<found_text>" found.
class ERazUnexpectedToken : public EVazCompilerError {
 public:
  ERazUnexpectedToken(std::u16string unit_name, std::u16string line, int32_t line_no, int32_t char_no,
                      std::u16string_view found_text, std::u16string_view expected_text);
};

// A member of a class was expected; the message is message `code` formatted
// with `args`. The compiler may name the data type it wanted.
class ERazMemberExpected : public EVazCompilerError {
 public:
  ERazMemberExpected(int16_t code, std::u16string unit_name, std::u16string line, int32_t line_no, int32_t char_no,
                     bool is_static, int16_t class_id, const FormatArgs& args = {});

  bool IsStatic() const noexcept { return is_static_; }
  int16_t ClassId() const noexcept { return class_id_; }
  const TVazDataType* ExpectedDataType() const noexcept { return expected_data_type_; }
  void SetExpectedDataType(const TVazDataType* data_type) noexcept { expected_data_type_ = data_type; }

 private:
  bool is_static_;
  int16_t class_id_;
  const TVazDataType* expected_data_type_ = nullptr;
};

}  // namespace vaz
