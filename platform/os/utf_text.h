// Conversion between UTF-16 text and UTF-8 text, shared by the engine and
// the dataset layer. Invalid sequences (lone surrogates, malformed UTF-8)
// become U+FFFD; nothing is dropped silently otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat::os {

std::string Utf16ToUtf8(std::u16string_view text);
// The UTF-8 of `count` UTF-16 units stored at `units`, which need not be
// aligned (a text inside a record), into `out`.
void Utf16UnitsToUtf8(const void* units, size_t count, std::string& out);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace plat::os
