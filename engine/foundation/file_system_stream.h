// A byte stream over one file of a file system; the lock files use it for
// their byte-range locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/file_system.h"
#include "engine/foundation/runtime_errors.h"

namespace vaz {

// A file could not be opened or created for a stream.
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// The file to open does not exist (system error 2).
class EdwFileNotFoundError : public EFOpenError {
 public:
  using EFOpenError::EFOpenError;
};
// The file to create exists already (system error 183).
class EdwFileAlreadyExistsError : public EFCreateError {
 public:
  using EFCreateError::EFCreateError;
};

class TvwFileSystemStream : public TStream {
 public:
  // The mode that creates the file instead of opening it.
  static constexpr int32_t fmCreate = 0xFF00;

  // Creates (Mode fmCreate) or opens (Mode an open mode) the file. Raises
  // EdwFileAlreadyExistsError / EFCreateError "Cannot create file "<full
  // name>". <system text>", or EdwFileNotFoundError / EFOpenError "Cannot
  // open file ...".
  TvwFileSystemStream(const std::u16string& FileName, int32_t Mode, TvwFileSystem& FileSystem);
  // Wraps a handle opened elsewhere; the stream owns it from now on.
  static std::unique_ptr<TvwFileSystemStream> CreateFromHandle(TvwFileHandle Handle,
                                                               TvwFileSystem& FileSystem);
  // Closes the handle.
  ~TvwFileSystemStream() override;
  TvwFileSystemStream(const TvwFileSystemStream&) = delete;
  TvwFileSystemStream& operator=(const TvwFileSystemStream&) = delete;

  // Transfers at the position, which advances by the count moved. A failed
  // transfer gives 0 and leaves the position.
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Moves the position only; the end is the file's current size.
  int64_t Seek(int64_t Offset, int Origin) override;

  // Locks Length bytes from StartPos: true granted, false held elsewhere;
  // raises EStreamError "Cannot lock storage "<name>"; error code = <n>"
  // when locking is not possible.
  bool LockRange(int64_t StartPos, int64_t Length, bool ForWrite);
  void UnlockRange(int64_t StartPos, int64_t Length, bool ForWrite);
  // True when a lock on the range would be refused (or is not possible);
  // otherwise the probing lock is released again.
  bool IsRangeLocked(int64_t StartPos, int64_t Length);

  const std::u16string& FileName() const { return FFileName; }

 private:
  TvwFileSystemStream(TvwFileHandle Handle, TvwFileSystem& FileSystem);

  std::u16string FFileName;
  TvwFileHandle FHandle = -1;
  int64_t FPosition = 0;
  TvwFileSystem* FFileSystem;
};

}  // namespace vaz
