// The client end of a named message pipe.
//
// A pipe is named Windows-style, "\\server\pipe\name" ("/" is accepted for
// "\"). On Linux it is a Unix-domain stream socket whose file is
// "<pipe directory>/<server>:<name>". Each message travels as its length (4
// bytes, little-endian) and its bytes, so one write is one message whatever
// its size up to kMaxPipeMessage, and a read gets at most one message. A
// read smaller than the message returns its first part with kErrorMoreData
// and keeps the rest for the next read, as a message pipe does. The server
// listens on that socket and frames its replies the same way; no server is
// part of this layer.
//
// Every failure leaves a Win32 number in the last error (errors.h).
//
// A client trusts a pipe only when nobody but its user and root could have
// put it there: the folder of the pipes and the socket belong to the user or
// to root and nobody else may write to them, and the server at the other end
// runs as the user or as root. Otherwise the pipe is refused with error 5 and
// a text that says why, before a byte is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::os {

// The longest message a pipe carries: 16 MB.
inline constexpr int32_t kMaxPipeMessage = 16 << 20;

// The folder of the pipes' socket files until set otherwise for the process:
// a folder of the user's own, "$XDG_RUNTIME_DIR/vivedaz-pipes" when that
// variable is set, else the system's temporary folder plus
// "/vivedaz-pipes-<user id>".
std::string PipeDirectory();
void SetPipeDirectory(std::string directory);

// What the client looks at before it trusts a file of a pipe (its folder or
// its socket), as the system tells it.
struct PipeFileFacts {
  uint32_t owner = 0;  // user id
  uint32_t mode = 0;   // permission bits
};
// Why a client of `user` must not trust the file, "" when it may: it must
// belong to the user or to root, and nobody else may write to it. `what`
// names the file in the text ("The pipe folder \"/run/x\"").
std::string UntrustedPipeFile(std::string_view what, const PipeFileFacts& facts, uint32_t user);
// Why a client of `user` must not trust the server at the other end, which
// runs as `peer`, "" when it may: the server must run as the user or as root.
std::string UntrustedPipePeer(std::string_view pipe, uint32_t peer, uint32_t user);

// The socket file of a Windows-style pipe path. False with error 123 when the
// path is not "\\server\pipe\name" with a server free of ":" and a name free
// of "/" (neither empty), 206 when the file name is too long for a socket.
bool PipeSocketPath(std::string_view pipe_path, std::string* socket_path);

class MessagePipe {
 public:
  MessagePipe() = default;
  ~MessagePipe();
  MessagePipe(const MessagePipe&) = delete;
  MessagePipe& operator=(const MessagePipe&) = delete;

  // Opens the pipe of an existing server, without waiting when the server
  // takes no further client (231). Errors: 2 when no server serves the path,
  // 123 and 206 as PipeSocketPath, 5 (Refusal says why when the pipe was
  // not trusted), 231. An open pipe is closed first.
  bool Open(std::string_view pipe_path);
  // Why the last Open refused a pipe it did not trust; "" when it did not.
  const std::string& Refusal() const { return refusal_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Closes the pipe and drops what was left of a message; closing a closed
  // pipe does nothing.
  void Close();

  // Sends `size` bytes as one message and returns `size`; 0 when the message
  // is longer than kMaxPipeMessage (nothing is sent); -1 on failure (6 when
  // closed, 109 when the server has gone).
  int32_t Write(const void* data, int32_t size);

  // Reads at most `size` bytes of the next message into data, waiting at most
  // timeout_ms milliseconds for it (a negative value waits without limit).
  // Returns kErrorSuccess (the whole message, *received bytes),
  // kErrorMoreData (its first `size` bytes; the rest comes next), or an
  // error with *received 0: kErrorTimeout when no whole message came in time
  // (a later message, or the part of one already come, stays for the next
  // read), 109 when the server has gone, 13 when the server framed a message
  // longer than kMaxPipeMessage (the pipe is closed), 6 when closed, 87 for
  // a negative size. Sets the last error to the result.
  uint32_t Read(void* data, int32_t size, int32_t timeout_ms, int32_t* received);

 private:
  // Waits until inbox_ holds a whole message; kErrorSuccess or an error.
  uint32_t AwaitMessage(int32_t timeout_ms);

  int fd_ = -1;
  std::string refusal_;
  std::vector<uint8_t> inbox_;  // bytes received, not yet taken apart into messages
  std::vector<uint8_t> rest_;   // unread tail of the last message
  size_t rest_pos_ = 0;
};

}  // namespace plat::os
