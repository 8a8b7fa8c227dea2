/*
 * Models a named pipe as a Unix-domain SOCK_SEQPACKET socket, which keeps message borders, so one
 * Send reaches the peer as one message. The constructor binds and listens; Accept has to come
 * before Receive or Send, which use the descriptor it stores. One client is held at a time, and -1
 * marks a closed descriptor, which lets the close methods run repeatedly.
 */
#include "pipe_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "platform/os/message_pipe.h"

namespace testsupport {

PipeServer::PipeServer(std::string_view server, std::string_view pipe) {
  std::string path;
  if (!plat::os::PipeSocketPath("\\\\" + std::string(server) + "\\pipe\\" + std::string(pipe), &path))
    throw std::runtime_error("bad pipe name");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // A socket file left by an earlier server would make bind fail.
  unlink(path.c_str());
  listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener_, 4) != 0)
    throw std::runtime_error("cannot listen on " + path);
}

PipeServer::~PipeServer() {
  CloseClient();
  StopListening();
}

void PipeServer::Accept() {
  CloseClient();
  client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client_ < 0) throw std::runtime_error("accept failed");
}

std::string PipeServer::Receive() {
  std::string message(1 << 20, '\0');
  const ssize_t n = recv(client_, message.data(), message.size(), 0);
  message.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return message;
}

void PipeServer::Send(std::string_view message) {
  // MSG_NOSIGNAL turns a vanished client into an error here instead of a SIGPIPE.
  if (send(client_, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size()))
    throw std::runtime_error("send failed");
}

void PipeServer::CloseClient() {
  if (client_ >= 0) close(client_);
  client_ = -1;
}

void PipeServer::StopListening() {
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

}  // namespace testsupport
