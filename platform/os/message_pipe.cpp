// Named message pipes on Unix-domain sequenced-packet sockets.
#include "platform/os/message_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/errors.h"

namespace plat::os {

namespace {

std::mutex g_directory_mutex;
std::string g_directory;  // empty: the default

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

uint32_t Fail(uint32_t code) {
  SetLastError(code);
  return code;
}

// Connection errors as a pipe reports them: nobody listening means no pipe.
uint32_t ConnectError(int err) {
  switch (err) {
    case ECONNREFUSED: return kErrorFileNotFound;
    case EAGAIN: return kErrorPipeBusy;
    case EPROTOTYPE: return kErrorFileNotFound;
    default: return ErrnoToWin32(err);
  }
}

uint32_t TransferError(int err) {
  switch (err) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN: return kErrorBrokenPipe;
    default: return ErrnoToWin32(err);
  }
}

}  // namespace

std::string PipeDirectory() {
  std::lock_guard lock(g_directory_mutex);
  if (!g_directory.empty()) return g_directory;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/vivedaz-pipes";
}

void SetPipeDirectory(std::string directory) {
  std::lock_guard lock(g_directory_mutex);
  g_directory = std::move(directory);
}

bool PipeSocketPath(std::string_view pipe_path, std::string* socket_path) {
  // "\\server\pipe\name"
  if (pipe_path.size() < 2 || !IsSeparator(pipe_path[0]) || !IsSeparator(pipe_path[1])) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  std::string_view rest = pipe_path.substr(2);
  const size_t server_end = std::find_if(rest.begin(), rest.end(), IsSeparator) - rest.begin();
  const std::string_view server = rest.substr(0, server_end);
  rest.remove_prefix(std::min(rest.size(), server_end + 1));
  const bool pipe_word = rest.size() > 5 && IsSeparator(rest[4]) &&
                         std::equal(rest.begin(), rest.begin() + 4, "pipe", [](char a, char b) {
                           return (a | 0x20) == b;
                         });
  const std::string_view name = pipe_word ? rest.substr(5) : std::string_view();
  if (server.empty() || name.empty() || server.find(':') != std::string_view::npos ||
      server.find('\0') != std::string_view::npos || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  std::string path = PipeDirectory() + "/" + std::string(server) + ":" + std::string(name);
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    SetLastError(kErrorFilenameTooLong);
    return false;
  }
  *socket_path = std::move(path);
  return true;
}

MessagePipe::~MessagePipe() { Close(); }

bool MessagePipe::Open(std::string_view pipe_path) {
  Close();
  std::string path;
  if (!PipeSocketPath(pipe_path, &path)) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Non-blocking while connecting, so that a server with a full backlog is
  // reported busy at once; blocking afterwards, as a pipe's writes are.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int err = errno;
    close(fd);
    Fail(ConnectError(err));
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  SetLastError(kErrorSuccess);
  return true;
}

void MessagePipe::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  rest_.clear();
  rest_pos_ = 0;
}

int32_t MessagePipe::Write(const void* data, int32_t size) {
  if (fd_ < 0 || size < 0) {
    Fail(fd_ < 0 ? kErrorInvalidHandle : kErrorInvalidParameter);
    return -1;
  }
  ssize_t sent;
  do {
    sent = send(fd_, data, static_cast<size_t>(size), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    const bool too_long = errno == EMSGSIZE || errno == ENOBUFS;
    Fail(too_long ? kErrorSuccess : TransferError(errno));
    return too_long ? 0 : -1;
  }
  SetLastError(kErrorSuccess);
  return static_cast<int32_t>(sent);
}

uint32_t MessagePipe::Read(void* data, int32_t size, int32_t timeout_ms, int32_t* received) {
  *received = 0;
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  if (size < 0) return Fail(kErrorInvalidParameter);
  const auto take_rest = [&]() {
    const size_t left = rest_.size() - rest_pos_;
    const size_t n = std::min(left, static_cast<size_t>(size));
    if (n > 0) std::memcpy(data, rest_.data() + rest_pos_, n);
    rest_pos_ += n;
    *received = static_cast<int32_t>(n);
    if (rest_pos_ < rest_.size()) return Fail(kErrorMoreData);
    rest_.clear();
    rest_pos_ = 0;
    return Fail(kErrorSuccess);
  };
  if (!rest_.empty()) return take_rest();

  pollfd pfd{fd_, POLLIN, 0};
  const uint32_t start = GetTickCount();
  for (;;) {
    int wait = -1;
    if (timeout_ms >= 0) {
      const uint32_t spent = TicksBetween(start, GetTickCount());
      wait = spent >= static_cast<uint32_t>(timeout_ms) ? 0 : timeout_ms - static_cast<int>(spent);
    }
    const int ready = poll(&pfd, 1, wait);
    if (ready > 0) break;
    if (ready == 0) return Fail(kErrorTimeout);
    if (errno != EINTR) return Fail(ErrnoToWin32(errno));
  }
  // The whole length of the waiting message, without taking it.
  const ssize_t length = recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  if (length < 0) return Fail(TransferError(errno));
  if (length == 0 && (pfd.revents & (POLLHUP | POLLERR)) != 0) return Fail(kErrorBrokenPipe);
  if (length <= size) {
    const ssize_t n = recv(fd_, data, static_cast<size_t>(size), MSG_DONTWAIT);
    if (n < 0) return Fail(TransferError(errno));
    *received = static_cast<int32_t>(n);
    return Fail(kErrorSuccess);
  }
  rest_.resize(static_cast<size_t>(length));
  const ssize_t n = recv(fd_, rest_.data(), rest_.size(), MSG_DONTWAIT);
  if (n < 0) {
    rest_.clear();
    return Fail(TransferError(errno));
  }
  rest_.resize(static_cast<size_t>(n));
  return take_rest();
}

}  // namespace plat::os
