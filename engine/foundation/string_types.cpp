/*
 * Implements text column values as blocks that hold a length field, the characters and, for a
 * nullable type, a null byte, with one shared base and an ANSI and a UTF-16 class on top. The
 * constructor fixes the layout from type, level and longest length, and the later reads and writes
 * depend on it. Setters convert to the type's character set, cut to the longest length and end in
 * StoreChars, which makes room, copies, and then writes length and null byte. A value either owns
 * its heap block or is a reference into foreign storage, which is written through but neither
 * grown nor freed here. Getters do not test for null, so callers ask IsNull first.
 */
#include "engine/foundation/string_types.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/format_text.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/damaged_value.h"
#include "engine/foundation/text_conversion.h"
#include "engine/foundation/utf_text.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz {

namespace {

// These two tests go by the type code alone. They say nothing about the C++ class behind the type,
// which is why several callers ask IsStringType as well.
bool IsAnsiCode(int16_t ct) { return ct == ctString || ct == ctMemo; }
bool IsWideCode(int16_t ct) { return ct == ctWideString || ct == ctWideMemo; }

// Unchecked downcast: the caller must already know that `t` is a string type.
const TVazStringType* AsString(const TVazDataType* t) { return static_cast<const TVazStringType*>(t); }

// A String of table level 1 keeps its characters in code page 850, in a
// record and in a value alike; its text getters and setters speak ANSI.
bool HoldsOemText(const TVazDataType* t) { return t->ColumnType() == ctString && t->Level() == 1; }

// Options can only be added, not switched off: a bit set on either side is set in the result.
TStrCmpOptions Union(TStrCmpOptions a, TStrCmpOptions b) {
  return TStrCmpOptions::FromByte(static_cast<uint8_t>(a.Byte() | b.Byte()));
}

// A negative length counts as 0 and a longer one is cut, so -3 gives 0, and 30 with a longest
// length of 20 gives 20.
int32_t ClampLength(int32_t len, int32_t max_length) { return std::clamp(len, 0, max_length); }

}  // namespace

// ---------------------------------------------------------------------------
// Common base

TVazStringType::TVazStringType(int16_t column_type, bool nullable, int32_t max_length,
                               std::u16string_view collation_name, int16_t level)
    : TVazDataType(column_type, nullable, level), FCollationName(collation_name), FLocaleId(0) {
  // Only the two String types have a limit of their own; the memo types are checked against the
  // unbounded length.
  const int32_t limit = column_type == ctString ? kMaxAnsiStringLength
                        : column_type == ctWideString ? kMaxWideStringLength
                                                      : kUnboundedStringLength;
  // A length of 0 passes this check although the error names 1 as the lower bound, because 0 asks
  // for an unbounded text.
  if (max_length > limit || max_length < 0) throw EVazEngine(189, max_length, 1, limit);
  // A memo ignores the length it was given. This has to be settled before the length field's width
  // is chosen below, since that width follows from FMaxLength.
  FMaxLength = (IsMemo() || max_length == 0) ? kUnboundedStringLength : max_length;
  // One call fills both the locale and the comparison options, so a type that was built has the
  // two in step.
  if (!ParseCollation(collation_name, FLocaleId, FStrCmpOptions)) throw EVazEngine(138, collation_name);
  // The length field starts at 1 when a null byte comes before it, and at 0 otherwise. A nullable,
  // bounded type below level 6 therefore has position 0 and keeps its null byte behind the room of
  // the longest text.
  FPrefixPos = Nullable() && (Level() >= 6 || !IsBounded()) ? 1 : 0;
  // The field is as wide as the longest length needs: an ANSI String of 255 takes one byte, one of
  // 256 takes two, and one of 65536 takes four. A wide String has at least two. Changing these
  // steps changes the layout of stored blocks.
  switch (ColumnType()) {
    case ctString:
      FSizeByteCount = FMaxLength < 256 ? 1 : (FMaxLength < 65536 ? 2 : 4);
      break;
    case ctWideString:
      FSizeByteCount = FMaxLength < 65536 ? 2 : 4;
      break;
    default:
      FSizeByteCount = 4;
      break;
  }
}

// Works back from a stored size to the longest length, taking off the null byte and a length field
// of one or two bytes. A nullable wide String of size 43 gives 42 / 2 - 1 = 20 characters. An ANSI
// size of 256 without a null byte gives 255 with a one-byte field, and 258 gives 256 with a
// two-byte field.
int32_t TVazStringType::CalcMaxLength(int16_t column_type, bool nullable, int32_t size, int16_t /*level*/) {
  const int32_t s = size - (nullable ? 1 : 0);
  if (column_type == ctWideString) return s / 2 - 1;
  return s <= 256 ? s - 1 : s - 2;
}

// Runs the same parser as the constructor and drops its results, so a name accepted here does not
// raise error 138 there.
bool TVazStringType::IsSupportedCollation(std::u16string_view collation_name) {
  int32_t locale;
  TStrCmpOptions options;
  return ParseCollation(collation_name, locale, options);
}


// Callers must be ready for a null pointer, which stands for a value that has no block yet. The
// pointer is only good until the value is grown or released.
uint8_t* TVazStringType::Block(const TVazDataValue& value) {
  if (IsEmpty(value)) return nullptr;
  return static_cast<uint8_t*>(value.AnsiValue.YStr);
}

uint8_t* TVazStringType::WritableBlock(const TVazDataValue& value) {
  uint8_t* block = Block(value);
  // Only a reference to nothing (made from a value without a block) lacks one.
  if (!block) throw EVazEngine(133);
  return block;
}

// Gives an owned value room for `length` characters plus length field and null byte, keeping what
// is already there. It never shrinks a block and does not check `length` against the longest
// length, which is up to the caller. The block may move, so a pointer fetched earlier must be
// fetched again afterwards.
void TVazStringType::EnsureRoom(TVazDataValue& value, int32_t length, bool full) const {
  // The storage behind a reference belongs to someone else, so it must already have the room that
  // is about to be used.
  if (IsReference(value)) return;
  const int32_t header = SizeByteCount() + (Nullable() ? 1 : 0);
  const int32_t old_size = value.AnsiValue.YStr ? value.AnsiValue.YSize : 0;
  int64_t chars;
  if (!IsBounded()) {
    // An unbounded text gets at least 80 characters of room and beyond that just what is asked
    // for; `full` makes no difference here.
    chars = std::max(length, 80);
  } else if (full || (Nullable() && PrefixPos() == 0)) {
    // The room of the longest text: asked for, or the null byte lies
    // behind it.
    chars = FMaxLength;
  } else {
    if (old_size >= header + static_cast<int64_t>(length) * CharSize()) return;
    // A text that outgrows its block gets twice the room it had, so that a
    // text built piece by piece is moved a few times only.
    const int64_t old_chars = old_size > header ? (old_size - header) / CharSize() : 0;
    // Take a longest length of 100 and a header of 2 bytes. A first text of 5 characters gets room
    // for 16, so 18 bytes. A later one of 20 needs 22 bytes, and the old 16 characters are doubled
    // to 32, so 34 bytes.
    chars = std::min<int64_t>(FMaxLength, std::max<int64_t>({static_cast<int64_t>(length), 2 * old_chars, 16}));
  }
  const int64_t room = chars * CharSize() + header;
  if (old_size >= room) return;
  void* block = value.AnsiValue.YStr;
  TvwMemory::ReallocMemory(block, static_cast<int32_t>(room));
  // The new room starts zeroed, so a block made for a null value holds a
  // valid length of 0.
  TvwMemory::Fill(block, old_size, static_cast<int32_t>(room) - old_size, 0);
  value.AnsiValue.YStr = block;
  value.AnsiValue.YSize = static_cast<int32_t>(room);
}

// Tells whether `chars` points into the block that EnsureRoom may move. A reference answers false
// because its storage stays where it is.
bool TVazStringType::InOwnBlock(const TVazDataValue& value, const void* chars) const {
  if (IsReference(value) || !value.AnsiValue.YStr) return false;
  const auto* at = static_cast<const uint8_t*>(chars);
  const auto* block = static_cast<const uint8_t*>(value.AnsiValue.YStr);
  return at >= block && at < block + value.AnsiValue.YSize;
}

// The common end of the setters. `length` counts characters, not bytes, and must already be cut to
// the longest length, since neither the copy nor the length field checks it.
void TVazStringType::StoreChars(TVazDataValue& value, const void* chars, int32_t length) const {
  const size_t bytes = static_cast<size_t>(length) * CharSize();
  // Characters that lie in the block that may grow are copied first.
  std::string copy;
  if (InOwnBlock(value, chars)) {
    copy.assign(static_cast<const char*>(chars), bytes);
    chars = copy.data();
  }
  Stamp(value, ColumnType());
  EnsureRoom(value, length);
  // Fetched only now, because EnsureRoom may have moved the block.
  uint8_t* block = WritableBlock(value);
  // For a reference, the source may overlap the target without having been copied above, so this
  // has to be memmove and not memcpy.
  if (bytes > 0) std::memmove(block + CharsPos(), chars, bytes);
  SetLength(value, length);
  // A value that was null before becomes a real text here, even when the length is 0.
  if (Nullable()) block[NullBytePos()] = 1;
}

// Frees the block only if the value owns it and its type code says that it holds a text; with
// another code the pointer field is not touched. The value is reset in every case, so no stale
// pointer stays behind.
void TVazStringType::Release(TVazDataValue& value) const {
  const int16_t ct = BaseColumnType(value);
  if (!IsReference(value) && (IsAnsiCode(ct) || IsWideCode(ct))) TvwMemory::FreeMemory(value.AnsiValue.YStr);
  InitValue(value);
}

// Writes only the length field and does nothing without a block. The narrowing casts lose nothing
// as long as the length is within FMaxLength, from which the width of the field was chosen.
void TVazStringType::SetLength(TVazDataValue& value, int32_t length) const {
  uint8_t* block = Block(value);
  if (!block) return;
  const int32_t pos = PrefixPos();
  switch (SizeByteCount()) {
    case 1:
      TvwMemory::WriteUInt8(block, pos, static_cast<uint8_t>(length));
      break;
    case 2:
      TvwMemory::WriteInt16(block, pos, static_cast<int16_t>(length));
      break;
    default:
      TvwMemory::WriteInt32(block, pos, length);
      break;
  }
}

// No block counts as length 0. A null value that has a block reports whatever its length field
// still holds.
int32_t TVazStringType::GetLength(const TVazDataValue& value) const {
  const uint8_t* block = Block(value);
  return block ? GetLength(static_cast<const void*>(block)) : 0;
}

int32_t TVazStringType::GetLength(const void* ptr) const { return StoredLength(ptr); }

void TVazStringType::RaiseDamagedLength(int32_t length) const {
  RaiseDamagedValue(u"a text of " + Utf8ToUtf16(std::to_string(length)) + u" characters in a column of " +
                    Utf8ToUtf16(std::to_string(FMaxLength)));
}

// Appends one zero character, the mark that IsPrefixKey looks for: "ab" of length 2 becomes length
// 3 with a zero at the end. A text already at the longest length has no place for the mark and
// stays unchanged.
void TVazStringType::GetMaximumFill(TVazDataValue& value) const {
  const int32_t length = GetLength(value);
  if (length >= FMaxLength) return;
  EnsureRoom(value, length + 1);
  std::memset(WritableBlock(value) + CharsPos() + length * CharSize(), 0, static_cast<size_t>(CharSize()));
  SetLength(value, length + 1);
}

// True when the last counted character is zero, for wide texts when both of its bytes are. Length
// 0 is ruled out first, as the position of the last character would otherwise lie before the text.
bool TVazStringType::IsPrefixKey(const TVazDataValue& value) const {
  const uint8_t* block = Block(value);
  if (block == nullptr || IsNull(value)) return false;
  const int32_t length = GetLength(static_cast<const void*>(block));
  if (length <= 0) return false;
  const uint8_t* last = block + CharsPos() + (length - 1) * CharSize();
  return last[0] == 0 && (CharSize() == 1 || last[1] == 0);
}

bool TVazStringType::GetHasNullByte() const { return Nullable(); }

const TVazDataType* TVazStringType::GetNullableType(bool nullable) const {
  if (nullable == Nullable()) return this;
  // An unbounded type passes 0, the value the constructor takes for unbounded; its internal length
  // could lie above the limit that the constructor checks.
  return GetStringType(ColumnType(), nullable, IsBounded() ? FMaxLength : 0, FCollationName, Level());
}

const TVazDataType* TVazStringType::GetLevelType(int16_t level) const {
  if (level == Level()) return this;
  // A memo is looked up by type code, nullability and level only, without length or collation
  // name.
  if (IsMemo()) return GetDataType(ColumnType(), Nullable(), level);
  return GetStringType(ColumnType(), Nullable(), IsBounded() ? FMaxLength : 0, FCollationName, level);
}

// Stores an empty text that is not null. With length 0 no byte is read from the narrow literal, so
// it also serves the wide types.
void TVazStringType::GetDefault(TVazDataValue& value) const { StoreChars(value, "", 0); }

// The result is a text of length 1 that holds just the zero character, so IsPrefixKey is true for
// it.
void TVazStringType::GetMaximum(TVazDataValue& value) const {
  GetDefault(value);
  GetMaximumFill(value);
}

void TVazStringType::GetMinimum(TVazDataValue& value) const {
  // Below level 4 even a nullable type answers with the empty text instead of null.
  if (Nullable() && Level() >= 4)
    SetNull(value);
  else
    GetDefault(value);
}

// The bytes this text takes up, not the room of its block. For "abc" in a nullable VARCHAR(20)
// that is 1 + 3 + 1 = 5, and in a nullable VARWCHAR(20) it is 1 + 6 + 2 = 9.
int32_t TVazStringType::GetSize(const TVazDataValue& value) const {
  return (Nullable() ? 1 : 0) + GetLength(value) * CharSize() + SizeByteCount();
}

// Copying a reference yields a second reference to the same storage, while copying an owned value
// copies its characters. Without the test for the same object, Release would wipe the source
// before it is read.
void TVazStringType::CopyTo(const TVazDataValue& value, TVazDataValue& other_value) const {
  if (&value == &other_value) return;
  if (IsReference(value)) {
    Release(other_value);
    other_value = value;
  } else {
    Assign(other_value, value, this);
  }
}

// Any block that `value` owned is freed first. The size is set to 0 because a reference has no
// room of its own, and `ref` must outlive the reference.
void TVazStringType::SetReference(TVazDataValue& value, void* ref) const {
  Release(value);
  StampReference(value, ColumnType(), ref);
  value.AnsiValue.YSize = 0;
}

void TVazStringType::SetReference(TVazDataValue& value, const TVazDataValue& other_value,
                                  const TVazDataType* other_type) const {
  // Referring a value to itself would free the very block it is to point at.
  if (&value == &other_value) return;
  // A reference is written through up to the longest text of its type, so
  // an owned block it refers to gets that room first (its text stays).
  if (!IsReference(other_value) && Block(other_value) && IsStringType(other_type))
    AsString(other_type)->EnsureRoom(const_cast<TVazDataValue&>(other_value), 0, true);
  // The block is asked for after EnsureRoom, which may have moved it. The reference stays good
  // only while the other value keeps this block.
  SetReference(value, Block(other_value));
}

void TVazStringType::DoneValue(TVazDataValue& value) const { Release(value); }

// A type without null byte never reports null, not even for a value without a block. In a nullable
// type a missing block counts as null.
bool TVazStringType::IsNull(const TVazDataValue& value) const {
  if (!Nullable()) return false;
  const uint8_t* block = Block(value);
  return !block || block[NullBytePos()] == 0;
}

// Only the null byte is cleared; length and characters of an earlier text stay in the block, which
// is why readers must test IsNull first.
void TVazStringType::SetNull(TVazDataValue& value) const {
  if (!Nullable()) CheckNullable(SqlName());  // the name only for the error
  Stamp(value, ColumnType());
  // Even a null needs a block to hold its null byte. Where that byte lies behind the text, this
  // takes the full room: a nullable VARCHAR(10) of level 4 gets 10 + 2 = 12 bytes.
  EnsureRoom(value, 0);
  WritableBlock(value)[NullBytePos()] = 0;
}

// Null and the empty text both come out as an empty string. ConvertFromString turns that into an
// empty text that is not null, so a null does not survive the round trip.
void TVazStringType::ConvertToString(const TVazDataValue& value, std::u16string& text) const {
  if (IsNull(value))
    text.clear();
  else
    GetWideString(value, text);
}

void TVazStringType::ConvertFromString(TVazDataValue& value, std::u16string_view text) const {
  SetWideString(value, text);
}

const TVazDataType* TVazStringType::GetResultDataType(TVazDataUnaryOperator op) const {
  return op == duoStringUpper || op == duoStringLower ? this : nullptr;
}

// An ANSI type pairs only with ANSI types, a wide type with any string type; nullptr means that
// this side offers no common type. At equal length this type wins.
const TVazDataType* TVazStringType::GetSuperType(const TVazDataType* other_type) const {
  const bool fits = ColumnType() == ctString || ColumnType() == ctMemo ? IsAnsiCode(other_type->ColumnType())
                                                                        : IsStringType(other_type);
  // IsStringType must hold before the cast in the next step, as the type code test alone does not
  // vouch for the class.
  if (!fits || !IsStringType(other_type)) return nullptr;
  return AsString(other_type)->FMaxLength > FMaxLength ? other_type : this;
}

template <typename Text, typename Get, typename Map, typename Set>
void TVazStringType::CalculateCase(TVazDataUnaryOperator op, TVazDataValue& this_value, const TVazDataValue& argument,
                                   const TVazDataType* argument_type, Get get, Map upper, Map lower, Set set) const {
  // The operators accepted here are the same two for which GetResultDataType returns a type.
  if (op != duoStringUpper && op != duoStringLower) RaiseOperationNotSupported();
  // The argument is read first: it may be this very value.
  const bool null = argument_type->IsNull(argument);
  const Text text = null ? Text() : get(argument_type, argument);
  // The result is not written through a reference, so the storage it pointed to keeps its text. An
  // owned block is kept and used again.
  if (IsReference(this_value)) InitValue(this_value);  // the result is owned
  if (null) {
    SetNull(this_value);
    return;
  }
  // The mapping works character by character into a buffer of the same length, so a text never
  // becomes longer or shorter here.
  Text mapped(text.size(), 0);
  const int n = static_cast<int>(text.size());
  (op == duoStringUpper ? upper : lower)(mapped.data(), text.data(), n, LocaleId(), n);
  set(this_value, mapped);
}

// Result type of a concatenation: nullable if either side is, and a memo if either side is a memo.
// Collation and level come from this type, not from the operands.
const TVazDataType* TVazStringType::ConcatType(int16_t memo_type, int16_t string_type, int32_t limit,
                                               const TVazDataType* t1, const TVazDataType* t2) const {
  const bool nullable = t1->Nullable() || t2->Nullable();
  if (t1->ColumnType() == memo_type || t2->ColumnType() == memo_type)
    return GetStringType(memo_type, nullable, 0, FCollationName, Level());
  // Added in 64 bits, since the longest length of an unbounded type could overflow 32. Lengths of
  // 100 and 50 give 150, and a larger sum stops at `limit`.
  const int64_t sum = static_cast<int64_t>(AsString(t1)->FMaxLength) + AsString(t2)->FMaxLength;
  return GetStringType(string_type, nullable, static_cast<int32_t>(std::min<int64_t>(sum, limit)), FCollationName,
                       Level());
}

// ---------------------------------------------------------------------------
// ANSI texts

TVazAnsiStringType::TVazAnsiStringType(int16_t column_type, bool nullable, int32_t max_length,
                                       std::u16string_view collation_name, int16_t level)
    : TVazStringType(column_type, nullable, max_length, collation_name, level) {}

// The size of the longest text with its length field and null byte: a nullable VARCHAR(20) gives 1
// + 1 + 20 = 22. GetSize gives the size of one particular text instead.
int16_t TVazAnsiStringType::GetDataSize() const {
  // Sixteen bits wide: an unbounded type wraps instead of overflowing.
  return static_cast<int16_t>((Nullable() ? 1u : 0u) + static_cast<uint32_t>(SizeByteCount()) +
                              static_cast<uint32_t>(MaxLength()));
}

std::u16string TVazAnsiStringType::GetSqlName() const {
  if (IsMemo()) return u"LONGVARCHAR";
  if (!CollationName().empty())
    return FormatTextOrTemplate(u"VARCHAR(%d) COLLATE %s", {MaxLength(), CollationName()});
  return FormatTextOrTemplate(u"VARCHAR(%d)", {MaxLength()});
}

std::u16string TVazAnsiStringType::GetRazName() const { return u"String"; }

// Converts with the code page of the collation's locale, whereas SetWideString goes through the
// ANSI conversion. The text is first limited to as many bytes as it has characters, at most the
// longest length.
void TVazAnsiStringType::SetAsWideString(TVazDataValue& value, std::u16string_view text) const {
  const int32_t len = ClampLength(static_cast<int32_t>(text.size()), MaxLength());
  std::string bytes(static_cast<size_t>(len), '\0');
  const int written = len == 0 ? 0
                               : WideToCodePage(bytes.data(), text.data(), len, LocaleCodePage(LocaleId()),
                                                static_cast<int>(text.size()));
  // A conversion that reports 0 or a negative count leaves an empty text instead of failing.
  bytes.resize(static_cast<size_t>(std::max(written, 0)));
  if (HoldsOemText(this)) AnsiToOemStringA(bytes);
  StoreChars(value, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TVazAnsiStringType::Assign(TVazDataValue& value, const TVazDataValue& other_value,
                                const TVazDataType* other_type) const {
  if (AssignEmptyOrNull(value, other_value, other_type)) return;
  if (IsAnsiCode(other_type->ColumnType()) && HoldsOemText(other_type) == HoldsOemText(this)) {
    // The same code page on both sides: the characters as they are.
    StoreChars(value, other_type->GetPAnsiChar(other_value),
               ClampLength(AsString(other_type)->GetLength(other_value), MaxLength()));
  } else {
    // The detour over ANSI text serves sources that are not ANSI strings and pairs where only one
    // side holds code page 850.
    SetAnsiString(value, other_type->GetAnsiString(other_value));
  }
}

// Expects ANSI characters and cuts them to the longest length before any conversion to the stored
// code page.
void TVazAnsiStringType::SetAnsiString(TVazDataValue& value, const char* chars, int32_t len) const {
  const int32_t n = ClampLength(len, MaxLength());
  if (!HoldsOemText(this)) {
    StoreChars(value, chars, n);
    return;
  }
  // Converted in a copy, because the characters belong to the caller. The length `n` is used again
  // afterwards, so the conversion must keep one byte per character.
  std::string oem(chars, static_cast<size_t>(n));
  AnsiToOemStringA(oem);
  StoreChars(value, oem.data(), n);
}

// The result is ANSI whatever the block holds, unlike GetPAnsiChar, which hands out the stored
// bytes.
std::string TVazAnsiStringType::GetAnsiString(const TVazDataValue& value) const {
  const uint8_t* block = Block(value);
  if (!block) return {};
  std::string text(reinterpret_cast<const char*>(block + CharsPos()), static_cast<size_t>(GetLength(value)));
  if (HoldsOemText(this)) OemToAnsiShortStr(text);
  return text;
}

// Points straight at the stored characters, which for a String of level 1 are in code page 850.
// Take the length from GetLength and do not rely on a closing zero; the pointer ends with the
// block.
const char* TVazAnsiStringType::GetPAnsiChar(const TVazDataValue& value) const {
  const uint8_t* block = Block(value);
  return block ? reinterpret_cast<const char*>(block + CharsPos()) : "";
}

// The text is cut after the conversion, so the longest length counts ANSI bytes here and not
// UTF-16 units.
void TVazAnsiStringType::SetWideString(TVazDataValue& value, std::u16string_view text) const {
  SetAnsiString(value, WideToAnsi(text));
}

void TVazAnsiStringType::SetWideString(TVazDataValue& value, const char16_t* chars, int32_t len) const {
  // A negative length is taken as 0; cast to size_t unchanged, it would become a huge one.
  SetWideString(value, std::u16string_view(chars, static_cast<size_t>(std::max(len, 0))));
}

void TVazAnsiStringType::GetWideString(const TVazDataValue& value, std::u16string& text) const {
  if (HoldsOemText(this)) {
    text = AnsiToWide(GetAnsiString(value));
    return;
  }
  // ANSI bytes become the text without a copy of their own.
  const uint8_t* block = Block(value);
  AnsiToWide(block != nullptr ? StoredChars(block) : std::string_view(), text);
}

// Works on a bare block with no value around it, so it tests the null byte itself. False means
// null and leaves `text` as it was; StoredToText clears it in that case.
bool TVazAnsiStringType::ReadStoredWide(const uint8_t* block, std::u16string& text) const {
  if (Nullable() && block[NullBytePos()] == 0) return false;
  if (HoldsOemText(this)) {
    std::string ansi(StoredChars(block));
    OemToAnsiShortStr(ansi);
    AnsiToWide(ansi, text);
  } else {
    // Read for every field of a walk: the code page is asked for here, and
    // the conversion called straight.
    CodePageToWide(StoredChars(block), AnsiCodePage(), text);
  }
  return true;
}

bool TVazAnsiStringType::StoredToText(const uint8_t* stored, std::u16string& text) const {
  // Only the String type is read here; a memo is left to the base class.
  if (ColumnType() != ctString) return TVazDataType::StoredToText(stored, text);
  if (ReadStoredWide(stored, text)) return true;
  text.clear();
  return false;
}

// A view into the block, not a copy: it ends with the block and is still in the stored code page.
std::string_view TVazAnsiStringType::StoredChars(const uint8_t* block) const {
  return std::string_view(reinterpret_cast<const char*>(block + CharsPos()), static_cast<size_t>(StoredLength(block)));
}

// An ANSI type compares only with ANSI types. For a mixed pair the wide type has to be asked,
// which accepts any string type.
bool TVazAnsiStringType::CanCompareTo(const TVazDataType* other_type) const {
  return IsAnsiCode(other_type->ColumnType()) && IsStringType(other_type);
}

int TVazAnsiStringType::CompareTo(const TVazDataValue& value, const TVazDataValue& other_value,
                                  const TVazDataType* other_type, TStrCmpOptions options) const {
  if (IsNull(value) || other_type->IsNull(other_value)) return kCmpNull;
  // The options of the call come on top of those of the collation and cannot turn them off.
  const TStrCmpOptions all = Union(options, StrCmpOptions());
  if (HoldsOemText(this) != HoldsOemText(other_type)) {
    // Two code pages: compared as ANSI texts.
    const std::string a = GetAnsiString(value);
    const std::string b = other_type->GetAnsiString(other_value);
    return LocaleCompareA(a.data(), b.data(), static_cast<int>(a.size()), all, LocaleId(), static_cast<int>(b.size())) +
           2;
  }
  // The stored characters, as an index orders them.
  return LocaleCompareA(GetPAnsiChar(value), other_type->GetPAnsiChar(other_value), GetLength(value), all, LocaleId(),
                        AsString(other_type)->GetLength(other_value)) +
         2;
}

bool TVazAnsiStringType::CanConvertFrom(const TVazDataType* other_type, bool explicitly) const {
  if (TVazDataType::CanConvertFrom(other_type, explicitly)) return true;
  if (!IsStringType(other_type) || !IsAnsiCode(other_type->ColumnType())) return false;
  // Without an explicit request the locales must agree, as the text would otherwise change its
  // collation unnoticed.
  return explicitly || AsString(other_type)->LocaleId() == LocaleId();
}

void TVazAnsiStringType::ConvertFrom(TVazDataValue& value, const TVazDataValue& other_value,
                                     const TVazDataType* other_type) const {
  if (&value != &other_value) {
    Assign(value, other_value, other_type);
    return;
  }
  // Source and target are the same object, so the new text is built aside before the old block is
  // freed by the type that made it. The plain assignment at the end hands the new block over, so
  // `fresh` must not be released as well.
  TVazDataValue fresh;
  Assign(fresh, other_value, other_type);
  other_type->DoneValue(value);
  value = fresh;
}

const TVazDataType* TVazAnsiStringType::GetResultDataTypeWith(TVazDataBinaryOperator op,
                                                              const TVazDataType* data_type1,
                                                              const TVazDataType* data_type2) const {
  if (op != dboPlus || !IsStringType(data_type1) || !IsStringType(data_type2)) return nullptr;
  if (!IsAnsiCode(data_type1->ColumnType()) || !IsAnsiCode(data_type2->ColumnType())) return nullptr;
  return ConcatType(ctMemo, ctString, kMaxAnsiStringLength, data_type1, data_type2);
}

void TVazAnsiStringType::CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1,
                                       const TVazDataValue& data_value2, TVazDataValue& result_value,
                                       const TVazDataType* data_type1, const TVazDataType* data_type2,
                                       const TVazDataType* result_type) const {
  if (op != dboPlus) RaiseOperationNotSupported();
  // One null operand is enough to make the whole result null.
  if (data_type1->IsNull(data_value1) || data_type2->IsNull(data_value2)) {
    result_type->SetNull(result_value);
    return;
  }
  // Both texts are read before the result is touched: it may be an operand.
  std::string text = data_type1->GetAnsiString(data_value1) + data_type2->GetAnsiString(data_value2);
  // The result becomes an owned value in the result type's layout.
  if (IsReference(result_value))
    InitValue(result_value);
  else
    result_type->DoneValue(result_value);
  // The setter cuts to the longest length of the result type, so a concatenation beyond it loses
  // its end without an error.
  result_type->SetAnsiString(result_value, text);
}

void TVazAnsiStringType::CalculateWith(TVazDataUnaryOperator op, TVazDataValue& this_value,
                                       const TVazDataValue& argument, const TVazDataType* argument_type) const {
  // Reading through the argument's type and writing through SetAnsiString keeps the case mapping
  // in ANSI, even when one side stores code page 850.
  CalculateCase<std::string>(
      op, this_value, argument, argument_type,
      [](const TVazDataType* t, const TVazDataValue& v) { return t->GetAnsiString(v); }, LocaleUpperCaseA,
      LocaleLowerCaseA, [this](TVazDataValue& v, const std::string& text) { SetAnsiString(v, text); });
}

// A null on either side never matches. The pattern is fetched as ANSI, so a value in code page 850
// is converted first, while other values are matched in place. The jokers and the escape character
// keep only their low byte and must therefore be single-byte characters.
bool TVazAnsiStringType::Matches(const TVazDataValue& value, const TVazDataValue& pattern,
                                 const TVazDataType* other_type, char16_t multi_joker, char16_t single_joker,
                                 char16_t escape) const {
  if (IsNull(value) || other_type->IsNull(pattern)) return false;
  const std::string p = other_type->GetAnsiString(pattern);
  if (HoldsOemText(this)) {
    const std::string t = GetAnsiString(value);
    return CollationLikeA(t.data(), p.data(), static_cast<int>(t.size()), static_cast<char>(escape),
                          static_cast<char>(multi_joker), static_cast<char>(single_joker), StrCmpOptions(), LocaleId(),
                          static_cast<int>(p.size()));
  }
  return CollationLikeA(GetPAnsiChar(value), p.data(), GetLength(value), static_cast<char>(escape),
                        static_cast<char>(multi_joker), static_cast<char>(single_joker), StrCmpOptions(), LocaleId(),
                        static_cast<int>(p.size()));
}

// ---------------------------------------------------------------------------
// UTF-16 texts

TVazWideStringType::TVazWideStringType(int16_t column_type, bool nullable, int32_t max_length,
                                       std::u16string_view collation_name, int16_t level)
    : TVazStringType(column_type, nullable, max_length, collation_name, level) {}

// Without a level the type gets level 1, which puts the null byte of a nullable, bounded text
// behind the characters.
TVazWideStringType::TVazWideStringType(int16_t column_type, bool nullable, int32_t max_length,
                                       std::u16string_view collation_name)
    : TVazWideStringType(column_type, nullable, max_length, collation_name, 1) {}

const char16_t* TVazWideStringType::GetCharPtr(const TVazDataValue& value) const {
  const uint8_t* block = Block(value);
  return block ? reinterpret_cast<const char16_t*>(block + CharsPos()) : u"";
}

// Adds to the text in place and cuts what does not fit: with a longest length of 10 and 8
// characters present, 5 more are cut to 2. A null value stays null, and a reference needs room for
// the longer text.
void TVazWideStringType::AppendChars(TVazDataValue& value, const char16_t* chars, int32_t len) const {
  if (IsNull(value)) return;
  WritableBlock(value);  // a value without a block has no place to append to
  const int32_t length = GetLength(value);
  const int32_t n = std::clamp(len, 0, MaxLength() - length);
  if (n == 0) return;
  std::u16string copy;
  // Appending a part of the value to itself would read from a moved block once EnsureRoom has run,
  // so that part is copied first.
  if (InOwnBlock(value, chars)) {
    copy.resize(static_cast<size_t>(n));
    std::memcpy(copy.data(), chars, static_cast<size_t>(n) * 2);
    chars = copy.data();
  }
  EnsureRoom(value, length + n);
  std::memcpy(WritableBlock(value) + CharsPos() + static_cast<ptrdiff_t>(length) * 2, chars, static_cast<size_t>(n) * 2);
  SetLength(value, length + n);
}

// Two bytes for each character: a nullable VARWCHAR(20) gives 1 + 2 + 40 = 43, which CalcMaxLength
// turns back into 20.
int16_t TVazWideStringType::GetDataSize() const {
  return static_cast<int16_t>((Nullable() ? 1u : 0u) + static_cast<uint32_t>(SizeByteCount()) +
                              2u * static_cast<uint32_t>(MaxLength()));
}

std::u16string TVazWideStringType::GetSqlName() const {
  if (IsMemo()) return u"LONGVARWCHAR";
  return FormatTextOrTemplate(u"VARWCHAR(%d)", {MaxLength()});
}

std::u16string TVazWideStringType::GetRazName() const { return u"String"; }

void TVazWideStringType::Assign(TVazDataValue& value, const TVazDataValue& other_value,
                                const TVazDataType* other_type) const {
  if (AssignEmptyOrNull(value, other_value, other_type)) return;
  // Both tests are needed before the cast below. Wide sources are then read straight from their
  // block, and StoreChars copes with a source that lies in the target's own block.
  if (IsWideCode(other_type->ColumnType()) && IsStringType(other_type)) {
    const auto* other = static_cast<const TVazWideStringType*>(other_type);
    SetWideString(value, other->GetCharPtr(other_value), other->GetLength(other_value));
  } else {
    SetWideString(value, other_type->GetWideString(other_value));
  }
}

void TVazWideStringType::SetAnsiString(TVazDataValue& value, std::string_view text) const {
  SetWideString(value, AnsiToWide(text));
}

void TVazWideStringType::SetAnsiString(TVazDataValue& value, const char* chars, int32_t len) const {
  SetAnsiString(value, std::string_view(chars, static_cast<size_t>(std::max(len, 0))));
}

std::string TVazWideStringType::GetAnsiString(const TVazDataValue& value) const {
  return WideToAnsi(GetWideString(value));
}

// The limit counts UTF-16 units, not bytes; StoreChars does the conversion to bytes.
void TVazWideStringType::SetWideString(TVazDataValue& value, const char16_t* chars, int32_t len) const {
  StoreChars(value, chars, ClampLength(len, MaxLength()));
}

void TVazWideStringType::GetWideString(const TVazDataValue& value, std::u16string& text) const {
  const uint8_t* block = Block(value);
  if (!block) {
    text.clear();
    return;
  }
  const int32_t length = GetLength(value);
  text.resize(static_cast<size_t>(length));
  if (length > 0) std::memcpy(text.data(), block + CharsPos(), static_cast<size_t>(length) * 2);
}

bool TVazWideStringType::CanCompareTo(const TVazDataType* other_type) const { return IsStringType(other_type); }

int TVazWideStringType::CompareTo(const TVazDataValue& value, const TVazDataValue& other_value,
                                  const TVazDataType* other_type, TStrCmpOptions options) const {
  if (IsNull(value) || other_type->IsNull(other_value)) return kCmpNull;
  const std::u16string a = GetWideString(value);
  const std::u16string b = other_type->GetWideString(other_value);
  // The same shift by 2 as for ANSI texts, so both classes report equal texts with the same
  // number.
  return LocaleCompareW(a.data(), b.data(), static_cast<int>(a.size()), Union(options, StrCmpOptions()), LocaleId(),
                        static_cast<int>(b.size())) +
         2;
}

bool TVazWideStringType::CanConvertFrom(const TVazDataType* other_type, bool explicitly) const {
  // Unlike the ANSI class, this accepts string types of either character set, as long as the
  // locales agree or the conversion is explicit.
  if (IsStringType(other_type) && (explicitly || AsString(other_type)->LocaleId() == LocaleId())) return true;
  return TVazDataType::CanConvertFrom(other_type, explicitly);
}

const TVazDataType* TVazWideStringType::GetResultDataTypeWith(TVazDataBinaryOperator op,
                                                              const TVazDataType* data_type1,
                                                              const TVazDataType* data_type2) const {
  if (op != dboPlus || !IsStringType(data_type1) || !IsStringType(data_type2)) return nullptr;
  // Any mix of string types yields a wide result, so an ANSI operand is widened.
  return ConcatType(ctWideMemo, ctWideString, kMaxWideStringLength, data_type1, data_type2);
}

void TVazWideStringType::CalculateWith(TVazDataBinaryOperator op, const TVazDataValue& data_value1,
                                       const TVazDataValue& data_value2, TVazDataValue& result_value,
                                       const TVazDataType* data_type1, const TVazDataType* data_type2,
                                       const TVazDataType* result_type) const {
  if (op != dboPlus) RaiseOperationNotSupported();
  if (data_type1->IsNull(data_value1) || data_type2->IsNull(data_value2)) {
    result_type->SetNull(result_value);
    return;
  }
  // Both operands are copied out before the result is changed, as the result may be one of them.
  const std::u16string text = data_type1->GetWideString(data_value1) + data_type2->GetWideString(data_value2);
  // Compares the value objects, not the blocks. A result that merely refers to an operand's block
  // is not an operand and is written through, which changes that operand's text.
  const bool operand = &result_value == &data_value1 || &result_value == &data_value2;
  // A reference that is no operand is written through its pointer; any other
  // result becomes an owned value in the result type's layout.
  if (IsReference(result_value)) {
    // An operand that is a reference is cut loose first, so the sum goes into a block of its own
    // and not over the text it was read from.
    if (operand) InitValue(result_value);
  } else {
    result_type->DoneValue(result_value);
  }
  result_type->SetWideString(result_value, text);
}

void TVazWideStringType::CalculateWith(TVazDataUnaryOperator op, TVazDataValue& this_value,
                                       const TVazDataValue& argument, const TVazDataType* argument_type) const {
  CalculateCase<std::u16string>(
      op, this_value, argument, argument_type,
      [](const TVazDataType* t, const TVazDataValue& v) { return t->GetWideString(v); }, LocaleUpperCaseW,
      LocaleLowerCaseW, [this](TVazDataValue& v, const std::u16string& text) { SetWideString(v, text); });
}

bool TVazWideStringType::Matches(const TVazDataValue& value, const TVazDataValue& pattern,
                                 const TVazDataType* other_type, char16_t multi_joker, char16_t single_joker,
                                 char16_t escape) const {
  if (IsNull(value) || other_type->IsNull(pattern)) return false;
  // Both sides are matched as UTF-16 copies, so an ANSI pattern works as well, and the jokers keep
  // their full 16 bits.
  const std::u16string t = GetWideString(value);
  const std::u16string p = other_type->GetWideString(pattern);
  return CollationLikeW(t.data(), p.data(), static_cast<int>(t.size()), escape, multi_joker, single_joker,
                        StrCmpOptions(), LocaleId(), static_cast<int>(p.size()));
}

}  // namespace vaz
