// Records written and read field by field.
#include "engine/remote/wire_records.h"

#include <cstring>
#include <string>

namespace vaz {

namespace {

// A numeric member as a 64-bit value, and back.
int64_t LoadNumber(const uint8_t* at, TVazMemory memory) {
  // The bytes are copied out with memcpy, so a member's offset need not suit the alignment of its
  // type. Each value widens by its own signedness: the bytes FF FF give -1 as mI16 but 65535 as
  // mU16.
  switch (memory) {
    case TVazMemory::mBool: return *at != 0 ? 1 : 0;
    case TVazMemory::mU8: return *at;
    case TVazMemory::mI16: { int16_t v; std::memcpy(&v, at, 2); return v; }
    case TVazMemory::mU16: { uint16_t v; std::memcpy(&v, at, 2); return v; }
    case TVazMemory::mI32: { int32_t v; std::memcpy(&v, at, 4); return v; }
    case TVazMemory::mU32: { uint32_t v; std::memcpy(&v, at, 4); return v; }
    case TVazMemory::mI64: { int64_t v; std::memcpy(&v, at, 8); return v; }
    case TVazMemory::mText: break;
  }
  return 0;
}

// Keeps only the low bits of the value, which is why signed and unsigned members of one width
// share a case: -1 goes into two bytes as FF FF, and LoadNumber turns that back into -1 or 65535
// by the member's kind. A number too large for the member is cut without an error.
void StoreNumber(uint8_t* at, TVazMemory memory, int64_t value) {
  switch (memory) {
    case TVazMemory::mBool: *at = value != 0 ? 1 : 0; return;
    case TVazMemory::mU8: *at = static_cast<uint8_t>(value); return;
    case TVazMemory::mI16:
    case TVazMemory::mU16: { const auto v = static_cast<uint16_t>(value); std::memcpy(at, &v, 2); return; }
    case TVazMemory::mI32:
    case TVazMemory::mU32: { const auto v = static_cast<uint32_t>(value); std::memcpy(at, &v, 4); return; }
    case TVazMemory::mI64: std::memcpy(at, &value, 8); return;
    case TVazMemory::mText: return;
  }
}

// A text member up to its first zero unit (or its end).
std::u16string LoadText(const uint8_t* at, uint16_t units) {
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), at, units * 2u);
  // With no zero unit in the member, find returns npos and substr keeps every unit, so a
  // completely filled text needs no terminator.
  return text.substr(0, text.find(u'\0'));
}

}  // namespace

// Memory and Wire are chosen separately per field: LoadNumber widens the member to 64 bits, then
// the cast narrows it to the wire width. An mI32 member holding 70000 and sent as wU16 leaves as
// 4464.
void WriteRecordFields(TVazFormatter& formatter, std::span<const TVazRecordField> fields, const void* record) {
  const auto* base = static_cast<const uint8_t*>(record);
  for (const TVazRecordField& field : fields) {
    const uint8_t* at = base + field.Offset;
    switch (field.Wire) {
      case TVazWire::wZW: formatter.WriteZTWideString(LoadText(at, field.Units)); break;
      case TVazWire::wLW: formatter.WriteLPWideString(LoadText(at, field.Units)); break;
      case TVazWire::wU8: formatter.WriteByte(static_cast<uint8_t>(LoadNumber(at, field.Memory))); break;
      case TVazWire::wBool: formatter.WriteBool(LoadNumber(at, field.Memory) != 0); break;
      case TVazWire::wI16: formatter.WriteInt16(static_cast<int16_t>(LoadNumber(at, field.Memory))); break;
      case TVazWire::wU16: formatter.WriteWord(static_cast<uint16_t>(LoadNumber(at, field.Memory))); break;
      case TVazWire::wI32: formatter.WriteInt32(static_cast<int32_t>(LoadNumber(at, field.Memory))); break;
      case TVazWire::wI64: formatter.WriteInt64(LoadNumber(at, field.Memory)); break;
      default: break;
    }
  }
}

// No name or tag is read between fields, so the field list must match the writer's in order and
// wire kinds; one differing entry shifts everything after it.
void ReadRecordFields(TVazFormatter& formatter, std::span<const TVazRecordField> fields, void* record) {
  auto* base = static_cast<uint8_t*>(record);
  for (const TVazRecordField& field : fields) {
    uint8_t* at = base + field.Offset;
    switch (field.Wire) {
      case TVazWire::wZW:
      case TVazWire::wLW: {
        const int32_t max_len = field.Units - 1;
        std::u16string text = field.Wire == TVazWire::wZW ? formatter.GetPWideChar() : formatter.ReadLPUnits(max_len);
        // With Units of 8, at most 7 units are kept and the terminator takes the eighth, so the
        // copy below stays inside the member.
        if (text.size() > static_cast<size_t>(max_len)) text.resize(static_cast<size_t>(max_len));
        text.push_back(u'\0');
        // Copies just the text and its terminator; units of the member behind them keep what the
        // record held before.
        std::memcpy(at, text.data(), text.size() * 2);
        break;
      }
      case TVazWire::wU8: StoreNumber(at, field.Memory, formatter.ReadByte()); break;
      case TVazWire::wBool: StoreNumber(at, field.Memory, formatter.ReadBool() ? 1 : 0); break;
      case TVazWire::wI16: StoreNumber(at, field.Memory, formatter.ReadInt16()); break;
      case TVazWire::wU16: StoreNumber(at, field.Memory, formatter.ReadWord()); break;
      case TVazWire::wI32: StoreNumber(at, field.Memory, formatter.ReadInt32()); break;
      case TVazWire::wI64: StoreNumber(at, field.Memory, formatter.ReadInt64()); break;
      default: break;
    }
  }
}

}  // namespace vaz
