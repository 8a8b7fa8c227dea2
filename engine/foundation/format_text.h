// Template formatting in the manner of the run time's Format routine:
//   %[index:][-][width][.precision]type   and "%%" for a percent sign,
// with the types d (decimal), u (unsigned decimal), x (hexadecimal) and s
// (text). Index, width and precision may be "*", taken from the next
// argument. Extra arguments are ignored.
//
// A template that does not fit its arguments (too few, a text for %d, a
// number for %s, an unknown type, a dangling "%") is reported as a failure
// instead of producing a half-formatted text.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vaz {

// One argument: an integer or a text.
class FormatArg {
 public:
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
             !std::same_as<T, char32_t> && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t>)
  FormatArg(T value)  // NOLINT(google-explicit-constructor)
      : is_text_(false), value_(static_cast<int64_t>(value)), is_signed_(std::is_signed_v<T>),
        wide_(sizeof(T) > 4) {}
  FormatArg(std::u16string text) : is_text_(true), text_(std::move(text)) {}  // NOLINT
  FormatArg(const char16_t* text) : is_text_(true), text_(text ? text : u"") {}  // NOLINT
  FormatArg(std::u16string_view text) : is_text_(true), text_(text) {}  // NOLINT
  // UTF-8 text.
  FormatArg(std::string_view text);  // NOLINT
  FormatArg(const std::string& text) : FormatArg(std::string_view(text)) {}  // NOLINT
  FormatArg(const char* text) : FormatArg(std::string_view(text ? text : "")) {}  // NOLINT
  FormatArg(double) = delete;
  FormatArg(long double) = delete;

  bool IsText() const { return is_text_; }
  const std::u16string& Text() const { return text_; }
  int64_t Value() const { return value_; }
  // The value as the unsigned type of its width (32 bits for values that
  // came from types of at most 32 bits).
  uint64_t UnsignedValue() const;

 private:
  bool is_text_ = false;
  int64_t value_ = 0;
  bool is_signed_ = true;
  bool wide_ = true;
  std::u16string text_;
};

using FormatArgs = std::vector<FormatArg>;

// Formats `templ` with `args` into `out`; false (and `out` unspecified) when
// template and arguments do not fit.
bool FormatText(std::u16string_view templ, const FormatArgs& args, std::u16string& out);
bool FormatText(std::string_view templ, const FormatArgs& args, std::string& out);

// The formatted text, or the unformatted template when it does not fit.
std::u16string FormatTextOrTemplate(std::u16string_view templ, const FormatArgs& args);
std::string FormatTextOrTemplate(std::string_view templ, const FormatArgs& args);

}  // namespace vaz
