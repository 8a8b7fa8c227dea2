/*
 * Joins the target families into one list built on first use, looks targets up in it by name, and
 * ends the process on a finding.
 */
#include "tests/fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>

namespace quendaril::fuzz {

const std::vector<TFuzzTarget>& FuzzTargets() {
  static const std::vector<TFuzzTarget> targets = [] {
    std::vector<TFuzzTarget> all = TableFuzzTargets();
    for (const TFuzzTarget& t : FileFuzzTargets()) all.push_back(t);
    for (const TFuzzTarget& t : InterfaceFuzzTargets()) all.push_back(t);
    return all;
  }();
  return targets;
}

const TFuzzTarget* FindFuzzTarget(std::string_view name) {
  // The returned pointer stays valid because the static list never changes once built.
  for (const TFuzzTarget& t : FuzzTargets())
    if (name == t.Name) return &t;
  return nullptr;
}

void FuzzFinding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  // Unlike a thrown Exception, an abort cannot be swallowed by a target's catch block.
  std::abort();
}

}  // namespace quendaril::fuzz
