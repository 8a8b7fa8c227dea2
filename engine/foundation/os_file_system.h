// The file system of the operating system: the data files of a directory
// database and every lock file, below a base directory. Files have the
// Windows semantics of platform/os (share modes, exclusive byte-range locks
// per handle, open files that cannot be deleted), and the last error is the
// calling thread's system error number.
#pragma once

#include "engine/foundation/file_system.h"

namespace vaz {

class TvwOSFileSystem : public TvwFileSystem {
 public:
  TvwOSFileSystem() = default;

  // Stored unchanged; relative paths are resolved against it.
  void SetBaseDirectory(const std::u16string& Value) { FBaseDirectory = Value; }

  std::u16string GetBaseDirectory() override { return FBaseDirectory; }
  int32_t GetPageSize() override { return 8192; }
  void SetPageSize(int32_t /*Value*/) override {}
  void SetLastError(int32_t Code) override;
  bool SupportsExclusiveFiles() override { return true; }
  int32_t GetLastError() override;
  // Read and write access, no sharing; an existing file is emptied unless
  // it is open elsewhere (then -1 with error 32).
  TvwFileHandle CreateFile(const std::u16string& FilePath) override;
  // In one step: a link in the name's place counts as taken and is never
  // followed.
  TvwFileHandle CreateNewFile(const std::u16string& FilePath) override;
  // -1 with error 87 for access bits 3 or a mode above 0x4F. With
  // PhysicallyExclusive set the file is opened without sharing.
  TvwFileHandle OpenFile(const std::u16string& FilePath, int32_t Mode) override;
  // 0 when Pos is negative (the file pointer cannot go there), -1 when the
  // transfer fails (33 on bytes another handle has locked).
  int32_t FileRead(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) override;
  int32_t FileReadPages(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) override;
  int32_t FileReadScatter(TvwFileHandle Handle, int64_t Pos, const ReadPart* Parts, int32_t Count) override;
  int32_t FileWrite(TvwFileHandle Handle, int64_t Pos, const void* Data, int32_t Count) override;
  int32_t FileWriteGather(TvwFileHandle Handle, int64_t Pos, const WritePart* Parts, int32_t Count) override;
  // Reserves the disk blocks (the file keeps its size); a range past the
  // process's file-size limit fails as a write there would.
  bool ReserveFileSpace(TvwFileHandle Handle, int64_t From, int64_t To) override;
  // Raises EInOutError "Windows cannot determine file size (<code>).".
  int64_t GetFileSize(TvwFileHandle Handle) override;
  // Cuts a longer file to Size; a file at or below Size stays as it is.
  // Raises EInOutError "Cannot set end of of file" when the cut fails.
  void SetFileSize(TvwFileHandle Handle, int64_t Size) override;
  bool EndOfFile(TvwFileHandle Handle, int64_t Pos) override;
  void CloseFile(TvwFileHandle Handle) override;
  // Exclusive whatever WriteLock says; 1 granted, 0 refused (error 33),
  // -1 when no lock is possible on the handle.
  int32_t LockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                   bool WriteLock) override;
  void UnlockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                  bool WriteLock) override;
  bool CreateDir(const std::u16string& DirPath) override;
  bool RemoveDir(const std::u16string& DirPath) override;
  // A file under its exact name is known by one look at it; only a name
  // that may stand in another case is searched for in its directory.
  bool FileExists(const std::u16string& FileName) override;
  bool FindFirstFile(const std::u16string& Path, int32_t Attr,
                     TvwFindFileRec& FindFileRec) override;
  bool FindNextFile(TvwFindFileRec& FindFileRec) override;
  void FindFileClose(TvwFindFileRec& FindFileRec) override;
  bool DeleteFile(const std::u16string& FileName) override;
  int32_t Clear() override { return 0; }
  bool RenameFile(const std::u16string& OldName, const std::u16string& NewName) override;
  // The path resolved against the base directory (unchanged without one).
  std::u16string ExpandFileName(const std::u16string& FileName) override;

 private:
  std::string NativeName(const std::u16string& FileName);

  std::u16string FBaseDirectory;
};

}  // namespace vaz
