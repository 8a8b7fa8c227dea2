// The engine's lockable file stream for files the page manager does not
// cache (the record-move file, the redo log, the files of import and
// export). Every operation addresses bytes by an explicit position and
// reports its outcome as a 16-bit result, 0 or a negated error number,
// instead of raising.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/file_system.h"
#include "engine/foundation/runtime_errors.h"

namespace vaz {

class TVazEncryption;

// Error numbers of a stream; operations return them negated.
enum : int16_t {
  vsErrorNone = 0,
  vsErrorOpen = 1,         // opening the file failed
  vsErrorRead = 2,         // a read failed
  vsErrorWrite = 3,        // a write, creation, cut or erase failed
  vsErrorLock = 6,         // locking reported an error
  vsErrorLockViolation = 9,  // the bytes are locked elsewhere, or Lock gave up
};

// Access rights a created file may be given (accepted, not applied).
enum class TVazLowFileRight : uint8_t {
  lfrReadUser, lfrWriteUser, lfrReadGroup, lfrWriteGroup, lfrReadOthers, lfrWriteOthers
};
// A set of TVazLowFileRight: bit (1 << right).
using TVazLowFileRights = uint8_t;

class TVazStream : public TObject {
 public:
  TVazStream() = default;
  TVazStream(const TVazStream&) = delete;
  TVazStream& operator=(const TVazStream&) = delete;

  // The error number of the last operation.
  int16_t Error() const { return FError; }

  virtual int16_t Reset(const std::u16string& Name, int32_t Access) = 0;
  virtual int16_t Rewrite(const std::u16string& Name, int32_t Access,
                          TVazLowFileRights Rights) = 0;
  virtual int16_t Close() = 0;
  virtual int16_t ReadNBytes(int64_t Ab, int32_t N, void* V, bool Encrypted) = 0;
  virtual int16_t WriteNBytes(int64_t Ab, int32_t N, const void* V, bool Encrypted) = 0;
  virtual int16_t TestNBytes(int64_t Ab, int32_t N, const void* V) = 0;
  virtual int64_t Size() = 0;
  virtual int16_t Cut(int64_t Pos) = 0;
  virtual int16_t Erase() = 0;
  virtual int16_t Lock() = 0;
  virtual void Unlock() = 0;
  virtual bool LockRange(int64_t StartPos, int64_t Length, bool ForWrite) = 0;
  virtual void UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) = 0;
  virtual bool IsRangeLocked(int64_t StartPos, int64_t Length) = 0;

 protected:
  int16_t FError = 0;
  // Nothing sets these: data is read and written plain.
  TVazEncryption* FEncryption = nullptr;
  std::vector<uint8_t> FEncryptBuffer;
};

// A TVazStream on one file of a file system. A failed read or write (other
// than a lock violation) closes the file; the next operation that needs it
// opens it again with the stored name and mode.
class TvwFileSystemVazStream : public TVazStream {
 public:
  explicit TvwFileSystemVazStream(TvwFileSystem& FileSystem);
  // Closes a file still open.
  ~TvwFileSystemVazStream() override;

  bool IsOpen() const { return TvwFileSystem::IsValidHandle(FHandle); }
  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(const std::u16string& Value) { FFileName = Value; }
  int32_t FileMode() const { return FFileMode; }
  void SetFileMode(int32_t Value) { FFileMode = Value; }

  // Opens the existing file Name in mode Access (closing one held); -1 on
  // failure.
  int16_t Reset(const std::u16string& Name, int32_t Access) override;
  // Creates the file (emptying an existing one) and opens it in mode Access:
  // -3 when the creation fails, -1 when the open does.
  int16_t Rewrite(const std::u16string& Name, int32_t Access, TVazLowFileRights Rights) override;
  // Closes the file; always 0.
  int16_t Close() override;
  // Reads exactly N bytes at Ab: 0; -9 when the bytes are locked elsewhere
  // (the file stays open); -2 for any other shortfall (the file is closed).
  int16_t ReadNBytes(int64_t Ab, int32_t N, void* V, bool Encrypted) override;
  // Writes N bytes at Ab: 0; -9 on a lock violation, else -3 (closed).
  int16_t WriteNBytes(int64_t Ab, int32_t N, const void* V, bool Encrypted) override;
  int16_t TestNBytes(int64_t Ab, int32_t N, const void* V) override;
  // The file's size, or the negated error when it cannot be opened.
  int64_t Size() override;
  // The file system's SetFileSize: 0, or -3 when it raised.
  int16_t Cut(int64_t Pos) override;
  // Deletes the file by name: 0, or -3.
  int16_t Erase() override;
  // Locks byte 0, nested: the positive lock result (1) when held; -6 when
  // locking is not possible, -9 after 1001 refusals (with 100 to 199 ms
  // pauses). A failed Lock leaves the nesting depth as it was.
  int16_t Lock() override;
  void Unlock() override;
  bool LockRange(int64_t StartPos, int64_t Length, bool ForWrite) override;
  void UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite) override;
  bool IsRangeLocked(int64_t StartPos, int64_t Length) override;

 protected:
  // The pause after a refused Lock.
  virtual void LockRetryPause();

 private:
  // Opens the file again when it is not open; false (error 1) on failure.
  bool EnsureOpen();
  // The result of a read or write that moved Moved of N bytes; Failure is
  // the error number of a shortfall that is no lock violation.
  int16_t Transferred(int32_t Moved, int32_t N, int16_t Failure);
  bool WriteLockMode() const { return (FFileMode & 3) != 0; }

  TvwFileSystem* FFileSystem;
  TvwFileHandle FHandle = -1;
  std::u16string FFileName;
  int32_t FFileMode = 0;
  int32_t FLockCount = 0;
};

}  // namespace vaz
