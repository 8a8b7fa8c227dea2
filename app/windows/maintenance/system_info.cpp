/*
 * Turns raw facts about the machine into display texts. Each reading goes through the function
 * table that SystemInfoSource() holds, so replacing an entry there changes what the text functions
 * return. The table is filled with the real readers on first use and refilled by
 * RestoreSystemInfoSource(). Nothing is cached: a call reads its source again, and a missing
 * reading comes out as an empty text or as zero.
 */
#include "app/windows/maintenance/system_info.h"

#include <sys/utsname.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "platform/os/utf_text.h"

namespace app {

namespace {

using plat::os::Utf8ToUtf16;

std::string ReadText(const char* path) {
  // A file that cannot be opened gives an empty text. Reading to the end matters for /proc files,
  // which report a size of 0.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TSystemInfoSource RealSource() {
  TSystemInfoSource source;
  source.OsName = [] {
    utsname name{};
    return uname(&name) == 0 ? std::string(name.sysname) : std::string();
  };
  source.OsRelease = [] {
    utsname name{};
    return uname(&name) == 0 ? std::string(name.release) : std::string();
  };
  source.MemInfo = [] { return ReadText("/proc/meminfo"); };
  source.CpuInfo = [] { return ReadText("/proc/cpuinfo"); };
  source.ReadCounter = []() -> uint64_t {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    // Without a readable counter: nanoseconds, which reads as 1000 MHz.
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
  };
  source.Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  source.FileExists = [](const std::string& path) {
    // The error_code overload returns false on a failed lookup instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
  };
  return source;
}

// The value in kB of a /proc/meminfo line ("MemTotal:  16384000 kB"); -1
// when missing.
long long MemValue(const std::string& key) {
  std::istringstream in(SystemInfoSource().MemInfo());
  std::string line;
  while (std::getline(in, line)) {
    // The colon is part of the match, so a key does not match a longer name that begins with it.
    if (line.rfind(key + ":", 0) != 0) continue;
    // atoll skips the blanks after the colon and stops at " kB".
    return std::atoll(line.c_str() + key.size() + 1);
  }
  return -1;
}

std::u16string Grouped(long long value) {
  std::string digits = std::to_string(value);
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    // A blank goes in where the digits left are a multiple of three: 16384000 has n = 8, so blanks
    // fall before i = 2 and i = 5. The test on i keeps a six-digit number from starting with one.
    if (i > 0 && (n - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return Utf8ToUtf16(out);
}

}  // namespace

TSystemInfoSource& SystemInfoSource() {
  static TSystemInfoSource source = RealSource();
  return source;
}

// Assigns into the same object, so references taken earlier stay valid and see the real readers
// again.
void RestoreSystemInfoSource() { SystemInfoSource() = RealSource(); }

std::u16string GetOsPlatformText() { return Utf8ToUtf16(SystemInfoSource().OsName()); }

std::u16string GetOsVersionText() { return Utf8ToUtf16(SystemInfoSource().OsRelease()); }

std::u16string GetPhysicalMemoryText() {
  const long long total = MemValue("MemTotal");
  return (total >= 0 ? Grouped(total) : u"0") + u" KB";
}

std::u16string GetMemoryLoadText() {
  const long long total = MemValue("MemTotal");
  const long long available = MemValue("MemAvailable");
  // Whole-number division: 16384000 total and 10321920 available give 100 - 63 = 37. A missing or
  // zero total gives 0 and avoids dividing by zero.
  const long long load = total > 0 && available >= 0 ? 100 - available * 100 / total : 0;
  return Utf8ToUtf16(std::to_string(load)) + u" %";
}

std::u16string GetCpuTypeText() {
  std::istringstream in(SystemInfoSource().CpuInfo());
  std::string line;
  while (std::getline(in, line)) {
    // The file repeats this line for each processor; the first one with a colon decides.
    if (line.rfind("model name", 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::u16string() : Utf8ToUtf16(line.substr(start));
  }
  return {};
}

double MeasureCpuMhz() {
  // Measured at the normal priority: raising this process above every
  // other one for half a second is not worth a closer reading.
  TSystemInfoSource& source = SystemInfoSource();
  source.Sleep(10);
  const uint64_t first = source.ReadCounter();
  source.Sleep(500);
  const uint64_t second = source.ReadCounter();
  // Unsigned subtraction stays right across a counter wrap. Ticks in 500 ms divided by 500000 are
  // ticks per microsecond: 1500000000 gives 3000 MHz. The low 32 bits hold readings up to about
  // 8589 MHz.
  const auto ticks = static_cast<uint32_t>(second - first);
  return static_cast<double>(ticks) / 500000.0;
}

std::u16string CpuMhzText(double mhz) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", mhz);
  std::string out(text);
  for (char& c : out) {
    if (c == '.') c = ',';
  }
  return Utf8ToUtf16(out) + u" MHz";
}

}  // namespace app
