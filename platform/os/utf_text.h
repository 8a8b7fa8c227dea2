// Conversion between UTF-16 text and UTF-8 text, shared by the engine and
// the dataset layer. Invalid sequences (lone surrogates, malformed UTF-8)
// become U+FFFD; nothing is dropped silently otherwise.
#pragma once

#include <string>
#include <string_view>

namespace plat::os {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace plat::os
