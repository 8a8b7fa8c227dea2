// A database server for the remote client's tests, playing a script.
//
// It listens on "\\<server>\pipe\VivedAZServer6" in a pipe directory of its
// own (set for the process while it lives), takes one client on a thread of
// its own and runs its steps in order: expect a request, answer it, send
// progress replies or a broken reply, wait for the test, close. Requests are
// read and answers written by the protocol's request table, so a step names
// a request by its code and its values in the order of the table's row.
// Every frame is recorded; a request that is not what a step expects is
// recorded as a failure and ends the script. Every wait is bounded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "tests/support/remote/pipe_server.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// One value of a request or reply: an integer, a wide text (ZW, LW), or bytes
// (LA, LD, a record's memory, raw chunk bytes).
using TWireValue = std::variant<int64_t, std::u16string, std::string>;

struct TSeenRequest {
  int16_t Code = 0;
  std::vector<TWireValue> Args;  // by the row's sent words (S included)
  std::string Bytes;             // the whole message
};

class TScriptedServer {
 public:
  explicit TScriptedServer(std::string server = "srv");
  // Ends the script (closing the client) and joins the thread.
  ~TScriptedServer();
  TScriptedServer(const TScriptedServer&) = delete;
  TScriptedServer& operator=(const TScriptedServer&) = delete;

  // ---- steps, added before Start --------------------------------------------------------
  // The handshake: expects request 1 and answers it with an I16.
  TScriptedServer& Handshake(int16_t answer);
  // Expects the next request to be exactly these bytes.
  TScriptedServer& ExpectBytes(std::string bytes);
  // Expects the next request to have this code (its arguments are decoded
  // and recorded); with `args`, also these argument values.
  TScriptedServer& Expect(int16_t code, std::vector<TWireValue> args = {});
  // A final reply (kind 2) to the last expected request, its values written
  // by the row's read words (stopping when the values end).
  TScriptedServer& Answer(std::vector<TWireValue> values);
  // n progress replies (kind 4) with the counters (i, n), i = 1..n.
  TScriptedServer& Progress(int n);
  // A reply of another kind, with another request's code, or one too short
  // to hold a head.
  enum class TBadReply { brKind3, brOtherCode, brTooShort };
  TScriptedServer& BadReply(TBadReply how);
  // Sends these bytes as one message.
  TScriptedServer& Send(std::string message);
  // Answers requests 3501 from this blob (an I16 and exactly the chunk's
  // bytes) until another request comes, and expects that one to be `then`.
  TScriptedServer& ServeBlob(std::string blob, int16_t then);
  // Answers every request with what `reply` makes of it until the client
  // closes the pipe.
  TScriptedServer& Serve(std::function<std::string(const TSeenRequest&)> reply);
  // Waits until the test calls Go (bounded).
  TScriptedServer& Wait();
  // Expects the client to close the pipe without a further request.
  TScriptedServer& ExpectEnd();
  // Drops the client.
  TScriptedServer& Close();

  // Accepts the client and plays the steps on the server's thread.
  void Start();
  // Lets a waiting step go on.
  void Go();
  // Waits for the script to end (bounded by the steps' waits).
  void Join();

  // ---- what happened (read after Join) ----------------------------------------------------
  const std::vector<TSeenRequest>& Requests() const { return requests_; }
  const std::vector<std::string>& Failures() const { return failures_; }
  // Every message the server sent, in order.
  const std::vector<std::string>& Replies() const { return replies_; }
  const std::string& PipeDirectory() const { return dir_.path(); }

  // Encodes a request the way the table's row says (for tests that build
  // expected frames from values).
  static std::string EncodeReply(int16_t kind, int16_t code, const std::vector<TWireValue>& values);
  static TSeenRequest DecodeRequest(const std::string& bytes);

 private:
  void Play();
  bool Next(TSeenRequest& seen);
  void Fail(std::string message);
  // Sends one message and records it.
  void Reply(const std::string& message);

  TempDir dir_;
  PipeServer server_;
  std::vector<std::function<bool()>> steps_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool go_ = false;
  int16_t last_code_ = 0;
  std::vector<TSeenRequest> requests_;
  std::vector<std::string> failures_;
  std::vector<std::string> replies_;
};

// Hex text ("01 00 C7 0B") as bytes; spaces are ignored.
std::string HexBytes(std::string_view hex);
// Bytes as hex text, two digits per byte separated by blanks.
std::string ToHex(std::string_view bytes);

}  // namespace testsupport
