// Values the engine chose once and must keep: every file written with them
// is read back with them. Changing one makes existing encrypted tables
// unreadable, so the golden test in tests/engine/foundation pins them.
#pragma once

#include <cstdint>

namespace vaz {

// Start value of KeyStringHash (the key of the fast scrambler derived from a
// text).
inline constexpr uint32_t kKeyStringHashSeed = 0x5A3C96E1u;

// The constants of one pass of the fast scrambler: the addend of the high
// register, the addend of the low register (added with the carry of the
// first addition), and the XOR masks of the low and the high register.
struct TvwScramblerPass {
  uint16_t AddHigh;
  uint16_t AddLow;
  uint16_t MaskLow;
  uint16_t MaskHigh;
};

// The three passes of the fast scrambler, in the order encryption runs them.
inline constexpr TvwScramblerPass kFastScramblerPasses[3] = {
    {0x6F3D, 0x9B71, 0xA5C3, 0x3C5A},
    {0x2C81, 0xD3E5, 0x5E29, 0xC1B7},
    {0xB4A7, 0x46D9, 0x8D6B, 0x7294},
};

// Length unit of the fast scrambler: a pass covers Size modulo this many
// bytes (the whole buffer when Size is a non-zero multiple of it).
inline constexpr int32_t kFastScramblerWindow = 65536;

}  // namespace vaz

namespace vaz {

// The three fixed letters of a table header block's 40-letter signature and
// their 0-based positions; after decryption they prove that the right key
// was used.
struct TVazSignatureMark {
  int32_t Position;
  char16_t Letter;
};
inline constexpr int32_t kHeaderSignatureLength = 40;
inline constexpr TVazSignatureMark kHeaderSignatureMarks[3] = {{5, u'q'}, {18, u'v'}, {31, u'z'}};

}  // namespace vaz
