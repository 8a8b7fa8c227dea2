// The fuzz targets without the fuzzer: every seed of every target reads
// clean (so the fuzzer starts from sound files), and every input kept under
// inputs/<target>/ (crashes the fuzzer found, and damage worth keeping)
// reads without a crash, a sanitizer report or an endless walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_targets.h"

namespace quendaril::fuzz {
namespace {

// Splits the build's comma-separated list, so "memo,blob" gives "memo" and "blob". Spaces are not
// trimmed and would become part of a name.
std::vector<std::string> BuiltTargets() {
  std::vector<std::string> names;
  std::stringstream list(QUENDARIL_FUZZ_TARGET_NAMES);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

// Binary mode keeps the bytes free of newline translation. A file that cannot be opened comes back
// as empty bytes, not as an error.
TBytes ReadInput(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(FuzzTargets, EveryTargetHasAFuzzProgramAndEveryKeptInputATarget) {
  std::vector<std::string> registered;
  for (const TFuzzTarget& t : FuzzTargets()) registered.push_back(t.Name);
  std::vector<std::string> built = BuiltTargets();
  // The vectors are compared element by element, so both are sorted first; a name listed twice on
  // one side still shows up as a difference.
  std::sort(registered.begin(), registered.end());
  std::sort(built.begin(), built.end());
  EXPECT_EQ(registered, built);
  const std::filesystem::path inputs(QUENDARIL_FUZZ_INPUTS);
  if (!std::filesystem::exists(inputs)) return;
  // A stray file directly under the inputs directory fails here too, since its name must also be a
  // target's.
  for (const auto& dir : std::filesystem::directory_iterator(inputs))
    EXPECT_NE(FindFuzzTarget(dir.path().filename().string()), nullptr) << dir.path();
}

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, SeedsReadCleanAndKeptInputsEndWithoutACrash) {
  const TFuzzTarget* target = FindFuzzTarget(GetParam());
  ASSERT_NE(target, nullptr);
  const std::vector<TBytes> seeds = target->Seeds();
  // Without seeds the loop below would pass having run nothing.
  ASSERT_FALSE(seeds.empty());
  for (size_t i = 0; i < seeds.size(); ++i)
    EXPECT_TRUE(target->Run(seeds[i].data(), seeds[i].size())) << "seed " << i << " does not read clean";
  const std::filesystem::path dir = std::filesystem::path(QUENDARIL_FUZZ_INPUTS) / GetParam();
  if (!std::filesystem::exists(dir)) return;
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) kept.push_back(entry.path());
  // Directory order is unspecified; sorting makes inputs replay in the same order each time, which
  // matters for targets that keep state between runs.
  std::sort(kept.begin(), kept.end());
  for (const auto& path : kept) {
    SCOPED_TRACE(path.filename().string());
    const TBytes bytes = ReadInput(path);
    // The result is dropped because a damaged input may rightly read as not clean.
    target->Run(bytes.data(), bytes.size());
  }
}

// The target name becomes the test's suffix, so it must be unique and hold only letters, digits
// and underscores, as in "table_data".
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(BuiltTargets()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace quendaril::fuzz
