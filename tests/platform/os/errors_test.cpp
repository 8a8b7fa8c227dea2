/*
 * Checks that the last-error value is kept per thread, that errno values translate to Win32 codes,
 * and that codes have fixed English texts.
 */
#include "platform/os/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace plat::os {
namespace {

TEST(OsErrors, LastErrorIsPerThread) {
  SetLastError(kErrorSharingViolation);
  // Starts unlike the expected kErrorSuccess, so a thread that stored nothing fails the check.
  uint32_t seen_in_other = 99;
  std::thread t([&] {
    seen_in_other = GetLastError();
    SetLastError(kErrorAccessDenied);
  });
  // Joining first makes the read of seen_in_other race-free and puts the other thread's
  // SetLastError before the final check.
  t.join();
  EXPECT_EQ(seen_in_other, kErrorSuccess);
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
}

TEST(OsErrors, ErrnoMapsToWin32Numbers) {
  struct Case { int err; uint32_t code; } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EBADF, 6}, {EEXIST, 183}, {ENOSPC, 112},
      {EAGAIN, 33}, {EINVAL, 87}, {0, 0},
  };
  // EXPECT lets later rows run; the errno tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(ErrnoToWin32(c.err), c.code) << "errno " << c.err;
}

TEST(OsErrors, TextsAreFixedAndUnknownNumbersStillRead) {
  EXPECT_EQ(ErrorText(32),
            "The process cannot access the file because it is being used by another process.");
  EXPECT_EQ(ErrorText(2), "The system cannot find the file specified.");
  EXPECT_EQ(ErrorText(424242), "Unknown error 424242.");
}

}  // namespace
}  // namespace plat::os
