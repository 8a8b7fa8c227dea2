// Byte stream over one file of a file system.
#include "engine/foundation/file_system_stream.h"

#include <unistd.h>

#include "engine/foundation/format_text.h"
#include "engine/foundation/path_utils.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/errors.h"

namespace vaz {

namespace {

// The name as a full path: relative names are taken from the current
// directory.
std::u16string FullName(const std::u16string& name) {
  // An absolute name goes into the message as it stands.
  if (IsAbsolutePath(name)) return name;
  char buf[4096];
  // Without a current directory the name is used as given, so the failure can still be reported.
  if (!getcwd(buf, sizeof buf)) return name;
  return ExpandRelativePath(Utf8ToUtf16(buf), name);
}

// Raises Special when the file system's last error is SpecialCode, else
// General, with templ filled with the full name and the system's text.
template <typename Special, typename General>
[[noreturn]] void RaiseOpenFailure(TvwFileSystem& fs, const char* templ,
                                   const std::u16string& name, uint32_t SpecialCode) {
  // The code is fetched before the text is built, so that it is still the one left by the failed
  // open or create.
  int32_t code = fs.GetLastError();
  std::string text = FormatTextOrTemplate(
      templ, {FullName(name), plat::os::ErrorText(static_cast<uint32_t>(code))});
  // In both uses Special derives from General, so a handler for the general class catches either
  // exception.
  if (code == static_cast<int32_t>(SpecialCode)) throw Special(text);
  throw General(text);
}

}  // namespace

TvwFileSystemStream::TvwFileSystemStream(const std::u16string& FileName, int32_t Mode,
                                         TvwFileSystem& FileSystem)
    : FFileName(FileName), FFileSystem(&FileSystem) {
  // fmCreate is not an open mode: it is singled out here and never reaches OpenFile. The file
  // system must outlive the stream, which keeps a pointer to it and closes the handle through it.
  if (Mode == fmCreate) {
    FHandle = FileSystem.CreateFile(FileName);
    if (!TvwFileSystem::IsValidHandle(FHandle)) {
      RaiseOpenFailure<EdwFileAlreadyExistsError, EFCreateError>(
          FileSystem, "Cannot create file \"%s\". %s", FileName, plat::os::kErrorAlreadyExists);
    }
  } else {
    FHandle = FileSystem.OpenFile(FileName, Mode);
    if (!TvwFileSystem::IsValidHandle(FHandle)) {
      RaiseOpenFailure<EdwFileNotFoundError, EFOpenError>(
          FileSystem, "Cannot open file \"%s\". %s", FileName, plat::os::kErrorFileNotFound);
    }
  }
}

// FFileName stays empty for a wrapped handle, so a lock failure on such a stream is reported with
// an empty name.
TvwFileSystemStream::TvwFileSystemStream(TvwFileHandle Handle, TvwFileSystem& FileSystem)
    : FHandle(Handle), FFileSystem(&FileSystem) {}

std::unique_ptr<TvwFileSystemStream> TvwFileSystemStream::CreateFromHandle(
    TvwFileHandle Handle, TvwFileSystem& FileSystem) {
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<TvwFileSystemStream>(new TvwFileSystemStream(Handle, FileSystem));
}

TvwFileSystemStream::~TvwFileSystemStream() {
  if (!TvwFileSystem::IsValidHandle(FHandle)) return;
  try {
    // An exception leaving a destructor would end the program, so a failing close is swallowed.
    FFileSystem->CloseFile(FHandle);
  } catch (...) {
  }
}

int32_t TvwFileSystemStream::Read(void* Buffer, int32_t Count) {
  // Failure and end of file both come back as 0. A short read advances the position by what was
  // really read.
  int32_t n = FFileSystem->FileRead(FHandle, FPosition, Buffer, Count);
  if (n < 0) return 0;
  FPosition += n;
  return n;
}

int32_t TvwFileSystemStream::Write(const void* Buffer, int32_t Count) {
  int32_t n = FFileSystem->FileWrite(FHandle, FPosition, Buffer, Count);
  if (n < 0) return 0;
  FPosition += n;
  return n;
}

int64_t TvwFileSystemStream::Seek(int64_t Offset, int Origin) {
  // The result is not checked against the file's bounds. From the end, an Offset of -16 in a file
  // of 100 bytes gives position 84. An unknown Origin leaves the position as it was.
  switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = FFileSystem->GetFileSize(FHandle) + Offset; break;
    default: break;
  }
  return FPosition;
}

bool TvwFileSystemStream::LockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
  // LockFile wants the end, exclusive, instead of a length: StartPos 100 and Length 10 lock bytes
  // 100 to 109.
  int32_t r = FFileSystem->LockFile(FHandle, StartPos, StartPos + Length, ForWrite);
  if (r == 1) return true;
  if (r == 0) return false;
  throw EStreamError(
      FormatTextOrTemplate("Cannot lock storage \"%s\"; error code = %d", {FFileName, r}));
}

void TvwFileSystemStream::UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) {
  // The end is computed as in LockRange, so the same arguments name the same bytes.
  FFileSystem->UnlockFile(FHandle, StartPos, StartPos + Length, ForWrite);
}

bool TvwFileSystemStream::IsRangeLocked(int64_t StartPos, int64_t Length) {
  return ProbeRangeLocked(*FFileSystem, FHandle, StartPos, Length);
}

}  // namespace vaz
