// Damage to file bytes as a user's damaged copy has it, for the tests that
// prove a reader refuses or reports it and never reads out of its buffers:
// bit flips, zeroed runs, extreme 32-bit values and truncation, drawn from
// a seeded generator so that a round can be repeated.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace testsupport {

using TFileBytes = std::vector<char>;

TFileBytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const TFileBytes& bytes);

// Damages bytes once; the result says what was done, for failure messages.
// Half of the damage lands in the first 1024 bytes, where headers and the
// first pages hold most of what sizes later reads.
std::string DamageBytes(TFileBytes& bytes, std::mt19937& rng);

// The number of damage rounds: QUENDARIL_DAMAGE_ROUNDS when set (a long
// local run), else ci_rounds.
int DamageRounds(int ci_rounds);

}  // namespace testsupport
