// The single-file container: a whole tree of files and directories kept in
// one operating-system file, presented as a TvwFileSystem so that the page
// manager and the data files work on it as on the OS file system.
//
// A TvwCompoundFileIntf is one client of the process's implementation of a
// container file (compound_file_impl.h). Every access runs inside a read or
// write bracket of that client; a bracket another client of the process
// holds refuses it (last error 32), and between processes the brackets are
// backed by byte-range locks on the container's header. Inner paths use "\"
// (or "/") as delimiter; "\" alone is the root directory. Inner handles
// start at 32; every handle may read and write whatever mode it was opened
// with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/file_system.h"
#include "engine/foundation/runtime_errors.h"

namespace vaz {

class TvwCompoundFileImpl;
class TvwVirtualFile;

// A fault of the container's own (unbalanced brackets, failed commits, a
// container that cannot be compressed or renamed).
class EdwCompoundFileError : public Exception {
 public:
  explicit EdwCompoundFileError(std::string message, int16_t code = 0)
      : Exception(std::move(message)), FCode(code) {}
  int16_t Code() const { return FCode; }

 private:
  int16_t FCode;
};

// Called by PerformCheck for each defect: the name of the tile chain it
// concerns and the text of the defect.
using TvwCompoundFileDefectEvent =
    std::function<void(const std::u16string& FilePath, const std::u16string& Msg)>;

class TvwCompoundFileIntf : public TvwFileSystem {
 public:
  // A closed client with shared access. Host is the file system that holds
  // the container file (not owned); nil stands for the operating system's.
  explicit TvwCompoundFileIntf(TvwFileSystem* Host = nullptr);
  // Closes the container when it is still open (errors are dropped).
  ~TvwCompoundFileIntf() override;

  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(const std::u16string& Value) { FFileName = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool SharedAccess() const { return FSharedAccess; }
  // Raises EInOutError "Compound file is already open." while open.
  void SetSharedAccess(bool Value);
  bool IsOpen() const { return FCompoundFileImpl != nullptr; }
  // The container's tile count and the length of its free list.
  int32_t PageCount();
  int32_t FreePagesCount();
  // 2 (read and write) or 0 (read only), plus 64 unless exclusive.
  int32_t FileMode() const;
  char16_t Delimiter() const { return u'\\'; }

  // True when the operating-system file starts with the container's magic,
  // or cannot be opened because another opener excludes it.
  static bool IsCompoundFile(const std::u16string& FileName);
  // Writes a new empty container under FileName, replacing a file there;
  // EInOutError "Cannot create file %s." on failure. Does not open it.
  void NewFile();
  // True while an inner file (not a directory) is loaded, as while a handle
  // is open on it.
  bool HasOpenFiles();

  // Opens the container (see the implementation's Open): joins a shared
  // implementation of the same file in the process, or makes one. Raises
  // EInOutError for a missing, locked or foreign file.
  void Open() override;
  // Releases every handle of this client and its registration; the last
  // client closes the implementation, which raises when a bracket is still
  // held or the background thread failed.
  void Close() override;

  // This client's brackets: false when refused. A granted bracket keeps the
  // container's critical section entered until it ends, so a bracket ends on
  // the thread that began it. Unbalanced ends raise EdwCompoundFileError.
  bool BeginRead();
  bool BeginWrite();
  void EndRead();
  void EndWrite();

  // Copies an inner file out to the operating system; the inner file's
  // pending changes are committed first. EInOutError "File %s not found.",
  // "Cannot create file %s." or "Sharing violation in export".
  void ExportFile(const std::u16string& FilePath, const std::u16string& Target);
  // Exports every entry matching Mask's name part into DirName (which ends
  // in its own delimiter). EInOutError "Directory "%s" not found.".
  void ExportFiles(const std::u16string& Mask, const std::u16string& DirName, bool Recurse);

  // Diagnostics, straight from the container file.
  // Tile PageNo (of tile 0 not the lock area 768-1023).
  void GetPageData(int32_t PageNo, std::vector<uint8_t>& Data);
  // The start tile of the file's entry; -1 when missing or refused.
  int32_t GetFirstPageNo(const std::u16string& FilePath);
  int32_t GetFreeListPage();
  int32_t GetSuccessorPage(int32_t PageNo);

  // Rebuilds the container without free tiles; the old one stays as the
  // ".bak" file. EdwCompoundFileError "Cannot compress with open files." or
  // "Cannot rename compound file "%s".".
  void Compress();
  // Checks a container that this object has not open: the number of
  // defects, each reported to the handler when one is given.
  int32_t PerformCheck(const TvwCompoundFileDefectEvent& OnCompoundFileDefect = {});

  std::u16string GetBaseDirectory() override { return u"\\"; }
  int32_t GetPageSize() override;
  void SetPageSize(int32_t Value) override { FPageSize = Value; }
  void SetLastError(int32_t Code) override { FLastError = Code; }
  bool SupportsExclusiveFiles() override { return false; }
  // The code of the last failure; reading it resets it to 0.
  int32_t GetLastError() override;
  TvwFileHandle CreateFile(const std::u16string& FilePath) override;
  TvwFileHandle OpenFile(const std::u16string& FilePath, int32_t Mode) override;
  int32_t FileRead(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) override;
  // Writes only from a position up to the current size: an inner file has
  // no holes (0 otherwise).
  int32_t FileWrite(TvwFileHandle Handle, int64_t Pos, const void* Data, int32_t Count) override;
  int64_t GetFileSize(TvwFileHandle Handle) override;
  // Cuts or extends the inner file; freed tiles go to the free list.
  void SetFileSize(TvwFileHandle Handle, int64_t Size) override;
  bool EndOfFile(TvwFileHandle Handle, int64_t Pos) override;
  void CloseFile(TvwFileHandle Handle) override;
  // Takes this client's write (WriteLock) or read bracket whatever the
  // range; it is held until UnlockFile.
  int32_t LockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                   bool WriteLock) override;
  void UnlockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                  bool WriteLock) override;
  bool CreateDir(const std::u16string& DirPath) override;
  bool RemoveDir(const std::u16string& DirPath) override;
  bool FindFirstFile(const std::u16string& Path, int32_t Attr,
                     TvwFindFileRec& FindFileRec) override;
  bool FindNextFile(TvwFindFileRec& FindFileRec) override;
  void FindFileClose(TvwFindFileRec& /*FindFileRec*/) override {}
  bool DeleteFile(const std::u16string& FileName) override;
  int32_t Clear() override { return 0; }
  // Renames inside one directory (else code 1); an existing new name gives
  // code 183.
  bool RenameFile(const std::u16string& OldName, const std::u16string& NewName) override;
  // A name with a path part unchanged, else "\" and the name.
  std::u16string ExpandFileName(const std::u16string& FileName) override;

 private:
  class Bracket;

  void CheckOpen() const;
  void CheckWritable() const;
  TvwVirtualFile* FileOf(TvwFileHandle Handle);
  void ReleaseHandle(size_t Index);
  // Leaves `code` as last error and gives `result`.
  template <typename T>
  T Fail(int32_t code, T result) {
    FLastError = code;
    return result;
  }

  TvwFileSystem* FHost;
  TvwCompoundFileImpl* FCompoundFileImpl = nullptr;
  int32_t FClientHdl = 0;
  bool FReadOnly = false;
  bool FExclusive = false;
  std::vector<TvwVirtualFile*> FFileHandles;  // handle = position + 32
  int32_t FLastError = 0;
  int32_t FPageSize = 0;
  std::u16string FFileName;
  bool FSharedAccess = true;
};

}  // namespace vaz
