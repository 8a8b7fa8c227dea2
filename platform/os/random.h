// The process-wide random generator.
//
// One generator behind a mutex, seeded from the operating system and the
// process id so that two copies of the program draw different numbers (a
// session's station number must not repeat between them). A process made
// by fork reseeds before its first draw. Tests can seed it.
#pragma once

#include <cstdint>

namespace plat::os {

// A uniform integer in [0, range); 0 when range is 0.
uint32_t RandomInt(uint32_t range);

// A uniform number in [0, 1).
double RandomDouble();

// Makes the sequence repeatable (tests only).
void SeedRandom(uint64_t seed);

// Reseeds from the operating system and the process id.
void Randomize();

}  // namespace plat::os
