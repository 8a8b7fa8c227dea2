// Files held in memory for a session's temporary tables.
#include "engine/foundation/in_memory_file_system.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/utf_text.h"
#include "platform/os/directory.h"
#include "platform/os/errors.h"

namespace vaz {

namespace {

// Shared by all in-memory file systems used on a thread. Success does not reset it, so it tells
// something only after a failure.
thread_local int32_t t_last_error = 0;

bool IsSlash(char16_t c) { return c == u'\\' || c == u'/'; }

// The path with one kind of slash and none at the end; as it is compared
// (`fold`) with ASCII letters in upper case too.
std::u16string Folded(const std::u16string& path, bool fold = true) {
  // For example "\Temp\\a.dat" becomes "/TEMP/A.DAT". Runs of slashes shrink to one, and a lone
  // root slash is kept. Letters outside ASCII keep their case, so names differing in those are
  // different files.
  std::u16string out;
  out.reserve(path.size());
  for (char16_t c : path) {
    if (IsSlash(c)) {
      if (!out.empty() && out.back() == u'/') continue;
      c = u'/';
    } else if (fold && c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - u'a' + u'A');
    }
    out.push_back(c);
  }
  while (out.size() > 1 && out.back() == u'/') out.pop_back();
  return out;
}

// The folded directory part (without the last slash) and the last part.
void Split(const std::u16string& folded, std::u16string& dir, std::u16string& name) {
  const size_t slash = folded.find_last_of(u'/');
  dir = slash == std::u16string::npos ? std::u16string() : folded.substr(0, slash);
  name = slash == std::u16string::npos ? folded : folded.substr(slash + 1);
}

std::u16string LastPart(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// What is kept of deleted files: a few statements' temporary tables.
constexpr size_t kSpareFiles = 8;
// 8 MiB, measured by the capacity of the buffers, since they are empty while kept.
constexpr size_t kSpareByteLimit = size_t{8} << 20;

}  // namespace

void TvwInMemoryFileSystem::SetLastError(int32_t Code) { t_last_error = Code; }

int32_t TvwInMemoryFileSystem::GetLastError() { return t_last_error; }

std::shared_ptr<TvwInMemoryFileSystem::Bytes> TvwInMemoryFileSystem::HandleData(TvwFileHandle Handle) {
  // The caller must hold FMutex. The returned pointer is a further reference to the bytes.
  const auto it = FHandles.find(Handle);
  if (it != FHandles.end()) return it->second;
  t_last_error = static_cast<int32_t>(plat::os::kErrorInvalidHandle);
  return nullptr;
}

TvwFileHandle TvwInMemoryFileSystem::CreateFile(const std::u16string& FilePath) {
  std::lock_guard lock(FMutex);
  // The lookup adds an entry when the name is new, which shows as Data being null. Otherwise the
  // map holds one reference and each open handle another, so a use count above 1 means that the
  // file is open.
  Entry& entry = FFiles[Folded(FilePath)];
  if (entry.Data != nullptr && entry.Data.use_count() > 1) {
    // Open elsewhere: not emptied under its holder.
    t_last_error = static_cast<int32_t>(plat::os::kErrorSharingViolation);
    return -1;
  }
  entry.Name = FilePath;
  // A new file takes over the buffer of a deleted one if there is one, which saves allocating and
  // growing it again.
  if (entry.Data == nullptr && !FSpare.empty()) {
    entry.Data = std::move(FSpare.back());
    FSpare.pop_back();
    FSpareBytes -= entry.Data->capacity();
  }
  if (entry.Data == nullptr) entry.Data = std::make_shared<Bytes>();
  // Empties an existing file; the capacity stays for the writes to come.
  entry.Data->clear();
  // Numbers are handed out in rising order and not given again after a close, so a stale handle is
  // reported as invalid instead of reaching another file.
  const TvwFileHandle handle = FNextHandle++;
  FHandles[handle] = entry.Data;
  return handle;
}

TvwFileHandle TvwInMemoryFileSystem::OpenFile(const std::u16string& FilePath, int32_t Mode) {
  std::lock_guard lock(FMutex);
  // Refuses the access value 3 and modes above the last sharing value: 0x42 passes, 0x43 and 0x50
  // do not. Beyond this check Mode has no effect, as the handle records only the file's bytes.
  if ((Mode & 0x03) == 0x03 || Mode > 0x4F) {
    t_last_error = static_cast<int32_t>(plat::os::kErrorInvalidParameter);
    return -1;
  }
  const auto it = FFiles.find(Folded(FilePath));
  if (it == FFiles.end()) {
    t_last_error = static_cast<int32_t>(plat::os::kErrorFileNotFound);
    return -1;
  }
  const TvwFileHandle handle = FNextHandle++;
  // The handle shares the bytes and does not refer to the name, so it keeps working when the file
  // is renamed or deleted.
  FHandles[handle] = it->second.Data;
  return handle;
}

int32_t TvwInMemoryFileSystem::FileRead(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) {
  std::lock_guard lock(FMutex);
  const std::shared_ptr<Bytes> bytes = HandleData(Handle);
  if (bytes == nullptr) return -1;
  // Reading at or past the end gives 0 and sets no error.
  if (Pos < 0 || Count <= 0 || Pos >= static_cast<int64_t>(bytes->size())) return 0;
  // Cut to what is left: 20 bytes asked for at 90 in a file of 100 give 10.
  const auto count = std::min<int64_t>(Count, static_cast<int64_t>(bytes->size()) - Pos);
  std::memcpy(Data, bytes->data() + Pos, static_cast<size_t>(count));
  return static_cast<int32_t>(count);
}

int32_t TvwInMemoryFileSystem::FileWrite(TvwFileHandle Handle, int64_t Pos, const void* Data, int32_t Count) {
  std::lock_guard lock(FMutex);
  const std::shared_ptr<Bytes> bytes = HandleData(Handle);
  if (bytes == nullptr) return -1;
  if (Pos < 0) return 0;
  if (Count <= 0) return 0;
  const auto end = static_cast<size_t>(Pos) + static_cast<size_t>(Count);
  if (end > bytes->size()) {
    // Grows by half again at least, so that appending page by page does not
    // copy the file every time.
    if (end > bytes->capacity()) bytes->reserve(std::max(end, bytes->capacity() + bytes->capacity() / 2));
    // Fills a gap before Pos with zeros: 4 bytes written at 20 to a file of 10 make it 24 long,
    // with bytes 10 to 19 zero.
    bytes->resize(end, 0);
  }
  std::memcpy(bytes->data() + Pos, Data, static_cast<size_t>(Count));
  return Count;
}

int64_t TvwInMemoryFileSystem::GetFileSize(TvwFileHandle Handle) {
  std::lock_guard lock(FMutex);
  const std::shared_ptr<Bytes> bytes = HandleData(Handle);
  return bytes == nullptr ? -1 : static_cast<int64_t>(bytes->size());
}

void TvwInMemoryFileSystem::SetFileSize(TvwFileHandle Handle, int64_t Size) {
  std::lock_guard lock(FMutex);
  const std::shared_ptr<Bytes> bytes = HandleData(Handle);
  // Only shortens: a larger Size changes nothing, and files grow through FileWrite.
  if (bytes != nullptr && Size >= 0 && Size < static_cast<int64_t>(bytes->size()))
    bytes->resize(static_cast<size_t>(Size));
}

bool TvwInMemoryFileSystem::EndOfFile(TvwFileHandle Handle, int64_t Pos) {
  std::lock_guard lock(FMutex);
  const std::shared_ptr<Bytes> bytes = HandleData(Handle);
  // An unknown handle counts as being at the end, so a loop that reads until the end stops.
  return bytes == nullptr || Pos >= static_cast<int64_t>(bytes->size());
}

void TvwInMemoryFileSystem::CloseFile(TvwFileHandle Handle) {
  std::lock_guard lock(FMutex);
  // Drops the handle's reference. For a file deleted meanwhile, the last close frees the bytes. An
  // unknown handle is ignored.
  FHandles.erase(Handle);
}

int32_t TvwInMemoryFileSystem::LockFile(TvwFileHandle Handle, int64_t, int64_t, bool) {
  std::lock_guard lock(FMutex);
  // No ranges are recorded: a lock is granted on any open handle, even where another handle has
  // asked for the same bytes, and UnlockFile therefore has nothing to undo.
  return HandleData(Handle) != nullptr ? 1 : -1;
}

void TvwInMemoryFileSystem::UnlockFile(TvwFileHandle, int64_t, int64_t, bool) {}

// Directories are not stored. They exist as the front part of file names, so there is nothing to
// create or remove.
bool TvwInMemoryFileSystem::CreateDir(const std::u16string&) { return true; }

bool TvwInMemoryFileSystem::RemoveDir(const std::u16string&) { return true; }

// Looks for the next match after the DirIndex entries already given. It starts anew from the
// pattern on each call and keeps no iterator in the record, so files may come and go between
// calls; the count then applies to the changed set. The caller holds FMutex.
bool TvwInMemoryFileSystem::FindAt(TvwFindFileRec& FindFileRec) {
  std::u16string dir, mask;
  Split(std::u16string(FindFileRec.PathPattern), dir, mask);
  const bool wild = mask.find_first_of(u"*?") != std::u16string::npos;
  const auto take_file = [&](const Entry& entry) {
    FindFileRec.Name = LastPart(entry.Name);
    FindFileRec.Attr = faArchive;
    FindFileRec.Size = static_cast<int64_t>(entry.Data->size());
    FindFileRec.Time = 0;
    ++FindFileRec.DirIndex;
    return true;
  };
  // A directory is there while a file below it is.
  const auto take_directory = [&](const Entry& entry) {
    // Takes the name in the spelling of the file below it. Only the slashes are folded, which
    // keeps positions equal to those in the key: for the pattern "/TMP/SUB" and the file
    // "\Tmp\Sub\a.dat", 3 characters from position 5 give "Sub".
    FindFileRec.Name = Folded(entry.Name, false).substr(dir.empty() ? 0 : dir.size() + 1, mask.size());
    FindFileRec.Attr = faDirectory;
    FindFileRec.Size = 0;
    FindFileRec.Time = 0;
    ++FindFileRec.DirIndex;
    return true;
  };
  // The closing slash keeps "/TMP/SUB" from matching a file below "/TMP/SUBSET".
  const std::u16string below = (dir.empty() ? mask : dir + u"/" + mask) + u"/";
  if (!wild) {
    // One name is found by its key: the file itself, else the first file
    // below it, which makes it a directory (every session's temporary
    // table asks for a name that is not there yet).
    if (FindFileRec.DirIndex != 0) return false;
    const std::u16string key = below.substr(0, below.size() - 1);
    if (const auto it = FFiles.find(key); it != FFiles.end() && (FindFileRec.ExcludeAttr & faArchive) == 0)
      return take_file(it->second);
    if ((FindFileRec.ExcludeAttr & faDirectory) != 0) return false;
    // Keys are sorted, so those starting with this prefix follow each other from here, and looking
    // at the first one is enough.
    const auto it = FFiles.lower_bound(below);
    return it != FFiles.end() && it->first.size() > below.size() && it->first.compare(0, below.size(), below) == 0 &&
           take_directory(it->second);
  }
  const std::string mask_utf8 = Utf16ToUtf8(mask);
  int32_t seen = 0;
  std::u16string entry_dir, entry_name;
  for (const auto& [key, entry] : FFiles) {
    Split(key, entry_dir, entry_name);
    // A wildcard finds files directly in the directory; subdirectories are not listed.
    if (entry_dir != dir || !plat::os::MatchesPattern(mask_utf8, Utf16ToUtf8(entry_name))) continue;
    // Passes over the matches already given: with DirIndex 2 the third one is taken.
    if ((FindFileRec.ExcludeAttr & faArchive) != 0 || seen++ < FindFileRec.DirIndex) continue;
    return take_file(entry);
  }
  return false;
}

bool TvwInMemoryFileSystem::FindFirstFile(const std::u16string& Path, int32_t Attr, TvwFindFileRec& FindFileRec) {
  std::lock_guard lock(FMutex);
  const std::u16string folded = Folded(Path);
  FindFileRec.DirIndex = 0;
  // Holds the kinds the caller did not ask for: Attr 0 excludes 0x16, and Attr faDirectory leaves
  // 0x06. Ordinary files are thus not excluded by any Attr.
  FindFileRec.ExcludeAttr = ~Attr & (faHidden | faSysFile | faDirectory);
  // One place is kept for the closing zero, which leaves 255 characters for the pattern.
  const size_t capacity = sizeof(FindFileRec.PathPattern) / sizeof(char16_t) - 1;
  if (folded.size() > capacity) {
    t_last_error = static_cast<int32_t>(plat::os::kErrorPathNotFound);
    return false;
  }
  std::copy(folded.begin(), folded.end(), FindFileRec.PathPattern);
  FindFileRec.PathPattern[folded.size()] = u'\0';
  if (FindAt(FindFileRec)) return true;
  t_last_error = static_cast<int32_t>(plat::os::kErrorFileNotFound);
  return false;
}

bool TvwInMemoryFileSystem::FindNextFile(TvwFindFileRec& FindFileRec) {
  std::lock_guard lock(FMutex);
  if (FindAt(FindFileRec)) return true;
  t_last_error = static_cast<int32_t>(plat::os::kErrorNoMoreFiles);
  return false;
}

// A search holds nothing outside its record, so resetting that is all, and no lock is needed.
void TvwInMemoryFileSystem::FindFileClose(TvwFindFileRec& FindFileRec) {
  FindFileRec.DirIndex = 0;
  FindFileRec.PathPattern[0] = u'\0';
}

bool TvwInMemoryFileSystem::DeleteFile(const std::u16string& FileName) {
  std::lock_guard lock(FMutex);
  const auto it = FFiles.find(Folded(FileName));
  if (it == FFiles.end()) {
    t_last_error = static_cast<int32_t>(plat::os::kErrorFileNotFound);
    return false;
  }
  // Taken out of the entry first, so that a use count of 1 below means no handle has the file
  // open.
  std::shared_ptr<Bytes> data = std::move(it->second.Data);
  FFiles.erase(it);
  // A file still open stays its holders' own.
  if (data != nullptr && data.use_count() == 1 && FSpare.size() < kSpareFiles &&
      FSpareBytes + data->capacity() <= kSpareByteLimit) {
    data->clear();
    // Counted by capacity, which does not change while the buffer is spare, so CreateFile
    // subtracts the same amount when it takes the buffer.
    FSpareBytes += data->capacity();
    FSpare.push_back(std::move(data));
  }
  return true;
}

int32_t TvwInMemoryFileSystem::Clear() {
  std::lock_guard lock(FMutex);
  const auto count = static_cast<int32_t>(FFiles.size());
  // Files still open lose their names, but their handles keep the bytes until they are closed.
  FFiles.clear();
  FSpare.clear();
  FSpareBytes = 0;
  return count;
}

bool TvwInMemoryFileSystem::RenameFile(const std::u16string& OldName, const std::u16string& NewName) {
  std::lock_guard lock(FMutex);
  const std::u16string from = Folded(OldName), to = Folded(NewName);
  const auto it = FFiles.find(from);
  if (it == FFiles.end()) {
    t_last_error = static_cast<int32_t>(plat::os::kErrorFileNotFound);
    return false;
  }
  // A new name with the same key is let through, so a rename can change just the spelling, as from
  // "a.dat" to "A.DAT".
  if (from != to && FFiles.count(to) > 0) {
    t_last_error = static_cast<int32_t>(plat::os::kErrorAlreadyExists);
    return false;
  }
  // Moved out and erased before the new key is set, since both keys may be the same. The bytes are
  // not copied, and open handles stay on them.
  Entry entry = std::move(it->second);
  FFiles.erase(it);
  entry.Name = NewName;
  FFiles[to] = std::move(entry);
  return true;
}

int32_t TvwInMemoryFileSystem::FileCount() {
  std::lock_guard lock(FMutex);
  return static_cast<int32_t>(FFiles.size());
}

int64_t TvwInMemoryFileSystem::SpareBytes() {
  std::lock_guard lock(FMutex);
  return static_cast<int64_t>(FSpareBytes);
}

}  // namespace vaz
