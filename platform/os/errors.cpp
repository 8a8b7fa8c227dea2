// Win32 error numbers, their texts and the errno mapping.
#include "platform/os/errors.h"

#include <cerrno>

namespace plat::os {

namespace {
// Keeps a Win32-style last error for each thread and translates errno values into those codes and
// the codes into English texts. A failing call stores its code with SetLastError, or with
// SetLastErrorFromErrno right after a system call, and the caller reads it with GetLastError on
// the same thread. The translation is lossy: several errno values share one code, so the original
// errno cannot be recovered.
thread_local uint32_t t_last_error = kErrorSuccess;
}

// Reading does not reset the code; it stays until the next SetLastError on this thread, so it
// means something only after a call has reported failure.
uint32_t GetLastError() { return t_last_error; }

void SetLastError(uint32_t code) { t_last_error = code; }

std::string ErrorText(uint32_t code) {
  switch (code) {
    case kErrorSuccess: return "The operation completed successfully.";
    case kErrorInvalidFunction: return "Incorrect function.";
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorPathNotFound: return "The system cannot find the path specified.";
    case kErrorTooManyOpenFiles: return "The system cannot open the file.";
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorInvalidHandle: return "The handle is invalid.";
    case kErrorNotEnoughMemory: return "Not enough storage is available to process this command.";
    case kErrorInvalidData: return "The data is invalid.";
    case kErrorNoMoreFiles: return "There are no more files.";
    case kErrorWriteProtect: return "The media is write protected.";
    case kErrorWriteFault: return "The system cannot write to the specified device.";
    case kErrorReadFault: return "The system cannot read from the specified device.";
    case kErrorSharingViolation:
      return "The process cannot access the file because it is being used by another process.";
    case kErrorLockViolation:
      return "The process cannot access the file because another process has locked a portion "
             "of the file.";
    case kErrorHandleEof: return "Reached the end of the file.";
    case kErrorNotSupported: return "The request is not supported.";
    case kErrorFileExists: return "The file exists.";
    case kErrorInvalidParameter: return "The parameter is incorrect.";
    case kErrorBrokenPipe: return "The pipe has been ended.";
    case kErrorDiskFull: return "There is not enough space on the disk.";
    case kErrorInvalidName: return "The filename, directory name, or volume label syntax is incorrect.";
    case kErrorDirNotEmpty: return "The directory is not empty.";
    case kErrorNotLocked: return "The segment is already unlocked.";
    case kErrorBusy: return "The requested resource is in use.";
    case kErrorAlreadyExists: return "Cannot create a file when that file already exists.";
    case kErrorFilenameTooLong: return "The filename or extension is too long.";
    case kErrorPipeBusy: return "All pipe instances are busy.";
    case kErrorNoData: return "The pipe is being closed.";
    case kErrorPipeNotConnected: return "No process is on the other end of the pipe.";
    case kErrorMoreData: return "More data is available.";
    case kErrorDirectory: return "The directory name is invalid.";
    case kErrorOperationAborted:
      return "The I/O operation has been aborted because of either a thread exit or an "
             "application request.";
    case kErrorIoPending: return "Overlapped I/O operation is in progress.";
    case kErrorIoDevice: return "The request could not be performed because of an I/O device error.";
    case kErrorTimeout: return "This operation returned because the timeout period expired.";
    // A code without its own text still shows its decimal number, so the result is never empty.
    default: return "Unknown error " + std::to_string(code) + ".";
  }
}

// A fixed mapping that knows nothing of the operation that failed. Where the context says more,
// callers choose the code themselves, as CreateDirectory does when ENOENT means a missing parent.
uint32_t ErrnoToWin32(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    // EROFS shares the label group but is picked out as write protection; the other three become
    // "access denied".
    case EROFS: return err == EROFS ? kErrorWriteProtect : kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EEXIST: return kErrorAlreadyExists;
    case EINVAL: return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
    // An exhausted quota and a file grown past its size limit are both reported as a full disk.
    case EFBIG: return kErrorDiskFull;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    // On Linux EAGAIN and EWOULDBLOCK are the same number, so a separate case for the latter would
    // not compile there.
    case EAGAIN:
    case EDEADLK: return kErrorLockViolation;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case EPIPE: return kErrorBrokenPipe;
    case ENOTCONN: return kErrorPipeNotConnected;
    case ECONNREFUSED: return kErrorPipeBusy;
    case ETIMEDOUT: return kErrorTimeout;
    case EIO: return kErrorIoDevice;
    case ENOTSUP: return kErrorNotSupported;
    // Unlisted values still become an error code, so a failure does not turn into success.
    default: return kErrorInvalidFunction;
  }
}

uint32_t SetLastErrorFromErrno() {
  // Reads errno at once, so nothing that may change errno can come between the failed call and
  // this one. An errno of 0 would store success.
  uint32_t code = ErrnoToWin32(errno);
  SetLastError(code);
  return code;
}

}  // namespace plat::os
