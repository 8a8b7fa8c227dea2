/*
 * Checks how pipe paths turn into socket files, which folder holds them, whose files and servers a
 * client accepts, and what an unopened pipe answers. The pipe folder is state shared by the tests:
 * each one that needs it sets it first and ends by setting the empty value, which leaves the
 * choice to the environment again. Refusals are read back through GetLastError, so the order of a
 * call and the reading of its error matters. The trust checks take owner, mode and user id as
 * plain numbers and need no files of other users.
 */
#include "platform/os/message_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/os/errors.h"

namespace plat::os {
namespace {

// The socket's file name is the host, a colon and the pipe name, so a host with a colon of its own
// is refused: the file name would no longer tell where the host ends.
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
    // A refused path must leave the output as it was, which only a recognisable starting value can
    // show.
    std::string path = "unchanged";
    // Accepted paths expect error 0, so the code left by an earlier refusal has to be cleared.
    SetLastError(0);
    EXPECT_EQ(PipeSocketPath(c.pipe_path, &path), c.socket_path != nullptr) << c.pipe_path;
    EXPECT_EQ(path, c.socket_path != nullptr ? c.socket_path : "unchanged") << c.pipe_path;
    EXPECT_EQ(GetLastError(), c.error) << c.pipe_path;
  }
  std::string path;
  // The name is well formed but the result is 132 characters ("/run/p/" 7, "host:" 5, the name
  // 120), more than a Unix socket address holds, hence an error other than that of a malformed
  // name.
  EXPECT_FALSE(PipeSocketPath("\\\\host\\pipe\\" + std::string(120, 'n'), &path));
  EXPECT_EQ(GetLastError(), kErrorFilenameTooLong);
  SetPipeDirectory("");
}

// The default folder is the user's own: nobody else can put a pipe there.
TEST(MessagePipe, TheDefaultDirectoryIsTheUsersOwn) {
  SetPipeDirectory("");
  // Copies the value, as a pointer from getenv may not survive the setenv calls below, and keeps
  // "not set" apart from "set to nothing".
  const auto saved = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  const std::optional<std::string> runtime = saved("XDG_RUNTIME_DIR"), tmp = saved("TMPDIR");
  const std::string user = std::to_string(geteuid());
  // An empty XDG_RUNTIME_DIR counts as not set. The user id is added only under TMPDIR or /tmp,
  // which users may share.
  struct Case {
    const char* runtime;  // nullptr: not set
    const char* tmp;
    std::string dir;
  } cases[] = {
      {"/run/user/1000", "/var/tmp", "/run/user/1000/vivedaz-pipes"},
      {"/run/user/1000/", nullptr, "/run/user/1000/vivedaz-pipes"},
      {"", "/var/tmp/", "/var/tmp/vivedaz-pipes-" + user},
      {nullptr, nullptr, "/tmp/vivedaz-pipes-" + user},
  };
  for (const Case& c : cases) {
    for (const auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", c.runtime}, std::pair{"TMPDIR", c.tmp}}) {
      if (value != nullptr)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    EXPECT_EQ(PipeDirectory(), c.dir) << (c.runtime != nullptr ? c.runtime : "(none)");
  }
  // The environment belongs to the whole process, so later tests must find it as it was.
  for (const auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"TMPDIR", tmp}}) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  SetPipeDirectory("/run/p");
  EXPECT_EQ(PipeDirectory(), "/run/p");
  SetPipeDirectory("");
}

// What the client trusts, for a user who is not root: files of the user or of
// root that nobody else may write to, and a server of the user or of root.
TEST(MessagePipe, APipeIsTrustedOnlyWhenNobodyElseCouldHaveMadeIt) {
  constexpr uint32_t kUser = 1000;
  struct Case {
    uint32_t owner;
    uint32_t mode;
    const char* reason;  // "" trusted
  } cases[] = {
      {kUser, 0700, ""},
      {kUser, 0755, ""},
      {0, 0755, ""},
      {0, 01777, " may be written by other users"},
      {kUser, 0775, " may be written by other users"},
      {kUser, 0702, " may be written by other users"},
      {1001, 0700, " belongs to another user"},
      {1001, 0777, " belongs to another user"},
  };
  // The owner is judged before the mode: 1001 with 0777 fails on both counts but reports the
  // owner. Write permission for the group (0775) or for others (0702) is enough to refuse, and the
  // sticky bit in 01777 does not excuse it, even for root's folder.
  for (const Case& c : cases) {
    const std::string reason = UntrustedPipeFile("The pipe folder \"/x\"", {c.owner, c.mode}, kUser);
    EXPECT_EQ(reason, *c.reason == '\0' ? "" : "The pipe folder \"/x\"" + std::string(c.reason))
        << c.owner << " " << std::oct << c.mode;
  }
  EXPECT_EQ(UntrustedPipePeer("/x/s:p", kUser, kUser), "");
  EXPECT_EQ(UntrustedPipePeer("/x/s:p", 0, kUser), "");
  EXPECT_EQ(UntrustedPipePeer("/x/s:p", 1001, kUser), "The server of the pipe \"/x/s:p\" runs as another user");
  // Root trusts only root.
  EXPECT_EQ(UntrustedPipeFile("The pipe \"/x/s:p\"", {kUser, 0700}, 0), "The pipe \"/x/s:p\" belongs to another user");
  EXPECT_EQ(UntrustedPipePeer("/x/s:p", kUser, 0), "The server of the pipe \"/x/s:p\" runs as another user");
}

TEST(MessagePipe, AClosedPipeRefusesTransfers) {
  MessagePipe pipe;
  EXPECT_FALSE(pipe.IsOpen());
  EXPECT_EQ(pipe.Write("x", 1), -1);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  char b;
  // Starts at a value other than 0 to show that a failed Read still sets the count. Read returns
  // its error code itself, while Write returns -1 and leaves the code to GetLastError.
  int32_t received = 7;
  EXPECT_EQ(pipe.Read(&b, 1, 0, &received), kErrorInvalidHandle);
  EXPECT_EQ(received, 0);
}

}  // namespace
}  // namespace plat::os
