// The connection to a database server over its named pipe.
#include "engine/remote/client_named_pipe.h"

#include <algorithm>

#include "platform/os/errors.h"
#include "platform/os/utf_text.h"

namespace vaz {

namespace {

[[noreturn]] void RaiseLastError() { throw Exception(plat::os::ErrorText(plat::os::GetLastError())); }

}  // namespace

TVazClientNamedPipe::TVazClientNamedPipe(std::u16string_view server_name, std::u16string_view pipe_name)
    : FPipeName(u"\\\\" + std::u16string(server_name) + u"\\pipe\\" + std::u16string(pipe_name)) {}

void TVazClientNamedPipe::Connect() {
  if (FPipe.Open(plat::os::Utf16ToUtf8(FPipeName))) return;
  // A pipe someone else could have put there gets neither the user's name
  // nor a password.
  if (!FPipe.Refusal().empty()) throw Exception("Cannot connect: " + FPipe.Refusal());
  // An empty refusal means that the open itself failed, so the system's last error tells why.
  RaiseLastError();
}

void TVazClientNamedPipe::SendBuffer(const void* data, int32_t size) {
  // A negative count is a system error; a short one means the pipe took only part of the message.
  const int32_t sent = FPipe.Write(data, size);
  if (sent < 0) RaiseLastError();
  if (sent < size) throw Exception(std::string("Could not send the pipe message. Probably because it is too long."));
}

uint32_t TVazClientNamedPipe::Read(void* data, int32_t size, int32_t* received) {
  // More data is a normal result: the buffer is full and the rest of the message waits for the
  // next read.
  const uint32_t result = FPipe.Read(data, size, FReadTimeOut, received);
  switch (result) {
    case plat::os::kErrorSuccess:
    case plat::os::kErrorMoreData: return result;
    case plat::os::kErrorTimeout: throw Exception(std::string("Timeout while waiting for response"));
    default: RaiseLastError();
  }
}

int32_t TVazClientNamedPipe::ReceiveBuffer(void* data, int32_t size) {
  int32_t received = 0;
  Read(data, size, &received);
  return received;
}

int32_t TVazClientNamedPipe::ReceiveMessage(TvwMemoryStream& stream) {
  constexpr int32_t kStep = 4096;
  int32_t total = 0;
  // Each pass appends at `total`, and the time-out applies to each read, not to the whole message.
  // From a capacity of 0 the stream grows to 8192, then to 16384 once fewer than 4096 bytes are
  // free.
  for (;;) {
    // Doubling keeps the number of reads small for a long message.
    if (stream.Capacity() - total < kStep) stream.SetCapacity(std::max(stream.Capacity(), kStep) * 2);
    int32_t received = 0;
    const uint32_t result =
        Read(static_cast<uint8_t*>(stream.Memory()) + total, stream.Capacity() - total, &received);
    total += received;
    if (result == plat::os::kErrorSuccess) break;
  }
  // Cuts the size from the grown capacity down to the bytes received.
  stream.SetSize(total);
  return total;
}

}  // namespace vaz
