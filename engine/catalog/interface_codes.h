// The result codes in which cursors answer the engine interface. They carry
// the same values as the interface's own result table, which lives in a
// layer above the catalog; the texts are there.
#pragma once

#include <cstdint>

namespace vaz {

inline constexpr int16_t kIfcOk = 0;
inline constexpr int16_t kIfcOutOfMemory = -2;             // "Out of memory"
inline constexpr int16_t kIfcUnknownColumn = -10;          // "Unknown table column"
inline constexpr int16_t kIfcRecordDoesNotExist = -11;     // "The record does not exist"
inline constexpr int16_t kIfcInvalidAccess = -15;          // "Invalid access"
inline constexpr int16_t kIfcIndexDoesNotExist = -16;      // "The index does not exist"
inline constexpr int16_t kIfcInvalidIndexDefinition = -18; // "Invalid index definition"
inline constexpr int16_t kIfcNotInThisContext = -19;       // "Function can not be called in this context"
inline constexpr int16_t kIfcCannotDeleteRecord = -20;     // "Cannot delete record"
inline constexpr int16_t kIfcCannotWriteRecord = -25;      // "Could not write record to table"
inline constexpr int16_t kIfcTableAccessNotPossible = -31; // "Table access not possible at this time"
inline constexpr int16_t kIfcNotInEditMode = -57;          // "Record is not in edit mode"
inline constexpr int16_t kIfcEngineError = -100;           // "Error in VivedAZ Engine"
inline constexpr int16_t kIfcReadError = -201;             // "Error while reading from table"

}  // namespace vaz
