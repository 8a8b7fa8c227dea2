/*
 * Keeps files as byte vectors in a Store that several MemoryFileSystem objects may point to, and
 * answers file calls from it. Full and KeyOf turn a name into a key, the key finds a File, and
 * CreateFile or OpenFile ties a number to that File in Handles; reads, writes, sizes and locks
 * then go through the number until CloseFile drops it. The Store's helpers take no lock
 * themselves, so a method that works on its maps holds Mutex first. While a handle is open on a
 * file, the file can't be replaced, deleted or renamed.
 */
#include "tests/support/fakes/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "engine/foundation/mask_match.h"
#include "engine/foundation/path_utils.h"
#include "engine/foundation/runtime_errors.h"
#include "platform/os/errors.h"

namespace testsupport {

namespace {

using vaz::TvwFileHandle;

// The most a file may grow to: writes beyond fail as a full disk would.
constexpr int64_t kMaxFileSize = int64_t{1} << 31;

// A locked stretch of bytes, half open: Start is in it, End is not. Ranges 100 to 200 and 200 to
// 300 therefore touch without overlapping. Handle names the owner, whose own ranges never conflict
// with each other.
struct TRange {
  int32_t Handle;
  int64_t Start;
  int64_t End;
};

}  // namespace

struct MemoryFileSystem::Store {
  struct File {
    std::u16string Name;
    Bytes Data;
    // Locks belong to the file and not to the handle, so LockFile sees the ranges of every handle
    // on the same file in one list.
    std::vector<TRange> Locks;
  };
  struct Handle {
    // Shared ownership with the Files map. Sharing checks compare this pointer, not the name, to
    // tell whether two handles are on the same file.
    std::shared_ptr<File> Target;
    bool Read = false;
    bool Write = false;
    bool ShareRead = false;
    bool ShareWrite = false;
  };
  struct Search {
    // The complete result, gathered by FindFirstFile; files created or deleted later don't change
    // a search under way.
    std::vector<std::pair<std::u16string, bool>> Entries;  // name, directory
    size_t Next = 0;
  };

  // Recursive because FindFirstFile calls FindNextFile while it still holds the lock; a plain
  // mutex would deadlock there.
  std::recursive_mutex Mutex;
  std::u16string Base;
  // The key is the upper-case path, while File::Name keeps the case the caller gave. Both change
  // together in RenameFile.
  std::map<std::u16string, std::shared_ptr<File>> Files;  // by key
  // Not the full list of directories: one that merely has files under it is found by DirExists
  // through the file keys.
  std::set<std::u16string> Dirs;                          // by key
  std::map<int32_t, Handle> Handles;
  std::map<int32_t, Search> Searches;
  // Counts up and is not wound back on close, so a number kept after CloseFile is unknown and
  // doesn't reach a file opened later.
  int32_t NextHandle = 3;
  // Starts at 1 because a DirIndex of 0 marks a record without a search.
  int32_t NextSearch = 1;

  // Makes a name absolute, with "/" as the only separator and no slash at the end, so that
  // different spellings of one path give the same key. A lone "/" keeps its slash. It reads only
  // Base, which is set in the constructor, so ExpandFileName can call it without the lock.
  std::u16string Full(const std::u16string& name) const {
    std::u16string full = vaz::IsRootedPath(name) || Base.empty() ? name : vaz::ExpandRelativePath(Base, name);
    std::replace(full.begin(), full.end(), u'\\', u'/');
    while (full.size() > 1 && full.back() == u'/') full.pop_back();
    return full;
  }
  // Folds only the letters a to z; "\data\t1.dat" ends up as "/DATA/T1.DAT" after Full, but
  // accented letters that differ in case stay different keys.
  static std::u16string KeyOf(std::u16string full) {
    for (char16_t& c : full)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return full;
  }
  std::u16string Key(const std::u16string& name) const { return KeyOf(Full(name)); }
  // Gives "/DATA" for "/DATA/T1.DAT" and an empty string for "/T1.DAT" or for a key without a
  // slash. The empty string thus stands for the root, which DirExists accepts.
  static std::u16string DirOf(const std::u16string& key) {
    const size_t slash = key.find_last_of(u'/');
    return slash == std::u16string::npos ? std::u16string() : key.substr(0, slash);
  }
  bool IsOpen(const std::shared_ptr<File>& file) const {
    return std::any_of(Handles.begin(), Handles.end(), [&](const auto& h) { return h.second.Target == file; });
  }
  // A directory exists when it is the root, is in Dirs, or is a parent of some file or directory
  // there. The slash added to the prefix keeps "/DATA2/X" from proving that "/DATA" exists.
  bool DirExists(const std::u16string& key) const {
    if (key.empty() || key == u"/" || Dirs.count(key) > 0) return true;
    const std::u16string prefix = key + u"/";
    for (const auto& entry : Files)
      if (entry.first.compare(0, prefix.size(), prefix) == 0) return true;
    for (const std::u16string& dir : Dirs)
      if (dir.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  Handle* Find(TvwFileHandle h) {
    auto it = Handles.find(h);
    if (it == Handles.end()) {
      plat::os::SetLastError(plat::os::kErrorInvalidHandle);
      return nullptr;
    }
    return &it->second;
  }
  // The handle of a transfer of `count` bytes at `pos`; nil when there is
  // none or the transfer is not possible, with `refused` what the call gives.
  Handle* ForTransfer(TvwFileHandle h, int64_t pos, int32_t count, int32_t& refused) {
    // An unknown handle returns nil without touching `refused`, so callers set it to -1
    // beforehand.
    Handle* handle = Find(h);
    if (handle == nullptr || (pos >= 0 && count >= 0)) return handle;
    plat::os::SetLastError(plat::os::kErrorInvalidParameter);
    // A negative position counts as nothing transferred and gives 0; a good position with a
    // negative count gives -1. The last error is set in both cases.
    refused = pos < 0 ? 0 : -1;
    return nullptr;
  }
  // Gives the file a new handle, or -1 on a sharing conflict. With a handle open that reads and
  // shares reading only, a second reader that shares reading gets in, but a writer is refused
  // since ShareWrite is false.
  TvwFileHandle Add(const std::shared_ptr<File>& file, bool read, bool write, bool share_read, bool share_write) {
    // Every handle already open must allow what this one does, and this one
    // what they do.
    for (const auto& [id, other] : Handles) {
      if (other.Target != file) continue;
      if ((read && !other.ShareRead) || (write && !other.ShareWrite) || (other.Read && !share_read) ||
          (other.Write && !share_write)) {
        plat::os::SetLastError(plat::os::kErrorSharingViolation);
        return -1;
      }
    }
    const int32_t id = NextHandle++;
    Handles[id] = Handle{file, read, write, share_read, share_write};
    return id;
  }
};

// Base has to be stored before Key is called, as Full resolves names against it.
MemoryFileSystem::MemoryFileSystem(std::u16string base) : store_(std::make_shared<Store>()) {
  store_->Base = std::move(base);
  // The base directory exists from the start.
  if (!store_->Base.empty()) store_->Dirs.insert(store_->Key(store_->Base));
}

MemoryFileSystem::~MemoryFileSystem() = default;

std::unique_ptr<MemoryFileSystem> MemoryFileSystem::Share() const {
  // Uses new directly because the constructor that takes a store is private and std::make_unique
  // can't reach it. The store lives until the last object on it is gone.
  return std::unique_ptr<MemoryFileSystem>(new MemoryFileSystem(store_));
}

bool MemoryFileSystem::PutFile(const std::u16string& path, const Bytes& bytes) {
  std::lock_guard lock(store_->Mutex);
  const std::u16string key = store_->Key(path);
  // The lookup adds an empty entry for a new key. It is filled two lines down, and the early
  // return can't leave it empty, since it needs a file that was there before.
  auto& file = store_->Files[key];
  if (file && store_->IsOpen(file)) return false;
  file = std::make_shared<Store::File>(Store::File{store_->Full(path), bytes, {}});
  return true;
}

bool MemoryFileSystem::GetFile(const std::u16string& path, Bytes& bytes) const {
  std::lock_guard lock(store_->Mutex);
  auto it = store_->Files.find(store_->Key(path));
  if (it == store_->Files.end()) return false;
  bytes = it->second->Data;
  return true;
}

std::map<std::u16string, MemoryFileSystem::Bytes> MemoryFileSystem::Snapshot() const {
  std::lock_guard lock(store_->Mutex);
  std::map<std::u16string, Bytes> files;
  // Listed under the names as given, not the keys; Restore works the keys out again from them.
  for (const auto& entry : store_->Files) files[entry.second->Name] = entry.second->Data;
  return files;
}

void MemoryFileSystem::Restore(const std::map<std::u16string, Bytes>& files) {
  std::lock_guard lock(store_->Mutex);
  // Open files survive with their data, because their handles still point at them. Dirs is left
  // alone.
  for (auto it = store_->Files.begin(); it != store_->Files.end();)
    it = store_->IsOpen(it->second) ? std::next(it) : store_->Files.erase(it);
  for (const auto& [name, bytes] : files) {
    auto& file = store_->Files[store_->Key(name)];
    // After the loop above only open files are still in the map, so an entry found here keeps its
    // current bytes and the listed ones are passed over.
    if (!file) file = std::make_shared<Store::File>(Store::File{store_->Full(name), bytes, {}});
  }
}

int MemoryFileSystem::OpenHandles() const {
  std::lock_guard lock(store_->Mutex);
  return static_cast<int>(store_->Handles.size());
}

std::u16string MemoryFileSystem::GetBaseDirectory() { return store_->Base; }

void MemoryFileSystem::SetLastError(int32_t Code) { plat::os::SetLastError(static_cast<uint32_t>(Code)); }

int32_t MemoryFileSystem::GetLastError() { return static_cast<int32_t>(plat::os::GetLastError()); }

std::u16string MemoryFileSystem::ExpandFileName(const std::u16string& FileName) { return store_->Full(FileName); }

TvwFileHandle MemoryFileSystem::CreateFile(const std::u16string& FilePath) {
  std::lock_guard lock(store_->Mutex);
  const std::u16string key = store_->Key(FilePath);
  if (!store_->DirExists(Store::DirOf(key))) {
    plat::os::SetLastError(plat::os::kErrorPathNotFound);
    return -1;
  }
  auto& file = store_->Files[key];
  if (file && store_->IsOpen(file)) {
    plat::os::SetLastError(plat::os::kErrorSharingViolation);
    return -1;
  }
  // An existing closed file is replaced by a new empty File. No handle can be on it yet, so Add
  // has nothing to conflict with.
  file = std::make_shared<Store::File>(Store::File{store_->Full(FilePath), {}, {}});
  // Read and write access with no sharing: until this handle is closed, each OpenFile on the file
  // fails with a sharing violation.
  return store_->Add(file, true, true, false, false);
}

TvwFileHandle MemoryFileSystem::OpenFile(const std::u16string& FilePath, int32_t Mode) {
  std::lock_guard lock(store_->Mutex);
  // The low two bits hold the access; the value 3 names none, so it is refused along with modes
  // outside 0 to 0x4F.
  if (Mode < 0 || Mode > 0x4F || (Mode & 3) == 3) {
    plat::os::SetLastError(plat::os::kErrorInvalidParameter);
    return -1;
  }
  if (PhysicallyExclusive()) Mode = (Mode & ~0x50) | vaz::fmShareExclusive;
  auto it = store_->Files.find(store_->Key(FilePath));
  if (it == store_->Files.end()) {
    plat::os::SetLastError(plat::os::kErrorFileNotFound);
    return -1;
  }
  const int32_t access = Mode & 3;
  const int32_t share = Mode & 0x70;
  // Each access flag is taken from what the mode is not, so read-write access sets both. A share
  // mode that matches none of the constants below shares nothing.
  return store_->Add(it->second, access != vaz::fmOpenWrite, access != vaz::fmOpenRead,
                     share == vaz::fmShareDenyWrite || share == vaz::fmShareDenyNone,
                     share == vaz::fmShareDenyRead || share == vaz::fmShareDenyNone);
}

int32_t MemoryFileSystem::FileRead(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) {
  std::lock_guard lock(store_->Mutex);
  int32_t refused = -1;
  Store::Handle* h = store_->ForTransfer(Handle, Pos, Count, refused);
  if (h == nullptr) return refused;
  const Bytes& data = h->Target->Data;
  // A position at or past the end is no error and reads 0 bytes. Otherwise the count is cut at the
  // end: 8 bytes asked at 95 of a 100-byte file give 5.
  if (Pos >= static_cast<int64_t>(data.size())) return 0;
  const auto n = static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(data.size()) - Pos));
  std::memcpy(Data, data.data() + Pos, static_cast<size_t>(n));
  return n;
}

int32_t MemoryFileSystem::FileWrite(TvwFileHandle Handle, int64_t Pos, const void* Data, int32_t Count) {
  std::lock_guard lock(store_->Mutex);
  int32_t refused = -1;
  Store::Handle* h = store_->ForTransfer(Handle, Pos, Count, refused);
  if (h == nullptr) return refused;
  if (!h->Write) {
    plat::os::SetLastError(plat::os::kErrorAccessDenied);
    return -1;
  }
  // A write that ends exactly at the limit still passes; a refused one leaves the file unchanged.
  if (Pos + Count > kMaxFileSize) {
    plat::os::SetLastError(plat::os::kErrorWriteFault);
    return -1;
  }
  Bytes& data = h->Target->Data;
  // Resizing fills the gap with zeros: 4 bytes written at 20 in a 10-byte file make it 24 long,
  // with bytes 10 to 19 zero.
  if (static_cast<int64_t>(data.size()) < Pos + Count) data.resize(static_cast<size_t>(Pos + Count));
  std::memcpy(data.data() + Pos, Data, static_cast<size_t>(Count));
  return Count;
}

int64_t MemoryFileSystem::GetFileSize(TvwFileHandle Handle) {
  std::lock_guard lock(store_->Mutex);
  Store::Handle* h = store_->Find(Handle);
  // Unlike reads and writes, the size calls report a bad handle by throwing, and EndOfFile passes
  // that exception on.
  if (h == nullptr) throw vaz::EInOutError("Windows cannot determine file size (6).", 6);
  return static_cast<int64_t>(h->Target->Data.size());
}

void MemoryFileSystem::SetFileSize(TvwFileHandle Handle, int64_t Size) {
  std::lock_guard lock(store_->Mutex);
  Store::Handle* h = store_->Find(Handle);
  if (h == nullptr || Size < 0) throw vaz::EInOutError("Cannot set end of of file", 6);
  if (static_cast<int64_t>(h->Target->Data.size()) > Size) h->Target->Data.resize(static_cast<size_t>(Size));
}

bool MemoryFileSystem::EndOfFile(TvwFileHandle Handle, int64_t Pos) { return Pos >= GetFileSize(Handle); }

void MemoryFileSystem::CloseFile(TvwFileHandle Handle) {
  std::lock_guard lock(store_->Mutex);
  auto it = store_->Handles.find(Handle);
  if (it == store_->Handles.end()) return;
  auto& locks = it->second.Target->Locks;
  // The handle's ranges go before the handle itself, since its entry leads to the file. Left
  // behind, they would block others with no owner to release them.
  locks.erase(std::remove_if(locks.begin(), locks.end(), [&](const TRange& r) { return r.Handle == Handle; }),
              locks.end());
  store_->Handles.erase(it);
}

// Returns 1 when locked, 0 when another handle holds an overlapping range, and -1 for a bad handle
// or range. The kind of lock is ignored, so any overlap between two handles conflicts.
int32_t MemoryFileSystem::LockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos, bool /*WriteLock*/) {
  std::lock_guard lock(store_->Mutex);
  Store::Handle* h = store_->Find(Handle);
  if (h == nullptr) return -1;
  if (StartPos < 0 || EndPos <= StartPos) {
    plat::os::SetLastError(plat::os::kErrorInvalidParameter);
    return -1;
  }
  auto& locks = h->Target->Locks;
  for (const TRange& r : locks) {
    if (r.Handle != Handle && r.Start < EndPos && StartPos < r.End) {
      plat::os::SetLastError(plat::os::kErrorLockViolation);
      return 0;
    }
  }
  locks.push_back(TRange{Handle, StartPos, EndPos});
  return 1;
}

void MemoryFileSystem::UnlockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos, bool /*WriteLock*/) {
  std::lock_guard lock(store_->Mutex);
  Store::Handle* h = store_->Find(Handle);
  if (h == nullptr) return;
  // The handle's ranges lose the bytes unlocked; what lies outside stays.
  std::vector<TRange> kept;
  for (const TRange& r : h->Target->Locks) {
    if (r.Handle != Handle || r.End <= StartPos || EndPos <= r.Start) {
      kept.push_back(r);
      continue;
    }
    if (r.Start < StartPos) kept.push_back(TRange{Handle, r.Start, StartPos});
    if (EndPos < r.End) kept.push_back(TRange{Handle, EndPos, r.End});
  }
  h->Target->Locks = std::move(kept);
}

bool MemoryFileSystem::CreateDir(const std::u16string& DirPath) {
  std::lock_guard lock(store_->Mutex);
  const std::u16string key = store_->Key(DirPath);
  // Also true for a directory that only has files under it, so that one can't be created either.
  if (store_->DirExists(key)) {
    plat::os::SetLastError(183);
    return false;
  }
  store_->Dirs.insert(key);
  return true;
}

bool MemoryFileSystem::RemoveDir(const std::u16string& DirPath) {
  std::lock_guard lock(store_->Mutex);
  if (store_->Dirs.erase(store_->Key(DirPath)) == 0) {
    plat::os::SetLastError(plat::os::kErrorPathNotFound);
    return false;
  }
  return true;
}

bool MemoryFileSystem::FindFirstFile(const std::u16string& Path, int32_t Attr, vaz::TvwFindFileRec& FindFileRec) {
  std::lock_guard lock(store_->Mutex);
  const std::u16string full = store_->Full(Path);
  const std::u16string key = Store::KeyOf(full);
  const std::u16string dir = Store::DirOf(key);
  const std::u16string mask = key.substr(dir.size() + (key.size() > dir.size() ? 1 : 0));
  Store::Search search;
  for (const auto& [file_key, file] : store_->Files) {
    if (Store::DirOf(file_key) != dir) continue;
    const std::u16string name = file->Name.substr(file->Name.find_last_of(u'/') + 1);
    if (vaz::MatchesMask(file_key.substr(dir.size() + 1), mask)) search.Entries.emplace_back(name, false);
  }
  if ((Attr & vaz::faDirectory) != 0) {
    // A set, as a directory may be in Dirs and also turn up once for each file below it.
    std::set<std::u16string> subdirs;
    for (const std::u16string& d : store_->Dirs)
      if (Store::DirOf(d) == dir) subdirs.insert(d);
    for (const auto& entry : store_->Files) {
      // Directories that only hold files exist as well.
      for (std::u16string d = Store::DirOf(entry.first); !d.empty(); d = Store::DirOf(d))
        if (Store::DirOf(d) == dir) subdirs.insert(d);
    }
    // Directory names come from keys and so are upper case, whereas files are listed in their
    // stored case.
    for (const std::u16string& d : subdirs)
      if (vaz::MatchesMask(d.substr(dir.size() + 1), mask)) search.Entries.emplace_back(d.substr(dir.size() + 1), true);
  }
  if (search.Entries.empty()) {
    plat::os::SetLastError(plat::os::kErrorFileNotFound);
    FindFileRec.DirIndex = 0;
    return false;
  }
  const int32_t id = store_->NextSearch++;
  store_->Searches[id] = std::move(search);
  FindFileRec.DirIndex = id;
  // Delivers the first entry through the same path as the later ones; the list isn't empty here,
  // so it succeeds.
  return FindNextFile(FindFileRec);
}

bool MemoryFileSystem::FindNextFile(vaz::TvwFindFileRec& FindFileRec) {
  std::lock_guard lock(store_->Mutex);
  auto it = store_->Searches.find(FindFileRec.DirIndex);
  if (it == store_->Searches.end() || it->second.Next >= it->second.Entries.size()) {
    plat::os::SetLastError(plat::os::kErrorNoMoreFiles);
    return false;
  }
  const auto& [name, is_dir] = it->second.Entries[it->second.Next++];
  FindFileRec.Name = name;
  FindFileRec.Attr = is_dir ? vaz::faDirectory : vaz::faArchive;
  FindFileRec.Size = 0;
  FindFileRec.Time = 0;
  return true;
}

void MemoryFileSystem::FindFileClose(vaz::TvwFindFileRec& FindFileRec) {
  std::lock_guard lock(store_->Mutex);
  store_->Searches.erase(FindFileRec.DirIndex);
  // With 0 in place, a second close or a further FindNextFile finds no search.
  FindFileRec.DirIndex = 0;
}

bool MemoryFileSystem::DeleteFile(const std::u16string& FileName) {
  std::lock_guard lock(store_->Mutex);
  auto it = store_->Files.find(store_->Key(FileName));
  if (it == store_->Files.end()) {
    plat::os::SetLastError(plat::os::kErrorFileNotFound);
    return false;
  }
  if (store_->IsOpen(it->second)) {
    plat::os::SetLastError(plat::os::kErrorSharingViolation);
    return false;
  }
  store_->Files.erase(it);
  return true;
}

bool MemoryFileSystem::RenameFile(const std::u16string& OldName, const std::u16string& NewName) {
  std::lock_guard lock(store_->Mutex);
  auto it = store_->Files.find(store_->Key(OldName));
  if (it == store_->Files.end()) {
    plat::os::SetLastError(plat::os::kErrorFileNotFound);
    return false;
  }
  const std::u16string new_key = store_->Key(NewName);
  if (store_->IsOpen(it->second)) {
    plat::os::SetLastError(plat::os::kErrorSharingViolation);
    return false;
  }
  // The same key is let through, so a rename may change just the case of a name.
  if (store_->Files.count(new_key) > 0 && new_key != it->first) {
    plat::os::SetLastError(plat::os::kErrorFileExists);
    return false;
  }
  // This copy keeps the file alive, as erasing the entry drops the map's own reference.
  std::shared_ptr<Store::File> file = it->second;
  store_->Files.erase(it);
  file->Name = store_->Full(NewName);
  store_->Files[new_key] = file;
  return true;
}

}  // namespace testsupport
