// UTF-8 and UTF-16 conversion.
#include "platform/os/utf_text.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat::os {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes the UTF-8 bytes of cp at `at`; the end of what it wrote.
char* PutUtf8(char* at, char32_t cp) {
  if (cp < 0x80) {
    *at++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *at++ = static_cast<char>(0xC0 | (cp >> 6));
    *at++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *at++ = static_cast<char>(0xE0 | (cp >> 12));
    *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *at++ = static_cast<char>(0xF0 | (cp >> 18));
    *at++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return at;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

namespace {

// Writes the UTF-8 bytes of `count` UTF-16 units stored at `units` (in the
// machine's byte order, at any address) at `at` (room for three bytes a
// unit: a pair of surrogates takes four for two); the end of what it wrote.
char* WriteUtf8(const unsigned char* units, size_t count, char* at) {
  auto unit = [units](size_t i) {
    char16_t u;
    std::memcpy(&u, units + i * sizeof(char16_t), sizeof u);
    return u;
  };
  size_t i = 0;
  while (i < count) {
    // Plain characters eight or four at a time. All the low bytes of the
    // units read are written, and those up to the first unit that is not
    // plain are kept; there is room for three bytes a unit beyond them.
#if defined(__SSE2__)
    if (i + 4 <= count) {
      const bool eight = i + 8 <= count;
      const auto* from = reinterpret_cast<const __m128i*>(units + i * sizeof(char16_t));
      const __m128i read = eight ? _mm_loadu_si128(from) : _mm_loadl_epi64(from);
      const __m128i plain_units =
          _mm_cmpeq_epi16(_mm_and_si128(read, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
      // Two bits a unit, set for a unit that is not plain.
      const unsigned odd = ~static_cast<unsigned>(_mm_movemask_epi8(plain_units)) & (eight ? 0xFFFFu : 0xFFu);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(read, read));
      const size_t read_units = eight ? 8 : 4;
      const size_t plain = odd == 0 ? read_units : static_cast<size_t>(std::countr_zero(odd)) / 2;
      at += plain;
      i += plain;
      if (plain == read_units) continue;
    }
#else
    // Without vector registers: the low bytes of four units in one word,
    // gathered into four bytes (a byte order with the low byte first).
    if constexpr (std::endian::native == std::endian::little) {
      if (i + 4 <= count) {
        uint64_t four;
        std::memcpy(&four, units + i * sizeof(char16_t), sizeof four);
        const uint64_t odd = four & 0xFF80FF80FF80FF80ULL;
        four = (four | (four >> 8)) & 0x0000FFFF0000FFFFULL;
        const auto bytes = static_cast<uint32_t>(four | (four >> 16));
        std::memcpy(at, &bytes, sizeof bytes);
        const size_t plain = odd == 0 ? 4 : static_cast<size_t>(std::countr_zero(odd)) / 16;
        at += plain;
        i += plain;
        if (plain == 4) continue;
      }
    }
#endif
    char32_t u = unit(i);
    ++i;
    if (u < 0x80) {
      *at++ = static_cast<char>(u);
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i < count && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i) - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = kReplacement;
    }
    at = PutUtf8(at, u);
  }
  return at;
}

// A short text is written on the stack and copied at its own size (a text
// of a few characters then needs no allocation at all); a longer one in
// place, cut to its bytes at the end.
constexpr size_t kShort = 96;

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  Utf16UnitsToUtf8(text.data(), text.size(), out);
  return out;
}

void Utf16UnitsToUtf8(const void* units, size_t count, std::string& out) {
  const auto* bytes = static_cast<const unsigned char*>(units);
  if (count <= kShort) {
    char local[kShort * 3];
    out.assign(local, WriteUtf8(bytes, count, local));
    return;
  }
  out.resize(count * 3);
  out.resize(static_cast<size_t>(WriteUtf8(bytes, count, out.data()) - out.data()));
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    int extra;
    char32_t cp;
    char32_t min;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      AppendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= text.size() || (static_cast<uint8_t>(text[j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (static_cast<uint8_t>(text[j]) & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      AppendUtf16(out, kReplacement);
      i = ok ? j : (j > i + 1 ? j : i + 1);
      continue;
    }
    AppendUtf16(out, cp);
    i = j;
  }
  return out;
}

}  // namespace plat::os
