// A minimal server end of a named message pipe for the remote client's
// tests: it listens on the pipe's socket, takes one client and exchanges
// whole messages with it.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

class PipeServer {
 public:
  // Listens on the pipe "\\<server>\pipe\<pipe>" under the current pipe
  // directory; throws std::runtime_error when it cannot.
  PipeServer(std::string_view server, std::string_view pipe);
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Waits for the next client and makes it the current one.
  void Accept();
  // The next message of the client ("" when it has gone).
  std::string Receive();
  void Send(std::string_view message);
  // Drops the current client.
  void CloseClient();
  // Stops listening and leaves the socket file behind, as a server that died.
  void StopListening();

 private:
  int listener_ = -1;
  int client_ = -1;
};

}  // namespace testsupport
