// Text helpers of the dataset framework.
//
// The framework's text is UTF-8 in std::string (names, messages, AsString);
// wide text is UTF-16 in std::u16string (AsWideString, wide columns). Names
// of fields, parameters and definitions compare without regard to case, the
// way the application writes "T_Megnev" for T_MEGNEV.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/os/utf_text.h"

namespace plat::dataset {

using plat::os::Utf16ToUtf8;
using plat::os::Utf8ToUtf16;

// Simple case folding: ASCII, Latin-1 and Latin Extended-A letters (so that
// the Hungarian accented capitals fold too).
char16_t FoldCase(char16_t c);
std::string UpperCase(std::string_view text);

// Case-insensitive comparison of UTF-8 texts: <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

std::string Trim(std::string_view text);

// Comma text with the string list's rules: items separated by ',' (and, when
// reading, by blanks outside quotes); an item holding a blank, comma or quote
// is written between double quotes with inner quotes doubled.
std::string ToCommaText(const std::vector<std::string>& items);
std::vector<std::string> FromCommaText(std::string_view text);

// Splits "a;b;c" into trimmed items, dropping empty ones.
std::vector<std::string> SplitFieldNames(std::string_view names);

// Formatting of the framework's message texts.
namespace detail {
std::string FormatImpl(std::string_view format, const std::vector<std::string>& args);
inline std::string ArgText(const std::string& s) { return s; }
inline std::string ArgText(const char* s) { return s; }
template <typename T>
std::string ArgText(T v) requires std::is_integral_v<T> { return std::to_string(v); }
}  // namespace detail

// Replaces each "%s" or "%d" in order with the next argument; "%%" is '%'.
template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  return detail::FormatImpl(format, {detail::ArgText(args)...});
}

}  // namespace plat::dataset
