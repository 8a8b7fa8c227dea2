// Text helpers of the dataset framework.
#include "platform/dataset/text.h"

#include <algorithm>

namespace plat::dataset {

// Compares, trims, splits and joins UTF-8 texts without the C library locale. Case is ignored by
// folding letters to capitals here, one UTF-16 unit at a time, which UpperCase, CompareText and
// SameText all build on. ASCII is handled byte by byte, and other text is converted first. The
// list functions use two forms: comma text with quoting, and plain ";" lists of field names.
char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0x80) return c;
  // 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter, and 0xFF has its capital outside
  // this block, so it is handled below.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  // Latin Extended-A: capital and small letters alternate, in two runs.
  if ((c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177)) return static_cast<char16_t>(c & ~1u);
  // In these runs the capitals are odd, the reverse of the runs above: 0x013A folds to 0x0139,
  // whereas 0x0151 folds to 0x0150.
  if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E))
    return (c & 1u) ? c : static_cast<char16_t>(c - 1);
  if (c == 0x00FF) return 0x0178;
  return c;
}

std::string UpperCase(std::string_view text) {
  // Folding needs whole characters, which UTF-8 spreads over several bytes; surrogates match no
  // range in FoldCase and pass unchanged.
  std::u16string wide = Utf8ToUtf16(text);
  for (auto& c : wide) c = FoldCase(c);
  return Utf16ToUtf8(wide);
}

int CompareText(std::string_view a, std::string_view b) {
  // Plain ASCII names, the common case, need no conversion.
  bool ascii = true;
  for (char c : a) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  for (char c : b) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      char16_t ca = FoldCase(static_cast<char16_t>(a[i])), cb = FoldCase(static_cast<char16_t>(b[i]));
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With equal beginnings the shorter text sorts first: "Ab" comes before "aBc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  std::u16string wa = Utf8ToUtf16(a), wb = Utf8ToUtf16(b);
  size_t n = std::min(wa.size(), wb.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t ca = FoldCase(wa[i]), cb = FoldCase(wb[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (wa.size() == wb.size()) return 0;
  return wa.size() < wb.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  // Names differ mostly in their first letters: plain ASCII is compared as
  // it comes, up to the first difference; other letters take the long way.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    // The OR has its high bit set when either byte is outside ASCII, so one test covers both.
    if ((ca | cb) >= 0x80) return CompareText(a, b) == 0;
    if (ca != cb && FoldCase(ca) != FoldCase(cb)) return false;
  }
  if (a.size() == b.size()) return true;
  // The shared length matched, so only the longer text's tail is left; a plain ASCII tail means
  // the texts differ.
  const std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  for (const char c : rest)
    if (static_cast<unsigned char>(c) >= 0x80) return CompareText(a, b) == 0;
  return false;
}

// Drops control characters as well as blanks. The unsigned casts keep UTF-8 bytes from counting as
// negative and being cut off.
std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

std::string ToCommaText(const std::vector<std::string>& items) {
  // A list of one empty item would otherwise give the same text as an empty list.
  if (items.size() == 1 && items[0].empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    const std::string& item = items[i];
    bool quote = false;
    for (char c : item)
      if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"') quote = true;
    if (!quote) {
      out += item;
      continue;
    }
    out += '"';
    for (char c : item) {
      // Quotes inside an item are doubled, so a"b is written as "a""b".
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::vector<std::string> FromCommaText(std::string_view text) {
  std::vector<std::string> items;
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  };
  skip_blanks();
  while (i < text.size()) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          // A doubled quote stands for one quote character and the item goes on; a single one ends
          // it. An item without a closing quote runs to the end of the text.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < text.size() && static_cast<unsigned char>(text[i]) > ' ' && text[i] != ',') item += text[i++];
    }
    items.push_back(item);
    // Blanks separate items just as a comma does: "a b" gives two items.
    skip_blanks();
    if (i < text.size() && text[i] == ',') {
      ++i;
      skip_blanks();
      // A comma at the very end stands for one more, empty item, so "a," gives "a" and "".
      if (i >= text.size()) items.emplace_back();
    }
  }
  return items;
}

std::vector<std::string> SplitFieldNames(std::string_view names) {
  std::vector<std::string> out;
  size_t pos = 0;
  // The last piece sets pos to size + 1, which ends the loop. "A; B;;" gives "A" and "B", as empty
  // pieces are skipped.
  while (pos <= names.size()) {
    size_t end = names.find(';', pos);
    if (end == std::string_view::npos) end = names.size();
    std::string item = Trim(names.substr(pos, end - pos));
    if (!item.empty()) out.push_back(item);
    pos = end + 1;
  }
  return out;
}

namespace detail {
std::string FormatImpl(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      char k = format[i + 1];
      if (k == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (k == 's' || k == 'd') {
        // Arguments are used in order and are already texts, so %s and %d act alike. With too few,
        // the marker vanishes. Inserted text is not scanned again, so a '%' in a name stays as it
        // is.
        if (next < args.size()) out += args[next++];
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}
}  // namespace detail

}  // namespace plat::dataset
