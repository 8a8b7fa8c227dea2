// The stream base and a memory stream.
#include "platform/dataset/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/exceptions.h"

namespace plat::dataset {

// Builds whole-buffer reads, copying and size queries on the virtual Read, Write and Seek, and
// implements those over a byte vector. The memory stream has one position, shared by reading and
// writing, so a caller that writes and then reads must seek back first.
int64_t TStream::Size() {
  int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // Read is called just once, so a stream that delivers less than asked raises even if more would
  // follow.
  if (count != 0 && Read(buffer, count) != count) throw EStreamError(texts::kReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError(texts::kWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    // The rewind makes the copy start at the first byte, since Size puts the position back where
    // it found it.
    source.SetPosition(0);
    count = source.Size();
  }
  int64_t done = 0;
  uint8_t chunk[8192];
  while (done < count) {
    // A copy of 20000 bytes moves 8192, 8192 and 3616. If a later chunk raises, the earlier ones
    // stay written.
    int64_t n = std::min<int64_t>(count - done, sizeof chunk);
    source.ReadBuffer(chunk, n);
    WriteBuffer(chunk, n);
    done += n;
  }
  return done;
}

std::vector<uint8_t> TStream::ReadAll() {
  std::vector<uint8_t> out;
  uint8_t chunk[8192];
  for (;;) {
    int64_t n = Read(chunk, sizeof chunk);
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = static_cast<int64_t>(data_.size());
  if (count <= 0 || position_ >= size) return 0;
  int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  int64_t end = position_ + count;
  // A position past the end leaves a gap that resize fills with zeros: 4 bytes, position 6 and a
  // write of 2 give 8 bytes.
  if (end > static_cast<int64_t>(data_.size())) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: position_ = static_cast<int64_t>(data_.size()) + offset; break;
  }
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  // Without this, a write after shrinking would leave a gap of zeros.
  if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

}  // namespace plat::dataset
