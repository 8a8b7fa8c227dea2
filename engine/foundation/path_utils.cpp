#include "engine/foundation/path_utils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "engine/foundation/format_text.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/file.h"
#include "platform/os/path_resolve.h"

namespace vaz {

namespace {

// The longest file name, in bytes, that the system takes for one component.
constexpr size_t kMaxNameBytes = 255;

bool IsSlash(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsControlChar(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool HasControlChar(std::u16string_view text) { return std::any_of(text.begin(), text.end(), IsControlChar); }
bool IsDelimiter(char16_t c) { return IsSlash(c) || c == u':'; }
bool HasDrive(std::u16string_view path) { return path.size() >= 2 && path[1] == u':'; }

// The delimiter a path uses: "/" when its last delimiter is one, else "\".
char16_t DelimiterOf(std::u16string_view path) {
  for (size_t i = path.size(); i-- > 0;)
    if (IsSlash(path[i])) return path[i];
  return u'\\';
}

std::u16string WithTrailingDelimiter(std::u16string_view path) {
  std::u16string out(path);
  if (out.empty() || !IsSlash(out.back())) out.push_back(DelimiterOf(path));
  return out;
}

std::u16string_view WithoutTrailingDelimiter(std::u16string_view path) {
  if (!path.empty() && IsSlash(path.back())) path.remove_suffix(1);
  return path;
}

// The path on this file system: separators made native and each existing
// component matched ignoring case, as everywhere in the engine.
std::string OsPath(std::u16string_view path) { return plat::os::ResolvePath(Utf16ToUtf8(path)); }

bool IsBareRoot(std::u16string_view path) {
  if (path.empty()) return true;
  if (path.size() == 1) return IsSlash(path[0]);
  const std::u16string_view rest = path.substr(1);
  return rest == u":" || rest == u":\\" || rest == u":/";
}

bool ClearOsDirectory(const std::string& dir, bool recursive) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  struct Closer {
    DIR* d;
    ~Closer() { closedir(d); }
  } closer{d};
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  for (const std::string& name : names) {
    const std::string full = dir + (dir.back() == '/' ? "" : "/") + name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;  // gone meanwhile
    if (S_ISDIR(st.st_mode)) {
      if (!recursive || name[0] == '.') continue;
      ClearOsDirectory(full, recursive);
      if (rmdir(full.c_str()) != 0)
        throw Exception(FormatTextOrTemplate("Cannot remove directory \"%s\".", {full}));
    } else if (S_ISLNK(st.st_mode) ? unlink(full.c_str()) != 0
                                   : !plat::os::DeleteFile(full)) {  // refuses files held open elsewhere
      throw Exception(FormatTextOrTemplate("Cannot delete file \"%s\".", {full}));
    }
  }
  return true;
}

}  // namespace

std::u16string ExtractDirPart(std::u16string_view path) {
  size_t i = path.size();
  while (i > 0 && !IsDelimiter(path[i - 1])) --i;
  if (i == 0) return {};
  const size_t delim = i - 1;
  if (IsSlash(path[delim]) && delim > 0 && !IsDelimiter(path[delim - 1]))
    return std::u16string(path.substr(0, delim));
  return std::u16string(path.substr(0, delim + 1));
}

bool IsAbsolutePath(std::u16string_view path) { return (!path.empty() && IsSlash(path[0])) || HasDrive(path); }

bool IsRootedPath(std::u16string_view path) { return IsAbsolutePath(path); }

std::u16string ExpandRelativePath(std::u16string_view base_dir, std::u16string_view file_name) {
  if (IsAbsolutePath(file_name)) return std::u16string(file_name);
  if (base_dir.empty() && file_name.empty()) return {};
  if (file_name.empty()) return WithTrailingDelimiter(base_dir);
  std::u16string base(base_dir);
  if (file_name.size() >= 2 && file_name[0] == u'.' && IsSlash(file_name[1])) file_name.remove_prefix(2);
  while (file_name.size() >= 3 && file_name[0] == u'.' && file_name[1] == u'.' && IsSlash(file_name[2])) {
    const std::u16string_view trimmed = WithoutTrailingDelimiter(base);
    if (!trimmed.empty()) base = ExtractDirPart(trimmed);  // a root stays
    file_name.remove_prefix(3);
  }
  // With no base left the name stays relative, rather than becoming one
  // below the root.
  if (base.empty()) return std::u16string(file_name);
  return WithTrailingDelimiter(base) + std::u16string(file_name);
}

bool IsUsableFileName(std::u16string_view name) {
  return !HasControlChar(name) && name.find(u':') == std::u16string_view::npos;
}

bool FitsFileNameLimit(std::u16string_view path) {
  size_t start = path.size();
  while (start > 0 && !IsSlash(path[start - 1])) --start;
  return Utf16ToUtf8(path.substr(start)).size() <= kMaxNameBytes;
}

bool IsDirectory(std::u16string_view path) {
  if (path.empty() || HasControlChar(path)) return false;
  struct stat st;
  return stat(OsPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirs(std::u16string_view path) {
  if (HasControlChar(path)) return false;
  const std::u16string_view dir = WithoutTrailingDelimiter(path);
  if (IsBareRoot(dir) || (dir.size() == 2 && HasDrive(dir))) return true;
  // Nothing is made below a drive: here it would be a name in the current
  // directory.
  if (HasDrive(dir)) return false;
  if (IsDirectory(dir)) return true;
  const std::u16string parent = ExtractDirPart(dir);
  // A parent that is no shorter means the path cannot be walked up further.
  if (parent.size() >= dir.size()) return false;
  if (!ForceDirs(parent)) return false;
  return mkdir(OsPath(dir).c_str(), 0777) == 0 || IsDirectory(dir);
}

bool ClearDirectory(std::u16string_view path, bool recursive) {
  if (path.empty() || !IsRootedPath(path) || IsBareRoot(path) || HasControlChar(path)) return false;
  const std::u16string_view dir = WithoutTrailingDelimiter(path);
  if (!IsDirectory(dir)) return false;
  // A path that leads to the root through ".." or links is refused as the
  // root itself is.
  char resolved[PATH_MAX];
  if (!realpath(OsPath(dir).c_str(), resolved) || std::string(resolved) == "/") return false;
  return ClearOsDirectory(OsPath(dir), recursive);
}

std::u16string ChangeFileExt(std::u16string_view name, std::u16string_view ext) {
  size_t cut = name.size();
  for (size_t i = name.size(); i > 0; --i) {
    const char16_t c = name[i - 1];
    if (IsDelimiter(c)) break;
    if (c == u'.') {
      cut = i - 1;
      break;
    }
  }
  std::u16string result(name.substr(0, cut));
  result += ext;
  return result;
}

}  // namespace vaz
