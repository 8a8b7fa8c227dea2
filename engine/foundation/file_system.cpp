// The operations every file system shares: existence tests, error texts and
// copying of files and directory trees.
#include "engine/foundation/file_system.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/format_text.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/foundation/utf_text.h"
#include "platform/os/errors.h"

namespace vaz {

namespace {

bool IsDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

std::u16string JoinPath(const std::u16string& dir, const std::u16string& name) {
  // An empty directory yields the bare name, and an existing delimiter is not doubled: "a" and "b"
  // give "a\b", "a/" and "b" give "a/b".
  if (dir.empty() || IsDelimiter(dir.back())) return dir + name;
  return dir + u"\\" + name;
}

std::u16string ExtractName(const std::u16string& path) {
  // The colon counts as well, so "C:x.dat" gives "x.dat"; a path that ends in a delimiter gives an
  // empty name.
  size_t pos = path.find_last_of(u"\\/:");
  return pos == std::u16string::npos ? path : path.substr(pos + 1);
}

// Closes a handle when it goes, keeping the last error of the failing step
// for the caller.
class OpenHandle {
 public:
  OpenHandle(TvwFileSystem& fs, TvwFileHandle handle) : fs_(fs), handle_(handle) {}
  ~OpenHandle() {
    if (!TvwFileSystem::IsValidHandle(handle_)) return;
    // Closing may set an error of its own, so the code is saved before it and restored after it.
    int32_t saved = fs_.GetLastError();
    try {
      fs_.CloseFile(handle_);
    } catch (...) {
    }
    fs_.SetLastError(saved);
  }
  // A copy would close the same handle a second time.
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  TvwFileHandle get() const { return handle_; }
  bool valid() const { return TvwFileSystem::IsValidHandle(handle_); }

 private:
  TvwFileSystem& fs_;
  TvwFileHandle handle_;
};

[[noreturn]] void RaiseInOut(const char* templ, const std::u16string& path, int32_t code) {
  // The code is passed in by value before the throw, so handles closing during unwinding cannot
  // change what the exception reports.
  throw EInOutError(FormatTextOrTemplate(templ, {path}), code);
}

// Moves the parts one by one through move(position offset, part), stopping
// at the first that moves less than it holds: the bytes moved, or the
// failure of the first part.
template <typename Part, typename Move>
int32_t MovePartByPart(const Part* Parts, int32_t Count, Move&& move) {
  int64_t moved = 0;
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t r = move(moved, Parts[i]);
    if (r > 0) moved += r;
    // With parts of 100 bytes, a second part that moves 40 gives 140, and one that fails with -1
    // gives 100; only a failing first part returns its own code. Stopping here keeps the moved
    // bytes contiguous.
    if (r != Parts[i].Count) return moved > 0 ? static_cast<int32_t>(moved) : r;
  }
  return static_cast<int32_t>(moved);
}

}  // namespace

int32_t TvwFileSystem::FileReadScatter(TvwFileHandle Handle, int64_t Pos, const ReadPart* Parts, int32_t Count) {
  return MovePartByPart(Parts, Count, [&](int64_t moved, const ReadPart& part) {
    // Each part continues where the previous one ended in the file, though the memory blocks may
    // lie apart.
    return FileReadPages(Handle, Pos + moved, part.Data, part.Count);
  });
}

int32_t TvwFileSystem::FileWriteGather(TvwFileHandle Handle, int64_t Pos, const WritePart* Parts, int32_t Count) {
  return MovePartByPart(Parts, Count, [&](int64_t moved, const WritePart& part) {
    return FileWrite(Handle, Pos + moved, part.Data, part.Count);
  });
}

std::u16string TvwFileSystem::GetErrorMessage(int32_t ErrorCode) {
  if (ErrorCode == kFsErrorNoLockingSupport) return u"No locking support";
  // The order matters: codes above the locking one are not system codes, and only those below it
  // reach the system's text lookup.
  if (ErrorCode > kFsErrorNoLockingSupport) return u"Unknown reason";
  return Utf8ToUtf16(plat::os::ErrorText(static_cast<uint32_t>(ErrorCode)));
}

TvwFileHandle TvwFileSystem::CreateNewFile(const std::u16string& FilePath) {
  // A directory of that name blocks the creation too. The error is set by hand because the lookups
  // succeeded and would leave no reason for the -1.
  if (FileExists(FilePath) || DirectoryExists(FilePath)) {
    SetLastError(static_cast<int32_t>(plat::os::kErrorFileExists));
    return -1;
  }
  return CreateFile(FilePath);
}

bool TvwFileSystem::FileExists(const std::u16string& FileName) {
  TvwFindFileRec rec;
  bool found = FindFirstFile(FileName, 0, rec) && (rec.Attr & faDirectory) == 0;
  // The search is closed whether or not it found something, so rec must be fit for closing after a
  // failed FindFirstFile.
  FindFileClose(rec);
  return found;
}

bool TvwFileSystem::DirectoryExists(const std::u16string& DirName) {
  std::u16string name = DirName;
  // One trailing delimiter is dropped so that the search looks for the directory's own entry:
  // "C:\data\" is looked up as "C:\data".
  if (!name.empty() && IsDelimiter(name.back())) name.pop_back();
  TvwFindFileRec rec;
  bool found = FindFirstFile(name, faDirectory, rec) && (rec.Attr & faDirectory) != 0;
  FindFileClose(rec);
  return found;
}

bool TvwFileSystem::CopyFile(const std::u16string& Source, const std::u16string& Target) {
  std::u16string target = Target;
  // A directory as target receives the file under its source name: "C:\a.dat" copied to "D:\out"
  // becomes "D:\out\a.dat".
  if (DirectoryExists(Target)) target = JoinPath(Target, ExtractName(Source));
  // The source is opened first, so a source that cannot be opened leaves the target uncreated.
  OpenHandle src(*this, OpenFile(Source, fmOpenRead));
  if (!src.valid()) return false;
  OpenHandle dst(*this, CreateFile(target));
  if (!dst.valid()) return false;
  constexpr int32_t kBlock = 4096;
  std::vector<char> buffer(kBlock);
  int64_t pos = 0;
  for (;;) {
    int32_t read = FileRead(src.get(), pos, buffer.data(), kBlock);
    // A failed read is no end of file: the target would be short.
    if (read < 0) return false;
    // A short write counts as failure. After a false return the target may exist with only part of
    // the data.
    if (read > 0 && FileWrite(dst.get(), pos, buffer.data(), read) != read) return false;
    pos += read;
    // A short block ends the loop: 5000 bytes take reads of 4096 and 904. A size of exactly 8192
    // takes a third read of 0 bytes, which writes nothing.
    if (read < kBlock) break;
  }
  // A file system may report a failed read as zero bytes: the copy is whole
  // only when it reached the source's end.
  try {
    if (pos != GetFileSize(src.get())) {
      SetLastError(static_cast<int32_t>(plat::os::kErrorReadFault));
      return false;
    }
  } catch (const Exception&) {
    // GetFileSize may throw, but the caller of this method expects false for a copy that could not
    // be confirmed.
    return false;
  }
  return true;
}

void TvwFileSystem::CopyFrom(TvwFileSystem& FileSystem, const std::u16string& SrcDirName,
                             const std::u16string& DstDirName) {
  TvwFindFileRec rec;
  // Closes the search on every way out, including the exceptions raised below. It is declared
  // after rec, so it runs while rec still exists.
  struct SearchCloser {
    TvwFileSystem& fs;
    TvwFindFileRec& rec;
    ~SearchCloser() { fs.FindFileClose(rec); }
  } closer{FileSystem, rec};
  constexpr int32_t kBlock = 32768;
  std::vector<char> buffer(kBlock);
  // DstDirName must already exist: only the directories found below the source are created. Each
  // recursion level has its own search record and buffer, so the outer listing continues
  // undisturbed.
  for (bool found = FileSystem.FindFirstFile(JoinPath(SrcDirName, u"*.*"), 511, rec); found;
       found = FileSystem.FindNextFile(rec)) {
    std::u16string src = JoinPath(SrcDirName, rec.Name);
    std::u16string dst = JoinPath(DstDirName, rec.Name);
    if (rec.Attr & faDirectory) {
      // "." and ".." of an operating-system listing are no subtrees.
      if (rec.Name == u"." || rec.Name == u"..") continue;
      if (!CreateDir(dst)) RaiseInOut("Cannot create directory \"%s\".", dst, GetLastError());
      CopyFrom(FileSystem, src, dst);
      continue;
    }
    // Both handles live for one pass of the loop and are closed before the next entry. Source
    // errors come from FileSystem, target errors from this object.
    OpenHandle in(FileSystem, FileSystem.OpenFile(src, fmOpenRead));
    OpenHandle out(*this, CreateFile(dst));
    if (!in.valid()) RaiseInOut("Cannot open source file \"%s\".", src, FileSystem.GetLastError());
    if (!out.valid()) RaiseInOut("Cannot create file \"%s\".", dst, GetLastError());
    // The size is taken once: 70,000 bytes move as 32,768, 32,768 and 4,464. An empty file is
    // created and gets no blocks.
    int64_t size = FileSystem.GetFileSize(in.get());
    for (int64_t pos = 0; pos < size; pos += kBlock) {
      auto count = static_cast<int32_t>(std::min<int64_t>(kBlock, size - pos));
      // A block that does not move whole would leave a damaged copy.
      if (FileSystem.FileRead(in.get(), pos, buffer.data(), count) != count) {
        RaiseInOut("Cannot read file \"%s\".", src, FileSystem.GetLastError());
      }
      if (FileWrite(out.get(), pos, buffer.data(), count) != count) {
        RaiseInOut("Cannot write file \"%s\".", dst, GetLastError());
      }
    }
  }
}

bool ProbeRangeLocked(TvwFileSystem& FileSystem, TvwFileHandle Handle, int64_t StartPos,
                      int64_t Length) {
  // Probes by taking the lock itself, so any failure to get it counts as locked. The end is passed
  // as a position, not a length: start 100, length 10 gives 100 and 110.
  if (FileSystem.LockFile(Handle, StartPos, StartPos + Length, true) <= 0) return true;
  // The unlock repeats exactly the arguments of the lock; otherwise the probe would leave the
  // range locked behind it.
  FileSystem.UnlockFile(Handle, StartPos, StartPos + Length, true);
  return false;
}

}  // namespace vaz
