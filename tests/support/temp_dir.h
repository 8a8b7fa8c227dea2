// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes; every test that touches files uses its own.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's path, without a trailing slash.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Writes text as the whole content of the file at path (binary).
void WriteFileText(const std::string& path, const std::string& text);
// The whole content of the file at path ("" when it cannot be read).
std::string ReadFileText(const std::string& path);

}  // namespace testsupport
