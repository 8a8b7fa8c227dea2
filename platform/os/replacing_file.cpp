#include "platform/os/replacing_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace plat::os {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushes a folder's entries (the rename) to the disk.
bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

// The process's file mode mask, read without changing it (setting it to
// read it back would open a window for files other threads make).
mode_t ProcessUmask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  unsigned mask = 022;
  if (status != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr)
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(status);
  }
  return static_cast<mode_t>(mask);
}

}  // namespace

TReplacingFile::TReplacingFile(std::string target) : target_(std::move(target)) {
  // A target that exists but is no regular file (a folder) is never
  // replaced.
  struct stat info {};
  if (::stat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    errno_ = EISDIR;
    return;
  }
  const std::string folder = FolderOf(target_);
  const size_t slash = target_.find_last_of('/');
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string pattern = (folder == "." && slash == std::string::npos ? std::string() : folder + "/") + "." + name +
                        ".part-XXXXXX";
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) {
    errno_ = errno;
    return;
  }
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  // The new file gets the permissions a newly made file would have.
  ::fchmod(fd_, 0666 & ~ProcessUmask());
  temp_path_ = pattern;
}

TReplacingFile::~TReplacingFile() {
  if (!committed_) Discard();
}

bool TReplacingFile::Fail(int error) {
  if (errno_ == 0) errno_ = error == 0 ? EIO : error;
  return false;
}

bool TReplacingFile::Write(std::string_view bytes) {
  if (fd_ < 0 || errno_ != 0) return Fail(errno_);
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (wrote == 0) return Fail(ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

bool TReplacingFile::Commit() {
  if (temp_path_.empty() || errno_ != 0) return Fail(errno_);
  if (fd_ >= 0) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return Fail(errno);
  }
  // A writer may have written the file by name (even replaced it): flush
  // what is on the disk under that name now.
  const int fd = ::open(temp_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  const bool synced = ::fsync(fd) == 0;
  const int sync_error = errno;
  ::close(fd);
  if (!synced) return Fail(sync_error);
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) return Fail(errno);
  committed_ = true;
  // The new file is whole under its name; flushing the folder only makes
  // the rename itself durable sooner, so its failure changes nothing.
  SyncFolder(FolderOf(target_));
  return true;
}

void TReplacingFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty() && !committed_) ::unlink(temp_path_.c_str());
}

bool ReplaceFileContents(const std::string& path, std::string_view bytes, int* error) {
  TReplacingFile file(path);
  const bool ok = file.Ok() && file.Write(bytes) && file.Commit();
  if (error != nullptr) *error = ok ? 0 : file.Errno();
  return ok;
}

bool IsNoRoomError(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

}  // namespace plat::os
