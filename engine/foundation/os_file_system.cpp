// The operating system's file system below a base directory.
#include "engine/foundation/os_file_system.h"

#include <algorithm>

#include "engine/foundation/os_wrappers.h"
#include "engine/foundation/path_utils.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/directory.h"
#include "platform/os/errors.h"
#include "platform/os/file.h"
#include "platform/os/file_locks.h"

namespace vaz {

namespace {

using plat::os::FileAccess;
using plat::os::FileShare;

// FindFirstFile and FindNextFile call this only after a successful step, so a search that fails or
// runs out leaves the fields of the last entry in place.
void CopyEntry(TvwFindFileRec& rec) {
  rec.Time = rec.FindData.time;
  rec.Size = rec.FindData.size;
  rec.Attr = rec.FindData.attr;
  rec.Name = Utf8ToUtf16(rec.FindData.name);
  rec.ExcludeAttr = rec.FindData.exclude_attr;
}

// Moves the parts of a scattered read or a gathered write in chunks of
// system parts (PlatPart: data and count), one call of move(bytes moved
// so far, parts, count) a chunk, until a chunk moves less than its parts
// hold: the bytes moved, or the failure of the first chunk.
template <typename PlatPart, typename Part, typename Move>
int32_t MoveInChunks(const Part* Parts, int32_t Count, Move&& move) {
  // The system parts live in a fixed array on the stack, so a long list is split: 600 parts go out
  // as chunks of 256, 256 and 88.
  constexpr int32_t kMaxParts = 256;
  PlatPart parts[kMaxParts];
  int64_t moved = 0;
  for (int32_t first = 0; first < Count; first += kMaxParts) {
    const int32_t n = std::min(Count - first, kMaxParts);
    int64_t want = 0;
    for (int32_t i = 0; i < n; ++i) {
      parts[i] = {Parts[first + i].Data, Parts[first + i].Count};
      want += Parts[first + i].Count;
    }
    const int64_t r = move(moved, parts, n);
    // A failure after some progress comes back as a short count, not as an error. Callers
    // therefore have to compare the result with the full length, since a negative result only
    // means that nothing was moved.
    if (r < 0) return moved > 0 ? static_cast<int32_t>(moved) : static_cast<int32_t>(r);
    moved += r;
    // After a short chunk the next parts would no longer match their places in the file, as the
    // position follows the bytes really moved.
    if (r != want) break;
  }
  return static_cast<int32_t>(moved);
}

}  // namespace

// Base directory first, conversion to UTF-8 second: the path calls below hand the system names
// made here.
std::string TvwOSFileSystem::NativeName(const std::u16string& FileName) {
  return Utf16ToUtf8(ExpandFileName(FileName));
}

std::u16string TvwOSFileSystem::ExpandFileName(const std::u16string& FileName) {
  if (FBaseDirectory.empty()) return FileName;
  return ExpandRelativePath(FBaseDirectory, FileName);
}

// Together with GetLastError this lets a caller keep a number across other calls: OpenStorage
// saves it, asks FileExists and puts it back for its message.
void TvwOSFileSystem::SetLastError(int32_t Code) {
  plat::os::SetLastError(static_cast<uint32_t>(Code));
}

int32_t TvwOSFileSystem::GetLastError() { return static_cast<int32_t>(plat::os::GetLastError()); }

TvwFileHandle TvwOSFileSystem::CreateFile(const std::u16string& FilePath) {
  return plat::os::CreateFile(NativeName(FilePath), FileAccess::kReadWrite, FileShare::kNone);
}

TvwFileHandle TvwOSFileSystem::CreateNewFile(const std::u16string& FilePath) {
  return plat::os::CreateNewFile(NativeName(FilePath), FileAccess::kReadWrite, FileShare::kNone);
}

TvwFileHandle TvwOSFileSystem::OpenFile(const std::u16string& FilePath, int32_t Mode) {
  // The low two bits choose the access and the bits under 0x70 the sharing: 66 is 0x42, access 2
  // with share bits 0x40. The bits 4 and 8 pass this check and choose nothing.
  if (Mode < 0 || Mode > 0x4F || (Mode & 3) == 3) {
    plat::os::SetLastError(plat::os::kErrorInvalidParameter);
    return -1;
  }
  if (PhysicallyExclusive()) Mode = (Mode & ~0x50) | fmShareExclusive;
  FileAccess access = (Mode & 3) == fmOpenRead    ? FileAccess::kRead
                      : (Mode & 3) == fmOpenWrite ? FileAccess::kWrite
                                                  : FileAccess::kReadWrite;
  FileShare share;
  switch (Mode & 0x70) {
    // The mode names what others are denied, the system what they may still do, so denying writes
    // becomes sharing for reads.
    case fmShareDenyWrite: share = FileShare::kRead; break;
    case fmShareDenyRead: share = FileShare::kWrite; break;
    case fmShareDenyNone: share = FileShare::kReadWrite; break;
    // Also taken when no share bits are set: a bare access mode opens without sharing.
    default: share = FileShare::kNone; break;
  }
  return plat::os::OpenFile(NativeName(FilePath), access, share);
}

int32_t TvwOSFileSystem::FileRead(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) {
  // The result 0 looks like a read at the end of the file; only the error number tells the two
  // apart.
  if (Pos < 0) {
    plat::os::SetLastError(plat::os::kErrorInvalidParameter);
    return 0;
  }
  return static_cast<int32_t>(plat::os::ReadFileAt(Handle, Pos, Data, Count));
}

int32_t TvwOSFileSystem::FileReadPages(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) {
  if (Pos < 0) {
    plat::os::SetLastError(plat::os::kErrorInvalidParameter);
    return 0;
  }
  return static_cast<int32_t>(plat::os::ReadPagesAt(Handle, Pos, Data, Count));
}

// The count returned shows how many parts were filled: with parts of 8192 bytes, 30000 bytes fill
// three and leave the fourth partly read. ReadUncachedTile keeps only the whole tiles it read
// ahead.
int32_t TvwOSFileSystem::FileReadScatter(TvwFileHandle Handle, int64_t Pos, const ReadPart* Parts, int32_t Count) {
  return MoveInChunks<plat::os::ReadPart>(Parts, Count, [&](int64_t done, const plat::os::ReadPart* parts, int n) {
    return plat::os::ReadPagesScatter(Handle, Pos + done, parts, n);
  });
}

int32_t TvwOSFileSystem::FileWrite(TvwFileHandle Handle, int64_t Pos, const void* Data,
                                   int32_t Count) {
  if (Pos < 0) {
    plat::os::SetLastError(plat::os::kErrorInvalidParameter);
    return 0;
  }
  // A result below Count means the rest was not written; WriteTile treats it like a failure.
  return static_cast<int32_t>(plat::os::WriteFileAt(Handle, Pos, Data, Count));
}

int32_t TvwOSFileSystem::FileWriteGather(TvwFileHandle Handle, int64_t Pos, const WritePart* Parts, int32_t Count) {
  return MoveInChunks<plat::os::WritePart>(Parts, Count, [&](int64_t done, const plat::os::WritePart* parts, int n) {
    return plat::os::WriteFileGather(Handle, Pos + done, parts, n);
  });
}

// To is the first byte after the range: From 8192 and To 16384 reserve 8192 bytes.
bool TvwOSFileSystem::ReserveFileSpace(TvwFileHandle Handle, int64_t From, int64_t To) {
  return plat::os::ReserveFileSpace(Handle, From, To);
}

int64_t TvwOSFileSystem::GetFileSize(TvwFileHandle Handle) { return GetFileSize64(Handle); }

void TvwOSFileSystem::SetFileSize(TvwFileHandle Handle, int64_t Size) {
  // Asking for the size can itself raise EInOutError, so CutFile catches both that failure and a
  // failed cut.
  if (GetFileSize64(Handle) <= Size) return;
  if (!TruncateFile(Handle, Size)) {
    throw EInOutError("Cannot set end of of file", GetLastError());
  }
}

bool TvwOSFileSystem::EndOfFile(TvwFileHandle Handle, int64_t Pos) {
  // Pos equal to the size is already the end: in a file of 100 bytes, 99 gives false and 100 true.
  return Pos >= GetFileSize64(Handle);
}

void TvwOSFileSystem::CloseFile(TvwFileHandle Handle) {
  // UpdateStorageDir can leave an invalid handle in a storage when reopening fails, and releasing
  // that storage later still comes through here.
  if (IsValidHandle(Handle)) plat::os::CloseFile(Handle);
}

int32_t TvwOSFileSystem::LockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                                  bool /*WriteLock*/) {
  if (LockFileRange(Handle, StartPos, EndPos)) return 1;
  // The number must be read straight after the refused lock, as it alone separates a range held
  // elsewhere from a handle that cannot be locked.
  return GetLastError() == static_cast<int32_t>(plat::os::kErrorLockViolation) ? 0 : -1;
}

void TvwOSFileSystem::UnlockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                                 bool /*WriteLock*/) {
  UnlockFileRange(Handle, StartPos, EndPos);
}

bool TvwOSFileSystem::CreateDir(const std::u16string& DirPath) {
  return plat::os::CreateDirectory(NativeName(DirPath));
}

bool TvwOSFileSystem::RemoveDir(const std::u16string& DirPath) {
  return plat::os::RemoveDirectory(NativeName(DirPath));
}

bool TvwOSFileSystem::FileExists(const std::u16string& FileName) {
  return plat::os::IsPlainFileAsWritten(NativeName(FileName)) || TvwFileSystem::FileExists(FileName);
}

// FindData carries the search from call to call, so the same record has to go on to FindNextFile
// and FindFileClose.
bool TvwOSFileSystem::FindFirstFile(const std::u16string& Path, int32_t Attr,
                                    TvwFindFileRec& FindFileRec) {
  if (!plat::os::FindFirst(NativeName(Path), Attr, FindFileRec.FindData)) return false;
  CopyEntry(FindFileRec);
  return true;
}

bool TvwOSFileSystem::FindNextFile(TvwFindFileRec& FindFileRec) {
  if (!plat::os::FindNext(FindFileRec.FindData)) return false;
  CopyEntry(FindFileRec);
  return true;
}

void TvwOSFileSystem::FindFileClose(TvwFindFileRec& FindFileRec) {
  plat::os::FindClose(FindFileRec.FindData);
}

bool TvwOSFileSystem::DeleteFile(const std::u16string& FileName) {
  return plat::os::DeleteFile(NativeName(FileName));
}

bool TvwOSFileSystem::RenameFile(const std::u16string& OldName, const std::u16string& NewName) {
  // Both names are resolved against the base directory: with base /db, renaming a/x to y gives
  // /db/y, not /db/a/y.
  return plat::os::MoveFile(NativeName(OldName), NativeName(NewName));
}

}  // namespace vaz
