// Process-wide random generator.
#include "platform/os/random.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <random>

namespace plat::os {

namespace {

std::mutex g_mutex;

uint64_t OsSeed() {
  std::random_device rd;
  uint64_t seed = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  return seed ^ (static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull);
}

// A child made by fork inherits the parent's state and would draw the
// parent's numbers (and its brothers'): a fork marks the child, which
// reseeds before its next draw. Asking the process id at every draw would
// cost a system call each time.
std::atomic<bool> g_forked{false};

// A fork waits for a draw under way in another thread, and the child starts
// with the lock free: no thread of the child could ever let go of it.
void LockForFork() { g_mutex.lock(); }
void UnlockInParent() { g_mutex.unlock(); }
void ResetInChild() {
  new (&g_mutex) std::mutex;
  g_forked.store(true, std::memory_order_relaxed);
}

// Registered before any thread can draw.
[[maybe_unused]] const bool g_fork_handlers = [] {
  pthread_atfork(LockForFork, UnlockInParent, ResetInChild);
  return true;
}();

std::mt19937_64& Engine() {
  static std::mt19937_64 engine(OsSeed());
  if (g_forked.load(std::memory_order_relaxed)) {
    engine.seed(OsSeed());
    g_forked.store(false, std::memory_order_relaxed);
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
}

void Randomize() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Engine().seed(OsSeed());
}

}  // namespace plat::os
