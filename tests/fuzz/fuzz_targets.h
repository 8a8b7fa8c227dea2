// The fuzz targets: each takes bytes as one file of the engine (a table's
// data file, an index file, a memo file, ...) or of a foreign format, puts
// them in place of that file in an in-memory file system beside the other
// files of a small valid table, and does what a reader does with it: opens
// it, reads every record and memo, walks each index both ways and runs the
// consistency check. Engine errors are the expected answer to damage;
// anything else (a read outside a buffer, a walk that does not end, another
// exception) is a crash for the fuzzer. The target "interface" is of
// another kind: it reads its bytes as a sequence of calls of the engine
// interface (interface_sequence.h).
//
// The same entry functions run under libFuzzer (the fuzz build) and in the
// replay test of the default build, which feeds each target its seeds and
// the crash inputs kept under tests/fuzz/inputs/<target>/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quendaril::fuzz {

using TBytes = std::vector<uint8_t>;

struct TFuzzTarget {
  const char* Name;
  // Reads the bytes as the target's file; returns normally for anything an
  // engine error answers, aborts for a walk that does not end. True when
  // everything was read without an error and the check found nothing (as
  // for every seed).
  bool (*Run)(const uint8_t* data, size_t size);
  // Small valid files of the target's kind: the seed corpus.
  std::vector<TBytes> (*Seeds)();
};

// Every target, in a fixed order.
const std::vector<TFuzzTarget>& FuzzTargets();
// Nil when there is none of that name.
const TFuzzTarget* FindFuzzTarget(std::string_view name);

// The targets of one family, for FuzzTargets.
std::vector<TFuzzTarget> TableFuzzTargets();
std::vector<TFuzzTarget> FileFuzzTargets();
// Call sequences over the engine interface (interface_sequence.h).
std::vector<TFuzzTarget> InterfaceFuzzTargets();

// Ends the process with a message: a finding the fuzzer must report.
[[noreturn]] void FuzzFinding(const std::string& what);

}  // namespace quendaril::fuzz
