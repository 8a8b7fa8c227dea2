// Byte-range locks with the semantics of Windows handles.
//
// A lock belongs to one handle (one open file description): it is exclusive,
// refused to every other handle of the file, also to another handle of the
// same process, and it goes when its handle closes or its process dies. A
// handle cannot lock a range overlapping one it holds already, and unlocks
// exactly the ranges it locked. While another handle holds a lock, reading
// or writing bytes of its range fails with error 33, as on Windows.
//
// Built on open-file-description locks (F_OFD_SETLK); never on classic
// per-process fcntl locks, which closing any descriptor of a file drops.
#pragma once

#include <cstdint>

namespace plat::os {

// Offsets from here up are reserved for the share-mode markers of the open
// files; byte-range locks and I/O stay below.
inline constexpr int64_t kReservedLockOffset = int64_t{1} << 62;

enum class LockResult {
  kGranted,  // the range is now locked through this handle
  kRefused,  // another handle holds an overlapping range, or this one does (error 33)
  kFailed,   // no lock is possible: bad handle, bad range, descriptor not writable
};

// Locks length bytes from start through handle. A zero length is granted and
// locks nothing. The last error is set on refusal and failure.
LockResult LockFileRange(int handle, int64_t start, int64_t length);

// Releases a range locked through handle with exactly these bounds; false
// with error 158 when the handle holds no such range.
bool UnlockFileRange(int handle, int64_t start, int64_t length);

// True when another handle holds a lock overlapping the range that refuses
// reading (for_write false) or writing (for_write true) through handle.
bool RangeLockedElsewhere(int handle, int64_t start, int64_t length, bool for_write);

// Records a handle opened by this layer with the access asked for (its
// descriptor may allow more). A forked child closes every such handle of its
// parent at once: handles are not inherited, as on Windows.
void TrackOpenHandle(int handle, bool may_read, bool may_write);

// Whether the handle was opened for writing (write true) or reading; true
// for descriptors this layer did not open.
bool HandleMay(int handle, bool write);

// Forgets the locks of handle and closes it, as one step, so that a handle
// number reused by another open never inherits the bookkeeping. False with
// error 6 when the handle was not open.
bool CloseHandleAndLocks(int handle);

}  // namespace plat::os
