// The long run of the interface call sequences: forked children, each of a
// batch of seeded sequences, so that a crash ends only its child. The parent counts
// the calls and the operations reached, keeps the bytes of every sequence
// that crashed or hung in DIR/crash-<seed> or DIR/hang-<seed>, and prints a
// summary.
//
//   quendaril_interface_fuzz SECONDS FIRST_SEED DIR [HANG_SECONDS]
//   quendaril_interface_fuzz replay FILE...   runs kept sequences in-process
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/fuzz/interface_sequence.h"

namespace {

std::vector<uint8_t> SequenceBytes(uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<uint8_t> bytes(200 + random() % 2800);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

void Keep(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quendaril::fuzz;
  if (argc >= 3 && std::string(argv[1]) == "replay") {
    for (int i = 2; i < argc; ++i) {
      std::ifstream f(argv[i], std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      std::printf("%s\n", argv[i]);
      std::fflush(stdout);
      RunInterfaceSequence(bytes.data(), bytes.size());
    }
    return 0;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SECONDS FIRST_SEED DIR [HANG_SECONDS]\n", argv[0]);
    return 2;
  }
  const auto seconds = std::chrono::seconds(std::atoll(argv[1]));
  uint64_t seed = std::strtoull(argv[2], nullptr, 10);
  const std::filesystem::path dir = argv[3];
  const int hang_seconds = argc > 4 ? std::atoi(argv[4]) : 300;
  std::filesystem::create_directories(dir);
  PrepareInterfaceSequences();
  const std::vector<std::string> names = InterfaceOperationNames();
  std::vector<int64_t> calls(names.size(), 0), reached(names.size(), 0);
  int64_t sequences = 0, crashes = 0, hangs = 0;
  const auto end = std::chrono::steady_clock::now() + seconds;
  // A child runs a batch of sequences (a fork costs more than a short
  // sequence); it tells the parent each seed before it starts it, and its
  // counts at the end. A batch that crashes or hangs is taken up again
  // after the seed it stopped at.
  constexpr uint64_t kBatch = 25;
  while (std::chrono::steady_clock::now() < end) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    std::fflush(nullptr);
    const uint64_t first = seed;
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      for (uint64_t s = first; s < first + kBatch; ++s) {
        (void)!write(fds[1], &s, sizeof s);
        const std::vector<uint8_t> bytes = SequenceBytes(s);
        RunInterfaceSequence(bytes.data(), bytes.size());
      }
      const uint64_t done = 0;
      (void)!write(fds[1], &done, sizeof done);
      const TInterfaceStats& stats = InterfaceStats();
      (void)!write(fds[1], stats.CallsPerOperation.data(), stats.CallsPerOperation.size() * sizeof(int64_t));
      (void)!write(fds[1], stats.ReachedPerOperation.data(), stats.ReachedPerOperation.size() * sizeof(int64_t));
      _exit(0);
    }
    close(fds[1]);
    // The parent reads the seeds as they come, so that it knows the one
    // running when the child stops.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    uint64_t running = first;
    bool finished = false;
    int status = 0;
    bool hung = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(hang_seconds);
    std::vector<uint8_t> pending;
    auto drain = [&] {
      uint8_t chunk[4096];
      for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) pending.insert(pending.end(), chunk, chunk + n);
      while (!finished && pending.size() >= sizeof(uint64_t)) {
        uint64_t s = 0;
        std::memcpy(&s, pending.data(), sizeof s);
        pending.erase(pending.begin(), pending.begin() + sizeof s);
        if (s == 0) {
          finished = true;
        } else {
          running = s;
          deadline = std::chrono::steady_clock::now() + std::chrono::seconds(hang_seconds);
        }
      }
    };
    while (waitpid(child, &status, WNOHANG) == 0) {
      drain();
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        hung = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fcntl(fds[0], F_SETFL, 0);
    drain();
    const size_t counts = names.size() * sizeof(int64_t);
    uint8_t chunk[4096];
    for (ssize_t n; pending.size() < 2 * counts && (n = read(fds[0], chunk, sizeof chunk)) > 0;)
      pending.insert(pending.end(), chunk, chunk + n);
    close(fds[0]);
    if (finished && !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0 && pending.size() >= 2 * counts) {
      sequences += static_cast<int64_t>(kBatch);
      for (size_t i = 0; i < names.size(); ++i) {
        int64_t c = 0, r = 0;
        std::memcpy(&c, pending.data() + i * sizeof c, sizeof c);
        std::memcpy(&r, pending.data() + counts + i * sizeof r, sizeof r);
        calls[i] += c;
        reached[i] += r;
      }
      seed = first + kBatch;
      continue;
    }
    sequences += static_cast<int64_t>(running - first + 1);
    const std::vector<uint8_t> bytes = SequenceBytes(running);
    if (hung) {
      ++hangs;
      Keep(dir / ("hang-" + std::to_string(running)), bytes);
      std::printf("seed %llu: hang\n", static_cast<unsigned long long>(running));
    } else {
      ++crashes;
      Keep(dir / ("crash-" + std::to_string(running)), bytes);
      std::printf("seed %llu: crash\n", static_cast<unsigned long long>(running));
    }
    std::fflush(stdout);
    seed = running + 1;
  }
  int64_t total = 0;
  int reached_ops = 0, called_ops = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    total += calls[i];
    called_ops += calls[i] > 0 ? 1 : 0;
    reached_ops += reached[i] > 0 ? 1 : 0;
    std::printf("%-40s %10lld calls %10lld past the handle check\n", names[i].c_str(),
                static_cast<long long>(calls[i]), static_cast<long long>(reached[i]));
  }
  std::printf("sequences %lld (up to seed %llu), calls %lld (of batches that ended), crashes %lld, hangs %lld\n",
              static_cast<long long>(sequences), static_cast<unsigned long long>(seed - 1),
              static_cast<long long>(total), static_cast<long long>(crashes), static_cast<long long>(hangs));
  std::printf("operations called %d, reached past the handle check %d, of %zu\n", called_ops, reached_ops,
              names.size());
  return crashes + hangs > 0 ? 1 : 0;
}
