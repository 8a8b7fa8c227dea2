// A database server for the remote client's tests that answers from this
// process's own engine.
//
// It serves "\\<server>\pipe\VivedAZServer6" like TScriptedServer and hands
// each request to the engine interface's operation of the same name on a
// local session of its own, so a client on "<directory>@<server>" works on
// the tables of <directory> as a local client would. Its handles are the
// local engine's: a table handle 1 to 255, a relation handle of its session.
// A request it does not serve is answered with -107 and recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/remote/scripted_server.h"

namespace testsupport {

class TEngineServer {
 public:
  explicit TEngineServer(std::string server = "srv");
  // Joins the serving thread once the client has closed the pipe.
  ~TEngineServer();
  TEngineServer(const TEngineServer&) = delete;
  TEngineServer& operator=(const TEngineServer&) = delete;

  // Waits until the client has closed the pipe.
  void Join() { server_.Join(); }
  // What came (read after Join).
  const std::vector<TSeenRequest>& Requests() const { return server_.Requests(); }
  // The framing failures and the codes that were not served.
  std::string Failures() const;

 private:
  std::vector<TWireValue> Answer(const TSeenRequest& request);

  TScriptedServer server_;
  int16_t session_ = 0;  // the local session, made by the handshake
  std::vector<int16_t> unserved_;
};

}  // namespace testsupport
