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

std::mt19937_64& Engine() {
  static std::mt19937_64 engine(OsSeed());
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
}

void Randomize() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Engine().seed(OsSeed());
}

}  // namespace plat::os
