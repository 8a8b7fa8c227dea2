// The libFuzzer entry of one target: the build compiles this file once per
// target with QUENDARIL_FUZZ_TARGET naming it.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const quendaril::fuzz::TFuzzTarget* target = [] {
    const auto* t = quendaril::fuzz::FindFuzzTarget(QUENDARIL_FUZZ_TARGET);
    if (t == nullptr) quendaril::fuzz::FuzzFinding("no fuzz target " QUENDARIL_FUZZ_TARGET);
    return t;
  }();
  target->Run(data, size);
  return 0;
}
