// Separators and case-insensitive lookup of path names.
#include "platform/os/path_resolve.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/os/errors.h"

namespace plat::os {

namespace {

// Decodes one UTF-8 sequence at s[i]; an invalid byte stands for itself
// (offset into a private range so that it never equals a real letter).
char32_t NextCodePoint(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { ++i; return c; }
  int extra = c >= 0xF8 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  char32_t cp = extra > 0 ? (c & (0x3F >> extra)) : 0;
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
      extra = -1;
      break;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  if (extra < 0) { ++i; return 0x110000u + c; }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

char32_t FoldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x137) return c | 1;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  return c;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir that equals name ignoring case, or "" when none does;
// listed (where given) tells whether the directory could be read.
std::string FindIgnoringCase(const std::string& dir, const std::string& name, bool* listed = nullptr) {
  DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
  if (listed != nullptr) *listed = d != nullptr;
  if (!d) return "";
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (NamesEqualIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  closedir(d);
  return best;
}

}  // namespace

std::string NativePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

bool IsUsablePath(std::string_view path) {
  // A drive ("C:", "z:\x") would be taken here for a name relative to the
  // current directory, outside any folder it was meant to be in.
  bool usable = !(path.size() >= 2 && path[1] == ':' &&
                  ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')));
  for (size_t i = 0; usable && i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    // C0 controls and DEL, and the C1 controls U+0080 to U+009F (two bytes
    // in UTF-8, 0xC2 then 0x80 to 0x9F).
    const bool c1 = c == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(path[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) usable = false;
  }
  if (!usable) SetLastError(kErrorInvalidName);
  return usable;
}

std::u32string FoldedName(std::string_view name) {
  std::u32string out;
  for (size_t i = 0; i < name.size();) out.push_back(FoldCase(NextCodePoint(name, i)));
  return out;
}

bool NamesEqualIgnoringCase(std::string_view a, std::string_view b) {
  return FoldedName(a) == FoldedName(b);
}

std::string ResolvePath(std::string_view path) { return ResolvePathFacts(path).native; }

ResolvedPath ResolvePathFacts(std::string_view path) {
  ResolvedPath out;
  out.native = NativePath(path);
  const std::string& native = out.native;
  if (native.empty()) return out;
  if (lstat(native.c_str(), &out.entry) == 0) {
    out.state = ResolvedPath::State::kExists;
    return out;
  }
  const bool absent = errno == ENOENT;
  // Most often only the last name is missing (a file about to be made or
  // looked for): when its directory exists as written, the walk below would
  // keep every component above it as written too, so only that directory's
  // entries are searched.
  const size_t slash = native.find_last_of('/');
  const std::string_view last = std::string_view(native).substr(slash == std::string::npos ? 0 : slash + 1);
  if (!last.empty() && last != "." && last != ".." && slash != std::string::npos) {
    const std::string dir = slash == 0 ? "/" : native.substr(0, slash);
    // The directory is read straight away: whether it exists is asked of
    // the system only when it cannot be read.
    bool listed = false;
    const std::string match = FindIgnoringCase(dir, std::string(last), &listed);
    if (listed || Exists(dir)) {
      if (!match.empty()) {
        out.native = native.substr(0, slash + 1) + match;
      } else if (listed && absent) {
        out.state = ResolvedPath::State::kMissing;
      }
      return out;
    }
  }
  // Walk the components; the resolved prefix always names something that
  // exists, until a component matches nothing.
  std::string resolved = native[0] == '/' ? "/" : "";
  size_t pos = native[0] == '/' ? 1 : 0;
  bool found = true;
  while (pos <= native.size()) {
    size_t end = native.find('/', pos);
    if (end == std::string::npos) end = native.size();
    std::string part = native.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) {
      if (end == native.size() && !resolved.empty() && resolved.back() != '/') resolved += '/';
      continue;
    }
    std::string dir = resolved.empty() ? "." : resolved;
    std::string candidate = resolved + (resolved.empty() || resolved.back() == '/' ? "" : "/") + part;
    if (found && part != "." && part != ".." && !Exists(candidate)) {
      std::string match = FindIgnoringCase(dir, part);
      if (!match.empty()) {
        candidate = resolved + (resolved.empty() || resolved.back() == '/' ? "" : "/") + match;
      } else {
        found = false;
      }
    }
    resolved = candidate;
  }
  out.native = std::move(resolved);
  return out;
}

std::string ParentOf(const std::string& native_path) {
  size_t slash = native_path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return native_path.substr(0, slash);
}

std::string LastComponent(const std::string& native_path) {
  size_t slash = native_path.find_last_of('/');
  return slash == std::string::npos ? native_path : native_path.substr(slash + 1);
}

}  // namespace plat::os
