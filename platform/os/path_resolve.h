// Path names as the engine writes them, resolved on a case-sensitive Linux
// file system.
//
// The engine writes paths with "\" or "/" and names its files in mixed case,
// as a case-insensitive file system allows. Resolution turns every "\" into
// "/" and, component by component, uses the exact name when it exists and
// otherwise an entry of the directory that equals it when case is ignored.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace plat::os {

// "\" becomes "/"; runs of separators collapse into one (a leading "//"
// as well).
std::string NativePath(std::string_view path);

// False, leaving error 123 (the invalid name the system gives for it), when
// a path holds a NUL or another control character (below 32, 127, U+0080 to
// U+009F) or begins with a drive ("C:"). Every call of this layer that takes
// a path refuses such a one before it touches a file: the system would cut
// the path at a NUL and act on another file, and would make a drive's path
// a name in the current directory.
bool IsUsablePath(std::string_view path);

// True when a and b (UTF-8) are equal once letters are folded to lower case:
// ASCII, Latin-1 and Latin Extended-A letters fold (so "Ő" equals "ő");
// other characters must match exactly.
bool NamesEqualIgnoringCase(std::string_view a, std::string_view b);

// The code points of a UTF-8 name folded as NamesEqualIgnoringCase folds
// them (a byte that is no valid UTF-8 stays distinct from every letter).
std::u32string FoldedName(std::string_view name);

// The native form of path with each existing component replaced by the
// directory entry that names it, exactly or else ignoring case (the entry
// first in byte order when several match). Components that match nothing
// are kept as written, and so are those below them.
std::string ResolvePath(std::string_view path);

// ResolvePath with what it learnt on the way of the path it gave back, so
// that a caller need not ask the system again.
struct ResolvedPath {
  enum class State {
    kUnknown,  // nothing learnt
    kExists,   // an entry (entry holds what lstat said of it)
    kMissing,  // no entry: its directory was read and has no name equal to
               // the last component, whatever the case
  };
  std::string native;
  State state = State::kUnknown;
  struct stat entry = {};
};
ResolvedPath ResolvePathFacts(std::string_view path);

// The directory part of a native path ("." for a bare name, "/" for an entry
// of the root).
std::string ParentOf(const std::string& native_path);
// The last component of a native path.
std::string LastComponent(const std::string& native_path);

}  // namespace plat::os
