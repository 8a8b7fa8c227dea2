// Small engine helpers: float comparison, preconditions, and the thread's
// system error, ticks and sleeping as the engine names them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/runtime_errors.h"
#include "platform/os/clock.h"
#include "platform/os/errors.h"

namespace vaz {

// True when x and y are equal up to 10^-digits relative to their size:
// |x| + |y| <= eps, or |x - y| / (|x| + |y|) <= eps, eps taken in single
// precision. Equal values (infinities too) are always the same.
bool SameFloat(int16_t digits, double x, double y);

// A precondition of an engine routine did not hold.
class EdwPreconditionFailed : public Exception {
 public:
  using Exception::Exception;
};

// Raises EdwPreconditionFailed with `message` when `condition` is false.
inline void Precondition(bool condition, const std::string& message) {
  if (!condition) throw EdwPreconditionFailed(message);
}
// The same for a fixed text: hot paths check without building a string.
inline void Precondition(bool condition, const char* message) {
  if (!condition) throw EdwPreconditionFailed(std::string(message));
}
// Checks nothing.
inline void DebugAssert(bool /*condition*/, const char* /*message*/) {}
inline void DebugAssert(bool /*condition*/, const std::string& /*message*/) {}

inline uint32_t GetOSLastError() { return plat::os::GetLastError(); }
inline void SetOSLastError(uint32_t code) { plat::os::SetLastError(code); }
inline uint32_t TickCount() { return plat::os::GetTickCount(); }
inline void SleepMs(uint32_t milliseconds) { plat::os::Sleep(milliseconds); }
inline void SleepMsAlt(uint32_t milliseconds) { SleepMs(milliseconds); }

}  // namespace vaz
