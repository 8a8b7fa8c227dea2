// The connection to a database server over its named pipe.
#include "engine/remote/client_named_pipe.h"

#include "platform/os/errors.h"
#include "platform/os/utf_text.h"

namespace vaz {

namespace {

[[noreturn]] void RaiseLastError() { throw Exception(plat::os::ErrorText(plat::os::GetLastError())); }

}  // namespace

TVazClientNamedPipe::TVazClientNamedPipe(std::u16string_view server_name, std::u16string_view pipe_name)
    : FPipeName(u"\\\\" + std::u16string(server_name) + u"\\pipe\\" + std::u16string(pipe_name)) {}

void TVazClientNamedPipe::Connect() {
  if (!FPipe.Open(plat::os::Utf16ToUtf8(FPipeName))) RaiseLastError();
}

void TVazClientNamedPipe::SendBuffer(const void* data, int32_t size) {
  const int32_t sent = FPipe.Write(data, size);
  if (sent < 0) RaiseLastError();
  if (sent < size) throw Exception(std::string("Could not send the pipe message. Probably because it is too long."));
}

int32_t TVazClientNamedPipe::ReceiveBuffer(void* data, int32_t size) {
  int32_t received = 0;
  switch (FPipe.Read(data, size, FReadTimeOut, &received)) {
    case plat::os::kErrorSuccess:
    case plat::os::kErrorMoreData: return received;
    case plat::os::kErrorTimeout: throw Exception(std::string("Timeout while waiting for response"));
    default: RaiseLastError();
  }
}

}  // namespace vaz
