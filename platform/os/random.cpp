// Process-wide random generator.
#include "platform/os/random.h"

#include <unistd.h>

#include <mutex>
#include <random>

namespace plat::os {

namespace {

std::mutex g_mutex;

uint64_t OsSeed() {
  std::random_device rd;
  uint64_t seed = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  return seed ^ (static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull);
}

// The process the generator was last seeded in. A child made by fork
// inherits the parent's state and would draw the parent's numbers (and
// its brothers'): a draw in another process reseeds first.
pid_t g_seeded_in = 0;

std::mt19937_64& Engine() {
  static std::mt19937_64 engine(OsSeed());
  if (g_seeded_in == 0) g_seeded_in = getpid();
  if (g_seeded_in != getpid()) {
    engine.seed(OsSeed());
    g_seeded_in = getpid();
  }
  return engine;
}

}  // namespace

uint32_t RandomInt(uint32_t range) {
  if (range == 0) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::uniform_int_distribution<uint32_t> dist(0, range - 1);
  return dist(Engine());
}

double RandomDouble() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::uniform_real_distribution<double> dist(0.0, 1.0);
  return dist(Engine());
}

void SeedRandom(uint64_t seed) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Engine().seed(seed);
  g_seeded_in = getpid();
}

void Randomize() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Engine().seed(OsSeed());
  g_seeded_in = getpid();
}

}  // namespace plat::os
