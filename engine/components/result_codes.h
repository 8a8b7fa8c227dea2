// The result codes of the engine interface and their texts.
//
// Every interface operation returns a signed number: zero or a positive value
// is success (a handle, count, record number or flag), a negative value is
// one of the codes below. These are not the engine's message codes (those
// travel in EVazEngine and the session's last error); the two number spaces
// are kept apart by this type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vaz::components {

enum class TVazResultCode : int16_t {
  vrcUnknownError = 1,
  vrcNoError = 0,
  vrcCannotOpenTable = -1,
  vrcOutOfMemory = -2,
  vrcCannotOpenModule = -3,
  vrcRecordInvalid = -5,
  vrcInvalidExpression = -7,
  vrcUnknownColumn = -10,
  vrcRecordDoesNotExist = -11,
  vrcWrongPassword = -12,
  vrcCannotCreateTable = -14,
  vrcInvalidAccess = -15,
  vrcIndexDoesNotExist = -16,
  vrcInvalidRelationHandle = -17,
  vrcInvalidIndexDefinition = -18,
  vrcNotInThisContext = -19,
  vrcCannotDeleteRecord = -20,
  vrcRestructureFailed = -21,
  vrcNoRecordIdColumn = -22,
  vrcWrongColumnType = -23,
  vrcCannotWriteRecord = -25,
  vrcUniqueViolation = -26,
  vrcIndexInUse = -27,
  vrcTableReadOnly = -30,
  vrcAccessNotPossible = -31,
  vrcIndexNotAvailable = -32,
  vrcRecordIsNull = -33,
  vrcRecordUnchanged = -38,
  vrcProcedureDoesNotExist = -40,
  vrcModuleDoesNotExist = -41,
  vrcProcedureExists = -42,
  vrcInvalidIdentifier = -43,
  vrcInvalidSearchCondition = -44,
  vrcRelationAlreadyOpen = -45,
  vrcSqlExecutionError = -46,
  vrcTableLocked = -47,
  vrcCannotDeleteIndex = -48,
  vrcCannotCloseRelation = -49,
  vrcInvalidEquateJoin = -50,
  vrcCannotDeleteTable = -51,
  vrcRelTableNotFound = -52,
  vrcCannotCreateSession = -53,
  vrcCannotCreateDatabase = -54,
  vrcBlobTransferActive = -55,
  vrcNoBlobTransfer = -56,
  vrcNotInEditMode = -57,
  vrcDatabaseNotFound = -58,
  vrcSqlSyntaxError = -59,
  vrcCannotExecuteSql = -60,
  vrcCompilerError = -61,
  vrcProgramError = -62,
  vrcTransactionError = -63,
  vrcCannotPrepareSql = -64,
  vrcEngineError = -100,
  vrcInvalidTableHandle = -101,
  vrcEngineException = -102,
  vrcBufferTooSmall = -103,
  vrcInvalidStatementHandle = -104,
  vrcInvalidSessionHandle = -105,
  vrcServerTimeout = -106,
  vrcNotSupportedByServer = -107,
  vrcCommunicationError = -108,
  vrcReadError = -201,
  vrcVersionMismatch = -202,
  vrcUnspecifiedError = -203,
  vrcExportFailed = -204,
  vrcImportFailed = -205,
};

// The code as an operation's result.
constexpr int16_t Code(TVazResultCode code) { return static_cast<int16_t>(code); }

inline constexpr int kResultCodeCount = 67;

struct TEngErrorMsg {
  TVazResultCode Code;
  const char16_t* Text;
};

// The table in its fixed order; the first entry is "Unknown error".
extern const TEngErrorMsg kResultCodeTable[kResultCodeCount];

// The text of `vaz_error`, "Unknown error" for a code the table lacks, cut
// after `max_len` characters (nothing for 0 or less). Always 0.
int16_t GetEngineErrorMsg(int32_t vaz_error, std::u16string& error_msg, int32_t max_len);
// The whole text of a code ("Unknown error" when the table lacks it).
std::u16string ResultCodeText(int32_t vaz_error);

// `text` cut after `max_len` characters (nothing for 0 or less): how every
// text output of the interface is bounded.
std::u16string CutText(std::u16string_view text, int32_t max_len);

}  // namespace vaz::components
