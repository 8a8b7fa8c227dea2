// The facts about the computer that the about box shows, read through a
// source that tests replace: the kernel's name and release, /proc/meminfo,
// /proc/cpuinfo, the processor's time-stamp counter and a sleep.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace app {

struct TSystemInfoSource {
  std::function<std::string()> OsName;        // "Linux"
  std::function<std::string()> OsRelease;     // the kernel release
  std::function<std::string()> MemInfo;       // the text of /proc/meminfo
  std::function<std::string()> CpuInfo;       // the text of /proc/cpuinfo
  std::function<uint64_t()> ReadCounter;      // the time-stamp counter
  std::function<void(int milliseconds)> Sleep;
  std::function<bool(const std::string& path)> FileExists;
};

TSystemInfoSource& SystemInfoSource();
void RestoreSystemInfoSource();

std::u16string GetOsPlatformText();
std::u16string GetOsVersionText();
// MemTotal in KB, thousands grouped by blanks: "16 384 000 KB".
std::u16string GetPhysicalMemoryText();
// 100 - MemAvailable * 100 / MemTotal: "37 %".
std::u16string GetMemoryLoadText();
// The processor's model name.
std::u16string GetCpuTypeText();
// The counter's ticks over 500 ms (low 32 bits) / 500000, measured at the
// process's normal priority.
double MeasureCpuMhz();
// "3000,00 MHz".
std::u16string CpuMhzText(double mhz);

}  // namespace app
