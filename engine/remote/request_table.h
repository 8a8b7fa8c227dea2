// Every request of the database-server protocol as data: its code, the
// operation that sends it, the values it carries after the request head and
// the values its final reply carries after the reply head.
//
// The remote session writes and reads its requests by these rows, and the
// test server reads and answers them by the same rows, so one table says
// what travels. A row is written as words (see TVazWire):
//   sent   S H R L raw flag U8 Bool I16 U16 I32 I64 ZW LW LA LD, and
//          Hn   I32 n, then n handles, each as H
//          HD   I32 n, then an LD of the n handles untranslated (2n bytes)
//          TIA TIB NP FTD   a record written field by field
//          SPECS            the four definition lists of a new table
//   read   r16 r32 rH rR    the result: I16, I32, I16 as a table or
//                           statement handle, I16 as a relation handle
//          I16 I32 U16 Bool ZW LW LA LD   further values
//          IIB FTIS IRS TIR NP FSP         a record read field by field
//          CHUNK            bytes without a prefix, as many as asked for
//          TAIL             the rest of the reply, up to the size asked for
//          ?                what follows is read only when r >= 0
//          ?len             what follows is read only when the caller's
//                           length for the next text is above 0
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vaz {

enum class TVazWire : uint8_t {
  // one value
  wS, wH, wR, wL, wRaw, wFlag, wU8, wBool, wI16, wU16, wI32, wI64, wZW, wLW, wLA, wLD,
  // composed values of requests
  wHandleList, wHandleData, wTableInfoA, wTableInfoB, wNetParams, wFullTextDef, wSpecs,
  // results and composed values of replies
  wResult16, wResult32, wResultTable, wResultRltn, wIndexInfo, wFullTextIndexSpec, wIntegrityRuleSpec,
  wTableInfoRead, wFieldSpec, wChunk, wTail,
  // conditions
  wIfResultOk, wIfLength,
};

struct TVazRequestDef {
  int16_t Code;
  std::string_view Operation;
  std::string_view Sent;  // words, see above
  std::string_view Read;
};

// The 185 rows, ordered by code.
std::span<const TVazRequestDef> VazRequestTable();
// The row of a code; nil when there is none.
const TVazRequestDef* FindVazRequest(int16_t code);
// The words of a row's column as wire kinds; throws std::logic_error on a
// word the table does not know.
std::vector<TVazWire> ParseWires(std::string_view words);

// How the records that travel field by field are laid out in memory.
enum class TVazMemory : uint8_t { mBool, mU8, mI16, mU16, mI32, mU32, mI64, mText };
struct TVazRecordField {
  TVazWire Wire;       // wI16, wU16, wU8, wBool, wI32, wI64, wZW or wLW
  TVazMemory Memory;   // the member's type
  uint16_t Offset;     // of the member in the record
  uint16_t Units;      // a text member's units, its terminator included
};
// The fields of a record word (wTableInfoA, wTableInfoB, wNetParams,
// wFullTextDef, wIndexInfo, wFullTextIndexSpec, wIntegrityRuleSpec,
// wTableInfoRead, wFieldSpec), and of the list entries of wSpecs (0 field
// specs, 1 key specs, 2 check specs, 3 integrity rule specs); their record
// sizes.
std::span<const TVazRecordField> RecordFields(TVazWire record);
std::span<const TVazRecordField> SpecListFields(int list);
size_t RecordSize(TVazWire record);
size_t SpecListEntrySize(int list);

}  // namespace vaz
