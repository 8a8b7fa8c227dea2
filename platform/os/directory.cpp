// Directory creation, removal and Windows-style searches.
#include "platform/os/directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/os/errors.h"
#include "platform/os/path_resolve.h"

namespace plat::os {

// Offers Windows-style directory calls on top of POSIX ones and reports failures as Win32 codes
// through the thread's last error. FindFirst reads the whole directory into a sorted snapshot
// owned by the FindData record, and FindNext walks that snapshot, so entries created later do not
// show up. FindClose drops it; FindFirst also does so before starting anew.
class DirectorySearch {
 public:
  struct Entry {
    std::string name;
    int32_t attr;
    int64_t size;
    int32_t time;
  };
  std::vector<Entry> entries;
  size_t next = 0;
};

// These are defaulted here, not in the header, because unique_ptr needs the complete
// DirectorySearch to destroy it.
FindData::FindData() = default;
FindData::~FindData() = default;
FindData::FindData(FindData&&) noexcept = default;
FindData& FindData::operator=(FindData&&) noexcept = default;

namespace {

// Entries with these attributes appear only when asked for; read-only and archive never hide an
// entry.
constexpr int32_t kSpecialAttrs = kAttrHidden | kAttrSystem | kAttrDirectory;

int32_t PackedDosTime(time_t t) {
  struct tm lt;
  if (!localtime_r(&t, &lt) || lt.tm_year < 80) return (1 << 5) | 1;  // 1980-01-01
  // Seven bits of year since 1980, four of month, five of day; the time below holds hours, minutes
  // and seconds halved. 2024-03-15 10:30:20 gives date 0x586F and time 0x53CA.
  uint32_t date = ((lt.tm_year - 80) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday;
  uint32_t tod = (lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2);
  return static_cast<int32_t>((date << 16) | tod);
}

bool Match(const std::u32string& p, size_t pi, const std::u32string& n, size_t ni) {
  while (pi < p.size()) {
    if (p[pi] == U'*') {
      while (pi < p.size() && p[pi] == U'*') ++pi;
      if (pi == p.size()) return true;
      // Tries each possible length for the star. For "a*c" against "abcc" the first 'c' fails
      // because a character is left over, and the second one matches.
      for (size_t k = ni; k <= n.size(); ++k) {
        if (Match(p, pi, n, k)) return true;
      }
      return false;
    }
    if (ni == n.size() || (p[pi] != U'?' && p[pi] != n[ni])) return false;
    ++pi;
    ++ni;
  }
  return ni == n.size();
}

// Needs a search in rec. The position moves on before the attribute test, so a skipped entry is
// not looked at again; at the end rec keeps the previous entry's data.
bool ApplyEntry(FindData& rec) {
  DirectorySearch& s = *rec.search;
  while (s.next < s.entries.size()) {
    const auto& e = s.entries[s.next++];
    if (e.attr & rec.exclude_attr) continue;
    rec.name = e.name;
    rec.attr = e.attr;
    rec.size = e.size;
    rec.time = e.time;
    return true;
  }
  return false;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // Only the whole pattern "*.*" is special; "a*.*" still demands a dot.
  if (pattern == "*.*") pattern = "*";
  return Match(FoldedName(pattern), 0, FoldedName(name), 0);
}

bool FindFirst(std::string_view pattern, int32_t attr, FindData& rec) {
  FindClose(rec);
  if (!IsUsablePath(pattern)) return false;
  std::string native = NativePath(pattern);
  std::string dir_part = native.find('/') == std::string::npos ? "." : ParentOf(native);
  std::string mask = LastComponent(native);
  std::string dir = ResolvePath(dir_part);
  DIR* d = opendir(dir.c_str());
  if (!d) {
    // A missing directory has to read as "path not found", whereas ErrnoToWin32 turns ENOENT into
    // "file not found".
    SetLastError(errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound : ErrnoToWin32(errno));
    return false;
  }
  auto search = std::make_unique<DirectorySearch>();
  bool wild = mask.find_first_of("*?") != std::string::npos;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    bool matches = wild ? MatchesPattern(mask, name)
                        : (name != "." && name != ".." && NamesEqualIgnoringCase(mask, name));
    if (!matches) continue;
    std::string full = dir + (dir.back() == '/' ? "" : "/") + name;
    struct stat st;
    // The lstat fallback keeps a dangling link in the list, which then gets the system attribute
    // below; an entry that has vanished meanwhile is left out.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    int32_t a = 0;
    if (S_ISDIR(st.st_mode)) {
      a |= kAttrDirectory;
    } else {
      a |= kAttrArchive;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) a |= kAttrSystem;
    if (name[0] == '.' && name != "." && name != "..") a |= kAttrHidden;
    // Only EACCES counts, so a write test failing for another reason does not mark the entry
    // read-only.
    if (access(full.c_str(), W_OK) != 0 && errno == EACCES) a |= kAttrReadOnly;
    search->entries.push_back({name, a, S_ISDIR(st.st_mode) ? 0 : st.st_size,
                               PackedDosTime(st.st_mtime)});
  }
  closedir(d);
  // An exact name first (it wins over its case variants), then by name.
  std::sort(search->entries.begin(), search->entries.end(),
            [&](const DirectorySearch::Entry& x, const DirectorySearch::Entry& y) {
              // For the mask "Data.txt", a file of exactly that name comes before "DATA.TXT",
              // which byte order alone would put first.
              bool ex = x.name == mask, ey = y.name == mask;
              if (ex != ey) return ex;
              return x.name < y.name;
            });
  rec.search = std::move(search);
  // Turns what was asked for into what to hide: attr 0x10 leaves 0x06, so directories show while
  // hidden and system entries do not.
  rec.exclude_attr = ~attr & kSpecialAttrs;
  if (!ApplyEntry(rec)) {
    FindClose(rec);
    SetLastError(kErrorFileNotFound);
    return false;
  }
  return true;
}

// Answers with a single stat instead of reading the directory, and skips ResolvePath. Names
// beginning with a dot are refused because they count as hidden.
bool IsPlainFileAsWritten(std::string_view path) {
  if (!IsUsablePath(path)) return false;
  const std::string native = NativePath(path);
  const std::string name = LastComponent(native);
  if (name.empty() || name[0] == '.' || name.find_first_of("*?") != std::string::npos) return false;
  struct stat st;
  return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FindNext(FindData& rec) {
  if (!rec.search) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // The search stays open at the end, so further calls keep reporting "no more files" until
  // FindClose.
  if (!ApplyEntry(rec)) {
    SetLastError(kErrorNoMoreFiles);
    return false;
  }
  return true;
}

void FindClose(FindData& rec) { rec.search.reset(); }

bool CreateDirectory(std::string_view path) {
  if (!IsUsablePath(path)) return false;
  std::string native = ResolvePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (mkdir(native.c_str(), 0777) != 0) {
    // For mkdir, ENOENT means that a parent is missing, hence the path error.
    SetLastError(errno == ENOENT ? kErrorPathNotFound : ErrnoToWin32(errno));
    return false;
  }
  return true;
}

bool RemoveDirectory(std::string_view path) {
  if (!IsUsablePath(path)) return false;
  std::string native = ResolvePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (rmdir(native.c_str()) != 0) {
    if (errno == ENOTDIR) {
      SetLastError(kErrorDirectory);
    } else if (errno == ENOENT) {
      struct stat st;
      // ENOENT does not tell which part is missing, so the parent is looked up: if it exists, only
      // the directory itself was absent.
      SetLastError(stat(ParentOf(native).c_str(), &st) == 0 ? kErrorFileNotFound
                                                             : kErrorPathNotFound);
    } else {
      SetLastErrorFromErrno();
    }
    return false;
  }
  return true;
}

}  // namespace plat::os
