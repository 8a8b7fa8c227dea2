// A file system held in memory: files are byte vectors found by their full
// path without regard to case ("\" and "/" alike), with the share modes,
// byte-range locks and open-file rules of the operating system's file system
// (sharing violation 32, lock violation 33, missing file 2). Several objects
// can serve one store, so that a session's data and lock file systems see
// the same files. Fuzz targets and tests put the bytes of a file in place,
// let the engine open it, and take files out again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/file_system.h"

namespace testsupport {

class MemoryFileSystem : public vaz::TvwFileSystem {
 public:
  using Bytes = std::vector<uint8_t>;
  struct Store;

  // A new empty store with the directory `base` (relative paths are
  // resolved against it).
  explicit MemoryFileSystem(std::u16string base = u"/");
  ~MemoryFileSystem() override;
  // Another file system on this one's store.
  std::unique_ptr<MemoryFileSystem> Share() const;

  // Puts a file in place (made or replaced). Refused (false) while it is open.
  bool PutFile(const std::u16string& path, const Bytes& bytes);
  // The file's bytes; false when there is none.
  bool GetFile(const std::u16string& path, Bytes& bytes) const;
  // Every file: full path -> bytes.
  std::map<std::u16string, Bytes> Snapshot() const;
  // Makes the files these (files not listed go), except those open, which
  // stay as they are.
  void Restore(const std::map<std::u16string, Bytes>& files);
  // How many handles are open.
  int OpenHandles() const;

  std::u16string GetBaseDirectory() override;
  int32_t GetPageSize() override { return 8192; }
  void SetPageSize(int32_t /*Value*/) override {}
  void SetLastError(int32_t Code) override;
  bool SupportsExclusiveFiles() override { return true; }
  int32_t GetLastError() override;
  vaz::TvwFileHandle CreateFile(const std::u16string& FilePath) override;
  vaz::TvwFileHandle OpenFile(const std::u16string& FilePath, int32_t Mode) override;
  int32_t FileRead(vaz::TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) override;
  int32_t FileWrite(vaz::TvwFileHandle Handle, int64_t Pos, const void* Data, int32_t Count) override;
  int64_t GetFileSize(vaz::TvwFileHandle Handle) override;
  void SetFileSize(vaz::TvwFileHandle Handle, int64_t Size) override;
  bool EndOfFile(vaz::TvwFileHandle Handle, int64_t Pos) override;
  void CloseFile(vaz::TvwFileHandle Handle) override;
  int32_t LockFile(vaz::TvwFileHandle Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override;
  void UnlockFile(vaz::TvwFileHandle Handle, int64_t StartPos, int64_t EndPos, bool WriteLock) override;
  bool CreateDir(const std::u16string& DirPath) override;
  bool RemoveDir(const std::u16string& DirPath) override;
  bool FindFirstFile(const std::u16string& Path, int32_t Attr, vaz::TvwFindFileRec& FindFileRec) override;
  bool FindNextFile(vaz::TvwFindFileRec& FindFileRec) override;
  void FindFileClose(vaz::TvwFindFileRec& FindFileRec) override;
  bool DeleteFile(const std::u16string& FileName) override;
  int32_t Clear() override { return 0; }
  bool RenameFile(const std::u16string& OldName, const std::u16string& NewName) override;
  std::u16string ExpandFileName(const std::u16string& FileName) override;

 private:
  explicit MemoryFileSystem(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  std::shared_ptr<Store> store_;
};

}  // namespace testsupport
