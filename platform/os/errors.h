// Win32-style error numbers for the operating-system layer.
//
// Every call of this layer that fails leaves a Win32 error number in a
// thread-local last error, as the engine above it expects; the numbers have
// fixed English texts.
#pragma once

#include <cstdint>
#include <string>

namespace plat::os {

// The error numbers this layer reports.
enum : uint32_t {
  kErrorSuccess = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidData = 13,
  kErrorNoMoreFiles = 18,
  kErrorWriteProtect = 19,
  kErrorReadFault = 30,
  kErrorWriteFault = 29,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
  kErrorDiskFull = 112,
  kErrorInvalidName = 123,
  kErrorDirNotEmpty = 145,
  kErrorNotLocked = 158,
  kErrorBusy = 170,
  kErrorAlreadyExists = 183,
  kErrorFilenameTooLong = 206,
  kErrorPipeBusy = 231,
  kErrorNoData = 232,
  kErrorPipeNotConnected = 233,
  kErrorMoreData = 234,
  kErrorDirectory = 267,
  kErrorOperationAborted = 995,
  kErrorIoPending = 997,
  kErrorIoDevice = 1117,
  kErrorTimeout = 1460,
};

// The calling thread's last error.
uint32_t GetLastError();
void SetLastError(uint32_t code);

// The fixed English text of an error number; unknown numbers read
// "Unknown error <n>.".
std::string ErrorText(uint32_t code);

// Maps a C library errno value onto the nearest Win32 number.
uint32_t ErrnoToWin32(int err);

// Stores ErrnoToWin32(errno) as the last error and returns it.
uint32_t SetLastErrorFromErrno();

}  // namespace plat::os
