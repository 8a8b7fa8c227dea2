// The statement family of the engine interface: a statement handle names one
// SQL statement of a session, with its text, its parameters and, once
// executed, the relation that holds its result.
//
// Every operation follows the dispatch of statement_list.h: a handle of 1
// to 255 reaches the statement in its entry of the statement list, one of
// 256 and above the remote session of handle div 256. An invalid handle
// gives -104.
#pragma once

#include <cstdint>
#include <string>

namespace vaz::components {

// A new statement on the session's catalog in the first empty entry of the
// statement list (under the list's lock): its handle; -105 for a handle that
// names no session, -2 when 255 statements exist.
int16_t VazSessCreateStatement(int16_t sess_hdl);
// Parses the text into the statement's commands: 0; -59 for a syntax error
// (VazStmtGetErrorPos tells where); -102 for any other failure.
int16_t VazStmtSetSqlText(int16_t stmt_hdl, const std::u16string& sql_text);
// Declares a parameter of an engine column type and size; 0, or the
// statement's refusal (-71 for a name declared twice).
int16_t VazStmtAddParam(int16_t stmt_hdl, const std::u16string& param_name, int16_t param_type, int32_t param_spec);
// Forgets every parameter value; 0.
int16_t VazStmtClearParams(int16_t stmt_hdl);
// Gives a parameter its value as text; a size of -1 makes it null.
int16_t VazStmtSetParam(int16_t stmt_hdl, const std::u16string& param_name, const std::u16string& param_value,
                        int32_t param_size);
// cursor_type 0 asks for a static result, 1 for a key set, 2 for a live
// result; any other value keeps the earlier request. 0, or -64 when the
// statement cannot be prepared.
int16_t VazStmtPrepare(int16_t stmt_hdl, int16_t cursor_type);
// Runs the statement: the number of rows it affected, or a negative code.
int32_t VazStmtExecute(int16_t stmt_hdl);
// A new table handle named "ResultTable" on the statement's result relation,
// in the order of the result index the statement names; 0 when the
// statement has no result (a write or definition statement).
int16_t VazStmtCreateResultTableHdl(int16_t stmt_hdl);
// Row and column (from 1) of the last syntax error; 0.
int16_t VazStmtGetErrorPos(int16_t stmt_hdl, int32_t& row, int32_t& col);
int16_t VazStmtUnprepare(int16_t stmt_hdl);
// Frees the statement and empties its entry; 0.
int16_t VazStmtDelete(int16_t stmt_hdl);

}  // namespace vaz::components
