// Files with Windows semantics: share modes, open files that cannot be
// deleted or renamed, positioned reads and writes that respect the byte-range
// locks of other handles (file_locks.h).
//
// A handle is a file descriptor (0 or above), opened read-write whenever the
// permissions allow, whatever access was asked for (so that it can be
// locked); reads, writes and size changes are refused with error 5 when the
// handle was not opened for them. Every failure returns -1
// or false and leaves a Win32 number in the last error (errors.h). Paths may
// use "\" or "/" and are resolved by ResolvePath (path_resolve.h); a path
// that holds a control character is refused with error 123.
//
// Share modes hold across processes: each open takes shared open-file-
// description locks on marker bytes from kReservedLockOffset on (one says
// "open", two say which access it has, two which access it denies), and an
// opener checks the markers of the others under a short flock() on the file.
//
// Handles are not inherited: a forked child starts with none of its parent's
// handles open (so it holds none of their markers and locks), and handles
// are closed on exec.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat::os {

enum class FileAccess { kRead, kWrite, kReadWrite };
// What other openers may do while this handle is open.
enum class FileShare { kNone, kRead, kWrite, kReadWrite };

// Opens an existing regular file. Errors: 2 no such file, 3 no such
// directory, 5 a directory or no permission, 32 the file is open elsewhere
// in a way that excludes this open, or this open's sharing excludes one
// already there.
int OpenFile(std::string_view path, FileAccess access, FileShare share);

// Creates the file, or empties an existing one (a case variant of the name
// included), and opens it. An existing file held open by any handle is left
// alone with error 32; a symbolic link in the file's place is not followed
// (error 5).
int CreateFile(std::string_view path, FileAccess access, FileShare share);

// Creates the file only where nothing has its name yet, and opens it: a
// file (in any case of the name), a directory or a symbolic link there,
// even one that points nowhere, fails with error 80. Nothing is emptied
// and no link is followed.
int CreateNewFile(std::string_view path, FileAccess access, FileShare share);

// Closes the handle; its byte-range locks and share markers go with it.
bool CloseFile(int handle);

// Reads up to count bytes at pos: the number read, 0 at or past the end, -1
// on failure (33 when another handle has locked part of the range, 87 for a
// negative position).
int64_t ReadFileAt(int handle, int64_t pos, void* data, int64_t count);

// Reads as ReadFileAt, for files whose data bytes nobody locks (a cache
// reading its pages): other handles' range locks are not looked at, which
// would cost a system call of its own for every read.
int64_t ReadPagesAt(int handle, int64_t pos, void* data, int64_t count);

// One piece of a scattered read.
struct ReadPart {
  void* data;
  int64_t count;
};

// Reads as ReadPagesAt into the parts one after the other, in as few system
// calls as the system allows: the bytes read (less than their total at the
// end of the file), or -1 on failure.
int64_t ReadPagesScatter(int handle, int64_t pos, const ReadPart* parts, int count);

// Writes count bytes at pos, growing the file as needed: count, or -1 on
// failure (33 as for reads; 112 when the disk is full).
int64_t WriteFileAt(int handle, int64_t pos, const void* data, int64_t count);

// One piece of a gathered write.
struct WritePart {
  const void* data;
  int64_t count;
};

// Writes the parts one after the other from pos on, in as few system calls
// as the system allows: their total, or -1 as for WriteFileAt (what was
// written before a failure stays written). Meant for files whose data bytes
// nobody locks (a cache writing its pages back): other handles' range
// locks are not looked at.
int64_t WriteFileGather(int handle, int64_t pos, const WritePart* parts, int count);

// Makes room on the disk for the bytes from `from` up to `to` without
// changing the file's size, so that writes inside that range cannot run
// out of space: false with 112 when the disk has no room or `to` lies
// beyond the process's file-size limit (as a write there would fail).
// Where the file system cannot set room aside, only the limit is looked at.
bool ReserveFileSpace(int handle, int64_t from, int64_t to);

// The size in bytes, -1 on failure.
int64_t GetFileSize(int handle);

// Sets the end of the file at size (cutting or extending it).
bool SetEndOfFile(int handle, int64_t size);

// Deletes a file. Errors: 2, 3, 5 (a directory), 32 (open through any handle,
// in this or another process).
bool DeleteFile(std::string_view path);

// Renames or moves a file or directory. Errors: 2, 3, 32 (the file is open),
// 183 (the new name exists; a case-only rename of the same file is allowed).
bool MoveFile(std::string_view old_path, std::string_view new_path);

}  // namespace plat::os
