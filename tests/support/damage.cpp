/*
 * Reads and writes whole files as bytes and applies one randomly chosen kind of damage to them in
 * memory. Kind, place and extent are all drawn from the caller's generator, so repeating a round
 * needs the same generator state and the same input bytes.
 */
#include "tests/support/damage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

// tdDamageKinds is the count used to draw a kind, so it stays last. A new kind also needs its own
// case, because the default branch truncates.
enum TDamage { tdBitFlips, tdZeroRun, tdExtreme32, tdTruncate, tdDamageKinds };

}  // namespace

TFileBytes ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return TFileBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const TFileBytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string DamageBytes(TFileBytes& bytes, std::mt19937& rng) {
  // Without bytes there is no index to damage, and pick(0) would wrap its upper bound.
  if (bytes.empty()) return "empty";
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  auto where = [&](size_t width) {
    // Counts the starts at which width bytes fit: 10 bytes and width 4 give 7, so 0 to 6.
    const size_t room = bytes.size() > width ? bytes.size() - width + 1 : 1;
    return pick(2) == 0 ? pick(std::min<size_t>(room, 1024)) : pick(room);
  };
  switch (static_cast<TDamage>(pick(tdDamageKinds))) {
    case tdBitFlips: {
      const size_t n = 1 + pick(8);
      std::string text = "bit flips at";
      for (size_t i = 0; i < n; ++i) {
        const size_t at = where(1);
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << pick(8)));
        text += " " + std::to_string(at);
      }
      return text;
    }
    case tdZeroRun: {
      const size_t at = where(1);
      const size_t n = std::min(bytes.size() - at, 1 + pick(64));
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, '\0');
      return "zeroed " + std::to_string(n) + " at " + std::to_string(at);
    }
    case tdExtreme32: {
      static constexpr uint32_t kExtremes[] = {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0, 0x7FFF, 0x8000, 0xFFFF, 0x55};
      const uint32_t v = kExtremes[pick(std::size(kExtremes))];
      const size_t at = where(4);
      // The low byte goes first: 0x7FFF is stored as FF 7F 00 00, cut short where the data ends.
      for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
      return "value " + std::to_string(v) + " at " + std::to_string(at);
    }
    default: {
      // The new length is below the old one, so at least one byte goes.
      const size_t n = pick(bytes.size());
      bytes.resize(n);
      return "truncated to " + std::to_string(n);
    }
  }
}

int DamageRounds(int ci_rounds) {
  const char* env = std::getenv("QUENDARIL_DAMAGE_ROUNDS");
  return env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : ci_rounds;
}

}  // namespace testsupport
