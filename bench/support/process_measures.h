// What the benchmarks measure of their own process: the processor time of
// the calling thread and the peak resident size.
#pragma once

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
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

// What runs of a piece of work took: wall and processor milliseconds and
// the peak resident size.
struct RunMeasure {
  double wall_ms = 0;
  double cpu_ms = 0;
  double peak_rss_mb = 0;
};

// Runs work `repeats` times, each after an untimed before(), and keeps the
// quickest wall and processor times and the highest peak: a burst of
// outside load in one run then does not decide the figure. Only work that
// leaves things as it found them may run more than once.
template <typename Before, typename Work>
RunMeasure QuickestRun(int repeats, Before&& before, Work&& work) {
  RunMeasure best;
  for (int run = 0; run < repeats; ++run) {
    before();
    ResetPeakRss();
    const double cpu_start = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu_ms = ThreadCpuMs() - cpu_start;
    best.wall_ms = run == 0 ? wall_ms : std::min(best.wall_ms, wall_ms);
    best.cpu_ms = run == 0 ? cpu_ms : std::min(best.cpu_ms, cpu_ms);
    best.peak_rss_mb = std::max(best.peak_rss_mb, PeakRssMb());
  }
  return best;
}

}  // namespace bench_support
