// Lockable engine stream on a file of a file system, reopening the file by
// itself after a failure closed it.
#include "engine/foundation/vaz_stream.h"

#include "engine/foundation/runtime_errors.h"
#include "platform/os/clock.h"
#include "platform/os/errors.h"
#include "platform/os/random.h"

namespace vaz {

namespace {

// Only 1000 pauses lie between 1001 tries, because the last refusal returns at once; the pauses
// alone add up to 100 to 199 seconds.
constexpr int32_t kLockTries = 1001;

// Keeps Error() and the returned result in step: code 3 is stored as 3 and returned as -3.
int16_t Fail(int16_t& error, int16_t code) {
  error = code;
  return static_cast<int16_t>(-code);
}

}  // namespace

TvwFileSystemVazStream::TvwFileSystemVazStream(TvwFileSystem& FileSystem)
    : FFileSystem(&FileSystem) {}

TvwFileSystemVazStream::~TvwFileSystemVazStream() {
  // An owner that forgot Close must not leave the file open (and so held
  // against deletion and unshared opens) for the life of the process.
  try {
    // An exception that left the destructor would end the process, hence the catch-all.
    Close();
  } catch (...) {
  }
}

bool TvwFileSystemVazStream::EnsureOpen() {
  if (IsOpen()) return true;
  FHandle = FFileSystem->OpenFile(FFileName, FFileMode);
  if (IsOpen()) {
    FError = vsErrorNone;
    return true;
  }
  FHandle = -1;
  FError = vsErrorOpen;
  return false;
}

int16_t TvwFileSystemVazStream::Reset(const std::u16string& Name, int32_t Access) {
  // Must come before EnsureOpen, which returns at once while a handle is valid and would then go
  // on using the old file under the new name.
  Close();
  FFileName = Name;
  FFileMode = Access;
  return EnsureOpen() ? 0 : static_cast<int16_t>(-vsErrorOpen);
}

int16_t TvwFileSystemVazStream::Rewrite(const std::u16string& Name, int32_t Access,
                                        TVazLowFileRights /*Rights*/) {
  Close();
  FFileName = Name;
  FFileMode = Access;
  TvwFileHandle created = FFileSystem->CreateFile(Name);
  if (!TvwFileSystem::IsValidHandle(created)) return Fail(FError, vsErrorWrite);
  // Opened again so that the handle carries the wanted sharing.
  FFileSystem->CloseFile(created);
  return EnsureOpen() ? 0 : static_cast<int16_t>(-vsErrorOpen);
}

int16_t TvwFileSystemVazStream::Close() {
  if (IsOpen()) {
    FFileSystem->CloseFile(FHandle);
    // The error is cleared only when a file was really open; a Close on a closed stream keeps the
    // error of the earlier failure.
    FError = vsErrorNone;
    FHandle = -1;
  }
  return 0;
}

int16_t TvwFileSystemVazStream::Transferred(int32_t Moved, int32_t N, int16_t Failure) {
  // Any other count is a failure, a partial transfer included: 100 of 512 bytes read gives -2
  // unless the last error is a lock violation.
  if (Moved == N) {
    FError = vsErrorNone;
    return 0;
  }
  // Asked before Close, whose own calls could replace the last error. The handle stays valid here,
  // so the caller can simply try again.
  if (FFileSystem->GetLastError() == static_cast<int32_t>(plat::os::kErrorLockViolation)) {
    return Fail(FError, vsErrorLockViolation);
  }
  // Close resets FError, so the failure has to be recorded after it.
  Close();
  return Fail(FError, Failure);
}

int16_t TvwFileSystemVazStream::ReadNBytes(int64_t Ab, int32_t N, void* V, bool /*Encrypted*/) {
  if (!EnsureOpen()) return static_cast<int16_t>(-vsErrorOpen);
  return Transferred(FFileSystem->FileRead(FHandle, Ab, V, N), N, vsErrorRead);
}

int16_t TvwFileSystemVazStream::WriteNBytes(int64_t Ab, int32_t N, const void* V,
                                            bool /*Encrypted*/) {
  if (!EnsureOpen()) return static_cast<int16_t>(-vsErrorOpen);
  return Transferred(FFileSystem->FileWrite(FHandle, Ab, V, N), N, vsErrorWrite);
}

int16_t TvwFileSystemVazStream::TestNBytes(int64_t Ab, int32_t N, const void* V) {
  // This is a real write: the bytes at Ab are replaced by V, with the results of WriteNBytes.
  return WriteNBytes(Ab, N, V, false);
}

int64_t TvwFileSystemVazStream::Size() {
  if (!EnsureOpen()) return -FError;
  try {
    return FFileSystem->GetFileSize(FHandle);
  } catch (const Exception&) {
    // The negative 16-bit result widens to -2, which no real size can be confused with.
    return Fail(FError, vsErrorRead);
  }
}

int16_t TvwFileSystemVazStream::Cut(int64_t Pos) {
  if (!EnsureOpen()) return static_cast<int16_t>(-vsErrorOpen);
  try {
    FFileSystem->SetFileSize(FHandle, Pos);
  } catch (const Exception&) {
    return Fail(FError, vsErrorWrite);
  }
  FError = vsErrorNone;
  return 0;
}

int16_t TvwFileSystemVazStream::Erase() {
  // Goes by the stored name alone; FHandle is neither used nor changed.
  if (!FFileSystem->DeleteFile(FFileName)) return Fail(FError, vsErrorWrite);
  FError = vsErrorNone;
  return 0;
}

void TvwFileSystemVazStream::LockRetryPause() { plat::os::Sleep(100 + plat::os::RandomInt(100)); }

int16_t TvwFileSystemVazStream::Lock() {
  FError = vsErrorNone;
  EnsureOpen();
  // Only the outermost Lock asks the file system; deeper ones just count and return 1, and each
  // needs an Unlock of its own.
  if (++FLockCount > 1) return 1;
  for (int32_t tries = 1;; ++tries) {
    // Zero means refused and leads to another try, while a negative result ends the loop. Mode 2
    // passes true for the last argument, mode 0 passes false.
    int32_t r = FFileSystem->LockFile(FHandle, 0, 1, WriteLockMode());
    if (r > 0) return static_cast<int16_t>(r);
    if (r < 0) {
      // Undo the nesting: otherwise the next Lock would report success
      // without holding anything.
      --FLockCount;
      return Fail(FError, vsErrorLock);
    }
    if (tries == kLockTries) {
      --FLockCount;
      return Fail(FError, vsErrorLockViolation);
    }
    LockRetryPause();
  }
}

void TvwFileSystemVazStream::Unlock() {
  if (FLockCount <= 0) return;
  // The mode is worked out again from FFileMode, so its low two bits must stay unchanged between
  // Lock and this call for both to pass the same value.
  if (--FLockCount == 0) FFileSystem->UnlockFile(FHandle, 0, 1, WriteLockMode());
}

bool TvwFileSystemVazStream::LockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
  // The file system takes start and end, not a length: position 10 with length 5 is passed as 10
  // and 15. There is one try, and FLockCount plays no part.
  return FFileSystem->LockFile(FHandle, StartPos, StartPos + Length, ForWrite) == 1;
}

void TvwFileSystemVazStream::UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
  FFileSystem->UnlockFile(FHandle, StartPos, StartPos + Length, ForWrite);
}

bool TvwFileSystemVazStream::IsRangeLocked(int64_t StartPos, int64_t Length) {
  return ProbeRangeLocked(*FFileSystem, FHandle, StartPos, Length);
}

}  // namespace vaz
