/*
 * Creates a uniquely named directory, builds paths inside it and deletes it on destruction, with
 * helpers for whole-file reads and writes.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/quendaril-XXXXXX";
  // mkdtemp replaces the six X's in place, so base holds the real name only afterwards.
  if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = base;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Passing ec keeps filesystem errors from throwing out of the destructor, which would terminate
  // the program.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

void WriteFileText(const std::string& path, const std::string& text) {
  // The temporary stream closes at the semicolon, flushing text before any later read.
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testsupport
