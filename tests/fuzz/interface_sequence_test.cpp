// Seeded random call sequences over every operation of the engine interface
// (see interface_sequence.h): a few hundred in every test run, each from a
// fresh database; a crash, a sanitizer report, an exception out of an
// operation or a success on a handle that names nothing fails the run.
//
//   QUENDARIL_INTERFACE_SEQUENCES=2000  how many (default 300)
//   QUENDARIL_INTERFACE_SEED=17         the first seed (default 1)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/interface_sequence.h"

namespace quendaril::fuzz {
namespace {

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoll(value, nullptr, 10) : fallback;
}

// The bytes of the sequence of one seed: 200 to 3000 of them.
std::vector<uint8_t> SequenceBytes(uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<uint8_t> bytes(200 + random() % 2800);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TEST(InterfaceSequences, EveryOperationHasOneNameAndEveryShapeItsOwn) {
  const std::vector<std::string> names = InterfaceOperationNames();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_GE(names.size(), 166u);
  const std::vector<std::string> shapes = InterfaceShapeNames();
  for (const std::string& shape : shapes)
    EXPECT_EQ(std::count(names.begin(), names.end(), shape), 0) << shape << " is also an operation";
}

TEST(InterfaceSequences, SeededSequencesEndWithoutAFinding) {
  const int64_t count = EnvNumber("QUENDARIL_INTERFACE_SEQUENCES", 300);
  const int64_t first = EnvNumber("QUENDARIL_INTERFACE_SEED", 1);
  for (int64_t seed = first; seed < first + count; ++seed) {
    const std::vector<uint8_t> bytes = SequenceBytes(static_cast<uint64_t>(seed));
    RunInterfaceSequence(bytes.data(), bytes.size());
  }
  const TInterfaceStats& stats = InterfaceStats();
  const std::vector<std::string> names = InterfaceOperationNames();
  int reached = 0;
  for (size_t i = 0; i < names.size(); ++i) reached += stats.ReachedPerOperation[i] > 0 ? 1 : 0;
  std::printf("%lld sequences, %lld calls, %d of %zu operations reached past the handle check\n",
              static_cast<long long>(stats.Sequences), static_cast<long long>(stats.Calls), reached, names.size());
  EXPECT_EQ(stats.Sequences, count);
}

}  // namespace
}  // namespace quendaril::fuzz
