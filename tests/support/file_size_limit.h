// A full disk as a process meets it, without filling one: while the object
// lives, writes that would grow any file of this process beyond `bytes`
// fail (EFBIG, the way a full disk fails with ENOSPC; the write that
// crosses the limit is short). SIGXFSZ is ignored meanwhile.
#pragma once

#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  // Lifts the limit.
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Gives the room back before the object goes (once).
  void Lift();

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
  bool lifted_ = false;
};

}  // namespace testsupport
