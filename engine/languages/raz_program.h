// The compiled form of RuzurAZ: one byte buffer of instructions (p-code)
// and the list of compiled units. The compiler appends instructions, the
// machine decodes them. Programs live only in memory and are never stored.
//
// Encoding: addresses are 1-based byte positions; multi-byte items are
// little-endian; an instruction code and a word are 16 bits unsigned, a
// long 32 bits signed; a string is a long length in UTF-16 units followed by
// the units; a jump offset counts from the address after the offset; a
// literal is a 16-bit column type followed by the value in the storage
// format of that column type's RuzurAZ data type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/data_type.h"
#include "engine/foundation/object_list.h"
#include "engine/languages/raz_objects.h"
#include "engine/storage/engine_containers.h"

namespace vaz {

class TRazProgram : public TObject {
 public:
  // An empty program that grows in steps of 4096 bytes.
  TRazProgram();
  // A program whose buffer is the given token stream; it has no units.
  explicit TRazProgram(std::string_view tokens);
  TRazProgram(const TRazProgram&) = delete;
  TRazProgram& operator=(const TRazProgram&) = delete;

  // Bytes in use, and the room of the buffer.
  int32_t Size() const { return FSize; }
  int32_t Capacity() const { return static_cast<int32_t>(FCode.size()); }

  // ---- building -------------------------------------------------------------
  void AppendPCode(uint16_t code);
  void AppendWord(uint16_t value);
  void AppendTypeCode(int16_t type_code);
  void AppendLongInt(int32_t value);
  // The length, then the units (nothing more for an empty text).
  void AppendString(std::u16string_view value);
  // Appends raw bytes; returns the size before, the 0-based offset of the
  // first appended byte.
  int32_t AppendCode(std::string_view code);
  // Literal instruction, the type's column type, the value in its storage
  // format.
  void AppendLiteralValue(const TVazDataType* data_type, const TVazDataValue& data_value);
  // Literal instruction, type code 20, the presence byte and 8 value bytes.
  void AppendInt64Value(const TVazDataType* data_type, int64_t value, bool assigned);
  // Literal instruction, type code 18, then the text (null unless assigned)
  // in the storage format of data_type.
  void AppendStringLiteral(const TVazDataType* data_type, std::u16string_view value, bool assigned);
  // Appends the code and an offset landing on target; returns the address
  // of the offset for UpdateJump.
  int32_t AppendJump(uint16_t code, int32_t target);
  // Rewrites the offset at address so that the jump lands on target_address.
  void UpdateJump(int32_t address, int32_t target_address);

  // In-place rewrites inside the used bytes; EListError outside them.
  void SetLongInt(int32_t address, int32_t value);
  void ReplaceWord(int32_t address, uint16_t value);
  // Writes a code at position and advances it by 2.
  void ReplacePCode(int32_t& position, uint16_t code);
  // Drops everything after address (0 <= address <= Size).
  void CutCode(int32_t address);
  // Size 0, buffer emptied, units freed.
  void Clear();
  // Makes this the program of a token stream (as the constructor from a
  // token stream does), keeping the buffer's memory; units are freed.
  void AssignTokens(std::string_view tokens);

  // A stack of saved sizes: RestoreState drops the code appended since the
  // matching SaveState, ClearState forgets the saved size. EListError when
  // nothing is saved.
  void SaveState();
  void RestoreState();
  void ClearState();

  // ---- units ----------------------------------------------------------------
  // Takes ownership.
  void AddUnit(TRazUnit* raz_unit);
  // 0-based position, -1 when none.
  int32_t FindUnit(std::u16string_view name) const;
  // 0-based; EListError outside.
  TRazUnit* GetUnit(int32_t index) const;
  // The unit as a module; a plain exception when it is a job.
  TRazModule* GetModule(int32_t index) const;
  int32_t UnitCount() const { return FUnits.Count(); }
  // The active unit is the last one.
  TRazModule* ActiveModule() const;
  TRazJob* ActiveJob() const;
  // The last procedure of the active module; nil when none.
  TRazProcedure* ActiveProcedure() const;
  // The last band of the active job; nil when none.
  TRazBand* ActiveArea() const;

  // The used bytes.
  std::string TokenStream() const { return FCode.substr(0, static_cast<size_t>(FSize)); }
  // The first byte of the buffer (address 1), for decoders that test the
  // bounds themselves.
  const uint8_t* Code() const { return reinterpret_cast<const uint8_t*>(FCode.data()); }
  // The address of a byte of the buffer (1..Capacity + 1); EListError else.
  uint8_t* GetCodePtr(int32_t address);

  // ---- decoding -------------------------------------------------------------
  // Each reads at position and advances it. A code needs 2 bytes
  // ("Unexpected end of program reached.." else); every other item raises
  // "Unexpected end of program." when it would end beyond the size.
  uint16_t PeekPCode(int32_t position) const;
  uint16_t ExtractPCode(int32_t& position) const;
  static void RetractPCode(int32_t& position) { position -= 2; }
  uint16_t ExtractWord(int32_t& position) const;
  int16_t ExtractLiteralType(int32_t& position) const;
  int32_t ExtractLongInt(int32_t& position) const;
  std::u16string ExtractString(int32_t& position) const;
  // Makes data_value a reference cell on the literal's bytes in the buffer
  // (no copy), valid while the buffer is not grown, cut or cleared.
  void ExtractLiteral(int32_t& position, const TVazDataType* data_type, TVazDataValue& data_value);
  // The address of size bytes at position.
  uint8_t* ExtractCodePtr(int32_t& position, int32_t size);

 private:
  // Grows the buffer until `count` more bytes fit.
  void Reserve(int32_t count);
  void AppendBytes(const void* bytes, int32_t count);
  // Raises "Unexpected end of program." unless count bytes lie at position.
  void CheckItem(int32_t position, int64_t count) const;
  // EListError unless count bytes at address lie inside the used bytes.
  void CheckInside(int32_t address, int32_t count) const;

  int32_t FSizeDelta;
  std::string FCode;
  int32_t FSize = 0;
  TvwObjectList FUnits{true};
  TvwStack FStateStack{10, sizeof(int32_t)};
};

}  // namespace vaz
