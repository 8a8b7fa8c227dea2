// Files with Windows share modes, delete and rename rules, and positioned
// I/O that honours the byte-range locks of other handles.
#include "platform/os/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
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

// True when path still names the file open as fd (not deleted, not replaced).
bool StillNamed(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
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

// Opens a descriptor read-write when permitted, else with the asked access.
int OpenDescriptor(const std::string& native, FileAccess access, bool create) {
  int extra = O_CLOEXEC | (create ? O_CREAT : 0);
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
    SetErrorFromErrno(native);
    return -1;
  }
  struct stat st;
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

int OpenShared(std::string_view path, FileAccess access, FileShare share, bool create) {
  // A file deleted or replaced between our open and our check is opened
  // again by its name; a few rounds settle any race.
  for (int round = 0; round < 16; ++round) {
    std::string native = ResolvePath(path);
    int fd = OpenDescriptor(native, access, create);
    if (fd < 0) return -1;
    {
      Gate gate(fd);
      if (!StillNamed(fd, native)) {
        close(fd);
        continue;
      }
      bool conflict = create ? MarkerHeld(fd, kOpenMarker) : ShareConflict(fd, access, share);
      if (conflict) {
        close(fd);
        SetLastError(kErrorSharingViolation);
        return -1;
      }
      if (create && ftruncate(fd, 0) != 0) {
        SetLastErrorFromErrno();
        close(fd);
        return -1;
      }
      TakeMarker(fd, kOpenMarker);
      if (Reads(access)) TakeMarker(fd, kHasRead);
      if (Writes(access)) TakeMarker(fd, kHasWrite);
      if (!SharesRead(share)) TakeMarker(fd, kDeniesRead);
      if (!SharesWrite(share)) TakeMarker(fd, kDeniesWrite);
    }
    TrackOpenHandle(fd);
    return fd;
  }
  SetLastError(create ? kErrorSharingViolation : kErrorFileNotFound);
  return -1;
}

// Opens an existing file only to look at its share markers, without taking
// any; -1 when it cannot be opened at all.
int OpenForCheck(const std::string& native) {
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) fd = open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  return fd;
}

}  // namespace

int OpenFile(std::string_view path, FileAccess access, FileShare share) {
  return OpenShared(path, access, share, false);
}

int CreateFile(std::string_view path, FileAccess access, FileShare share) {
  return OpenShared(path, access, share, true);
}

bool CloseFile(int handle) { return CloseHandleAndLocks(handle); }

int64_t ReadFileAt(int handle, int64_t pos, void* data, int64_t count) {
  if (pos < 0 || count < 0) {
    SetLastError(kErrorInvalidParameter);
    return -1;
  }
  if (count == 0) return 0;
  if (RangeLockedElsewhere(handle, pos, count, false)) {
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

int64_t WriteFileAt(int handle, int64_t pos, const void* data, int64_t count) {
  if (pos < 0 || count < 0) {
    SetLastError(kErrorInvalidParameter);
    return -1;
  }
  if (RangeLockedElsewhere(handle, pos, count, true)) {
    SetLastError(kErrorLockViolation);
    return -1;
  }
  int64_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(handle, static_cast<const char*>(data) + done,
                       static_cast<size_t>(count - done), pos + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      SetLastErrorFromErrno();
      return -1;
    }
    done += n;
  }
  return done;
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
  std::string native = ResolvePath(path);
  struct stat st;
  if (lstat(native.c_str(), &st) != 0) {
    SetErrorFromErrno(native);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  int fd = S_ISREG(st.st_mode) ? OpenForCheck(native) : -1;
  if (fd < 0) {
    // Nothing can hold it open through us (a link, or a file we may not
    // read or write): delete it plainly.
    if (unlink(native.c_str()) != 0) {
      SetErrorFromErrno(native);
      return false;
    }
    return true;
  }
  bool ok = true;
  {
    Gate gate(fd);
    if (!StillNamed(fd, native)) {
      ok = false;
      SetMissingError(native);
    } else if (MarkerHeld(fd, kOpenMarker)) {
      ok = false;
      SetLastError(kErrorSharingViolation);
    } else if (unlink(native.c_str()) != 0) {
      ok = false;
      SetErrorFromErrno(native);
    }
  }
  close(fd);
  return ok;
}

bool MoveFile(std::string_view old_path, std::string_view new_path) {
  std::string from = ResolvePath(old_path);
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) {
    SetErrorFromErrno(from);
    return false;
  }
  // The new name: its directory resolved; an entry that equals its last
  // component ignoring case counts as taken unless it is this very file.
  std::string to_native = NativePath(new_path);
  while (to_native.size() > 1 && to_native.back() == '/') to_native.pop_back();
  std::string to = ResolvePath(to_native);
  struct stat target;
  if (lstat(to.c_str(), &target) == 0 &&
      !(target.st_dev == st.st_dev && target.st_ino == st.st_ino)) {
    SetLastError(kErrorAlreadyExists);
    return false;
  }
  std::string dest = ParentOf(to) == "." && to_native.find('/') == std::string::npos
                         ? to_native
                         : ParentOf(to) + (ParentOf(to) == "/" ? "" : "/") + LastComponent(to_native);
  if (!IsDirectory(ParentOf(dest))) {
    SetLastError(kErrorPathNotFound);
    return false;
  }
  int fd = S_ISREG(st.st_mode) ? OpenForCheck(from) : -1;
  bool ok = true;
  {
    std::unique_ptr<Gate> gate;
    if (fd >= 0) gate = std::make_unique<Gate>(fd);
    if (fd >= 0 && !StillNamed(fd, from)) {
      ok = false;
      SetMissingError(from);
    } else if (fd >= 0 && MarkerHeld(fd, kOpenMarker)) {
      ok = false;
      SetLastError(kErrorSharingViolation);
    } else {
      bool same_file = lstat(dest.c_str(), &target) == 0;  // a case-only rename
      int r = same_file ? rename(from.c_str(), dest.c_str())
                        : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE);
      if (r != 0 && !same_file && (errno == EINVAL || errno == ENOSYS)) {
        r = access(dest.c_str(), F_OK) == 0 ? (errno = EEXIST, -1)
                                           : rename(from.c_str(), dest.c_str());
      }
      if (r != 0) {
        ok = false;
        if (errno == ENOENT) {
          SetLastError(kErrorPathNotFound);
        } else {
          SetLastErrorFromErrno();
        }
      }
    }
  }
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace plat::os
