// Tick counter and sleep on the monotonic clock.
#include "platform/os/clock.h"

#include <sched.h>
#include <time.h>

namespace plat::os {

// Maps millisecond ticks and sleeping onto the POSIX monotonic clock, nanosleep and sched_yield.
uint32_t GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void Sleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep stores the remaining time in req, so the loop
  // sleeps only the rest.
  while (nanosleep(&req, &req) != 0) {
  }
}

}  // namespace plat::os
