// What the benchmarks measure of their own process: the processor time of
// the calling thread and the peak resident size.
#pragma once

#include <malloc.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench_support {

inline double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The peak resident size is reset before a run: what it shows after is the
// most the process held during the run. Memory freed before is given back
// to the system first, so that it does not count.
inline void ResetPeakRss() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The most the process held so far (since the last reset of the peak).
inline double PeakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

}  // namespace bench_support
