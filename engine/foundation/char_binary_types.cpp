/*
 * Reads, writes, compares and converts two kinds of column value: a single character stored inside
 * the value itself, and a run of bytes in a heap block the value points to. Character writes go
 * through WriteChar, which sets the character and, for a nullable type, the flag byte that IsNull
 * later reads. Binary content goes through SetBytes, whether it comes from text, from raw pieces
 * or from another value. Assignment in both classes first lets AssignEmptyOrNull deal with an
 * empty or null source, and only then looks at the source's content.
 */
#include "engine/foundation/char_binary_types.h"

#include <cstring>

#include "engine/foundation/memory_access.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

// ---------------------------------------------------------------------------
// Characters

TVazCharType::TVazCharType(bool nullable, int16_t level) : TVazDataType(ctChar, nullable, level) {}

char TVazCharType::GetChar(const TVazDataValue& value) const { return static_cast<char>(ValueBytes(value)[0]); }

void TVazCharType::WriteChar(TVazDataValue& value, char c) const {
  Stamp(value, ctChar);
  uint8_t* bytes = ValueBytes(value);
  bytes[0] = static_cast<uint8_t>(c);
  // A nonzero flag means "has a value". A type that is not nullable has a data size of 1, so it
  // has no second byte to write.
  if (Nullable()) bytes[1] = 1;
}

int16_t TVazCharType::GetDataSize() const { return Nullable() ? 2 : 1; }
bool TVazCharType::GetHasNullByte() const { return Nullable(); }

std::u16string TVazCharType::GetSqlName() const { return Nullable() ? u"CHAR(1)" : u"CHAR(1) NOT NULL"; }

std::u16string TVazCharType::GetRazName() const { return u"String"; }

void TVazCharType::GetDefault(TVazDataValue& value) const {
  // The default is null where the type allows it, otherwise character 0. GetMinimum relies on this
  // too.
  if (Nullable())
    SetNull(value);
  else
    WriteChar(value, '\0');
}

void TVazCharType::GetMaximum(TVazDataValue& value) const { WriteChar(value, static_cast<char>(254)); }

void TVazCharType::GetMinimum(TVazDataValue& value) const { GetDefault(value); }

int32_t TVazCharType::GetSize(const TVazDataValue&) const { return DataSize(); }

void TVazCharType::CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const { other_value = value; }

void TVazCharType::SetReference(TVazDataValue& value, void* ref) const { StampReference(value, ctChar, ref); }

void TVazCharType::SetReference(TVazDataValue& value, const TVazDataValue& other_value,
                                const TVazDataType*) const {
  // Hands over the address of the other value's bytes instead of copying the character, so those
  // bytes must outlive the reference.
  StampReference(value, ctChar, BytesOf(other_value));
}

void TVazCharType::Assign(TVazDataValue& value, const TVazDataValue& other_value,
                          const TVazDataType* other_type) const {
  if (AssignEmptyOrNull(value, other_value, other_type)) return;
  // Goes through the source's ANSI text, so the source need not be a Char. Only the first
  // character is kept: "abc" is stored as 'a', where ConvertFromString would throw.
  const std::string text = other_type->GetAnsiString(other_value);
  WriteChar(value, text.empty() ? '\0' : text[0]);
}

// Nullability is tested first, so the flag byte is not read for a type that has none.
bool TVazCharType::IsNull(const TVazDataValue& value) const { return Nullable() && ValueBytes(value)[1] == 0; }

void TVazCharType::SetNull(TVazDataValue& value) const {
  if (!Nullable()) CheckNullable(SqlName());  // the name only for the error
  Stamp(value, ctChar);
  ValueBytes(value)[1] = 0;
}

void TVazCharType::SetAnsiString(TVazDataValue& value, const char* chars, int32_t len) const {
  WriteChar(value, len > 0 ? chars[0] : '\0');
}

std::string TVazCharType::GetAnsiString(const TVazDataValue& value) const {
  if (IsNull(value)) return {};
  return std::string(1, GetChar(value));
}

int TVazCharType::CompareTo(const TVazDataValue& value, const TVazDataValue& other_value,
                            const TVazDataType* other_type, TStrCmpOptions) const {
  // A null on either side gives kCmpNull, so two nulls do not compare as equal.
  if (IsNull(value) || other_type->IsNull(other_value)) return kCmpNull;
  // Plain char may be signed: byte 233 would then read as -23 and sort before 'A' (65). As
  // unsigned bytes it sorts after.
  const auto a = static_cast<uint8_t>(GetChar(value));
  const auto b = static_cast<uint8_t>(static_cast<const TVazCharType*>(other_type)->GetChar(other_value));
  return a < b ? kCmpLess : (a > b ? kCmpGreater : kCmpEqual);
}

bool TVazCharType::CanConvertFrom(const TVazDataType* other_type, bool explicitly) const {
  const int16_t ct = other_type->ColumnType();
  if (ct == ctChar || (IsStringType(other_type) && (ct == ctString || ct == ctMemo))) return true;
  return TVazDataType::CanConvertFrom(other_type, explicitly);
}

void TVazCharType::ConvertToString(const TVazDataValue& value, std::u16string& text) const {
  if (IsNull(value))
    text.clear();
  else
    text.assign(1, static_cast<char16_t>(static_cast<uint8_t>(GetChar(value))));
}

void TVazCharType::ConvertFromString(TVazDataValue& value, std::u16string_view text) const {
  if (text.empty()) {
    SetNullOrDefault(value);
    return;
  }
  // The length is checked on the wide text, before the conversion to ANSI.
  if (text.size() > 1) throw EConvertError(std::string("String too long"));
  const std::string ansi = WideToAnsi(text);
  WriteChar(value, ansi.empty() ? '\0' : ansi[0]);
}

const TVazDataType* TVazCharType::GetSuperType(const TVazDataType* other_type) const {
  // Of two Char types the nullable one wins, so that the common type can hold a null from either
  // side. If both agree, this type is returned.
  if (other_type->ColumnType() == ctChar) return other_type->Nullable() && !Nullable() ? other_type : this;
  if (IsStringType(other_type)) return other_type;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Binaries

TVazBinaryType::TVazBinaryType(int16_t column_type, bool nullable, int32_t max_length, int16_t level)
    : TVazDataType(column_type, nullable, level), FMaxLength(max_length) {}

int16_t TVazBinaryType::GetDataSize() const {
  if (ColumnType() == ctBlob) return 4;
  // Room for the bytes, 4 more, and the null byte if there is one: a nullable type with a maximum
  // of 10 takes 10 + 4 + 1 = 15.
  if (ColumnType() == ctFixedBytes) return static_cast<int16_t>(FMaxLength + 4 + (Nullable() ? 1 : 0));
  return -1;
}

bool TVazBinaryType::GetHasNullByte() const { return ColumnType() == ctFixedBytes && Nullable(); }
std::u16string TVazBinaryType::GetSqlName() const { return u"LONGVARBINARY"; }
std::u16string TVazBinaryType::GetRazName() const { return u"Blob"; }
void TVazBinaryType::GetDefault(TVazDataValue&) const {}
void TVazBinaryType::GetMaximum(TVazDataValue&) const {}
void TVazBinaryType::GetMinimum(TVazDataValue&) const {}
// The bytes in use, not the block's capacity, which BlobSize holds and which may be larger.
int32_t TVazBinaryType::GetSize(const TVazDataValue& value) const { return value.BinaryValue.BlobLength; }
void TVazBinaryType::CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const {
  // Copies the bytes through Assign. A plain struct copy would leave two values with one block,
  // and DoneValue would free it twice.
  Assign(other_value, value, this);
}
void TVazBinaryType::SetReference(TVazDataValue&, void*) const {}
void TVazBinaryType::SetReference(TVazDataValue&, const TVazDataValue&, const TVazDataType*) const {}

void TVazBinaryType::DoneValue(TVazDataValue& value) const {
  const int16_t ct = BaseColumnType(value);
  // A reference does not own its block, so only an owned block of a binary value is freed.
  if (!IsReference(value) && (ct == ctBlob || ct == ctFixedBytes)) TvwMemory::FreeMemory(value.BinaryValue.Blob);
  TVazDataType::DoneValue(value);
}

void TVazBinaryType::Assign(TVazDataValue& value, const TVazDataValue& other_value,
                            const TVazDataType* other_type) const {
  if (AssignEmptyOrNull(value, other_value, other_type)) return;
  const int16_t ct = BaseColumnType(other_value);
  if (ct == ctBlob || ct == ctFixedBytes)
    SetBytes(value, other_value.BinaryValue.Blob, nullptr, other_value.BinaryValue.BlobLength, 0);
}

bool TVazBinaryType::IsNull(const TVazDataValue& value) const { return value.BinaryValue.BlobLength == 0; }

void TVazBinaryType::SetNull(TVazDataValue& value) const {
  CheckNullable(u"LONGVARBINARY");
  Stamp(value, ColumnType());
  // BlobSize stays as it is, so a later SetBytes that fits can reuse the block.
  value.BinaryValue.BlobLength = 0;
}

void TVazBinaryType::SetAnsiString(TVazDataValue& value, const char* chars, int32_t len) const {
  SetBytes(value, chars, nullptr, len, 0);
}

std::string TVazBinaryType::GetAnsiString(const TVazDataValue& value) const {
  if (value.BinaryValue.BlobLength <= 0) return {};
  return std::string(static_cast<const char*>(value.BinaryValue.Blob),
                     static_cast<size_t>(value.BinaryValue.BlobLength));
}

void TVazBinaryType::SetBytes(TVazDataValue& value, const void* value1, const void* value2, int32_t size1,
                              int32_t size2) const {
  // Negative sizes count as 0, and a piece of size 0 is never read, so its pointer may be null.
  size1 = std::max(size1, 0);
  size2 = std::max(size2, 0);
  // Copy first: the pieces may lie in the block that is about to grow.
  std::string bytes;
  bytes.reserve(static_cast<size_t>(size1) + static_cast<size_t>(size2));
  if (size1 > 0) bytes.append(static_cast<const char*>(value1), static_cast<size_t>(size1));
  if (size2 > 0) bytes.append(static_cast<const char*>(value2), static_cast<size_t>(size2));
  Stamp(value, ColumnType());
  TVazBinaryValue& b = value.BinaryValue;
  const auto total = static_cast<int32_t>(bytes.size());
  // The block only grows. With a BlobSize of 10, pieces of 3 and 4 bytes reuse it and set
  // BlobLength to 7; a total of 12 reallocates it and raises BlobSize to 12.
  if (b.Blob == nullptr || b.BlobSize < total) {
    TvwMemory::ReallocMemory(b.Blob, total);
    b.BlobSize = total;
  }
  if (total > 0) std::memcpy(b.Blob, bytes.data(), bytes.size());
  b.BlobLength = total;
}

bool TVazBinaryType::CanConvertFrom(const TVazDataType* other_type, bool explicitly) const {
  return IsBinaryType(other_type) || TVazDataType::CanConvertFrom(other_type, explicitly);
}

const TVazDataType* TVazBinaryType::GetSuperType(const TVazDataType* other_type) const {
  if (!IsBinaryType(other_type)) return nullptr;
  // The larger maximum wins, so 100 against 200 gives the type with 200; on a tie this type is
  // kept. The cast relies on the IsBinaryType test above.
  return static_cast<const TVazBinaryType*>(other_type)->FMaxLength > FMaxLength ? other_type : this;
}

}  // namespace vaz
