// File size, byte-range locks and truncation on raw handles.
#include "engine/foundation/os_wrappers.h"

#include "engine/foundation/format_text.h"
#include "engine/foundation/runtime_errors.h"
#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "platform/os/file_locks.h"

namespace vaz {

int64_t GetFileSize64(int32_t Handle) {
  int64_t size = plat::os::GetFileSize(Handle);
  if (size < 0) {
    // Taken before the message is formatted, since that work could change the thread's error
    // number.
    auto code = static_cast<int32_t>(plat::os::GetLastError());
    throw EInOutError(FormatTextOrTemplate("Windows cannot determine file size (%d).", {code}),
                      code);
  }
  return size;
}

namespace {

// Through unsigned, so the result is never negative: 0x100000005 becomes 5 and -1 becomes
// 4294967295.
int64_t Low32(int64_t value) { return static_cast<int64_t>(static_cast<uint32_t>(value)); }

}  // namespace

bool LockFileRange(int32_t Handle, int64_t StartPos, int64_t EndPos, int32_t /*Unused*/) {
  // The length is computed before the cut: 0xFFFFFFF0 to 0x100000010 gives 0x20, even though the
  // end alone would wrap to 0x10.
  return plat::os::LockFileRange(Handle, Low32(StartPos), Low32(EndPos - StartPos)) ==
         plat::os::LockResult::kGranted;
}

bool UnlockFileRange(int32_t Handle, int64_t StartPos, int64_t EndPos, int32_t /*Unused*/) {
  // Cuts the range exactly as LockFileRange does, so equal arguments name the same bytes.
  return plat::os::UnlockFileRange(Handle, Low32(StartPos), Low32(EndPos - StartPos));
}

bool TruncateFile(int32_t Handle, int64_t Size) { return plat::os::SetEndOfFile(Handle, Size); }

}  // namespace vaz
