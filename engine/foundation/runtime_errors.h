// The run-time base the engine stands on: the root object class, the
// exception family of the run-time library, the abstract stream and the
// re-entrant critical section.
//
// Exception messages are UTF-8. Engine text is UTF-16; convert with
// utf_text.h where the two meet.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

namespace vaz {

// Common polymorphic root: owning containers hold objects through it and
// free them with `delete`.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
};

// Base of every exception raised by the engine and its run time.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message = {}) : message_(std::move(message)) {}
  // A UTF-16 message, stored as UTF-8.
  explicit Exception(std::u16string_view message);

  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Text-to-value conversion failed.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An I/O operation failed; ErrorCode() is the system's error number.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int32_t error_code)
      : Exception(std::move(message)), error_code_(error_code) {}
  int32_t ErrorCode() const noexcept { return error_code_; }

 private:
  int32_t error_code_;
};

// Stream errors: a whole-buffer read or write moved fewer bytes.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError(std::string("Stream read error")) {}
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError(std::string("Stream write error")) {}
  using EStreamError::EStreamError;
};

// A list index out of range.
class EListError : public Exception {
 public:
  using Exception::Exception;
  // "List index out of bounds (<index>)".
  static EListError IndexOutOfBounds(int64_t index);
};

// Integer arithmetic errors.
class EIntError : public Exception {
 public:
  using Exception::Exception;
};
class EDivByZero : public EIntError {
 public:
  EDivByZero() : EIntError(std::string("Division by zero")) {}
  using EIntError::EIntError;
};
class EIntOverflow : public EIntError {
 public:
  EIntOverflow() : EIntError(std::string("Integer overflow")) {}
  using EIntError::EIntError;
};

// Floating-point arithmetic errors.
class EMathError : public Exception {
 public:
  using Exception::Exception;
};
class EOverflow : public EMathError {
 public:
  EOverflow() : EMathError(std::string("Floating point overflow")) {}
  using EMathError::EMathError;
};
// A mathematical routine got an argument outside its domain (a digit count
// of rounding outside -20 .. 20).
class EInvalidArgument : public EMathError {
 public:
  EInvalidArgument() : EMathError(std::string("Invalid argument")) {}
  using EMathError::EMathError;
};

// An abstract operation was called that the object does not provide.
class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception(std::string("Abstract Error")) {}
  using Exception::Exception;
};

// An object of another class where a class was required ("Invalid class
// typecast").
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception(std::string("Invalid class typecast")) {}
  using Exception::Exception;
};

// The silent abort: unwinds an operation; handlers show nothing for it.
class EAbort : public Exception {
 public:
  EAbort() : Exception(std::string("Operation aborted")) {}
  using Exception::Exception;
};

// Seek origins of TStream::Seek.
enum : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Abstract byte stream with a position.
class TStream : public TObject {
 public:
  // Copies up to `count` bytes into `buffer`; returns the number copied
  // (0 at the end of the stream).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Writes up to `count` bytes; returns the number written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Moves the position relative to `origin` (soBeginning, soCurrent,
  // soEnd); returns the new position.
  virtual int64_t Seek(int64_t offset, int origin) = 0;

  // The size: by default found by seeking to the end and back.
  virtual int64_t GetSize();
  // Changes the size; a stream that cannot raises EStreamError.
  virtual void SetSize(int64_t new_size);

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }

  // Whole-buffer transfers: raise EReadError / EWriteError when fewer than
  // `count` bytes move.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
};

// Synchronisation object with public Acquire/Release (the base of locked
// containers).
class TSynchroObject : public TObject {
 public:
  virtual void Acquire() {}
  virtual void Release() {}
};

// Re-entrant critical section: the owning thread may enter it again; every
// Enter needs its Leave. The owner is told by a tag of its own thread, so
// that entering again, and every leave but the last, takes no atomic
// read-modify-write: the locks of a table and of the page cache are
// entered several times for every step of a walk.
class TCriticalSection : public TSynchroObject {
 public:
  void Acquire() override { Enter(); }
  void Release() override { Leave(); }
  void Enter() {
    const void* self = ThreadTag();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    mutex_.lock();
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  void Leave() {
    if (--depth_ > 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    mutex_.unlock();
  }
  bool TryEnter() {
    const void* self = ThreadTag();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    if (!mutex_.try_lock()) return false;
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  // In a child made by fork the section starts free again: whoever held it
  // in the parent is not there to give it back.
  void ResetInChild() {
    mutex_.Reset();
    owner_.store(nullptr, std::memory_order_relaxed);
    depth_ = 0;
  }

 private:
  // A thread reads its own tag in owner_ only while it holds the section:
  // it wrote the tag itself and clears it before giving the section up.
  static const void* ThreadTag() {
    static thread_local const char tag = 0;
    return &tag;
  }

  // The lock itself: one word, taken and given back by one atomic
  // instruction each while nobody else wants it; a thread that finds it
  // taken sleeps on the word until the holder wakes it.
  class WordLock {
   public:
    void lock() {
      int expected = kFree;
      if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) LockContended(expected);
    }
    bool try_lock() {
      int expected = kFree;
      return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire);
    }
    // The exchange is sequentially consistent: a sleeper announces itself
    // before it looks at the word, and the wake-up must look for sleepers
    // only after the word is free, or both could miss each other.
    void unlock() {
      if (state_.exchange(kFree, std::memory_order_seq_cst) == kContended) state_.notify_one();
    }
    void Reset() { state_.store(kFree, std::memory_order_relaxed); }

   private:
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kContended = 2;
    // `seen`: the state the first try found (held or contended). Marking
    // the word contended before every sleep makes the holder's unlock wake
    // a sleeper; whoever takes the lock from here on takes it contended,
    // which at worst costs one needless wake-up.
    void LockContended(int seen) {
      if (seen != kContended) seen = state_.exchange(kContended, std::memory_order_acquire);
      while (seen != kFree) {
        state_.wait(kContended, std::memory_order_seq_cst);
        seen = state_.exchange(kContended, std::memory_order_acquire);
      }
    }
    std::atomic<int> state_{kFree};
  };

  WordLock mutex_;
  std::atomic<const void*> owner_{nullptr};
  int32_t depth_ = 0;
};

}  // namespace vaz
