// Guards the values every encrypted table depends on: the constants of
// engine_constants.h and what the scrambler and the key hash make of them.
// A change here makes tables written by earlier builds unreadable; the
// golden file may only change together with a conversion of stored files.
#include "engine/foundation/engine_constants.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/encryption.h"

namespace vaz {
namespace {

std::string Hex(uint64_t v, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

std::string CurrentValues() {
  std::ostringstream out;
  out << "KeyStringHashSeed " << Hex(kKeyStringHashSeed, 8) << "\n";
  for (int i = 0; i < 3; ++i) {
    const auto& p = kFastScramblerPasses[i];
    out << "ScramblerPass" << i + 1 << " " << Hex(p.AddHigh, 4) << " " << Hex(p.AddLow, 4) << " "
        << Hex(p.MaskLow, 4) << " " << Hex(p.MaskHigh, 4) << "\n";
  }
  out << "ScramblerWindow " << kFastScramblerWindow << "\n";
  for (const char16_t* text : {u"", u"A", u"Quendaril", u"kulcs"}) {
    out << "KeyStringHash \"" << std::string(text, text + std::char_traits<char16_t>::length(text))
        << "\" " << Hex(static_cast<uint32_t>(KeyStringHash(text)), 8) << "\n";
  }
  std::vector<uint8_t> data(24);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  FastEncryptBuffer(0x12345678, data.data(), static_cast<int32_t>(data.size()));
  out << "FastEncrypt 12345678 00..17";
  for (uint8_t b : data) out << " " << Hex(b, 2);
  out << "\n";
  return out.str();
}

TEST(EngineConstants, MatchTheGoldenFile) {
  const std::string path = std::string(QUENDARIL_GOLDEN_DIR) + "/engine_constants.txt";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing " << path << "; current values:\n" << CurrentValues();
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(CurrentValues(), golden.str());
}

TEST(EngineConstants, KeyHashOfTheEmptyTextIsTheSeed) {
  EXPECT_EQ(static_cast<uint32_t>(KeyStringHash(u"")), kKeyStringHashSeed);
  // One character at position 1 is added shifted left by 16, then H turns
  // right by 8.
  const uint32_t h = kKeyStringHashSeed + (uint32_t{'A'} << 16);
  EXPECT_EQ(static_cast<uint32_t>(KeyStringHash(u"A")), (h >> 8) | (h << 24));
}

}  // namespace
}  // namespace vaz
