// Directories: creating, removing and searching them as a Windows program
// expects.
//
// A search takes a pattern with "*" and "?" in its last component ("*.*"
// matches every name, with or without a dot), compared ignoring case; the
// directory part is resolved like every path (path_resolve.h). Entries carry
// DOS attributes: 0x01 read-only (no write permission), 0x02 hidden (a name
// beginning with "."), 0x10 directory, 0x20 archive (a file). Entries whose
// hidden or directory attribute was not asked for are skipped; "." and ".."
// are listed as directories. A path or pattern that holds a control
// character is refused with error 123.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat::os {

inline constexpr int32_t kAttrReadOnly = 0x01;
inline constexpr int32_t kAttrHidden = 0x02;
inline constexpr int32_t kAttrSystem = 0x04;
inline constexpr int32_t kAttrDirectory = 0x10;
inline constexpr int32_t kAttrArchive = 0x20;

class DirectorySearch;

// The state of a search and its current entry.
struct FindData {
  FindData();
  ~FindData();
  FindData(FindData&&) noexcept;
  FindData& operator=(FindData&&) noexcept;

  int32_t time = 0;      // modification time as a packed DOS date (local time)
  int64_t size = 0;      // bytes
  int32_t attr = 0;      // DOS attributes
  std::string name;      // entry name without path
  int32_t exclude_attr = 0;
  std::unique_ptr<DirectorySearch> search;
};

// Starts a search; false with error 2 (no match), 3 (no directory) when
// nothing is found, and the record then holds no search.
bool FindFirst(std::string_view pattern, int32_t attr, FindData& rec);

// True when path, exactly as written (separators aside), names a regular
// file that no attribute hides: the entry a search for that name without
// attributes finds first. False says nothing: a name in another case may
// still find a file.
bool IsPlainFileAsWritten(std::string_view path);
// The next entry; false with error 18 at the end.
bool FindNext(FindData& rec);
// Ends the search (any number of times).
void FindClose(FindData& rec);

// Error 183 when the name exists, 3 when the parent is missing.
bool CreateDirectory(std::string_view path);
// Error 145 when not empty, 2 or 3 when missing, 267 when not a directory.
bool RemoveDirectory(std::string_view path);

// True when the pattern ("*", "?", "*.*") matches the name ignoring case.
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace plat::os
