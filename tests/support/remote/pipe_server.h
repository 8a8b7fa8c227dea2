// A minimal server end of a named message pipe for the remote client's
// tests: it listens on the pipe's socket, takes one client and exchanges
// whole messages with it, each framed by its length as the pipe frames them.
// Every wait is bounded, so a test whose client misbehaves fails instead of
// hanging.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

class PipeServer {
 public:
  // How long a wait for a client or a message lasts at most.
  static constexpr int kWaitBoundMs = 10000;

  // Listens on the pipe "\\<server>\pipe\<pipe>" under the current pipe
  // directory; throws std::runtime_error when it cannot.
  PipeServer(std::string_view server, std::string_view pipe);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Waits for the next client and makes it the current one; throws
  // std::runtime_error when none comes within the bound.
  void Accept();
  // The next message of the client; "" when it has gone or none came within
  // the bound.
  std::string Receive();
  // Sends one message; false when the client has gone.
  bool Send(std::string_view message);
  // Sends bytes without a frame: a server that breaks the protocol.
  bool SendRaw(std::string_view bytes);
  // Drops the current client.
  void CloseClient();
  // Stops listening and leaves the socket file behind, as a server that died.
  void StopListening();

 private:
  int listener_ = -1;
  int client_ = -1;
  std::string inbox_;  // bytes received, not yet taken apart into messages
};

}  // namespace testsupport
