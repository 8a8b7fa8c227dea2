// Conversion between the engine's UTF-16 text and the UTF-8 text of
// exception messages and file names. Invalid sequences (lone surrogates,
// malformed UTF-8) become U+FFFD; nothing is dropped silently otherwise.
#pragma once

#include <string>
#include <string_view>

namespace vaz {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace vaz
