// Writing a file so that it is either wholly the new one or still the old
// one: the new contents go to a temporary file in the target's folder, which
// is flushed to the disk and then renamed over the target. A full disk or a
// failing write leaves the target as it was and no temporary file behind.
#pragma once

#include <string>
#include <string_view>

namespace plat::os {

class TReplacingFile {
 public:
  // Makes the temporary file next to target; Ok() tells whether it exists.
  explicit TReplacingFile(std::string target);
  // Removes the temporary file unless it was committed.
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  bool Ok() const { return !temp_path_.empty(); }
  // The temporary file's path; a writer may open it by name.
  const std::string& TempPath() const { return temp_path_; }
  const std::string& Target() const { return target_; }
  // Appends bytes to the temporary file; a short or failed write is a
  // failure (nothing more is written after one).
  bool Write(std::string_view bytes);
  // Flushes the temporary file to the disk and renames it over the target,
  // then flushes the folder. False (the target untouched) on any failure.
  bool Commit();
  // Drops the temporary file; the target stays as it was.
  void Discard();
  // The operating system's error number of the first failure, 0 when none.
  int Errno() const { return errno_; }

 private:
  bool Fail(int error);

  std::string target_;
  std::string temp_path_;
  int fd_ = -1;
  int errno_ = 0;
  bool committed_ = false;
};

// Writes bytes as the whole new contents of path through a TReplacingFile.
// On failure returns false with the error number in *error (when given).
bool ReplaceFileContents(const std::string& path, std::string_view bytes, int* error = nullptr);

// True when the error number says the disk, or the file-size limit, has no
// room for the data.
bool IsNoRoomError(int error);

}  // namespace plat::os
