/*
 * Listens on a Unix domain socket that stands for the pipe, takes one client at a time and turns
 * its byte stream into messages and back. A message travels as a four-byte length, lowest byte
 * first, and then its bytes. inbox_ belongs to the current client and is emptied with it, so that
 * leftovers never reach the next one. Accept has to come before Receive and Send.
 */
#include "tests/support/remote/pipe_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/os/message_pipe.h"

namespace testsupport {

namespace {

// True when fd becomes readable within the bound.
bool Readable(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  int ready;
  do {
    // A wait broken off by a signal starts again with the whole bound.
    ready = poll(&pfd, 1, PipeServer::kWaitBoundMs);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

}  // namespace

PipeServer::PipeServer(std::string_view server, std::string_view pipe) {
  std::string path;
  if (!plat::os::PipeSocketPath("\\\\" + std::string(server) + "\\pipe\\" + std::string(pipe), &path))
    throw std::runtime_error("bad pipe name");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // A socket file left by an earlier server would make bind fail.
  unlink(path.c_str());
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The socket is the user's alone, as a client trusts it only then
  // (whatever the umask gave it); its folder is the test's own.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(listener_, 4) != 0)
    throw std::runtime_error("cannot listen on " + path);
}

PipeServer::~PipeServer() {
  CloseClient();
  StopListening();
}

void PipeServer::Accept() {
  CloseClient();
  if (listener_ < 0 || !Readable(listener_)) throw std::runtime_error("no client came");
  client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client_ < 0) throw std::runtime_error("accept failed");
}

std::string PipeServer::Receive() {
  for (;;) {
    // One recv may bring part of a message or several, so inbox_ is looked at before the socket.
    // Length bytes 05 01 00 00 give 0x105, so 261 bytes have to follow.
    if (inbox_.size() >= 4) {
      uint32_t length = 0;
      for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<uint8_t>(inbox_[static_cast<size_t>(i)]);
      if (inbox_.size() >= 4 + static_cast<size_t>(length)) {
        std::string message = inbox_.substr(4, length);
        inbox_.erase(0, 4 + static_cast<size_t>(length));
        return message;
      }
    }
    if (client_ < 0 || !Readable(client_)) return "";
    char chunk[65536];
    const ssize_t n = recv(client_, chunk, sizeof(chunk), 0);
    if (n <= 0) return "";
    inbox_.append(chunk, static_cast<size_t>(n));
  }
}

bool PipeServer::Send(std::string_view message) {
  const auto size = static_cast<uint32_t>(message.size());
  std::string frame{static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                    static_cast<char>(size >> 24)};
  frame.append(message);
  return SendRaw(frame);
}

bool PipeServer::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only a part, so the rest goes round again. MSG_NOSIGNAL turns a client that
    // has gone into an error return, where SIGPIPE would end the test process.
    const ssize_t n = send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void PipeServer::CloseClient() {
  if (client_ >= 0) close(client_);
  // With -1 a second call does not close the descriptor again.
  client_ = -1;
  inbox_.clear();
}

void PipeServer::StopListening() {
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

}  // namespace testsupport
