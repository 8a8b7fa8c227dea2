#include "platform/os/message_pipe.h"

#include <gtest/gtest.h>

#include "platform/os/errors.h"

namespace plat::os {
namespace {

TEST(MessagePipe, PipePathsMapOntoSocketFilesInThePipeDirectory) {
  SetPipeDirectory("/run/p");
  struct Case {
    const char* pipe_path;
    const char* socket_path;  // nullptr: refused
    uint32_t error;
  } cases[] = {
      {"\\\\.\\pipe\\VivedAZServer6", "/run/p/.:VivedAZServer6", 0},
      {"\\\\host\\PIPE\\x", "/run/p/host:x", 0},
      {"//host/pipe/x y", "/run/p/host:x y", 0},
      {"\\\\..\\pipe\\x", "/run/p/..:x", 0},  // stays a file name in the directory
      {"", nullptr, kErrorInvalidName},
      {"\\host\\pipe\\x", nullptr, kErrorInvalidName},
      {"\\\\\\pipe\\x", nullptr, kErrorInvalidName},
      {"\\\\host\\pipe\\", nullptr, kErrorInvalidName},
      {"\\\\host\\pipes\\x", nullptr, kErrorInvalidName},
      {"\\\\host\\x", nullptr, kErrorInvalidName},
      {"\\\\a:b\\pipe\\x", nullptr, kErrorInvalidName},
      {"\\\\host\\pipe\\a\\b", nullptr, kErrorInvalidName},
      {"\\\\host\\pipe\\a/b", nullptr, kErrorInvalidName},
      {"\\\\host\\pipe\\../../etc/x", nullptr, kErrorInvalidName},
  };
  for (const auto& c : cases) {
    std::string path = "unchanged";
    SetLastError(0);
    EXPECT_EQ(PipeSocketPath(c.pipe_path, &path), c.socket_path != nullptr) << c.pipe_path;
    EXPECT_EQ(path, c.socket_path != nullptr ? c.socket_path : "unchanged") << c.pipe_path;
    EXPECT_EQ(GetLastError(), c.error) << c.pipe_path;
  }
  std::string path;
  EXPECT_FALSE(PipeSocketPath("\\\\host\\pipe\\" + std::string(120, 'n'), &path));
  EXPECT_EQ(GetLastError(), kErrorFilenameTooLong);
  SetPipeDirectory("");
}

TEST(MessagePipe, TheDefaultDirectoryIsInTheTemporaryFolder) {
  SetPipeDirectory("");
  const std::string dir = PipeDirectory();
  EXPECT_EQ(dir.substr(dir.size() - 14), "/vivedaz-pipes");
}

TEST(MessagePipe, AClosedPipeRefusesTransfers) {
  MessagePipe pipe;
  EXPECT_FALSE(pipe.IsOpen());
  EXPECT_EQ(pipe.Write("x", 1), -1);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  char b;
  int32_t received = 7;
  EXPECT_EQ(pipe.Read(&b, 1, 0, &received), kErrorInvalidHandle);
  EXPECT_EQ(received, 0);
}

}  // namespace
}  // namespace plat::os
