// Byte-range locks on open-file-description locks, with the per-handle
// bookkeeping that gives them Windows' rules (no overlap within one handle,
// unlock of exact ranges only).
#include "platform/os/file_locks.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/os/errors.h"

namespace plat::os {

namespace {

struct Range {
  int64_t start;
  int64_t length;
};

using HeldRanges = std::map<int, std::vector<Range>>;

// The bookkeeping lives on the heap so that a forked child can start afresh
// even when another thread of the parent held the mutex at the fork.
std::mutex* g_mutex = new std::mutex;
HeldRanges* g_held = new HeldRanges;
// What a child left behind of its parent's bookkeeping, kept reachable.
std::mutex* g_parent_mutex = nullptr;
HeldRanges* g_parent_held = nullptr;

HeldRanges& Held() { return *g_held; }

// Handles opened through this layer, by descriptor number: kOpen and the
// access that was asked for.
constexpr int kTrackedHandles = 1 << 16;
enum : uint8_t { kOpen = 1, kMayRead = 2, kMayWrite = 4 };
std::atomic<uint8_t> g_handles[kTrackedHandles];

// In a forked child: the parent's handles are not inherited (as on Windows),
// so the child can hold no share marker or lock of its parent's files and
// the parent's closes take effect at once.
void CloseInheritedHandles() {
  for (int handle = 0; handle < kTrackedHandles; ++handle) {
    if (g_handles[handle].exchange(0) != 0) close(handle);
  }
  g_parent_mutex = g_mutex;
  g_parent_held = g_held;
  g_mutex = new std::mutex;
  g_held = new HeldRanges;
}

bool Overlaps(const Range& r, int64_t start, int64_t length) {
  return start < r.start + r.length && r.start < start + length;
}

bool ValidRange(int64_t start, int64_t length) {
  return start >= 0 && length >= 0 && length <= kReservedLockOffset &&
         start <= kReservedLockOffset - length;
}

int SetLock(int handle, short type, int64_t start, int64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  int r;
  do {
    r = fcntl(handle, F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

LockResult LockFileRange(int handle, int64_t start, int64_t length) {
  if (!ValidRange(start, length)) {
    SetLastError(kErrorInvalidParameter);
    return LockResult::kFailed;
  }
  // A handle this layer opened for writing has a writable descriptor; the
  // descriptor of any other is asked.
  const bool opened_for_writing =
      handle >= 0 && handle < kTrackedHandles && (g_handles[handle].load() & (kOpen | kMayWrite)) == (kOpen | kMayWrite);
  const int flags = opened_for_writing ? O_RDWR : fcntl(handle, F_GETFL);
  if (flags < 0) {
    SetLastError(kErrorInvalidHandle);
    return LockResult::kFailed;
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    // An exclusive lock needs a writable descriptor; files are opened for
    // writing whenever their permissions allow.
    SetLastError(kErrorAccessDenied);
    return LockResult::kFailed;
  }
  if (length == 0) return LockResult::kGranted;
  std::lock_guard<std::mutex> guard(*g_mutex);
  auto& mine = Held()[handle];
  for (const Range& r : mine) {
    if (Overlaps(r, start, length)) {
      SetLastError(kErrorLockViolation);
      return LockResult::kRefused;
    }
  }
  if (SetLock(handle, F_WRLCK, start, length) != 0) {
    if (errno == EAGAIN || errno == EACCES) {
      SetLastError(kErrorLockViolation);
      return LockResult::kRefused;
    }
    SetLastErrorFromErrno();
    return LockResult::kFailed;
  }
  mine.push_back({start, length});
  return LockResult::kGranted;
}

bool UnlockFileRange(int handle, int64_t start, int64_t length) {
  if (length == 0 && start >= 0) return true;
  std::lock_guard<std::mutex> guard(*g_mutex);
  auto it = Held().find(handle);
  if (it != Held().end()) {
    auto& mine = it->second;
    for (auto r = mine.begin(); r != mine.end(); ++r) {
      if (r->start != start || r->length != length) continue;
      if (SetLock(handle, F_UNLCK, start, length) != 0) {
        SetLastErrorFromErrno();
        return false;
      }
      mine.erase(r);
      if (mine.empty()) Held().erase(it);
      return true;
    }
  }
  SetLastError(kErrorNotLocked);
  return false;
}

bool RangeLockedElsewhere(int handle, int64_t start, int64_t length, bool for_write) {
  if (length <= 0 || start < 0 || start >= kReservedLockOffset) return false;
  if (length > kReservedLockOffset - start) length = kReservedLockOffset - start;
  struct flock fl = {};
  fl.l_type = for_write ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fcntl(handle, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

void TrackOpenHandle(int handle, bool may_read, bool may_write) {
  static std::once_flag registered;
  std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, CloseInheritedHandles); });
  if (handle >= 0 && handle < kTrackedHandles) {
    g_handles[handle] = static_cast<uint8_t>(kOpen | (may_read ? kMayRead : 0) |
                                             (may_write ? kMayWrite : 0));
  }
}

bool HandleMay(int handle, bool write) {
  if (handle < 0 || handle >= kTrackedHandles) return true;
  uint8_t flags = g_handles[handle];
  return flags == 0 || (flags & (write ? kMayWrite : kMayRead)) != 0;
}

bool CloseHandleAndLocks(int handle) {
  std::lock_guard<std::mutex> guard(*g_mutex);
  Held().erase(handle);
  if (handle >= 0 && handle < kTrackedHandles) g_handles[handle] = 0;
  if (handle < 0 || close(handle) != 0) {
    // close() releases the descriptor even when it reports EINTR or EIO.
    if (handle < 0 || errno == EBADF) {
      SetLastError(kErrorInvalidHandle);
      return false;
    }
  }
  return true;
}

}  // namespace plat::os
