/*
 * Builds and decodes one flat instruction buffer whose used length is counted apart from its room.
 * Appends end in AppendBytes, which makes room before it copies, while rewrites and cuts act on
 * the used part alone. The Extract methods take a 1-based position, check it against the used
 * length and move it past the item, so items are read back in the order they were appended. Saved
 * states hold just the used length, not the units. Pointers and reference cells into the buffer go
 * stale when it is reallocated.
 */
#include "engine/languages/raz_program.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/column_types.h"
#include "engine/foundation/memory_access.h"
#include "engine/foundation/string_types.h"
#include "engine/languages/raz_instructions.h"

namespace vaz {

namespace {

constexpr int32_t kCompilerSizeDelta = 4096;

[[noreturn]] void RaiseEndOfProgram() { throw Exception(std::string("Unexpected end of program.")); }

// The bytes of a value in its type's storage format.
std::string StorageBytes(const TVazDataType* data_type, const TVazDataValue& data_value) {
  // The size is taken from the value, so a text shorter than its field yields fewer bytes than the
  // field has.
  const int32_t size = data_type->GetSize(data_value);
  // Room for a whole field, so that a type that writes its null byte behind
  // the used characters stays inside the scratch bytes.
  std::string bytes(static_cast<size_t>(std::max<int32_t>(size, data_type->GetDataSize())), '\0');
  // The reference cell makes Assign write into the scratch bytes, which are then cut to the
  // value's own size.
  TVazDataValue ref;
  data_type->SetReference(ref, bytes.data());
  data_type->Assign(ref, data_value, data_type);
  bytes.resize(static_cast<size_t>(size));
  return bytes;
}

}  // namespace

TRazProgram::TRazProgram() : FSizeDelta(kCompilerSizeDelta) {}

// The buffer is filled exactly, so size equals capacity and the first append already has to grow
// it.
TRazProgram::TRazProgram(std::string_view tokens)
    : FSizeDelta(0), FCode(tokens), FSize(static_cast<int32_t>(tokens.size())) {}

// ---------------------------------------------------------------------------
// Building

void TRazProgram::Reserve(int32_t count) {
  // Summed in 64 bits so that a size near the 32-bit limit cannot wrap and pass the test below.
  // With 4090 bytes used of 4096, 10 more need 4100, and one step gives 8192.
  const int64_t needed = static_cast<int64_t>(FSize) + count;
  int64_t capacity = static_cast<int64_t>(FCode.size());
  if (needed <= capacity) return;
  if (FSizeDelta <= 0) {
    // A program made from a token stream has no growth step: it grows to fit.
    capacity = needed;
  } else {
    while (capacity < needed) capacity += FSizeDelta;
  }
  FCode.resize(static_cast<size_t>(capacity), '\0');
}

void TRazProgram::AppendBytes(const void* bytes, int32_t count) {
  if (count <= 0) return;
  Reserve(count);
  // The copy starts at the used size, not at the buffer's end, so it overwrites leftovers of code
  // that was cut.
  std::memcpy(FCode.data() + FSize, bytes, static_cast<size_t>(count));
  FSize += count;
}

void TRazProgram::AppendPCode(uint16_t code) { AppendWord(code); }

void TRazProgram::AppendWord(uint16_t value) {
  uint8_t b[2];
  TvwMemory::WriteInt16(b, 0, static_cast<int16_t>(value));
  AppendBytes(b, 2);
}

void TRazProgram::AppendTypeCode(int16_t type_code) { AppendWord(static_cast<uint16_t>(type_code)); }

void TRazProgram::AppendLongInt(int32_t value) {
  uint8_t b[4];
  TvwMemory::WriteInt32(b, 0, value);
  AppendBytes(b, 4);
}

void TRazProgram::AppendString(std::u16string_view value) {
  // The length counts units, not bytes: a text of two units takes 4 + 2 * 2 = 8 bytes.
  AppendLongInt(static_cast<int32_t>(value.size()));
  std::string bytes(value.size() * 2, '\0');
  for (size_t i = 0; i < value.size(); ++i)
    TvwMemory::WriteInt16(bytes.data(), static_cast<int32_t>(i * 2), static_cast<int16_t>(value[i]));
  AppendBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

int32_t TRazProgram::AppendCode(std::string_view code) {
  const int32_t before = FSize;
  AppendBytes(code.data(), static_cast<int32_t>(code.size()));
  return before;
}

void TRazProgram::AppendLiteralValue(const TVazDataType* data_type, const TVazDataValue& data_value) {
  // The value is written out before the buffer grows: it may refer to
  // bytes of this very buffer.
  const std::string bytes = StorageBytes(data_type, data_value);
  AppendPCode(rocLiteral);
  AppendTypeCode(data_type->ColumnType());
  AppendCode(bytes);
}

void TRazProgram::AppendInt64Value(const TVazDataType*, int64_t value, bool assigned) {
  uint8_t b[9];
  b[0] = assigned ? 1 : 0;
  // The value bytes are written even when the value is not assigned, so the literal has the same
  // 13 bytes either way: code 2, type 2, presence 1, value 8.
  TvwMemory::WriteInt64(b, 1, value);
  AppendPCode(rocLiteral);
  AppendTypeCode(ctInt64);
  AppendBytes(b, 9);
}

void TRazProgram::AppendStringLiteral(const TVazDataType* data_type, std::u16string_view value, bool assigned) {
  TVazDataValue text;
  std::string bytes;
  // The text is converted completely before anything is appended, so a failed conversion leaves
  // the program unchanged. The cell is released on both paths.
  try {
    if (assigned)
      data_type->SetWideString(text, value);
    else
      data_type->SetNull(text);
    bytes = StorageBytes(data_type, text);
  } catch (...) {
    data_type->DoneValue(text);
    throw;
  }
  data_type->DoneValue(text);
  AppendPCode(rocLiteral);
  // The type code is fixed, whatever column type data_type itself reports.
  AppendTypeCode(ctWideString);
  AppendCode(bytes);
}

int32_t TRazProgram::AppendJump(uint16_t code, int32_t target) {
  AppendPCode(code);
  // Taken after the code is appended, so this is the 1-based address of the offset's first byte.
  // In an empty program the code fills bytes 1 and 2, the address is 3, and a jump to 1 stores 1 -
  // 7 = -6.
  const int32_t address = FSize + 1;
  AppendLongInt(target - (address + 4));
  return address;
}

void TRazProgram::UpdateJump(int32_t address, int32_t target_address) {
  // The offset is 4 bytes long and counts from behind itself: at address 3, a target of 11 stores
  // 11 - 7 = 4.
  SetLongInt(address, target_address - (address + 4));
}

void TRazProgram::CheckInside(int32_t address, int32_t count) const {
  // With 10 bytes used, a 4-byte item may start at address 7 at the latest, since 6 + 4 = 10.
  if (address < 1 || static_cast<int64_t>(address) - 1 + count > FSize) throw EListError::IndexOutOfBounds(address);
}

void TRazProgram::SetLongInt(int32_t address, int32_t value) {
  CheckInside(address, 4);
  TvwMemory::WriteInt32(FCode.data(), address - 1, value);
}

void TRazProgram::ReplaceWord(int32_t address, uint16_t value) {
  CheckInside(address, 2);
  TvwMemory::WriteInt16(FCode.data(), address - 1, static_cast<int16_t>(value));
}

void TRazProgram::ReplacePCode(int32_t& position, uint16_t code) {
  ReplaceWord(position, code);
  position += 2;
}

// The address here is the number of bytes kept, so 0 empties the program. Capacity stays as it
// was.
void TRazProgram::CutCode(int32_t address) {
  if (address < 0 || address > FSize) throw EListError::IndexOutOfBounds(address);
  FSize = address;
}

// The saved sizes and the growth step survive; RestoreState allows for sizes saved before this
// call.
void TRazProgram::Clear() {
  FSize = 0;
  FCode.clear();
  FUnits.Clear();
}

void TRazProgram::AssignTokens(std::string_view tokens) {
  // With no growth step, later appends grow the buffer just to fit.
  FSizeDelta = 0;
  FCode.assign(tokens);
  FSize = static_cast<int32_t>(tokens.size());
  FUnits.Clear();
  while (FStateStack.Count() > 0) FStateStack.Pop();
}

void TRazProgram::SaveState() {
  FStateStack.Push();
  // Units added and bytes rewritten in place after this are not undone by RestoreState.
  std::memcpy(FStateStack.Top(), &FSize, sizeof FSize);
}

void TRazProgram::RestoreState() {
  if (FStateStack.Count() == 0) throw EListError::IndexOutOfBounds(-1);
  int32_t size;
  // Copied out before Pop gives up the slot.
  std::memcpy(&size, FStateStack.Top(), sizeof size);
  FStateStack.Pop();
  // After Clear the saved bytes are gone: never point beyond the buffer.
  FSize = std::min(size, Capacity());
}

void TRazProgram::ClearState() {
  if (FStateStack.Count() == 0) throw EListError::IndexOutOfBounds(-1);
  FStateStack.Pop();
}

// ---------------------------------------------------------------------------
// Units

void TRazProgram::AddUnit(TRazUnit* raz_unit) { FUnits.Add(raz_unit); }

int32_t TRazProgram::FindUnit(std::u16string_view name) const {
  for (int32_t i = 0; i < FUnits.Count(); ++i)
    if (RazSameName(GetUnit(i)->Name(), name)) return i;
  return -1;
}

TRazUnit* TRazProgram::GetUnit(int32_t index) const { return FUnits.ItemAs<TRazUnit>(index); }

TRazModule* TRazProgram::GetModule(int32_t index) const {
  TRazUnit* u = GetUnit(index);
  auto* module = dynamic_cast<TRazModule*>(u);
  // A nil entry passes through as nil; only a unit of another class raises.
  if (u && !module) throw Exception(std::string("Invalid class typecast"));
  return module;
}

TRazModule* TRazProgram::ActiveModule() const {
  // Nil also when the last unit is a job, even if modules stand before it.
  return UnitCount() == 0 ? nullptr : dynamic_cast<TRazModule*>(GetUnit(UnitCount() - 1));
}

TRazJob* TRazProgram::ActiveJob() const {
  return UnitCount() == 0 ? nullptr : dynamic_cast<TRazJob*>(GetUnit(UnitCount() - 1));
}

TRazProcedure* TRazProgram::ActiveProcedure() const {
  TRazModule* module = ActiveModule();
  if (!module || module->ProcedureCount() == 0) return nullptr;
  return module->GetProcedure(module->ProcedureCount() - 1);
}

TRazBand* TRazProgram::ActiveArea() const {
  TRazJob* job = ActiveJob();
  if (!job || job->BandCount() == 0) return nullptr;
  return job->GetBand(job->BandCount() - 1);
}

uint8_t* TRazProgram::GetCodePtr(int32_t address) {
  // The bound is the capacity, not the used size, and one past the end is allowed, so address 1
  // works on an empty buffer.
  if (address < 1 || address > Capacity() + 1) throw EListError::IndexOutOfBounds(address);
  return reinterpret_cast<uint8_t*>(FCode.data()) + (address - 1);
}

// ---------------------------------------------------------------------------
// Decoding

void TRazProgram::CheckItem(int32_t position, int64_t count) const {
  if (position < 1 || count < 0 || static_cast<int64_t>(position) - 1 + count > FSize) RaiseEndOfProgram();
}

uint16_t TRazProgram::PeekPCode(int32_t position) const {
  // Subtracting from the size in 64 bits keeps the test exact for positions near the 32-bit limit.
  if (position < 1 || static_cast<int64_t>(FSize) - (position - 1) < 2)
    throw Exception(std::string("Unexpected end of program reached.."));
  return static_cast<uint16_t>(TvwMemory::ReadInt16(FCode.data(), position - 1));
}

uint16_t TRazProgram::ExtractPCode(int32_t& position) const {
  const uint16_t code = PeekPCode(position);
  position += 2;
  return code;
}

uint16_t TRazProgram::ExtractWord(int32_t& position) const {
  CheckItem(position, 2);
  const auto value = static_cast<uint16_t>(TvwMemory::ReadInt16(FCode.data(), position - 1));
  position += 2;
  return value;
}

int16_t TRazProgram::ExtractLiteralType(int32_t& position) const { return static_cast<int16_t>(ExtractWord(position)); }

int32_t TRazProgram::ExtractLongInt(int32_t& position) const {
  CheckItem(position, 4);
  const int32_t value = TvwMemory::ReadInt32(FCode.data(), position - 1);
  position += 4;
  return value;
}

std::u16string TRazProgram::ExtractString(int32_t& position) const {
  // Reading through a copy leaves the caller's position unchanged when the length or the units
  // fail their check.
  int32_t p = position;
  const int32_t length = ExtractLongInt(p);
  // A negative length is refused here, before it could size the string, and the 64-bit product
  // cannot wrap.
  CheckItem(p, static_cast<int64_t>(length) * 2);
  std::u16string text(static_cast<size_t>(length), u'\0');
  for (int32_t i = 0; i < length; ++i)
    text[static_cast<size_t>(i)] = static_cast<char16_t>(TvwMemory::ReadInt16(FCode.data(), p - 1 + i * 2));
  position = p + length * 2;
  return text;
}

void TRazProgram::ExtractLiteral(int32_t& position, const TVazDataType* data_type, TVazDataValue& data_value) {
  // The fixed part first (a text's null byte and length), so that reading
  // the value's size stays inside the used bytes.
  TVazDataValue empty;
  const int32_t fixed = IsStringType(data_type) ? data_type->GetSize(empty) : data_type->GetDataSize();
  CheckItem(position, fixed);
  TVazDataValue ref;
  data_type->SetReference(ref, FCode.data() + (position - 1));
  const int32_t size = data_type->GetSize(ref);
  // The second check covers the value's actual size, which for a text is known only after its
  // fixed part was read.
  CheckItem(position, size);
  data_type->SetReference(data_value, FCode.data() + (position - 1));
  position += size;
}

// The pointer refers to the buffer itself, so writing through it changes the program.
uint8_t* TRazProgram::ExtractCodePtr(int32_t& position, int32_t size) {
  CheckItem(position, size);
  uint8_t* p = reinterpret_cast<uint8_t*>(FCode.data()) + (position - 1);
  position += size;
  return p;
}

}  // namespace vaz
