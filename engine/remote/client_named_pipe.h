// The connection to a database server: its named pipe, one message per
// request and one per reply.
//
// Failures raise Exception with the operating system's text for the error,
// or with the fixed texts below; the caller turns them into result codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/memory_stream.h"
#include "engine/foundation/runtime_errors.h"
#include "platform/os/message_pipe.h"

namespace vaz {

class TVazClientNamedPipe : public TObject {
 public:
  // The pipe "\\<server_name>\pipe\<pipe_name>"; closed, read time-out 30000.
  TVazClientNamedPipe(std::u16string_view server_name, std::u16string_view pipe_name);
  ~TVazClientNamedPipe() override { Disconnect(); }
  TVazClientNamedPipe(const TVazClientNamedPipe&) = delete;
  TVazClientNamedPipe& operator=(const TVazClientNamedPipe&) = delete;

  const std::u16string& PipeName() const { return FPipeName; }
  // Milliseconds that ReceiveBuffer waits for a reply; negative: no limit.
  int32_t ReadTimeout() const { return FReadTimeOut; }
  void SetReadTimeout(int32_t value) { FReadTimeOut = value; }

  // Opens the server's pipe; does not wait for a busy one and does not retry.
  // An open connection is closed first. A pipe that another user could have
  // made (message_pipe.h) is refused with "Cannot connect: " and the reason.
  void Connect();
  // Closes the pipe when it is open.
  void Disconnect() { FPipe.Close(); }
  // Sends the bytes as one message; "Could not send the pipe message.
  // Probably because it is too long." when the pipe takes fewer.
  void SendBuffer(const void* data, int32_t size);
  // Receives one message, at most `size` bytes of it (the rest of a longer
  // one is the next call's), and returns the byte count; "Timeout while
  // waiting for response" when none comes within the read time-out. A reply
  // that comes later stays in the pipe and is the next call's.
  int32_t ReceiveBuffer(void* data, int32_t size);
  // Receives one whole message into the stream from its start, growing it
  // as the message needs, and returns the byte count (the stream's new
  // size); errors as ReceiveBuffer.
  int32_t ReceiveMessage(TvwMemoryStream& stream);

 private:
  // One read with the time-out: success or more data, else raises.
  uint32_t Read(void* data, int32_t size, int32_t* received);

  std::u16string FPipeName;
  plat::os::MessagePipe FPipe;
  int32_t FReadTimeOut = 30000;
};

}  // namespace vaz
