// Call sequences over the whole engine interface, as a careless or hostile
// caller would make them: every operation, with handles that are valid,
// closed, of another family or out of range, extreme numbers, short
// buffers and hostile texts.
//
// The bytes of an input are read as a sequence of calls: each call takes
// one or two bytes to pick its operation and as many as it needs for its
// arguments; a sequence ends when the bytes do. Every sequence starts from
// a fresh interface over a fresh copy of a small database (tables T and U)
// in a directory of its own, which is also the working directory while it
// runs, so that relative file names stay inside it.
//
// What counts as a finding: a crash or a sanitizer report, an exception
// that leaves an operation, and an operation that succeeds on a handle that
// can never name anything (zero or negative).
//
// Operations and argument shapes can be left out with
// QUENDARIL_FUZZ_SKIP="name,name": an operation's name, or one of the
// shapes listed by InterfaceShapeNames(). Without the variable the names of
// kInterfaceSkippedByDefault are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quendaril::fuzz {

// What runs of sequences reached, summed over the sequences of a process.
struct TInterfaceStats {
  int64_t Sequences = 0;
  int64_t Calls = 0;
  // Per operation (in the order of InterfaceOperationNames): calls, and
  // calls that got past the handle check (a result other than the
  // family's invalid-handle code).
  std::vector<int64_t> CallsPerOperation;
  std::vector<int64_t> ReachedPerOperation;
};

// Makes the database every sequence starts from (once per process; the
// first sequence does it otherwise). A process that forks a child per
// sequence calls it first, so that each child finds it made.
void PrepareInterfaceSequences();
// Runs the bytes as one call sequence; aborts on a finding.
void RunInterfaceSequence(const uint8_t* data, size_t size);
// The counts of every sequence run in this process so far.
const TInterfaceStats& InterfaceStats();

// Every operation the sequences call, and the argument shapes that can be
// left out.
std::vector<std::string> InterfaceOperationNames();
std::vector<std::string> InterfaceShapeNames();
// What is left out unless QUENDARIL_FUZZ_SKIP says otherwise: operations
// and shapes of faults that are being mended elsewhere. Empty it once they
// are.
extern const char* const kInterfaceSkippedByDefault;

// Seeds: sequences that walk the common roads (tables, filters, statements
// and their results, closing things in every order).
std::vector<std::vector<uint8_t>> InterfaceSeeds();

}  // namespace quendaril::fuzz
