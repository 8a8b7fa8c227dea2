// Path and directory helpers. Paths are engine text; "\" and "/" are both
// path delimiters, and a drive part ("C:") is recognised in the text though
// Linux has none. On the file system a path is used with every "\" turned
// into "/".
#pragma once

#include <string>
#include <string_view>

namespace vaz {

// The text up to the last delimiter ("\", "/" or ":"); a last "\" or "/"
// that follows a non-delimiter is dropped too: C:\dir\sub gives C:\dir,
// C:\dir gives C:\, C:dir gives C:, /data gives /.
std::u16string ExtractDirPart(std::u16string_view path);

// True when the path begins with "\" or "/" or has a drive part.
bool IsAbsolutePath(std::u16string_view path);
bool IsRootedPath(std::u16string_view path);

// `file_name` relative to `base_dir`: an empty name gives the base with a
// trailing delimiter; an absolute name is returned as it is; otherwise one
// leading ".\" is dropped and each leading "..\" goes one level up (a root
// stays). The trailing delimiter added is the one the base uses. When no
// base is left the result is the rest of the name, still relative.
std::u16string ExpandRelativePath(std::u16string_view base_dir, std::u16string_view file_name);

// Whether a name given for a table, an index or another file can name a file
// on this system. It cannot when it holds U+0000 or another control character
// (U+0001 to U+001F, U+007F to U+009F): the system would cut the name at a
// NUL or refuse it. Nor when it has a drive or stream part (a ":"), which no
// path here can resolve. Delimiters, ".\", "..\" and absolute paths are
// allowed.
bool IsUsableFileName(std::u16string_view name);

// Whether the last component of the path fits the system's limit on the
// length of one file name (255 bytes in the system's encoding).
bool FitsFileNameLimit(std::u16string_view path);

// The path exists and is a directory. The three helpers below touch nothing
// and answer false for a path that holds a control character.
bool IsDirectory(std::u16string_view path);

// Creates the directory and any missing parents; true when it exists
// afterwards. Bare roots ("", "\", "/", "C:", "C:\") count as existing;
// nothing below a drive is made (false).
bool ForceDirs(std::u16string_view path);

// Deletes the files in the directory `path` (and, when `recursive`, its
// subdirectories with everything in them, skipping names that begin with
// "."); the directory itself stays. False, deleting nothing, for an empty
// or relative path, a root or bare drive, or a path that is no existing
// directory. A file or directory that cannot be removed raises
// vaz::Exception. Symbolic links are removed, never followed.
bool ClearDirectory(std::u16string_view path, bool recursive);

// The name with its extension (the part from the last "." of the last
// component) replaced by `ext`; a name without extension gets `ext` added.
std::u16string ChangeFileExt(std::u16string_view name, std::u16string_view ext);

}  // namespace vaz
