// Named message pipes on Unix-domain stream sockets, each message framed by
// its length.
#include "platform/os/message_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "platform/os/clock.h"
#include "platform/os/errors.h"

namespace plat::os {

namespace {

// Client side of a message pipe carried over a Unix-domain socket. PipeSocketPath turns the
// Windows-style name into a file under PipeDirectory, and Open checks that folder, the socket file
// and then the connected server before it keeps the descriptor. Write sends a four-byte length and
// the bytes. Read goes the other way: AwaitMessage gathers raw bytes in inbox_ until one frame is
// whole, Read moves that message to rest_ and hands it out in pieces. The mutex guards just the
// directory setting; a MessagePipe takes no lock around its own buffers.
std::mutex g_directory_mutex;
std::string g_directory;  // empty: the default

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Also called with kErrorSuccess, so that Read leaves the last error equal to its result on every
// return.
uint32_t Fail(uint32_t code) {
  SetLastError(code);
  return code;
}

// Connection errors as a pipe reports them: nobody listening means no pipe.
uint32_t ConnectError(int err) {
  switch (err) {
    case ECONNREFUSED: return kErrorFileNotFound;
    // A non-blocking connect to a Unix socket gives EAGAIN when the server's backlog is full.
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
  // Trailing slashes go, so "/run/user/1000/" and "/run/user/1000" give the same folder; a lone
  // "/" stays. A variable set to nothing counts as unset.
  const auto folder = [](const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::string base = value != nullptr && *value != '\0' ? value : fallback;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
  };
  // A folder shared by every user would let another user put a pipe there.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
    return folder("XDG_RUNTIME_DIR", "") + "/vivedaz-pipes";
  return folder("TMPDIR", "/tmp") + "/vivedaz-pipes-" + std::to_string(geteuid());
}

// Ownership is tested first, then the write bits of group and others: mode 0755 passes, 0775 is
// refused even for the user's own file.
std::string UntrustedPipeFile(std::string_view what, const PipeFileFacts& facts, uint32_t user) {
  if (facts.owner != user && facts.owner != 0) return std::string(what) + " belongs to another user";
  if ((facts.mode & (S_IWGRP | S_IWOTH)) != 0) return std::string(what) + " may be written by other users";
  return {};
}

std::string UntrustedPipePeer(std::string_view pipe, uint32_t peer, uint32_t user) {
  if (peer == user || peer == 0) return {};
  return "The server of the pipe \"" + std::string(pipe) + "\" runs as another user";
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
  // For "\\srv\pipe\jobs" rest is "srv\pipe\jobs" and server_end 3, which leaves "pipe\jobs" once
  // the server is cut off. Without a further separator server_end is the full size, and the min
  // below keeps remove_prefix within the view.
  const size_t server_end = std::find_if(rest.begin(), rest.end(), IsSeparator) - rest.begin();
  const std::string_view server = rest.substr(0, server_end);
  rest.remove_prefix(std::min(rest.size(), server_end + 1));
  const bool pipe_word = rest.size() > 5 && IsSeparator(rest[4]) &&
                         std::equal(rest.begin(), rest.begin() + 4, "pipe", [](char a, char b) {
                           // Setting bit 0x20 lowers an ASCII capital, so "PIPE" matches as well.
                           return (a | 0x20) == b;
                         });
  const std::string_view name = pipe_word ? rest.substr(5) : std::string_view();
  // The colon joins server and name in the file name: were it allowed in a server, "a:b" with "c"
  // and "a" with "b:c" would both give "a:b:c". A slash in the name would lead out of the folder,
  // and a zero byte would cut the path short in system calls.
  if (server.empty() || name.empty() || server.find(':') != std::string_view::npos ||
      server.find('\0') != std::string_view::npos || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  std::string path = PipeDirectory() + "/" + std::string(server) + ":" + std::string(name);
  // The >= keeps one byte of sun_path for the terminating zero.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    SetLastError(kErrorFilenameTooLong);
    return false;
  }
  *socket_path = std::move(path);
  return true;
}

MessagePipe::~MessagePipe() { Close(); }

bool MessagePipe::Open(std::string_view pipe_path) {
  // The old connection goes before the new name is even parsed, so a failed Open leaves the pipe
  // closed.
  Close();
  refusal_.clear();
  std::string path;
  if (!PipeSocketPath(pipe_path, &path)) return false;
  const uint32_t user = geteuid();
  const auto refuse = [&](std::string reason) {
    refusal_ = std::move(reason);
    SetLastError(kErrorAccessDenied);
    return false;
  };
  // The folder (where it leads), then the socket in it itself: both as the
  // system has them now.
  const std::string folder = path.substr(0, path.rfind('/'));
  for (const bool socket_file : {false, true}) {
    const std::string& file = socket_file ? path : folder;
    const std::string what = (socket_file ? "The pipe \"" : "The pipe folder \"") + file + "\"";
    struct stat st;
    // stat follows a link to the real folder, while lstat judges the socket entry itself. A
    // symbolic link there shows mode 0777 on Linux and is therefore refused.
    if ((socket_file ? lstat(file.c_str(), &st) : stat(file.c_str(), &st)) != 0) {
      SetLastError(errno == ENOENT || errno == ENOTDIR ? kErrorFileNotFound : ErrnoToWin32(errno));
      return false;
    }
    std::string reason = UntrustedPipeFile(what, {st.st_uid, st.st_mode}, user);
    if (!reason.empty()) return refuse(std::move(reason));
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Non-blocking while connecting, so that a server with a full backlog is
  // reported busy at once; blocking afterwards, as a pipe's writes are.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    close(fd);
    Fail(ConnectError(err));
    return false;
  }
  // The socket file may have been replaced since it was looked at: the
  // server itself must be the user's or root's.
  ucred peer{};
  socklen_t peer_size = sizeof(peer);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0) {
    const int err = errno;
    close(fd);
    Fail(ErrnoToWin32(err));
    return false;
  }
  if (std::string reason = UntrustedPipePeer(path, peer.uid, user); !reason.empty()) {
    close(fd);
    return refuse(std::move(reason));
  }
  // Write depends on this: on a non-blocking socket a full send buffer would give EAGAIN, which it
  // reports as a failure.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  SetLastError(kErrorSuccess);
  return true;
}

// Leaves refusal_ alone, so the reason for a refused Open outlives the close.
void MessagePipe::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  inbox_.clear();
  rest_.clear();
  rest_pos_ = 0;
}

int32_t MessagePipe::Write(const void* data, int32_t size) {
  if (fd_ < 0 || size < 0) {
    Fail(fd_ < 0 ? kErrorInvalidHandle : kErrorInvalidParameter);
    return -1;
  }
  if (size > kMaxPipeMessage) {
    Fail(kErrorSuccess);
    return 0;
  }
  // The length and the bytes go out in one call where the socket takes them;
  // a blocking socket takes the rest in further calls.
  const uint8_t head[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                           static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  iovec parts[2] = {{const_cast<uint8_t*>(head), sizeof(head)}, {const_cast<void*>(data), static_cast<size_t>(size)}};
  msghdr message{};
  message.msg_iov = parts;
  // An empty message is its length alone, and data is then never looked at.
  message.msg_iovlen = size > 0 ? 2 : 1;
  while (message.msg_iovlen > 0) {
    // MSG_NOSIGNAL turns a vanished server into EPIPE instead of a SIGPIPE that would by default
    // end the process.
    const ssize_t sent = sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      Fail(TransferError(errno));
      return -1;
    }
    // Steps past what was sent. With a 10-byte message and 6 bytes sent, the 4 of the head are
    // used up, done becomes 2, and the second part moves on by 2 with 8 left.
    size_t done = static_cast<size_t>(sent);
    while (message.msg_iovlen > 0 && done >= message.msg_iov->iov_len) {
      done -= message.msg_iov->iov_len;
      ++message.msg_iov;
      --message.msg_iovlen;
    }
    if (message.msg_iovlen > 0) {
      message.msg_iov->iov_base = static_cast<uint8_t*>(message.msg_iov->iov_base) + done;
      message.msg_iov->iov_len -= done;
    }
  }
  SetLastError(kErrorSuccess);
  return size;
}

namespace {

// The length of the message framed at the start of `inbox`; -1 while its
// four length bytes have not all come.
int64_t FramedLength(const std::vector<uint8_t>& inbox) {
  if (inbox.size() < 4) return -1;
  // The unsigned top byte makes the whole sum unsigned: 05 01 00 00 is 261, and FF FF FF FF is
  // 4294967295, not the -1 that means incomplete.
  return static_cast<int64_t>(inbox[0] | (inbox[1] << 8) | (inbox[2] << 16) | (uint32_t{inbox[3]} << 24));
}

}  // namespace

// The buffer is examined before the socket, so a message that already came whole is returned
// without waiting, even after the server has gone.
uint32_t MessagePipe::AwaitMessage(int32_t timeout_ms) {
  pollfd pfd{fd_, POLLIN, 0};
  const uint32_t start = GetTickCount();
  for (;;) {
    const int64_t length = FramedLength(inbox_);
    // Tested as soon as the length is known, before the body is gathered.
    if (length > kMaxPipeMessage) {
      Close();
      return kErrorInvalidData;
    }
    if (length >= 0 && inbox_.size() >= static_cast<size_t>(length) + 4) return kErrorSuccess;
    int wait = -1;
    if (timeout_ms >= 0) {
      const uint32_t spent = TicksBetween(start, GetTickCount());
      // Each round waits only for what remains: 500 ms with 120 spent gives 380. At 0, poll still
      // picks up bytes that are already there.
      wait = spent >= static_cast<uint32_t>(timeout_ms) ? 0 : timeout_ms - static_cast<int>(spent);
    }
    const int ready = poll(&pfd, 1, wait);
    if (ready == 0) return kErrorTimeout;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ErrnoToWin32(errno);
    }
    uint8_t chunk[65536];
    // The socket is blocking, so without MSG_DONTWAIT a false readiness from poll could hold the
    // call beyond its timeout.
    const ssize_t n = recv(fd_, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n == 0) return kErrorBrokenPipe;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return TransferError(errno);
    }
    // One chunk may end one message and begin the next; the surplus stays in inbox_.
    inbox_.insert(inbox_.end(), chunk, chunk + n);
  }
}

uint32_t MessagePipe::Read(void* data, int32_t size, int32_t timeout_ms, int32_t* received) {
  *received = 0;
  if (fd_ < 0) return Fail(kErrorInvalidHandle);
  if (size < 0) return Fail(kErrorInvalidParameter);
  // A 10-byte message read with size 4 gives 4 and 4 bytes with kErrorMoreData, then 2 with
  // kErrorSuccess. Clearing rest_ at the end is what lets the next Read turn to a new message.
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
  // A begun message is finished first, without touching the socket or the timeout.
  if (!rest_.empty()) return take_rest();

  const uint32_t result = AwaitMessage(timeout_ms);
  if (result != kErrorSuccess) return Fail(result);
  const auto length = static_cast<size_t>(FramedLength(inbox_));
  rest_.assign(inbox_.begin() + 4, inbox_.begin() + 4 + static_cast<ptrdiff_t>(length));
  inbox_.erase(inbox_.begin(), inbox_.begin() + 4 + static_cast<ptrdiff_t>(length));
  rest_pos_ = 0;
  // An empty message is a success with *received 0; only the result tells it from a timeout.
  if (rest_.empty()) return Fail(kErrorSuccess);
  return take_rest();
}

}  // namespace plat::os
