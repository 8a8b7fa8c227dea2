// Millisecond ticks and sleeping.
#pragma once

#include <cstdint>

namespace plat::os {

// Milliseconds of the monotonic clock in a 32-bit counter that wraps after
// about 49.7 days; compare two ticks only through TicksBetween.
uint32_t GetTickCount();

// Milliseconds from `earlier` to `later`, correct across one wrap.
inline uint32_t TicksBetween(uint32_t earlier, uint32_t later) { return later - earlier; }

// Suspends the calling thread for `ms` milliseconds (0 yields the processor).
void Sleep(uint32_t ms);

}  // namespace plat::os
