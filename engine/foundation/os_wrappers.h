// Thin wrappers of the operating system's file calls on a raw handle, as the
// engine names them: file size, byte-range lock and truncation.
#pragma once

#include <cstdint>

namespace vaz {

// The size of the open file; raises EInOutError "Windows cannot determine
// file size (<code>)." carrying the system's error number on failure.
int64_t GetFileSize64(int32_t Handle);

// Locks or unlocks EndPos - StartPos bytes from StartPos through Handle
// (exclusive; refused to every other handle). Only the low 32 bits of the
// position and of the length are used. The result is the system's success
// flag; a refusal leaves error 33, other failures their own number. The
// fourth argument is not used.
bool LockFileRange(int32_t Handle, int64_t StartPos, int64_t EndPos, int32_t Unused = 0);
bool UnlockFileRange(int32_t Handle, int64_t StartPos, int64_t EndPos, int32_t Unused = 0);

// Sets the end of the file at Size; true only when that worked.
bool TruncateFile(int32_t Handle, int64_t Size);

}  // namespace vaz
