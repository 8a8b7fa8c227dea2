// The container as a file system: each operation of a client runs inside a
// bracket of its implementation and reports failure by result and last
// error, as the OS file system does.
#include "engine/foundation/compound_file.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

#include "engine/foundation/compound_file_impl.h"
#include "engine/foundation/format_text.h"
#include "engine/foundation/os_file_system.h"
#include "engine/foundation/text_conversion.h"
#include "platform/os/errors.h"

namespace vaz {

namespace {

// The implementations opened with shared access, and the lock around
// opening, joining and closing them.
std::mutex& SharedListMutex() {
  // A function-local static is built on first use, so the lock is ready even for a container
  // opened during static initialization.
  static std::mutex mutex;
  return mutex;
}

std::vector<TvwCompoundFileImpl*>& SharedList() {
  // Pointers without ownership, read and changed under SharedListMutex. Close takes an entry out
  // in the same locked step that brings its FClientCount to 0, so an implementation found here
  // still has a client.
  static std::vector<TvwCompoundFileImpl*> list;
  return list;
}

// Compares character by character, with "/" equal to "\" and A-Z folded to a-z; letters outside
// ASCII must match exactly. Nothing is resolved, so "C:/Data/x" equals "c:\data\X", but a relative
// and an absolute path to one file count as different.
bool SameFileName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i] == u'/' ? u'\\' : a[i];
    char16_t y = b[i] == u'/' ? u'\\' : b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// A day-time value as a packed file date and time (local time as stored).
int32_t DateTimeToFileDate(double value) {
  // 25569 is the day number of 1 January 1970 counted from 30 December 1899, so this gives Unix
  // seconds. 36526.5 becomes 10957.5 days, or 946728000 seconds: noon on 1 January 2000.
  double seconds = (value - 25569.0) * 86400.0;
  // The negated comparison also catches NaN. Values up to the start of 1980, which the packed form
  // cannot count from, and values past the start of 2100 become 1 January 1980, 00:00.
  if (!(seconds > 315532800.0) || seconds > 4102444800.0) return (1 << 21) | (1 << 16);
  auto t = static_cast<time_t>(seconds + 0.5);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return (1 << 21) | (1 << 16);
  // Years count from 1980 and seconds are halved to fit five bits, so odd seconds are lost. Noon
  // on 1 January 2000 packs as year 20, month 1, day 1, hour 12: 0x28216000.
  return ((tm.tm_year - 80) << 25) | ((tm.tm_mon + 1) << 21) | (tm.tm_mday << 16) |
         (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2);
}

void FillFindRec(TvwFindFileRec& rec, const TvwDirEntry& e, int32_t index) {
  rec.Time = DateTimeToFileDate(e.Modified);
  rec.Size = e.Size;
  // Of all attributes only the directory bit is reported; a plain file has 0.
  rec.Attr = e.IsDirectory() ? faDirectory : 0;
  rec.Name = AnsiToWide(e.Name);
  rec.DirIndex = index;
}

std::u16string PatternOf(const TvwFindFileRec& rec) {
  // Copies up to the terminating null that FindFirstFile put behind the pattern.
  return std::u16string(rec.PathPattern);
}

// The bytes of a new empty container: the header, the table entries of
// tiles 0 and 1, and a root directory of one free entry.
std::vector<uint8_t> NewContainerBytes() {
  // Everything not put below stays zero. The buffer ends after the root's single entry, so tile 1
  // is only partly present in a new file although the header counts two tiles.
  std::vector<uint8_t> b(kCompoundTileSize + kCompoundEntrySize, 0);
  // Copies the four bytes in the machine's own order; memcpy allows offsets that are not aligned
  // for an int32_t.
  auto put = [&](size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
  put(kCompoundHdrMagic, kCompoundMagic);
  put(kCompoundHdrVersion, kCompoundVersion);
  put(kCompoundHdrTileSize, kCompoundTileSize);
  put(kCompoundHdrTileCount, 2);
  put(kCompoundHdrRootSize, kCompoundEntrySize);
  put(kCompoundHdrFreeHead, kCompoundNoTile);
  put(kCompoundHdrChangeCounter, 0);
  put(kCompoundTableOffset, -1);
  put(kCompoundTableOffset + 4, -1);
  put(kCompoundTileSize + 105, -1);
  return b;
}

}  // namespace

TvwCompoundFileIntf::TvwCompoundFileIntf(TvwFileSystem* Host) : FHost(Host) {}

TvwCompoundFileIntf::~TvwCompoundFileIntf() {
  // An exception leaving a destructor would end the process, so a caller who needs to know of a
  // failed commit or close must call Close itself.
  try {
    Close();
  } catch (...) {
  }
}

void TvwCompoundFileIntf::SetSharedAccess(bool Value) {
  // The flag is consulted in Open alone, so a change while open would have no effect on the
  // implementation in use.
  if (IsOpen()) throw EInOutError("Compound file is already open.", 0);
  FSharedAccess = Value;
}

int32_t TvwCompoundFileIntf::FileMode() const {
  // An open client reports the mode of the implementation, which another client may have opened
  // with other flags. When closed, the own flags decide: read-only and not exclusive gives 64.
  if (FCompoundFileImpl != nullptr) return FCompoundFileImpl->FileMode();
  return (FReadOnly ? fmOpenRead : fmOpenReadWrite) | (FExclusive ? 0 : fmShareDenyNone);
}

int32_t TvwCompoundFileIntf::GetPageSize() { return kCompoundTileSize; }

int32_t TvwCompoundFileIntf::GetLastError() {
  // Successful operations do not clear the code, so one left by an earlier failure stays until it
  // is read here or the container is opened again.
  int32_t code = FLastError;
  FLastError = 0;
  return code;
}

void TvwCompoundFileIntf::CheckOpen() const {
  if (FCompoundFileImpl == nullptr) {
    throw EInOutError(FormatTextOrTemplate("Compound file \"%s\" not open.", {FFileName}), 0);
  }
}

void TvwCompoundFileIntf::CheckWritable() const {
  CheckOpen();
  // Asks the implementation, not FReadOnly: a client that joined a shared implementation gets the
  // access its first opener chose.
  if (FCompoundFileImpl->ReadOnly()) {
    throw EInOutError(
        FormatTextOrTemplate("Compound file \"%s\" not open for writing.", {FFileName}), 0);
  }
}

TvwVirtualFile* TvwCompoundFileIntf::FileOf(TvwFileHandle Handle) {
  // Handle 32 is slot 0. Closed slots stay null and are not reused before Close clears the list,
  // so a stale handle gives nullptr instead of some other file.
  if (Handle < 32) return nullptr;
  auto index = static_cast<size_t>(Handle - 32);
  return index < FFileHandles.size() ? FFileHandles[index] : nullptr;
}

// ---- Opening ------------------------------------------------------------------

bool TvwCompoundFileIntf::IsCompoundFile(const std::u16string& FileName) {
  TvwOSFileSystem os;
  TvwFileHandle h = os.OpenFile(FileName, fmOpenRead | fmShareDenyNone);
  if (h < 0) {
    // Held by an opener that excludes others: a container in use. A missing
    // or unreadable file is none.
    int32_t code = os.GetLastError();
    return code == static_cast<int32_t>(plat::os::kErrorSharingViolation);
  }
  int32_t magic = 0;
  int32_t got = os.FileRead(h, 0, &magic, 4);
  os.CloseFile(h);
  // A file shorter than four bytes yields a smaller count and is no container.
  return got == 4 && magic == kCompoundMagic;
}

void TvwCompoundFileIntf::NewFile() {
  // Declared outside the if so that the temporary file system outlives every use of host below.
  std::unique_ptr<TvwOSFileSystem> own;
  TvwFileSystem* host = FHost;
  if (host == nullptr) {
    own = std::make_unique<TvwOSFileSystem>();
    host = own.get();
  }
  TvwFileHandle h = host->CreateFile(FFileName);
  if (h < 0) {
    throw EInOutError(FormatTextOrTemplate("Cannot create file %s.", {FFileName}),
                      host->GetLastError());
  }
  std::vector<uint8_t> bytes = NewContainerBytes();
  auto size = static_cast<int32_t>(bytes.size());
  int32_t put = host->FileWrite(h, 0, bytes.data(), size);
  // Read before CloseFile and DeleteFile, which could replace the code of the write.
  int32_t code = host->GetLastError();
  host->CloseFile(h);
  if (put != size) {
    // A half-written container must not pass for a valid one.
    host->DeleteFile(FFileName);
    throw EInOutError(FormatTextOrTemplate("Cannot create file %s.", {FFileName}), code);
  }
}

void TvwCompoundFileIntf::Open() {
  FLastError = 0;
  if (FCompoundFileImpl != nullptr) return;
  // Held until the new implementation is in the list, opening included; otherwise two threads
  // could both miss the file in the list and build two implementations of it.
  std::unique_lock<std::mutex> lock(SharedListMutex());
  if (FSharedAccess) {
    for (TvwCompoundFileImpl* impl : SharedList()) {
      // A match is joined as it stands: FReadOnly, FExclusive and FHost of this client are not
      // looked at.
      if (SameFileName(impl->FileName(), FFileName)) {
        // Counted under the list's lock, registered under the section's:
        // the two locks are never held one inside the other.
        ++impl->FClientCount;
        // The count raised above keeps the implementation alive from here on, since a Close by
        // another client now cannot bring it to 0.
        lock.unlock();
        TvwSectionGuard guard(impl->Section());
        FClientHdl = impl->RegisterClient();
        FCompoundFileImpl = impl;
        FPageSize = impl->TileSize();
        return;
      }
    }
  }
  auto impl = std::make_unique<TvwCompoundFileImpl>(FFileName, FReadOnly,
                                                    FExclusive || PhysicallyExclusive(), FHost);
  // The registration comes first because Open works on behalf of a client handle.
  int32_t client = impl->RegisterClient();
  impl->Open(client);
  impl->FClientCount = 1;
  // Published only after Open succeeded. If Open throws, the unique_ptr frees the implementation,
  // the list never saw it and this client stays closed. An implementation without shared access is
  // not listed, so nobody can join it.
  if (FSharedAccess) SharedList().push_back(impl.get());
  FClientHdl = client;
  FPageSize = impl->TileSize();
  // Ownership passes to the clients together; the last one to close takes it back.
  FCompoundFileImpl = impl.release();
}

// The caller must be inside the implementation's section, as Close and CloseFile are. An empty
// slot is left alone.
void TvwCompoundFileIntf::ReleaseHandle(size_t Index) {
  TvwVirtualFile* file = FFileHandles[Index];
  // Emptied before anything that may throw, so the handle is dead even when the release fails and
  // cannot lower the count twice.
  FFileHandles[Index] = nullptr;
  // Each handle on the file holds one count. With two handles open, the first close stops here and
  // the second goes on to unload the file.
  if (file == nullptr || --file->FRefCount > 0) return;
  TvwCompoundFileImpl& impl = *FCompoundFileImpl;
  impl.ReleaseUnneededLocks();
  // Changes not yet committed (another client holds the write bracket) go
  // to the container before the file is forgotten.
  if (impl.IsLoaded(file)) impl.Unload(file);
}

void TvwCompoundFileIntf::Close() {
  if (FCompoundFileImpl == nullptr) return;
  TvwCompoundFileImpl* impl = FCompoundFileImpl;
  // Failures are kept and thrown at the very end, so that the registration and the implementation
  // are given up whatever goes wrong. The first error wins over a later one, and either wins over
  // the message about an active lock.
  std::exception_ptr error;
  bool abandoned = false;
  {
    TvwSectionGuard guard(impl->Section());
    try {
      for (size_t i = 0; i < FFileHandles.size(); ++i) {
        if (FFileHandles[i] != nullptr) ReleaseHandle(i);
      }
    } catch (...) {
      error = std::current_exception();
    }
    // After this the numbering starts at 32 again when the client is reopened.
    FFileHandles.clear();
    // Brackets still held keep the section entered: end them here.
    abandoned = impl->AbandonBrackets(FClientHdl);
  }
  bool last;
  {
    std::lock_guard<std::mutex> lock(SharedListMutex());
    // Counting down and leaving the list are one step under the lock; an Open in between could
    // otherwise join an implementation about to be destroyed.
    last = --impl->FClientCount == 0;
    if (last) {
      auto& list = SharedList();
      list.erase(std::remove(list.begin(), list.end(), impl), list.end());
    }
  }
  if (!last) {
    TvwSectionGuard guard(impl->Section());
    impl->FreeClient(FClientHdl);
  }
  // Cleared before the implementation is closed, so this client counts as closed and can be opened
  // again even if that close throws.
  FCompoundFileImpl = nullptr;
  FClientHdl = 0;
  if (last) {
    // Takes ownership, so the implementation is freed whether or not its Close throws.
    std::unique_ptr<TvwCompoundFileImpl> owned(impl);
    try {
      owned->Close();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
  if (abandoned) throw EInOutError("Closing compound file with active lock.", 0);
}

int32_t TvwCompoundFileIntf::PageCount() {
  CheckOpen();
  // A refused bracket gives -1 without setting the last error, here and in FreePagesCount.
  Bracket b(*FCompoundFileImpl, FClientHdl, false);
  return b.granted() ? FCompoundFileImpl->TileCount() : -1;
}

int32_t TvwCompoundFileIntf::FreePagesCount() {
  CheckOpen();
  Bracket b(*FCompoundFileImpl, FClientHdl, false);
  return b.granted() ? FCompoundFileImpl->FreePagesCount() : -1;
}

bool TvwCompoundFileIntf::HasOpenFiles() {
  CheckOpen();
  // Enters the section without asking for a bracket, so there is no refusal to report.
  TvwSectionGuard lock(FCompoundFileImpl->Section());
  return FCompoundFileImpl->HasOpenFiles();
}

bool TvwCompoundFileIntf::BeginRead() {
  CheckOpen();
  return FCompoundFileImpl->BeginRead(FClientHdl);
}

bool TvwCompoundFileIntf::BeginWrite() {
  // A read-only container raises an exception; false is kept for a bracket that was refused.
  CheckWritable();
  return FCompoundFileImpl->BeginWrite(FClientHdl);
}

void TvwCompoundFileIntf::EndRead() {
  CheckOpen();
  FCompoundFileImpl->EndRead(FClientHdl);
}

void TvwCompoundFileIntf::EndWrite() {
  CheckOpen();
  FCompoundFileImpl->EndWrite(FClientHdl);
}

// ---- Files --------------------------------------------------------------------

TvwFileHandle TvwCompoundFileIntf::CreateFile(const std::u16string& FilePath) {
  CheckWritable();
  Bracket b(*FCompoundFileImpl, FClientHdl, true);
  if (!b.granted()) return Fail(plat::os::kErrorSharingViolation, -1);
  TvwVirtualFile* file = nullptr;
  int32_t code = FCompoundFileImpl->CreateEntry(FilePath, false, file);
  if (code != 0) return Fail(code, -1);
  // The handle's share in the file, given back by ReleaseHandle.
  ++file->FRefCount;
  FFileHandles.push_back(file);
  // The position just filled, plus 32: the first handle is 32, the next 33.
  return static_cast<TvwFileHandle>(FFileHandles.size() - 1 + 32);
}

// The mode is ignored; whether writing is possible depends on the container alone.
TvwFileHandle TvwCompoundFileIntf::OpenFile(const std::u16string& FilePath, int32_t /*Mode*/) {
  CheckOpen();
  Bracket b(*FCompoundFileImpl, FClientHdl, false);
  if (!b.granted()) return Fail(plat::os::kErrorSharingViolation, -1);
  TvwVirtualFile* file = FCompoundFileImpl->Lookup(FilePath);
  // A directory is reported as a missing file, so no handle ever stands for one.
  if (file == nullptr || file->IsDirectory()) return Fail(plat::os::kErrorFileNotFound, -1);
  ++file->FRefCount;
  FFileHandles.push_back(file);
  return static_cast<TvwFileHandle>(FFileHandles.size() - 1 + 32);
}

int32_t TvwCompoundFileIntf::FileRead(TvwFileHandle Handle, int64_t Pos, void* Data,
                                      int32_t Count) {
  CheckOpen();
  TvwVirtualFile* file = FileOf(Handle);
  if (file == nullptr) return Fail(plat::os::kErrorInvalidHandle, -1);
  Bracket b(*FCompoundFileImpl, FClientHdl, false);
  if (!b.granted()) return Fail(plat::os::kErrorSharingViolation, -1);
  // The count read comes from the file object; -1 is this method's answer to a bad handle or a
  // refused bracket.
  return file->Read(Pos, Data, Count);
}

int32_t TvwCompoundFileIntf::FileWrite(TvwFileHandle Handle, int64_t Pos, const void* Data,
                                       int32_t Count) {
  CheckWritable();
  TvwVirtualFile* file = FileOf(Handle);
  if (file == nullptr) return Fail(plat::os::kErrorInvalidHandle, -1);
  Bracket b(*FCompoundFileImpl, FClientHdl, true);
  if (!b.granted()) return Fail(plat::os::kErrorSharingViolation, -1);
  // Checked inside the bracket, where other clients cannot move the end of the file. With a size
  // of 100, position 100 appends, while 101 would leave a hole and writes nothing. The result is 0
  // here, not -1.
  if (Pos < 0 || Pos > file->Size()) return Fail(plat::os::kErrorInvalidParameter, 0);
  return file->Write(Pos, Data, Count);
}

int64_t TvwCompoundFileIntf::GetFileSize(TvwFileHandle Handle) {
  CheckOpen();
  TvwVirtualFile* file = FileOf(Handle);
  if (file == nullptr) return Fail(plat::os::kErrorInvalidHandle, int64_t{-1});
  Bracket b(*FCompoundFileImpl, FClientHdl, false);
  if (!b.granted()) return Fail(plat::os::kErrorSharingViolation, int64_t{-1});
  return file->Size();
}

void TvwCompoundFileIntf::SetFileSize(TvwFileHandle Handle, int64_t Size) {
  CheckWritable();
  TvwVirtualFile* file = FileOf(Handle);
  if (file == nullptr) {
    // There is no result to carry a failure, so the last error is the only sign of one.
    FLastError = plat::os::kErrorInvalidHandle;
    return;
  }
  if (Size < 0) {
    FLastError = plat::os::kErrorInvalidParameter;
    return;
  }
  {
    // An unchanged size is settled under a read bracket, sparing other clients a write bracket. A
    // refused probe just falls through to the write attempt, which reports the refusal. The block
    // ends the probe before the write bracket is asked for.
    Bracket probe(*FCompoundFileImpl, FClientHdl, false);
    if (probe.granted() && file->Size() == Size) return;
  }
  Bracket b(*FCompoundFileImpl, FClientHdl, true);
  if (!b.granted()) {
    FLastError = plat::os::kErrorSharingViolation;
    return;
  }
  // Compared again because another client may have changed the size between the two brackets.
  if (file->Size() != Size) FCompoundFileImpl->Resize(*file, Size);
}

bool TvwCompoundFileIntf::EndOfFile(TvwFileHandle Handle, int64_t Pos) {
  CheckOpen();
  TvwVirtualFile* file = FileOf(Handle);
  // A bad handle or a refused bracket also counts as the end, so a loop reading up to the end
  // stops; the last error is not set.
  if (file == nullptr) return true;
  Bracket b(*FCompoundFileImpl, FClientHdl, false);
  return !b.granted() || Pos >= file->Size();
}

void TvwCompoundFileIntf::CloseFile(TvwFileHandle Handle) {
  CheckOpen();
  if (FileOf(Handle) == nullptr) {
    FLastError = plat::os::kErrorInvalidHandle;
    return;
  }
  TvwSectionGuard lock(FCompoundFileImpl->Section());
  // FileOf has shown that the slot exists and is filled, so the index is valid.
  ReleaseHandle(static_cast<size_t>(Handle - 32));
}

// Gives 1 when granted, 0 when refused and -1 for a bad handle. The bracket belongs to the client
// and covers the whole container; the handle is merely checked.
int32_t TvwCompoundFileIntf::LockFile(TvwFileHandle Handle, int64_t /*StartPos*/,
                                      int64_t /*EndPos*/, bool WriteLock) {
  if (WriteLock) {
    CheckWritable();
  } else {
    CheckOpen();
  }
  if (FileOf(Handle) == nullptr) return Fail(plat::os::kErrorInvalidHandle, -1);
  // Begun directly and not through a Bracket object, because it must outlast this call.
  bool granted = WriteLock ? FCompoundFileImpl->BeginWrite(FClientHdl)
                           : FCompoundFileImpl->BeginRead(FClientHdl);
  if (!granted) return Fail(plat::os::kErrorSharingViolation, 0);
  return 1;
}

// WriteLock must be the value given to LockFile, since it picks which bracket ends. A valid handle
// is needed, so unlock before closing the client's last handle; any handle of the same client will
// do.
void TvwCompoundFileIntf::UnlockFile(TvwFileHandle Handle, int64_t /*StartPos*/,
                                     int64_t /*EndPos*/, bool WriteLock) {
  if (WriteLock) {
    CheckWritable();
  } else {
    CheckOpen();
  }
  if (FileOf(Handle) == nullptr) {
    FLastError = plat::os::kErrorInvalidHandle;
    return;
  }
  if (WriteLock) {
    FCompoundFileImpl->EndWrite(FClientHdl);
  } else {
    FCompoundFileImpl->EndRead(FClientHdl);
  }
}

// ---- Directories and names ------------------------------------------------------

bool TvwCompoundFileIntf::CreateDir(const std::u16string& DirPath) {
  CheckWritable();
  Bracket b(*FCompoundFileImpl, FClientHdl, true);
  if (!b.granted()) return Fail(plat::os::kErrorSharingViolation, false);
  // Receives the new directory but is not used: no handle is made and no count is raised.
  TvwVirtualFile* dir = nullptr;
  int32_t code = FCompoundFileImpl->CreateEntry(DirPath, true, dir);
  return code == 0 ? true : Fail(code, false);
}

bool TvwCompoundFileIntf::RemoveDir(const std::u16string& DirPath) {
  CheckWritable();
  Bracket b(*FCompoundFileImpl, FClientHdl, true);
  if (!b.granted()) return Fail(plat::os::kErrorSharingViolation, false);
  // The flag tells directories from files: RemoveDir passes true, DeleteFile false.
  int32_t code = FCompoundFileImpl->DeleteEntry(DirPath, true);
  return code == 0 ? true : Fail(code, false);
}

bool TvwCompoundFileIntf::DeleteFile(const std::u16string& FileName) {
  CheckWritable();
  Bracket b(*FCompoundFileImpl, FClientHdl, true);
  if (!b.granted()) return Fail(plat::os::kErrorSharingViolation, false);
  int32_t code = FCompoundFileImpl->DeleteEntry(FileName, false);
  return code == 0 ? true : Fail(code, false);
}

bool TvwCompoundFileIntf::RenameFile(const std::u16string& OldName,
                                     const std::u16string& NewName) {
  CheckWritable();
  Bracket b(*FCompoundFileImpl, FClientHdl, true);
  if (!b.granted()) return Fail(plat::os::kErrorSharingViolation, false);
  int32_t code = FCompoundFileImpl->RenameEntry(OldName, NewName);
  return code == 0 ? true : Fail(code, false);
}

bool TvwCompoundFileIntf::FindFirstFile(const std::u16string& Path, int32_t Attr,
                                        TvwFindFileRec& FindFileRec) {
  CheckOpen();
  Bracket b(*FCompoundFileImpl, FClientHdl, false);
  if (!b.granted()) return Fail(plat::os::kErrorSharingViolation, false);
  // Reset first, so that FindNextFile after a root hit or a failed lookup of the directory finds
  // no VirtDir and ends the search.
  FindFileRec.VirtDir = nullptr;
  FindFileRec.PathPattern[0] = 0;
  bool root = Path.empty() || (Path.size() == 1 && (Path[0] == u'\\' || Path[0] == u'/'));
  if (root) {
    // The root has no entry in any directory, so its record is made up here, and only for a caller
    // asking for directories. Below the root, Attr does not filter what is found.
    if ((Attr & faDirectory) == 0) return Fail(plat::os::kErrorFileNotFound, false);
    FindFileRec.Time = 0;
    FindFileRec.Size = FCompoundFileImpl->Root().Size();
    FindFileRec.Attr = faDirectory;
    FindFileRec.Name.clear();
    FindFileRec.DirIndex = -1;
    return true;
  }
  std::u16string dir_path;
  std::u16string name;
  SplitCompoundPath(Path, dir_path, name);
  TvwVirtualDirectory* dir = FCompoundFileImpl->FindDirectory(dir_path);
  if (dir == nullptr) return Fail(plat::os::kErrorPathNotFound, false);
  // Longer patterns are cut to 255 characters, which puts the terminating null at index 255 at the
  // latest: of 300 characters the first 255 are searched for.
  size_t n = std::min<size_t>(name.size(), 255);
  std::copy_n(name.begin(), n, FindFileRec.PathPattern);
  FindFileRec.PathPattern[n] = 0;
  FindFileRec.VirtDir = dir;
  int32_t index = dir->FindEntry(CompoundEntryName(PatternOf(FindFileRec)), 0, true);
  if (index < 0) return Fail(plat::os::kErrorFileNotFound, false);
  FillFindRec(FindFileRec, dir->ReadEntry(index), index);
  return true;
}

bool TvwCompoundFileIntf::FindNextFile(TvwFindFileRec& FindFileRec) {
  CheckOpen();
  Bracket b(*FCompoundFileImpl, FClientHdl, false);
  if (!b.granted()) return Fail(plat::os::kErrorSharingViolation, false);
  auto* dir = FindFileRec.VirtDir;
  // The directory may have been removed since the search began.
  if (dir == nullptr || !FCompoundFileImpl->IsLoaded(dir)) {
    return Fail(plat::os::kErrorNoMoreFiles, false);
  }
  // Builds the name from the stored pattern just as FindFirstFile did and resumes behind the last
  // hit: after entry 4 the search starts at 5.
  int32_t index = dir->FindEntry(CompoundEntryName(PatternOf(FindFileRec)),
                                 FindFileRec.DirIndex + 1, true);
  if (index < 0) return Fail(plat::os::kErrorNoMoreFiles, false);
  FillFindRec(FindFileRec, dir->ReadEntry(index), index);
  return true;
}

std::u16string TvwCompoundFileIntf::ExpandFileName(const std::u16string& FileName) {
  // Any delimiter counts as a path part, and nothing is normalized: "a.dat" becomes "\a.dat",
  // while "sub/a.dat" stays as it is.
  if (FileName.find_first_of(u"\\/") != std::u16string::npos) return FileName;
  return u"\\" + FileName;
}

// ---- Diagnostics --------------------------------------------------------------------

void TvwCompoundFileIntf::GetPageData(int32_t PageNo, std::vector<uint8_t>& Data) {
  CheckOpen();
  TvwSectionGuard lock(FCompoundFileImpl->Section());
  // SetPageSize can make FPageSize smaller than a tile, yet a whole tile is read, so the buffer
  // holds at least one tile and is cut afterwards. With a larger page size the rest stays zero; a
  // size of 0 or less gives one tile.
  Data.assign(static_cast<size_t>(std::max(FPageSize, kCompoundTileSize)), 0);
  FCompoundFileImpl->ReadTileDirect(PageNo, Data.data());
  Data.resize(static_cast<size_t>(FPageSize > 0 ? FPageSize : kCompoundTileSize));
}

int32_t TvwCompoundFileIntf::GetFirstPageNo(const std::u16string& FilePath) {
  CheckOpen();
  Bracket b(*FCompoundFileImpl, FClientHdl, false);
  if (!b.granted()) return -1;
  TvwVirtualFile* file = FCompoundFileImpl->Lookup(FilePath);
  if (file == nullptr) return -1;
  // Only the root has no parent directory; it starts at tile 1, as NewContainerBytes lays it out.
  int32_t start = file->Directory() == nullptr ? 1 : file->StartPageNo();
  // The lookup may have loaded the file. Without a handle nothing would unload it later, and
  // HasOpenFiles would go on counting it.
  if (file->FRefCount == 0 && !file->IsDirectory()) FCompoundFileImpl->Unload(file);
  return start;
}

int32_t TvwCompoundFileIntf::GetFreeListPage() {
  CheckOpen();
  TvwSectionGuard lock(FCompoundFileImpl->Section());
  return FCompoundFileImpl->FreeHead();
}

int32_t TvwCompoundFileIntf::GetSuccessorPage(int32_t PageNo) {
  CheckOpen();
  TvwSectionGuard lock(FCompoundFileImpl->Section());
  // Valid tiles run from 0 to the tile count less one; with 2 tiles, asking for tile 2 gives
  // kCompoundNoTile.
  if (PageNo < 0 || PageNo >= FCompoundFileImpl->TileCount()) return kCompoundNoTile;
  return FCompoundFileImpl->Entry(PageNo);
}

}  // namespace vaz
