// GUID texts.
#include "platform/dataset/guid.h"

#include "platform/dataset/exceptions.h"
#include "platform/dataset/text.h"

namespace plat::dataset {

namespace {
// Converts GUIDs to and from their fixed 38-character text. Writing emits each number's
// hexadecimal digits from the highest down. Reading checks the length and punctuation first, then
// takes each group from its fixed position through ReadHex, which relies on HexValue to reject
// other characters.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Does no bounds check: the caller must make sure that pos + digits lies within the text. After a
// false result, value holds only the digits read so far.
bool ReadHex(const std::string& text, size_t pos, int digits, uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(text[pos + i]);
    if (h < 0) return false;
    value = value * 16 + static_cast<uint64_t>(h);
  }
  return true;
}
}  // namespace

std::string GUIDToString(const TGUID& g) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "{";
  auto put = [&](uint64_t v, int digits) {
    // Shifts out four bits at a time: 0x1A with two digits gives '1', then 'A', and leading zeros
    // are kept.
    for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
  };
  put(g.D1, 8);
  out += '-';
  put(g.D2, 4);
  out += '-';
  put(g.D3, 4);
  out += '-';
  put(g.D4[0], 2);
  put(g.D4[1], 2);
  out += '-';
  for (int i = 2; i < 8; ++i) put(g.D4[i], 2);
  out += '}';
  return out;
}

bool TryStringToGUID(const std::string& text, TGUID& guid) {
  // The length test must come first, since the fixed positions below depend on it.
  if (text.size() != kGuidTextLength || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return false;
  uint64_t v;
  TGUID g;
  if (!ReadHex(text, 1, 8, v)) return false;
  g.D1 = static_cast<uint32_t>(v);
  if (!ReadHex(text, 10, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  const size_t starts[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, starts[i], 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  // Assigned only once every group has parsed, so a failed call leaves the caller's guid as it
  // was.
  guid = g;
  return true;
}

TGUID StringToGUID(const std::string& text) {
  TGUID g;
  if (!TryStringToGUID(text, g)) throw EConvertError(Format(texts::kInvalidGuid, text));
  return g;
}

bool IsNullGUID(const TGUID& guid) { return guid == TGUID{}; }

}  // namespace plat::dataset
