// The engine's message table and its exceptions.
//
// Every engine failure has a positive message code 1..190 whose English
// text (a template with %s and %d) is held in a process-wide table. Failures
// travel either as EVazEngine or as a negated code in a signed 16-bit
// result. Code 9999 stands for a failure that has been recorded already
// further down; it has a fixed text of its own and no table entry.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/format_text.h"
#include "engine/foundation/runtime_errors.h"

namespace vaz {

// Number of slots of the message table (codes 1..kVazMessageCount).
inline constexpr int kVazMessageCount = 190;
// The "recorded further down" code and its fixed text.
inline constexpr int16_t kVazInternalErrorCode = 9999;
extern const char16_t kVazInternalErrorText[];

// (Re)fills the table with the built-in texts. The table is filled on first
// use as well, so calling this is optional.
void LoadMessageTable();
// Stores `text` as the entry of `code`; false (nothing stored) outside
// 1..190.
bool SetMessageText(int code, std::u16string text);
// The entry of `code`; empty for codes without a text and outside 1..190.
std::u16string GetMessageText(int code);
// The entry of `code` formatted with `args` into `out`. False when the
// template does not fit the arguments; `out` is then the raw template.
// Code 9999 gives its fixed text.
bool FormatVazMessage(int code, const FormatArgs& args, std::u16string& out);

// Engine exception carrying a message code.
class EVazEngine : public Exception {
 public:
  // The table text of `code` formatted with `args`; the unformatted text
  // when they do not fit; empty outside 1..190 (9999: the fixed text).
  EVazEngine(int16_t code, const FormatArgs& args);
  // Same, with the arguments listed directly: EVazEngine(1, file_name).
  template <typename... A>
    requires(std::constructible_from<FormatArg, const A&> && ...)
  explicit EVazEngine(int16_t code, const A&... args) : EVazEngine(code, FormatArgs{FormatArg(args)...}) {}

  // The message is `message` unchanged.
  static EVazEngine CreateMsg(int16_t code, std::u16string_view message);

  int16_t Code() const noexcept { return code_; }
  // The message as UTF-16 (Message() holds it as UTF-8).
  const std::u16string& MessageW() const noexcept { return message_w_; }

 private:
  struct RawMessage {};
  EVazEngine(RawMessage, int16_t code, std::u16string message);

  int16_t code_;
  std::u16string message_w_;
};

// Syntax error of the SQL parser or the procedural-language compiler, with
// the position it was found at.
class EVazCompilerError : public EVazEngine {
 public:
  EVazCompilerError(int16_t code, std::u16string unit_name, std::u16string line, int32_t line_no,
                    int32_t char_no, const FormatArgs& args = {});

  const std::u16string& ErrorUnitName() const noexcept { return error_unit_name_; }
  const std::u16string& ErrorLine() const noexcept { return error_line_; }
  int32_t ErrorLineNo() const noexcept { return error_line_no_; }
  int32_t ErrorCharNo() const noexcept { return error_char_no_; }

 private:
  std::u16string error_unit_name_;
  std::u16string error_line_;
  int32_t error_line_no_;
  int32_t error_char_no_;
};

// Raises EVazEngine(code, description).
[[noreturn]] void RaiseVazError(int16_t code, const FormatArg& description);

// `result` when bit 15 is clear; otherwise raises EVazEngine with the
// 16-bit negation of `result` as code and `args`.
int16_t CheckVazResult(int16_t result, const FormatArgs& args = {});
// `result` when bit 15 is clear; otherwise raises EVazEngine 9999.
int16_t CheckInternalResult(int16_t result);

// `value` when negative, else 0: reduces a count-or-error result to an
// error result. ErrorOrZero is the same routine.
int32_t NegativeOrZero(int32_t value);
int32_t ErrorOrZero(int32_t value);

}  // namespace vaz
