// Constants of the program as a whole.
#pragma once

#include <string_view>

namespace app {

// The address the main window's link shows and opens.
inline constexpr std::u16string_view kWebAddress = u"www.quendaril.example";
inline constexpr std::u16string_view kWebAddressUrl = u"https://www.quendaril.example/";

}  // namespace app
