// Typed little-endian buffer access.
#include "engine/foundation/memory_access.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/foundation/runtime_errors.h"

namespace vaz {

namespace {

// ByteSwapIfBig knows only whole reversal or no change, so a host with a mixed byte order must not
// compile.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

constexpr int32_t kMaxWPLength = 32767;

// Reversing is its own inverse, so the same function serves loading and storing. Single bytes and
// little-endian hosts pass through unchanged.
template <typename T>
T ByteSwapIfBig(T value) {
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
  }
  return value;
}

const unsigned char* At(const void* ptr, int32_t offset) { return static_cast<const unsigned char*>(ptr) + offset; }
unsigned char* At(void* ptr, int32_t offset) { return static_cast<unsigned char*>(ptr) + offset; }

// Copies into a local instead of casting the pointer, because a cast would need an aligned offset
// and a matching object type.
template <typename T>
T Load(const void* ptr, int32_t offset) {
  T value;
  std::memcpy(&value, At(ptr, offset), sizeof(T));
  return ByteSwapIfBig(value);
}

template <typename T>
void Store(void* ptr, int32_t offset, T value) {
  value = ByteSwapIfBig(value);
  std::memcpy(At(ptr, offset), &value, sizeof(T));
}

// A negative max_len counts as 0 here. Writers for which a negative value means "no limit" must
// replace it before calling. The comparison is made in size_t, so a text longer than an int32_t
// can express is cut before the narrowing cast.
int32_t Clamp(size_t length, int32_t max_len) {
  return static_cast<int32_t>(std::min<size_t>(length, static_cast<size_t>(std::max(max_len, 0))));
}

// Offsets count bytes while count is in UTF-16 units, hence the factor 2. The count must not
// exceed units.size(), which the callers ensure through Clamp.
void StoreUnits(void* ptr, int32_t offset, std::u16string_view units, int32_t count) {
  for (int32_t i = 0; i < count; ++i) Store<uint16_t>(ptr, offset + 2 * i, units[static_cast<size_t>(i)]);
}

std::u16string LoadUnits(const void* ptr, int32_t offset, int32_t count) {
  std::u16string text(static_cast<size_t>(count), u'\0');
  for (int32_t i = 0; i < count; ++i) text[static_cast<size_t>(i)] = Load<uint16_t>(ptr, offset + 2 * i);
  return text;
}

}  // namespace

// ---- 6-byte real -------------------------------------------------------------

TReal48 TReal48::FromDouble(double value) {
  TReal48 r;
  // Tested first, since frexp gives no usable exponent for infinities and NaN.
  if (std::isnan(value) || std::isinf(value)) throw EOverflow();
  // Negative zero also ends here and loses its sign, because a zero exponent byte leaves no room
  // for one.
  if (value == 0) return r;
  const bool negative = std::signbit(value);
  int exponent = 0;
  double mantissa = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
  // value = 1.f * 2^(exponent - 1); the stored exponent is biased by 129.
  int biased = exponent + 128;
  // Doubling the mantissa moves it to [1, 2), and the leading 1 is dropped as implicit. For -1.5,
  // frexp gives 0.75 and exponent 1, so biased is 129 and the fraction is 0.5 * 2^39 = 2^38.
  uint64_t fraction = static_cast<uint64_t>(std::nearbyint(std::ldexp(mantissa * 2.0 - 1.0, 39)));
  // A value just below 2 can round to a fraction of 2^39, which needs a 40th bit. It becomes
  // fraction 0 with the next exponent, exactly 2. The range checks must follow this step, as the
  // carry can push biased from 255 to 256 or lift it from 0 to 1.
  if (fraction >> 39) {  // rounded up to the next power of two
    fraction = 0;
    ++biased;
  }
  if (biased > 255) throw EOverflow();
  if (biased < 1) return r;  // too small: no subnormal 6-byte reals
  r.Bytes[0] = static_cast<uint8_t>(biased);
  // The fraction is below 2^39, so the top bit of byte 5 is still clear for the sign. For -1.5,
  // byte 5 is 0x40 and becomes 0xC0, while bytes 1 to 4 stay 0.
  for (int i = 1; i <= 5; ++i) r.Bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(fraction >> (8 * (i - 1)));
  if (negative) r.Bytes[5] |= 0x80;
  return r;
}

long double TReal48::ToExtended() const {
  // The exponent byte alone decides this; fraction and sign bits are ignored.
  if (Bytes[0] == 0) return 0.0L;
  uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | Bytes[static_cast<size_t>(i)];
  // Drops the sign bit that came in with byte 5. Bytes 129, 0, 0, 0, 0, 0xC0 leave 2^38, so the
  // value is (1 + 0.5) * 2^0, negated to -1.5.
  fraction &= (uint64_t{1} << 39) - 1;
  long double value = std::ldexp(1.0L + std::ldexp(static_cast<long double>(fraction), -39), Bytes[0] - 129);
  return (Bytes[5] & 0x80) ? -value : value;
}

// ---- Numbers -------------------------------------------------------------------

long double TvwMemory::ReadReal48(const void* ptr, int32_t offset) {
  TReal48 r;
  std::memcpy(r.Bytes.data(), At(ptr, offset), r.Bytes.size());
  return r.ToExtended();
}

// The fields lie at offsets 0, 4, 6 and 8 and take 16 bytes in all, without padding. D4 is a plain
// byte array and is copied as it stands.
TGUID TvwMemory::ReadGuid(const void* ptr, int32_t offset) {
  TGUID g;
  g.D1 = Load<uint32_t>(ptr, offset);
  g.D2 = Load<uint16_t>(ptr, offset + 4);
  g.D3 = Load<uint16_t>(ptr, offset + 6);
  std::memcpy(g.D4, At(ptr, offset + 8), sizeof g.D4);
  return g;
}

void TvwMemory::WriteReal48(void* ptr, int32_t offset, const TReal48& value) {
  std::memcpy(At(ptr, offset), value.Bytes.data(), value.Bytes.size());
}

void TvwMemory::WriteGuid(void* ptr, int32_t offset, const TGUID& value) {
  Store<uint32_t>(ptr, offset, value.D1);
  Store<uint16_t>(ptr, offset + 4, value.D2);
  Store<uint16_t>(ptr, offset + 6, value.D3);
  std::memcpy(At(ptr, offset + 8), value.D4, sizeof value.D4);
}

// ---- Strings -------------------------------------------------------------------

std::string TvwMemory::ReadBPAnsiString(const void* ptr, int32_t offset) {
  return std::string(reinterpret_cast<const char*>(At(ptr, offset + 1)), ReadUInt8(ptr, offset));
}

std::string TvwMemory::ReadWPAnsiString(const void* ptr, int32_t offset) {
  int16_t length = ReadInt16(ptr, offset);
  if (length <= 0) return {};
  return std::string(reinterpret_cast<const char*>(At(ptr, offset + 2)), static_cast<size_t>(length));
}

std::u16string TvwMemory::ReadWPWideString(const void* ptr, int32_t offset) {
  int16_t length = ReadInt16(ptr, offset);
  if (length <= 0) return {};
  return LoadUnits(ptr, offset + 2, length);
}

// Scans until it meets a zero byte, so the caller must guarantee one inside the buffer.
std::string TvwMemory::ReadZTAnsiString(const void* ptr, int32_t offset) {
  return std::string(reinterpret_cast<const char*>(At(ptr, offset)));
}

std::u16string TvwMemory::ReadZTWideString(const void* ptr, int32_t offset) {
  // Counts units first, so that the text is allocated once at its final length; the terminator is
  // not part of it.
  int32_t count = 0;
  while (Load<uint16_t>(ptr, offset + 2 * count) != 0) ++count;
  return LoadUnits(ptr, offset, count);
}

void TvwMemory::WriteBPAnsiString(void* ptr, int32_t offset, std::string_view value, int32_t max_len) {
  // A length above 255 would not fit its byte.
  int32_t length = Clamp(value.size(), max_len < 0 || max_len > 255 ? 255 : max_len);
  // Only the length byte and the text are written, and the rest of a fixed-size field keeps its
  // old bytes. "abcdef" with max_len 4 stores 4 and "abcd", five bytes in all.
  WriteUInt8(ptr, offset, static_cast<uint8_t>(length));
  std::memcpy(At(ptr, offset + 1), value.data(), static_cast<size_t>(length));
}

void TvwMemory::WriteWPAnsiString(void* ptr, int32_t offset, std::string_view value, int32_t max_len) {
  // The reader takes the length as signed: anything above 32767 would read
  // back as an empty text.
  int32_t length = Clamp(value.size(), max_len < 0 || max_len > kMaxWPLength ? kMaxWPLength : max_len);
  WriteInt16(ptr, offset, static_cast<int16_t>(length));
  std::memcpy(At(ptr, offset + 2), value.data(), static_cast<size_t>(length));
}

void TvwMemory::WriteWPWideString(void* ptr, int32_t offset, std::u16string_view value, int32_t max_len) {
  int32_t length = Clamp(value.size(), max_len < 0 || max_len > kMaxWPLength ? kMaxWPLength : max_len);
  // The prefix counts units, not bytes, so the field takes 2 + 2 * length bytes.
  WriteInt16(ptr, offset, static_cast<int16_t>(length));
  StoreUnits(ptr, offset + 2, value, length);
}

void TvwMemory::WriteZTAnsiString(void* ptr, int32_t offset, std::string_view value, int32_t max_len) {
  // Here max_len goes to Clamp unchanged, so a negative value gives length 0, unlike in the
  // length-prefixed writers. "abcdef" with max_len 3 writes "abc" and a zero, four bytes.
  int32_t length = Clamp(value.size(), max_len);
  std::memcpy(At(ptr, offset), value.data(), static_cast<size_t>(length));
  WriteUInt8(ptr, offset + length, 0);
}

void TvwMemory::WriteZTWideString(void* ptr, int32_t offset, std::u16string_view value, int32_t max_len) {
  int32_t length = Clamp(value.size(), max_len);
  StoreUnits(ptr, offset, value, length);
  Store<uint16_t>(ptr, offset + 2 * length, 0);
}

// ---- Blocks --------------------------------------------------------------------

void* TvwMemory::AllocMemory(int32_t size, bool init) {
  // A size of zero or less still requests one byte below, because malloc(0) may return null and
  // would look like exhausted memory.
  size_t bytes = static_cast<size_t>(std::max(size, 0));
  void* block = init ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void TvwMemory::ReallocMemory(void*& ptr, int32_t size) {
  size_t bytes = static_cast<size_t>(std::max(size, 0));
  void* block = std::realloc(ptr, bytes ? bytes : 1);
  // On failure realloc leaves the old block alone and ptr is not yet changed, so the caller still
  // owns valid memory. After growth the added bytes are uninitialised.
  if (block == nullptr) throw std::bad_alloc();
  ptr = block;
}

void TvwMemory::FreeMemory(void*& ptr) {
  std::free(ptr);
  ptr = nullptr;
}

void TvwMemory::Copy(const void* src, int32_t src_offset, void* dst, int32_t dst_offset, int32_t size) {
  if (size > 0) std::memmove(At(dst, dst_offset), At(src, src_offset), static_cast<size_t>(size));
}

void TvwMemory::Copy(std::string_view source, int32_t src_offset, void* dst, int32_t size) {
  if (size <= 0) return;
  // The sum is formed in size_t, where two int32_t values cannot overflow it on a 64-bit host.
  // With 10 source bytes, offset 8 and size 4 give 12 > 10, and the error names index 11. Only the
  // source is checked; dst must have room.
  if (src_offset < 0 || static_cast<size_t>(src_offset) + static_cast<size_t>(size) > source.size())
    throw EListError::IndexOutOfBounds(static_cast<int64_t>(src_offset) + size - 1);
  std::memmove(dst, source.data() + src_offset, static_cast<size_t>(size));
}

void TvwMemory::Fill(void* ptr, int32_t offset, int32_t size, uint8_t value) {
  if (size > 0) std::memset(At(ptr, offset), value, static_cast<size_t>(size));
}

}  // namespace vaz
