// Files held in the process's memory: the storage of a session's temporary
// result tables, which nobody else opens and which go when they are deleted
// or the session ends. Names compare without regard to ASCII case and
// either slash; a path's directory needs no creating. Ranges are never
// contended (every file is the session's own), so a lock is always granted.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/foundation/file_system.h"

namespace vaz {

class TvwInMemoryFileSystem : public TvwFileSystem {
 public:
  TvwInMemoryFileSystem() = default;

  int32_t GetPageSize() override { return 8192; }
  void SetPageSize(int32_t /*Value*/) override {}
  void SetLastError(int32_t Code) override;
  bool SupportsExclusiveFiles() override { return true; }
  int32_t GetLastError() override;
  TvwFileHandle CreateFile(const std::u16string& FilePath) override;
  TvwFileHandle OpenFile(const std::u16string& FilePath, int32_t Mode) override;
  int32_t FileRead(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) override;
  int32_t FileWrite(TvwFileHandle Handle, int64_t Pos, const void* Data, int32_t Count) override;
  int64_t GetFileSize(TvwFileHandle Handle) override;
  // Cuts a longer file to Size; a shorter one stays as it is.
  void SetFileSize(TvwFileHandle Handle, int64_t Size) override;
  bool EndOfFile(TvwFileHandle Handle, int64_t Pos) override;
  void CloseFile(TvwFileHandle Handle) override;
  int32_t LockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override;
  void UnlockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override;
  bool CreateDir(const std::u16string& DirPath) override;
  bool RemoveDir(const std::u16string& DirPath) override;
  // Entries of the pattern's directory whose names match its last part
  // ("*" and "?" as wildcards); a pattern naming a directory that holds
  // files finds that directory.
  bool FindFirstFile(const std::u16string& Path, int32_t Attr, TvwFindFileRec& FindFileRec) override;
  bool FindNextFile(TvwFindFileRec& FindFileRec) override;
  void FindFileClose(TvwFindFileRec& FindFileRec) override;
  // A file still open stays readable and writable through its handles
  // until they are closed; its name is free at once.
  bool DeleteFile(const std::u16string& FileName) override;
  // Drops every file; the number dropped.
  int32_t Clear() override;
  bool RenameFile(const std::u16string& OldName, const std::u16string& NewName) override;
  std::u16string ExpandFileName(const std::u16string& FileName) override { return FileName; }

  // The number of files held (for tests).
  int32_t FileCount();
  // The bytes kept from deleted files for the next files made (for tests).
  int64_t SpareBytes();

 private:
  using Bytes = std::vector<uint8_t>;
  struct Entry {
    std::u16string Name;
    std::shared_ptr<Bytes> Data;
  };
  bool FindAt(TvwFindFileRec& FindFileRec);
  std::shared_ptr<Bytes> HandleData(TvwFileHandle Handle);

  std::mutex FMutex;
  std::map<std::u16string, Entry> FFiles;  // by folded path
  std::map<TvwFileHandle, std::shared_ptr<Bytes>> FHandles;
  TvwFileHandle FNextHandle = 1;
  // The storage of a few deleted files, emptied, which the next files made
  // take over: a statement's temporary tables would otherwise hand their
  // memory back at the end and ask for it again at the next statement,
  // and the heap's top would be given back to the system and faulted in
  // again every time.
  std::vector<std::shared_ptr<Bytes>> FSpare;
  size_t FSpareBytes = 0;
};

}  // namespace vaz
