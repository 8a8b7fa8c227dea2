// Conversion between the engine's UTF-16 text and the UTF-8 text of
// exception messages and file names.
#pragma once

#include "platform/os/utf_text.h"

namespace vaz {

using plat::os::Utf16ToUtf8;
using plat::os::Utf8ToUtf16;

}  // namespace vaz
