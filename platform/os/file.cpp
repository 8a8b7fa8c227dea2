// Files with Windows share modes, delete and rename rules, and positioned
// I/O that honours the byte-range locks of other handles.
#include "platform/os/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/os/errors.h"
#include "platform/os/file_locks.h"
#include "platform/os/path_resolve.h"

namespace plat::os {

namespace {

// Share markers: bytes from kReservedLockOffset on, each held with a shared
// (read) open-file-description lock by the handles it describes.
enum Marker { kOpenMarker = 0, kHasRead, kHasWrite, kDeniesRead, kDeniesWrite };

struct flock MarkerLock(short type, Marker m) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kReservedLockOffset + m;
  fl.l_len = 1;
  return fl;
}

// True when some other handle of the file holds marker m.
bool MarkerHeld(int fd, Marker m) {
  struct flock fl = MarkerLock(F_WRLCK, m);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

void TakeMarker(int fd, Marker m) {
  struct flock fl = MarkerLock(F_RDLCK, m);
  // A descriptor without read access cannot hold shared locks; such a
  // handle (a write-only file) then takes part in no share checks.
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

bool Reads(FileAccess a) { return a != FileAccess::kWrite; }
bool Writes(FileAccess a) { return a != FileAccess::kRead; }
bool SharesRead(FileShare s) { return s == FileShare::kRead || s == FileShare::kReadWrite; }
bool SharesWrite(FileShare s) { return s == FileShare::kWrite || s == FileShare::kReadWrite; }

// Serialises the share checks of all openers, deleters and renamers of one
// file, in this and other processes, for the moment of the check.
class Gate {
 public:
  explicit Gate(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~Gate() { flock(fd_, LOCK_UN); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

 private:
  int fd_;
};

// True when path still names the file `open` describes (not deleted, not
// replaced).
bool StillNamed(const struct stat& open, const std::string& path) {
  struct stat b;
  return stat(path.c_str(), &b) == 0 && open.st_dev == b.st_dev && open.st_ino == b.st_ino;
}

// The same for the file open as fd.
bool StillNamed(int fd, const std::string& path) {
  struct stat a;
  return fstat(fd, &a) == 0 && StillNamed(a, path);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error for a name that does not exist: 3 when its directory is missing.
uint32_t SetMissingError(const std::string& native) {
  uint32_t code = IsDirectory(ParentOf(native)) ? kErrorFileNotFound : kErrorPathNotFound;
  SetLastError(code);
  return code;
}

void SetErrorFromErrno(const std::string& native) {
  if (errno == ENOENT || errno == ENOTDIR) {
    SetMissingError(native);
  } else {
    SetLastErrorFromErrno();
  }
}

// Opens a descriptor read-write when permitted, else with the asked access;
// st: what the system says of the file opened.
int OpenDescriptor(const std::string& native, FileAccess access, bool create, struct stat& st) {
  // A creation never goes through a symbolic link: it would make or empty
  // the file the link points to, wherever that is.
  int extra = O_CLOEXEC | (create ? O_CREAT | O_NOFOLLOW : 0);
  int fd;
  do {
    fd = open(native.c_str(), O_RDWR | extra, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM) &&
      access != FileAccess::kReadWrite && !create) {
    int mode = access == FileAccess::kRead ? O_RDONLY : O_WRONLY;
    do {
      fd = open(native.c_str(), mode | extra, 0666);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    if (create && errno == ELOOP) {
      SetLastError(kErrorAccessDenied);
    } else {
      SetErrorFromErrno(native);
    }
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    SetLastError(kErrorAccessDenied);
    return -1;
  }
  return fd;
}

bool ShareConflict(int fd, FileAccess access, FileShare share) {
  return (Reads(access) && MarkerHeld(fd, kDeniesRead)) ||
         (Writes(access) && MarkerHeld(fd, kDeniesWrite)) ||
         (!SharesRead(share) && MarkerHeld(fd, kHasRead)) ||
         (!SharesWrite(share) && MarkerHeld(fd, kHasWrite));
}

void TakeMarkers(int fd, FileAccess access, FileShare share) {
  TakeMarker(fd, kOpenMarker);
  if (Reads(access)) TakeMarker(fd, kHasRead);
  if (Writes(access)) TakeMarker(fd, kHasWrite);
  if (!SharesRead(share)) TakeMarker(fd, kDeniesRead);
  if (!SharesWrite(share)) TakeMarker(fd, kDeniesWrite);
}

enum class Created { kDone, kNameTaken, kFailed };

// Creates a file that does not exist yet so that no other opener can see it
// before its creator holds it: the file is made under a hidden temporary
// name beside it, gets its share markers, and is then linked under its name
// (which fails when the name has been taken meanwhile). The temporary name
// is short whatever the file's, so that a name as long as the system allows
// can be made.
Created CreateUnderTempName(const std::string& native, FileAccess access, FileShare share, int& fd) {
  static std::atomic<unsigned> counter{0};
  std::string dir = ParentOf(native);
  std::string temp;
  for (;;) {
    temp = dir + "/.~new." + std::to_string(getpid()) + "." + std::to_string(counter++);
    fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno == EEXIST || errno == EINTR) continue;
    SetErrorFromErrno(native);
    return Created::kFailed;
  }
  TakeMarkers(fd, access, share);
  int linked = link(temp.c_str(), native.c_str());
  const int link_error = errno;
  unlink(temp.c_str());
  if (linked == 0) return Created::kDone;
  close(fd);
  fd = -1;
  if (link_error == EEXIST) return Created::kNameTaken;
  // Links are not supported here: the file is made under its own name, and
  // only where no entry has that name, a link included.
  fd = open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    TakeMarkers(fd, access, share);
    return Created::kDone;
  }
  if (errno == EEXIST) return Created::kNameTaken;
  SetErrorFromErrno(native);
  return Created::kFailed;
}

int OpenShared(std::string_view path, FileAccess access, FileShare share, bool create) {
  if (!IsUsablePath(path)) return -1;
  // A file deleted or replaced between our open and our check is opened
  // again by its name; a few rounds settle any race.
  for (int round = 0; round < 16; ++round) {
    const ResolvedPath resolved = ResolvePathFacts(path);
    const std::string& native = resolved.native;
    const bool missing = resolved.state == ResolvedPath::State::kMissing;
    // A name its directory was just read without is not there: an open
    // fails as the system would, and a creation needs no second look.
    if (missing && !create) {
      SetLastError(kErrorFileNotFound);
      return -1;
    }
    struct stat st;
    if (create && round < 8 &&
        (missing || (resolved.state == ResolvedPath::State::kUnknown && lstat(native.c_str(), &st) != 0 &&
                     errno == ENOENT))) {
      int fd = -1;
      Created created = CreateUnderTempName(native, access, share, fd);
      if (created == Created::kFailed) return -1;
      if (created == Created::kDone) {
        TrackOpenHandle(fd, Reads(access), Writes(access));
        return fd;
      }
    }
    // The file a descriptor is open on stays the same: what was learnt of
    // it at the open serves the look at its name under the gate.
    int fd = OpenDescriptor(native, access, create, st);
    if (fd < 0) return -1;
    enum { kOpened, kRetry, kFailed } outcome = kOpened;
    {
      Gate gate(fd);
      if (!StillNamed(st, native)) {
        outcome = kRetry;
      } else if (create ? MarkerHeld(fd, kOpenMarker) : ShareConflict(fd, access, share)) {
        SetLastError(kErrorSharingViolation);
        outcome = kFailed;
      } else if (create && ftruncate(fd, 0) != 0) {
        SetLastErrorFromErrno();
        outcome = kFailed;
      } else {
        TakeMarkers(fd, access, share);
      }
    }
    // Closed only after the gate is released: the descriptor number could
    // otherwise be reused by another thread before the unlock.
    if (outcome != kOpened) {
      close(fd);
      if (outcome == kRetry) continue;
      return -1;
    }
    TrackOpenHandle(fd, Reads(access), Writes(access));
    return fd;
  }
  SetLastError(create ? kErrorSharingViolation : kErrorFileNotFound);
  return -1;
}

// Opens an existing file only to look at its share markers, without taking
// any; -1 when it cannot be opened at all.
int OpenForCheck(const std::string& native) {
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0 && errno != ENOENT) {
    fd = open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  }
  return fd;
}

// Runs action(native, stat) on the entry that path names, provided no
// handle holds it open: under the file's gate, so that no opener comes in
// between. False with error 32 when the file is held, 2 or 3 when it is
// missing, or the action's own result. Entries that are no regular files,
// and files that cannot be opened for the check (no permission, so none of
// our handles can hold them), get the action unchecked.
template <typename Action>
bool WhenNotHeld(std::string_view path, Action action) {
  if (!IsUsablePath(path)) return false;
  for (int round = 0; round < 16; ++round) {
    const ResolvedPath resolved = ResolvePathFacts(path);
    const std::string& native = resolved.native;
    if (resolved.state == ResolvedPath::State::kMissing) {
      SetLastError(kErrorFileNotFound);
      return false;
    }
    struct stat st = resolved.entry;
    if (resolved.state != ResolvedPath::State::kExists && lstat(native.c_str(), &st) != 0) {
      SetErrorFromErrno(native);
      return false;
    }
    if (!S_ISREG(st.st_mode)) return action(native, st);
    int fd = OpenForCheck(native);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // gone meanwhile: look again
      return action(native, st);
    }
    enum { kDone, kFailed, kRetry } outcome;
    {
      Gate gate(fd);
      if (!StillNamed(fd, native)) {
        outcome = kRetry;
      } else if (MarkerHeld(fd, kOpenMarker)) {
        SetLastError(kErrorSharingViolation);
        outcome = kFailed;
      } else {
        outcome = action(native, st) ? kDone : kFailed;
      }
    }
    close(fd);
    if (outcome != kRetry) return outcome == kDone;
  }
  SetLastError(kErrorSharingViolation);
  return false;
}

}  // namespace

int OpenFile(std::string_view path, FileAccess access, FileShare share) {
  return OpenShared(path, access, share, false);
}

int CreateFile(std::string_view path, FileAccess access, FileShare share) {
  return OpenShared(path, access, share, true);
}

int CreateNewFile(std::string_view path, FileAccess access, FileShare share) {
  if (!IsUsablePath(path)) return -1;
  const ResolvedPath resolved = ResolvePathFacts(path);
  // A name taken in another case is taken as well.
  if (resolved.state == ResolvedPath::State::kExists ||
      LastComponent(resolved.native) != LastComponent(NativePath(path))) {
    SetLastError(kErrorFileExists);
    return -1;
  }
  int fd = -1;
  switch (CreateUnderTempName(resolved.native, access, share, fd)) {
    case Created::kDone:
      TrackOpenHandle(fd, Reads(access), Writes(access));
      return fd;
    case Created::kNameTaken:
      SetLastError(kErrorFileExists);
      return -1;
    case Created::kFailed:
      break;
  }
  return -1;
}

bool CloseFile(int handle) { return CloseHandleAndLocks(handle); }

namespace {

// A write that takes nothing and tells no error is tried again this many
// times in all, then reported as an input/output error: the system says
// "no room" with an error of its own, so nothing taken is no proof of a
// full disk.
constexpr int kIdleTransfers = 3;

int64_t ReadAt(int handle, int64_t pos, void* data, int64_t count, bool check_locks) {
  if (pos < 0 || count < 0) {
    SetLastError(kErrorInvalidParameter);
    return -1;
  }
  if (!HandleMay(handle, false)) {
    SetLastError(kErrorAccessDenied);
    return -1;
  }
  if (count == 0) return 0;
  if (check_locks && RangeLockedElsewhere(handle, pos, count, false)) {
    SetLastError(kErrorLockViolation);
    return -1;
  }
  int64_t done = 0;
  while (done < count) {
    ssize_t n = pread(handle, static_cast<char*>(data) + done, static_cast<size_t>(count - done),
                      pos + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno();
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace

int64_t ReadFileAt(int handle, int64_t pos, void* data, int64_t count) {
  return ReadAt(handle, pos, data, count, true);
}

int64_t ReadPagesAt(int handle, int64_t pos, void* data, int64_t count) {
  return ReadAt(handle, pos, data, count, false);
}

int64_t WriteFileAt(int handle, int64_t pos, const void* data, int64_t count) {
  if (pos < 0 || count < 0) {
    SetLastError(kErrorInvalidParameter);
    return -1;
  }
  if (!HandleMay(handle, true)) {
    SetLastError(kErrorAccessDenied);
    return -1;
  }
  if (RangeLockedElsewhere(handle, pos, count, true)) {
    SetLastError(kErrorLockViolation);
    return -1;
  }
  int64_t done = 0;
  int idle = 0;
  while (done < count) {
    ssize_t n = pwrite(handle, static_cast<const char*>(data) + done,
                       static_cast<size_t>(count - done), pos + done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && ++idle < kIdleTransfers) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      SetLastErrorFromErrno();
      return -1;
    }
    done += n;
  }
  return done;
}

namespace {

// Moves the parts one after the other from pos on through transfer (preadv
// or pwritev), as many parts a call as the system takes, going on after a
// short transfer: the bytes moved, or -1 (with the last error set). A
// transfer of nothing ends a read at the end of the file; a write that
// keeps taking nothing is an input/output error.
template <typename Part, typename Transfer>
int64_t MoveVectored(int handle, int64_t pos, const Part* parts, int count, bool write, Transfer&& transfer) {
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (parts[i].count < 0) {
      SetLastError(kErrorInvalidParameter);
      return -1;
    }
    total += parts[i].count;
  }
  if (pos < 0) {
    SetLastError(kErrorInvalidParameter);
    return -1;
  }
  if (!HandleMay(handle, write)) {
    SetLastError(kErrorAccessDenied);
    return -1;
  }
  constexpr int kMaxParts = 64;
  iovec vec[kMaxParts];
  int first = 0;       // the first part not moved whole
  int64_t skip = 0;    // bytes of it moved already
  int64_t done = 0;
  int idle = 0;        // writes in a row that took nothing
  while (first < count) {
    int n_vec = 0;
    for (int i = first; i < count && n_vec < kMaxParts; ++i, ++n_vec) {
      const int64_t off = i == first ? skip : 0;
      vec[n_vec].iov_base = const_cast<char*>(static_cast<const char*>(parts[i].data) + off);
      vec[n_vec].iov_len = static_cast<size_t>(parts[i].count - off);
    }
    ssize_t n = transfer(handle, vec, n_vec, pos + done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && (!write || total == done)) break;
    if (n == 0 && ++idle < kIdleTransfers) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      SetLastErrorFromErrno();
      return -1;
    }
    done += n;
    // Past the parts moved whole.
    int64_t left = n + skip;
    while (first < count && left >= parts[first].count) {
      left -= parts[first].count;
      ++first;
    }
    skip = left;
  }
  return done;
}

}  // namespace

int64_t ReadPagesScatter(int handle, int64_t pos, const ReadPart* parts, int count) {
  return MoveVectored(handle, pos, parts, count, false, preadv);
}

int64_t WriteFileGather(int handle, int64_t pos, const WritePart* parts, int count) {
  return MoveVectored(handle, pos, parts, count, true, pwritev);
}

bool ReserveFileSpace(int handle, int64_t from, int64_t to) {
  if (from < 0 || to < from) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (to == from) return true;
  if (!HandleMay(handle, true)) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  // Room set aside past the end is not checked against the file-size
  // limit by the system; the write that needs it later would be.
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<uint64_t>(to) > static_cast<uint64_t>(limit.rlim_cur)) {
    errno = EFBIG;
    SetLastErrorFromErrno();
    return false;
  }
  int r;
  do {
    r = fallocate(handle, FALLOC_FL_KEEP_SIZE, from, to - from);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return true;
  // A file system without the call leaves the writes to tell.
  if (errno == EOPNOTSUPP || errno == ENOSYS) return true;
  SetLastErrorFromErrno();
  return false;
}

int64_t GetFileSize(int handle) {
  struct stat st;
  if (fstat(handle, &st) != 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  return st.st_size;
}

bool SetEndOfFile(int handle, int64_t size) {
  if (size < 0) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  if (!HandleMay(handle, true)) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  int r;
  do {
    r = ftruncate(handle, size);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool DeleteFile(std::string_view path) {
  return WhenNotHeld(path, [](const std::string& native, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
      SetLastError(kErrorAccessDenied);
      return false;
    }
    if (unlink(native.c_str()) != 0) {
      SetErrorFromErrno(native);
      return false;
    }
    return true;
  });
}

bool MoveFile(std::string_view old_path, std::string_view new_path) {
  if (!IsUsablePath(new_path)) return false;
  // The new name: its directory resolved; an entry that equals its last
  // component ignoring case counts as taken unless it is this very file.
  std::string to_native = NativePath(new_path);
  while (to_native.size() > 1 && to_native.back() == '/') to_native.pop_back();
  return WhenNotHeld(old_path, [&](const std::string& from, const struct stat& st) {
    const ResolvedPath resolved = ResolvePathFacts(to_native);
    const std::string& to = resolved.native;
    struct stat target = resolved.entry;
    const bool to_exists = resolved.state == ResolvedPath::State::kExists ||
                           (resolved.state == ResolvedPath::State::kUnknown && lstat(to.c_str(), &target) == 0);
    if (to_exists && !(target.st_dev == st.st_dev && target.st_ino == st.st_ino)) {
      SetLastError(kErrorAlreadyExists);
      return false;
    }
    std::string dest = to_native.find('/') == std::string::npos
                           ? to_native
                           : ParentOf(to) + (ParentOf(to) == "/" ? "" : "/") +
                                 LastComponent(to_native);
    // A missing name's directory was read: it is one.
    const bool in_read_directory = resolved.state == ResolvedPath::State::kMissing && dest == to;
    if (!in_read_directory && !IsDirectory(ParentOf(dest))) {
      SetLastError(kErrorPathNotFound);
      return false;
    }
    // A case-only rename: the new name names this very file (where it is
    // the name looked at above, that look says so).
    bool same_file = dest == to ? to_exists : lstat(dest.c_str(), &target) == 0;
    int r = same_file ? rename(from.c_str(), dest.c_str())
                      : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE);
    if (r != 0 && !same_file && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without no-replace renames: check, then rename.
      r = access(dest.c_str(), F_OK) == 0 ? (errno = EEXIST, -1)
                                         : rename(from.c_str(), dest.c_str());
    }
    if (r != 0) {
      if (errno == ENOENT) {
        SetLastError(kErrorPathNotFound);
      } else {
        SetLastErrorFromErrno();
      }
      return false;
    }
    return true;
  });
}

}  // namespace plat::os
