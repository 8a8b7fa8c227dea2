/*
 * Supplies the parts of the run-time base that need a body: message conversion to UTF-8 and the
 * stream helpers, which are built on Seek, Read and Write alone.
 */
#include "engine/foundation/runtime_errors.h"

#include "engine/foundation/utf_text.h"

namespace vaz {

Exception::Exception(std::u16string_view message) : message_(Utf16ToUtf8(message)) {}

EListError EListError::IndexOutOfBounds(int64_t index) {
  return EListError("List index out of bounds (" + std::to_string(index) + ")");
}

int64_t TStream::GetSize() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  // The seek to the end moved the position, so the saved one is put back.
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t /*new_size*/) {
  throw EStreamError(std::string("Stream size cannot be changed"));
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

}  // namespace vaz
