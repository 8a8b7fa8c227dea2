// Code pages: the built-in tables of code page 850, Windows-1250 and
// Windows-1252, ICU converters for every other code page, the process's ANSI
// code page and the OEM <-> ANSI byte conversion of level-1 tables.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/text_conversion.h"
#include "platform/os/errors.h"

namespace vaz {
namespace {

using UpperHalf = std::array<char16_t, 128>;

// Unicode characters of the bytes 0x80..0xFF. Bytes that a code page leaves
// undefined carry the C1 control of the same value, so that they survive a
// round trip.
constexpr UpperHalf kUpper850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  //
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  //
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  //
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  //
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  //
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  //
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  //
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

constexpr UpperHalf kUpper1250 = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  //
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  //
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  //
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  //
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  //
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  //
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  //
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  //
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  //
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  //
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  //
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  //
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

constexpr UpperHalf kUpper1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  //
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  //
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  //
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  //
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  //
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  //
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  //
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  //
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  //
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  //
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  //
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  //
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// A single-byte code page: bytes below 0x80 are ASCII, the upper half comes
// from a table; the reverse direction searches the upper half sorted by
// character.
class SingleByteTable {
 public:
  explicit SingleByteTable(const UpperHalf& upper) {
    for (int i = 0; i < 128; ++i) {
      wide_[i] = static_cast<char16_t>(i);
      wide_[0x80 + i] = upper[i];
      reverse_[i] = {upper[i], static_cast<uint8_t>(0x80 + i)};
    }
    std::sort(reverse_.begin(), reverse_.end());
  }

  // One look-up for every byte, without a test: a text is widened byte by
  // byte in a loop that does nothing else.
  char16_t ToWide(uint8_t b) const { return wide_[b]; }

  // The byte of a character, or -1 when the code page lacks it.
  int ToByte(char16_t c) const {
    if (c < 0x80) return c;
    auto it = std::lower_bound(reverse_.begin(), reverse_.end(), std::make_pair(c, uint8_t{0}));
    return it != reverse_.end() && it->first == c ? it->second : -1;
  }

 private:
  std::array<char16_t, 256> wide_;
  std::array<std::pair<char16_t, uint8_t>, 128> reverse_;
};

// Whether BuiltInTable has a table for the code page, without making the
// tables: a text of characters below 0x80 needs none.
constexpr bool HasBuiltInTable(uint32_t code_page) {
  return code_page == kCodePageOem850 || code_page == kCodePageCentralEurope || code_page == kCodePageWestern;
}

const SingleByteTable* BuiltInTable(uint32_t code_page) {
  // Made together, so that a look-up asks once whether they are made.
  static const std::array<SingleByteTable, 3> tables{SingleByteTable(kUpper850), SingleByteTable(kUpper1250),
                                                     SingleByteTable(kUpper1252)};
  switch (code_page) {
    case kCodePageOem850: return &tables[0];
    case kCodePageCentralEurope: return &tables[1];
    case kCodePageWestern: return &tables[2];
    default: return nullptr;
  }
}

std::atomic<uint32_t> g_ansi_code_page{kCodePageCentralEurope};

// ICU converter names tried for a Windows code page number.
std::unique_ptr<UConverter, void (*)(UConverter*)> OpenConverter(uint32_t code_page) {
  std::string candidates[4];
  int count = 0;
  switch (code_page) {
    case 65001: candidates[count++] = "UTF-8"; break;
    case 20127: candidates[count++] = "US-ASCII"; break;
    case 1200: candidates[count++] = "UTF-16LE"; break;
    case 1201: candidates[count++] = "UTF-16BE"; break;
    default:
      if (code_page >= 28591 && code_page <= 28605)
        candidates[count++] = "ISO-8859-" + std::to_string(code_page - 28590);
      candidates[count++] = "windows-" + std::to_string(code_page);
      candidates[count++] = "cp" + std::to_string(code_page);
      candidates[count++] = "ibm-" + std::to_string(code_page);
  }
  for (int i = 0; i < count; ++i) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(candidates[i].c_str(), &status);
    if (U_SUCCESS(status) && conv) {
      ucnv_setFallback(conv, false);
      UErrorCode sub_status = U_ZERO_ERROR;
      ucnv_setSubstChars(conv, "?", 1, &sub_status);
      return {conv, ucnv_close};
    }
  }
  return {nullptr, ucnv_close};
}

[[noreturn]] void RaiseInvalidCodePage() {
  plat::os::SetLastError(plat::os::kErrorInvalidParameter);
  throw Exception(plat::os::ErrorText(plat::os::kErrorInvalidParameter));
}

// The composed form of a text (a base letter followed by combining marks
// becomes the precomposed letter where one exists).
std::u16string Composed(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::u16string(text);
  icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
  if (nfc->isNormalized(source, status) || U_FAILURE(status)) return std::u16string(text);
  status = U_ZERO_ERROR;
  icu::UnicodeString result = nfc->normalize(source, status);
  if (U_FAILURE(status)) return std::u16string(text);
  return std::u16string(result.getBuffer(), static_cast<size_t>(result.length()));
}

// Converts with an ICU converter, stopping before the first character that
// would not fit into dest_len bytes.
std::string ConvertWithIcu(UConverter* conv, std::u16string_view text, size_t dest_len) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = ucnv_fromUChars(conv, nullptr, 0, text.data(), static_cast<int32_t>(text.size()), &status);
  std::string out(static_cast<size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  ucnv_resetFromUnicode(conv);
  ucnv_fromUChars(conv, out.data(), needed, text.data(), static_cast<int32_t>(text.size()), &status);
  if (out.size() <= dest_len) return out;
  // Too long: add whole characters while they fit.
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t n = (i + 1 < text.size() && (text[i] & 0xFC00) == 0xD800 && (text[i + 1] & 0xFC00) == 0xDC00) ? 2 : 1;
    char piece[16];
    status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(conv);
    int32_t len = ucnv_fromUChars(conv, piece, sizeof piece, text.data() + i, static_cast<int32_t>(n), &status);
    if (U_FAILURE(status) || out.size() + static_cast<size_t>(len) > dest_len) break;
    out.append(piece, static_cast<size_t>(len));
    i += n;
  }
  return out;
}

std::string ConvertToCodePage(std::u16string_view text, uint32_t code_page, size_t dest_len) {
  std::u16string composed = Composed(text);
  if (const SingleByteTable* table = BuiltInTable(code_page)) {
    std::string out;
    out.reserve(std::min(composed.size(), dest_len));
    for (size_t i = 0; i < composed.size() && out.size() < dest_len; ++i) {
      char16_t c = composed[i];
      int b = table->ToByte(c);
      // A surrogate pair is one character and gives one "?".
      if ((c & 0xFC00) == 0xD800 && i + 1 < composed.size() && (composed[i + 1] & 0xFC00) == 0xDC00) ++i;
      out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
  }
  auto conv = OpenConverter(code_page);
  if (!conv) RaiseInvalidCodePage();
  return ConvertWithIcu(conv.get(), composed, dest_len);
}

// The byte of code page `to` for the character of byte b in code page
// `from`, or -1 when `to` lacks it.
int CrossByte(const SingleByteTable& from, const SingleByteTable& to, uint8_t b) {
  return to.ToByte(from.ToWide(b));
}

struct ByteFallback {
  uint8_t from;
  uint8_t to;
};

// Code page 850 bytes whose character Windows-1252 lacks, and the control
// bytes that DOS shows as symbols.
constexpr ByteFallback kOemToAnsiFallbacks[] = {
    {0x0F, 0xA4}, {0x14, 0xB6}, {0x15, 0xA7}, {0xB0, 0xA6}, {0xB1, 0xA6}, {0xB2, 0xA6}, {0xB3, 0xA6},
    {0xB4, 0xA6}, {0xB9, 0xA6}, {0xBA, 0xA6}, {0xCC, 0xA6}, {0xDB, 0xA6}, {0xFE, 0xA6}, {0xBB, '+'},
    {0xBC, '+'},  {0xBF, '+'},  {0xC0, '+'},  {0xC3, '+'},  {0xC5, '+'},  {0xC8, '+'},  {0xC9, '+'},
    {0xCE, '+'},  {0xD9, '+'},  {0xDA, '+'},  {0xC1, '-'},  {0xC2, '-'},  {0xC4, '-'},  {0xCA, '-'},
    {0xCB, '-'},  {0xCD, '-'},  {0xD5, 'i'},  {0xDC, '_'},  {0xDF, 0xAF}, {0xF2, '='},  {0xFF, 0xFF},
};

// Windows-1252 bytes whose character code page 850 lacks.
constexpr ByteFallback kAnsiToOemFallbacks[] = {
    {0x80, '_'}, {0x81, '_'}, {0x8D, '_'}, {0x8F, '_'},  {0x90, '_'},  {0x9D, '_'}, {0x82, '\''},
    {0x91, '\''}, {0x92, '\''}, {0x84, '"'}, {0x93, '"'}, {0x94, '"'},  {0x85, '.'}, {0x86, 0xC5},
    {0x87, 0xCE}, {0x88, '^'}, {0x89, '%'}, {0x8A, 'S'},  {0x8B, '<'},  {0x8C, 'O'}, {0x8E, 'Z'},
    {0x95, 0x07}, {0x96, '-'}, {0x97, '-'}, {0x98, '~'},  {0x99, 'T'},  {0x9A, 's'}, {0x9B, '>'},
    {0x9C, 'o'},  {0x9E, 'z'}, {0x9F, 'Y'}, {0xFF, 0xFF},
};

using ByteMap = std::array<uint8_t, 256>;

// Builds a byte map: the same character where the target has it, the
// fallbacks above, bytes below 0x80 unchanged otherwise.
template <size_t N>
ByteMap MakeByteMap(const SingleByteTable& from, const SingleByteTable& to, const ByteFallback (&fallbacks)[N]) {
  ByteMap map{};
  for (int b = 0; b < 256; ++b) {
    int mapped = b < 0x80 ? b : CrossByte(from, to, static_cast<uint8_t>(b));
    map[b] = static_cast<uint8_t>(mapped < 0 ? '?' : mapped);
  }
  for (const ByteFallback& f : fallbacks) map[f.from] = f.to;
  return map;
}

const ByteMap& OemToAnsiMap() {
  static const ByteMap map = MakeByteMap(*BuiltInTable(850), *BuiltInTable(1252), kOemToAnsiFallbacks);
  return map;
}

const ByteMap& AnsiToOemMap() {
  static const ByteMap map = MakeByteMap(*BuiltInTable(1252), *BuiltInTable(850), kAnsiToOemFallbacks);
  return map;
}

void MapBytes(std::string& s, const ByteMap& map) {
  for (char& c : s) c = static_cast<char>(map[static_cast<uint8_t>(c)]);
}

void MapUnitsBelow256(std::u16string& s, const ByteMap& map) {
  for (char16_t& c : s)
    if (c < 256) c = map[c];
}

}  // namespace

uint32_t AnsiCodePage() { return g_ansi_code_page.load(std::memory_order_relaxed); }

void SetAnsiCodePage(uint32_t code_page) {
  if (!IsCodePageSupported(code_page)) RaiseInvalidCodePage();
  g_ansi_code_page.store(code_page, std::memory_order_relaxed);
}

bool IsCodePageSupported(uint32_t code_page) {
  return BuiltInTable(code_page) != nullptr || OpenConverter(code_page) != nullptr;
}

int WideToCodePage(char* dest, const char16_t* src, int dest_len, uint32_t code_page, int src_len) {
  if (src_len < 0) src_len = src ? StrLenW(src) : 0;
  if (dest_len <= 0 || src_len == 0) {
    if (!IsCodePageSupported(code_page)) RaiseInvalidCodePage();
    return 0;
  }
  std::string out =
      ConvertToCodePage(std::u16string_view(src, static_cast<size_t>(src_len)), code_page, static_cast<size_t>(dest_len));
  std::copy(out.begin(), out.end(), dest);
  return static_cast<int>(out.size());
}

std::string WideToCodePageString(std::u16string_view text, uint32_t code_page) {
  return ConvertToCodePage(text, code_page, std::string::npos);
}

void CodePageToWide(std::string_view text, uint32_t code_page, std::u16string& out) {
  if (HasBuiltInTable(code_page)) {
    const size_t size = text.size();
    if (out.size() != size) out.resize(size);
    char16_t* wide = out.data();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // Bytes below 0x80 are the same character in every table: a stretch of
    // eight of them is widened as it is, without a look-up.
    const auto widen_eight = [&](size_t from) {
      uint64_t eight = 0;
      std::memcpy(&eight, bytes + from, sizeof eight);
      if ((eight & 0x8080808080808080u) != 0) return false;
#if defined(__SSE2__)
      const __m128i units = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(eight)), _mm_setzero_si128());
      _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + from), units);
#else
      for (size_t k = 0; k < 8; ++k) wide[from + k] = bytes[from + k];
#endif
      return true;
    };
    size_t at = 0;
    while (at + 8 <= size && widen_eight(at)) at += 8;
    // The last few of a text of eight or more go as the last eight, over
    // some already widened.
    if (at < size && at >= 8 && size - at < 8 && widen_eight(size - 8)) return;
    for (; at < size && bytes[at] < 0x80; ++at) wide[at] = bytes[at];
    if (at == size) return;
    const SingleByteTable* table = BuiltInTable(code_page);
    for (; at < size; ++at) wide[at] = table->ToWide(bytes[at]);
    return;
  }
  out = CodePageToWide(text, code_page);
}

std::u16string CodePageToWide(std::string_view text, uint32_t code_page) {
  if (HasBuiltInTable(code_page)) {
    std::u16string out;
    CodePageToWide(text, code_page, out);
    return out;
  }
  auto conv = OpenConverter(code_page);
  if (!conv) RaiseInvalidCodePage();
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = ucnv_toUChars(conv.get(), nullptr, 0, text.data(), static_cast<int32_t>(text.size()), &status);
  std::u16string out(static_cast<size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  ucnv_resetToUnicode(conv.get());
  ucnv_toUChars(conv.get(), out.data(), needed, text.data(), static_cast<int32_t>(text.size()), &status);
  return out;
}

std::string WideToAnsi(std::u16string_view text) { return WideToCodePageString(text, AnsiCodePage()); }

std::u16string AnsiToWide(std::string_view text) { return CodePageToWide(text, AnsiCodePage()); }

void AnsiToWide(std::string_view text, std::u16string& out) { CodePageToWide(text, AnsiCodePage(), out); }

uint8_t OemToAnsiChar(uint8_t b) { return OemToAnsiMap()[b]; }

uint8_t AnsiToOemChar(uint8_t b) { return AnsiToOemMap()[b]; }

void OemToAnsiShortStr(std::string& s) { MapBytes(s, OemToAnsiMap()); }

void OemToAnsiPChar(char* buf) {
  if (!buf) return;
  for (; *buf; ++buf) *buf = static_cast<char>(OemToAnsiChar(static_cast<uint8_t>(*buf)));
}

void OemToAnsiStringW(std::u16string& s) { MapUnitsBelow256(s, OemToAnsiMap()); }

void AnsiToOemStringW(std::u16string& s) { MapUnitsBelow256(s, AnsiToOemMap()); }

void AnsiToOemStringA(std::string& s) { MapBytes(s, AnsiToOemMap()); }

bool IsLatin1Buffer(const char16_t* buf, int n) {
  for (int i = 0; i < n; ++i)
    if (buf[i] >= 256) return false;
  return true;
}

}  // namespace vaz
