// Writes the seed corpus of every fuzz target: DIR/<target>/seed-<n>.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fuzz/fuzz_targets.h"

// Creates a directory for each fuzz target below the one given and writes its seeds there as
// binary files numbered from zero. A file of the same name is replaced, but higher numbers left by
// a longer seed list stay.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  for (const auto& target : quendaril::fuzz::FuzzTargets()) {
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / target.Name;
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const auto& seed : target.Seeds()) {
      // The postfix step leaves n as the count printed below.
      std::ofstream f(dir / ("seed-" + std::to_string(n++)), std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    std::printf("%s: %d seeds\n", target.Name, n);
  }
  return 0;
}
