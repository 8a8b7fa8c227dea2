// The engine's file-system abstraction: every file the engine touches is
// named by a path inside a TvwFileSystem, opened to an integer handle, read
// and written at 64-bit positions, sized, locked by byte range, listed,
// deleted and renamed through it. Implementations: the OS file system
// (os_file_system.h) and the single-file container.
//
// Failures are reported by result (-1, false, a short count) with the code
// in GetLastError; the operations raise nothing unless they say so.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/directory.h"

namespace vaz {

// A file handle: valid when 0 or above; -1 stands for no file.
using TvwFileHandle = int32_t;

// Open modes of OpenFile: bits 0-1 the access, bits 4-6 the sharing.
enum : int32_t {
  fmOpenRead = 0x00,
  fmOpenWrite = 0x01,
  fmOpenReadWrite = 0x02,
  fmShareCompat = 0x00,     // no sharing
  fmShareExclusive = 0x10,  // no sharing
  fmShareDenyWrite = 0x20,  // others may read
  fmShareDenyRead = 0x30,   // others may write
  fmShareDenyNone = 0x40,   // others may read and write
};

// Error codes of the engine's own beside the system's numbers.
enum : int32_t { kFsErrorNoLockingSupport = 1000 };

// Attribute bits of directory entries.
enum : int32_t { faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faDirectory = 0x10,
                 faArchive = 0x20, faAnyFile = 0x1FF };

class TvwVirtualDirectory;

// The state of a directory search and its current entry.
struct TvwFindFileRec {
  int32_t Time = 0;  // modification time as a packed file date
  int64_t Size = 0;
  int32_t Attr = 0;  // 0x10 marks a directory
  std::u16string Name;
  int32_t ExcludeAttr = 0;
  // The operating system's search (its handle and record in one).
  plat::os::FindData FindData;
  // Used by the container only.
  int32_t DirIndex = 0;
  TvwVirtualDirectory* VirtDir = nullptr;
  char16_t PathPattern[256] = {};
};

class TvwFileSystem {
 public:
  TvwFileSystem() = default;
  virtual ~TvwFileSystem() = default;
  TvwFileSystem(const TvwFileSystem&) = delete;
  TvwFileSystem& operator=(const TvwFileSystem&) = delete;

  static bool IsValidHandle(TvwFileHandle Handle) { return Handle >= 0; }

  // The system's text for codes below 1000; "No locking support" for 1000,
  // "Unknown reason" above.
  std::u16string GetErrorMessage(int32_t ErrorCode);

  // A plain file (not a directory) of that name exists.
  virtual bool FileExists(const std::u16string& FileName);
  // A directory of that name exists (a trailing "\" is ignored).
  bool DirectoryExists(const std::u16string& DirName);

  // Copies one file inside this file system; Target may be a directory.
  // False when a file cannot be opened or created, or when a block cannot be
  // read or written whole; the code of the failing step stays in LastError.
  bool CopyFile(const std::u16string& Source, const std::u16string& Target);

  // Copies the directory tree SrcDirName of FileSystem into DstDirName of
  // this one. Raises EInOutError when a directory or file cannot be created,
  // a source file opened, or a block read or written whole.
  void CopyFrom(TvwFileSystem& FileSystem, const std::u16string& SrcDirName,
                const std::u16string& DstDirName);

  bool PhysicallyExclusive() const { return FPhysicallyExclusive; }
  void SetPhysicallyExclusive(bool Value) { FPhysicallyExclusive = Value; }
  std::u16string BaseDirectory() { return GetBaseDirectory(); }
  int32_t PageSize() { return GetPageSize(); }
  int32_t LastError() { return GetLastError(); }

  // The directory against which relative paths are resolved.
  virtual std::u16string GetBaseDirectory() { return u"\\"; }
  // The unit in which the page manager caches this file system's files.
  virtual int32_t GetPageSize() = 0;
  virtual void SetPageSize(int32_t Value) = 0;
  virtual void SetLastError(int32_t Code) = 0;
  virtual void Open() {}
  virtual void Close() {}
  virtual bool SupportsExclusiveFiles() = 0;
  // The error code of the last failed operation of the calling thread.
  virtual int32_t GetLastError() = 0;
  // Creates the file, or empties an existing one, open for reading and
  // writing; -1 on failure.
  virtual TvwFileHandle CreateFile(const std::u16string& FilePath) = 0;
  // Creates the file only where nothing has its name yet, open for reading
  // and writing: -1 with error 80 when the name is taken, nothing emptied.
  // This one looks first (FileExists) and then creates; a file system that
  // can make the two one step does.
  virtual TvwFileHandle CreateNewFile(const std::u16string& FilePath);
  // Opens an existing file in Mode (access and sharing bits); -1 on failure.
  virtual TvwFileHandle OpenFile(const std::u16string& FilePath, int32_t Mode) = 0;
  // Reads up to Count bytes at Pos: the number read, zero or negative on
  // failure.
  virtual int32_t FileRead(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) = 0;
  // Reads as FileRead, for files whose data bytes nobody locks (the page
  // manager's): a file system that can reads them without looking at range
  // locks; this one reads through FileRead.
  virtual int32_t FileReadPages(TvwFileHandle Handle, int64_t Pos, void* Data, int32_t Count) {
    return FileRead(Handle, Pos, Data, Count);
  }
  // One piece of a scattered read.
  struct ReadPart {
    void* Data;
    int32_t Count;
  };
  // Reads into the parts one after the other from Pos on, for files whose
  // data bytes nobody locks (the page manager's): the number of bytes read,
  // less than the parts' total at the end of the file, zero or negative on
  // failure. A file system that can reads them in one call; this one reads
  // them one by one through FileReadPages and stops at the first short read.
  virtual int32_t FileReadScatter(TvwFileHandle Handle, int64_t Pos, const ReadPart* Parts, int32_t Count);
  // Writes Count bytes at Pos: the number written.
  virtual int32_t FileWrite(TvwFileHandle Handle, int64_t Pos, const void* Data,
                            int32_t Count) = 0;
  // One piece of a gathered write.
  struct WritePart {
    const void* Data;
    int32_t Count;
  };
  // Writes the parts one after the other from Pos on: the number of bytes
  // written. For files whose data bytes nobody locks (the page manager's):
  // a file system that can writes them in one call without looking at
  // range locks; this one writes them one by one and stops at the first
  // short write.
  virtual int32_t FileWriteGather(TvwFileHandle Handle, int64_t Pos, const WritePart* Parts, int32_t Count);
  // Sets room aside for writes from From up to To without changing the
  // file's size, so that a full disk fails here rather than in the middle
  // of a write: false with the code in GetLastError (112) when there is
  // none. This one sets nothing aside and gives true.
  virtual bool ReserveFileSpace(TvwFileHandle /*Handle*/, int64_t /*From*/, int64_t /*To*/) { return true; }
  virtual int64_t GetFileSize(TvwFileHandle Handle) = 0;
  virtual void SetFileSize(TvwFileHandle Handle, int64_t Size) = 0;
  // True when Pos is at or beyond the end.
  virtual bool EndOfFile(TvwFileHandle Handle, int64_t Pos) = 0;
  virtual void CloseFile(TvwFileHandle Handle) = 0;
  // Locks the bytes from StartPos up to, not including, EndPos: 1 granted,
  // 0 refused (held by someone else), negative when locking is not possible.
  virtual int32_t LockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                           bool WriteLock) = 0;
  virtual void UnlockFile(TvwFileHandle Handle, int64_t StartPos, int64_t EndPos,
                          bool WriteLock) = 0;
  virtual bool CreateDir(const std::u16string& DirPath) = 0;
  virtual bool RemoveDir(const std::u16string& DirPath) = 0;
  // Starts a search for entries matching Path; true with the first entry in
  // the record when one is found.
  virtual bool FindFirstFile(const std::u16string& Path, int32_t Attr,
                             TvwFindFileRec& FindFileRec) = 0;
  virtual bool FindNextFile(TvwFindFileRec& FindFileRec) = 0;
  virtual void FindFileClose(TvwFindFileRec& FindFileRec) = 0;
  virtual bool DeleteFile(const std::u16string& FileName) = 0;
  virtual int32_t Clear() = 0;
  virtual bool RenameFile(const std::u16string& OldName, const std::u16string& NewName) = 0;
  // The full path of a name inside this file system.
  virtual std::u16string ExpandFileName(const std::u16string& FileName) = 0;
  // Makes sure a directory path exists; the base does nothing.
  virtual bool ForcePath(const std::u16string& /*DirPath*/) { return true; }

 private:
  bool FPhysicallyExclusive = false;
};

// Tries a write lock on Length bytes from StartPos: true (locked) when it is
// refused or not possible; otherwise releases it again and gives false.
bool ProbeRangeLocked(TvwFileSystem& FileSystem, TvwFileHandle Handle, int64_t StartPos,
                      int64_t Length);

}  // namespace vaz
