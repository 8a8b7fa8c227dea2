/*
 * Turns the numeric results of interface operations into readable text. A code is looked up by a
 * linear search through one constant table, and the text found is then cut to the length the
 * caller allows. The cutting helper is shared with the session operations, which use it for their
 * own text outputs. Nothing here keeps state between calls, so the functions can be called in any
 * order.
 */
#include "engine/components/result_codes.h"

namespace vaz::components {

using enum TVazResultCode;

// Entries are found by their code, not by position, except the first, which is also the fallback
// and must stay in front. A new entry needs kResultCodeCount raised with it: too many entries do
// not compile, too few leave a tail with null texts. The lookup returns the SQL syntax text with
// its %d marks unfilled.
const TEngErrorMsg kResultCodeTable[kResultCodeCount] = {
    {vrcUnknownError, u"Unknown error"},
    {vrcNoError, u"No error"},
    {vrcCannotOpenTable, u"Cannot open table"},
    {vrcOutOfMemory, u"Out of memory"},
    {vrcCannotOpenModule, u"Cannot open module"},
    {vrcRecordInvalid, u"Record is invalid"},
    {vrcInvalidExpression, u"Invalid expression"},
    {vrcUnknownColumn, u"Unknown table column"},
    {vrcRecordDoesNotExist, u"The record does not exist"},
    {vrcWrongPassword, u"Wrong password"},
    {vrcCannotCreateTable, u"Could not create table"},
    {vrcInvalidAccess, u"Invalid access"},
    {vrcIndexDoesNotExist, u"The index does not exist"},
    {vrcInvalidRelationHandle, u"Invalid relation handle"},
    {vrcInvalidIndexDefinition, u"Invalid index definition"},
    {vrcNotInThisContext, u"Function can not be called in this context"},
    {vrcCannotDeleteRecord, u"Cannot delete record"},
    {vrcRestructureFailed, u"Restructuring of table failed"},
    {vrcNoRecordIdColumn, u"Relation does not have a record id column"},
    {vrcWrongColumnType, u"Column has not the correct data type"},
    {vrcCannotWriteRecord, u"Could not write record to table"},
    {vrcUniqueViolation, u"Record violates unique constraint"},
    {vrcIndexInUse, u"The index is still in use"},
    {vrcTableReadOnly, u"The database table is read-only"},
    {vrcAccessNotPossible, u"Table access not possible at this time"},
    {vrcIndexNotAvailable, u"Index is not available"},
    {vrcRecordIsNull, u"Record is null"},
    {vrcRecordUnchanged, u"Record is unchanged"},
    {vrcProcedureDoesNotExist, u"The procedure does not exist"},
    {vrcModuleDoesNotExist, u"The module does not exist"},
    {vrcProcedureExists, u"The procedure already exists"},
    {vrcInvalidIdentifier, u"The identifier is not a valid VivedAZ identifier"},
    {vrcInvalidSearchCondition, u"Search-condition is invalid"},
    {vrcRelationAlreadyOpen, u"The relation is already open"},
    {vrcSqlExecutionError, u"Error while executing SQL command"},
    {vrcTableLocked, u"The database table is locked"},
    {vrcCannotDeleteIndex, u"Cannot delete index"},
    {vrcCannotCloseRelation, u"Could not close relation"},
    {vrcInvalidEquateJoin, u"Invalid equate join"},
    {vrcCannotDeleteTable, u"Could not delete table"},
    {vrcRelTableNotFound, u"Relation table (*.rel) not found"},
    {vrcCannotCreateSession, u"Could not create session"},
    {vrcCannotCreateDatabase, u"File already exists, directory not found or no write access"},
    {vrcBlobTransferActive, u"There is already a blob/memo transfer active"},
    {vrcNoBlobTransfer, u"There is no active blob/memo transfer"},
    {vrcNotInEditMode, u"Record is not in edit mode"},
    {vrcDatabaseNotFound, u"Database not found"},
    {vrcSqlSyntaxError, u"The SQL command has an error at row %d, column %d"},
    {vrcCannotExecuteSql, u"Cannot execute SQL command"},
    {vrcCompilerError, u"Compiler error"},
    {vrcProgramError, u"Error while executing program"},
    {vrcTransactionError, u"Cannot begin or end the transaction"},
    {vrcCannotPrepareSql, u"SQL command could not be prepared"},
    {vrcEngineError, u"Error in VivedAZ Engine"},
    {vrcInvalidTableHandle, u"The table handle is invalid"},
    {vrcEngineException,
     u"An error occured in the database engine. Please save your work and re-start the application"},
    {vrcBufferTooSmall, u"The passed buffer is too small for the data."},
    {vrcInvalidStatementHandle, u"The statement handle is invalid"},
    {vrcInvalidSessionHandle, u"The session handle is invalid"},
    {vrcServerTimeout,
     u"A timeout occured during the server communication. Check whether the server is available and the timeout "
     u"setting is correct"},
    {vrcNotSupportedByServer, u"This function is not supported by the remote server"},
    {vrcCommunicationError, u"A communication error with the remote server has been detected"},
    {vrcReadError, u"Error while reading from table"},
    {vrcVersionMismatch, u"The program versions of VivedAZ server and client are not compatible"},
    {vrcUnspecifiedError, u"Unspecified error"},
    {vrcExportFailed, u"Export failed"},
    {vrcImportFailed, u"Import failed"},
};

std::u16string CutText(std::u16string_view text, int32_t max_len) {
  // Tested before the cast: a negative length such as -1 would become a huge size_t and let the
  // whole text through.
  if (max_len <= 0) return {};
  // The length counts UTF-16 code units. substr stops at the end of the text, so a limit beyond it
  // returns the text whole; "Unknown error" with a limit of 7 gives "Unknown".
  return std::u16string(text.substr(0, static_cast<size_t>(max_len)));
}

std::u16string ResultCodeText(int32_t vaz_error) {
  // The comparison is made in 32 bits, so a number outside the int16_t range cannot wrap onto a
  // code: 65535 does not match -1.
  for (const TEngErrorMsg& entry : kResultCodeTable)
    if (static_cast<int32_t>(entry.Code) == vaz_error) return entry.Text;
  // Reached for gaps in the numbering too, for example -4, which lies between two known codes.
  return kResultCodeTable[0].Text;
}

// The output is overwritten on each call, with an empty text when the limit is 0 or less. Code -12
// with a limit of 5 gives "Wrong". The result does not tell whether the code was known.
int16_t GetEngineErrorMsg(int32_t vaz_error, std::u16string& error_msg, int32_t max_len) {
  error_msg = CutText(ResultCodeText(vaz_error), max_len);
  return 0;
}

}  // namespace vaz::components
