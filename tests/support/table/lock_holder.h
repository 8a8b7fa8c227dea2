// Another process that keeps a table locked against every other session,
// readers too, for as long as a test needs, and a short lock wait for the
// session that is to be kept out.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/child_process.h"

namespace vaz::testing_support {

// A child process opens table `name` of `dir` in a session of its own and
// takes its write lock.
class TWriteLockHolder {
 public:
  TWriteLockHolder(const std::string& dir, const std::u16string& name);
  // Whether the child holds the lock (it signals so once it took it).
  bool Holding();
  // Lets the child give the lock up and end; its exit code (0: it took the
  // lock and gave it up).
  int Release();

 private:
  testsupport::ChildProcess child_;
};

// While it lives, a lock is waited for a few tries instead of the full wait.
class TShortLockWait {
 public:
  TShortLockWait();
  ~TShortLockWait();
  TShortLockWait(const TShortLockWait&) = delete;
  TShortLockWait& operator=(const TShortLockWait&) = delete;

 private:
  int32_t saved_;
};

}  // namespace vaz::testing_support
