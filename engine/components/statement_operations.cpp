/*
 * Serves the statement calls by handing each one to a TVazStatement from the statement list or to
 * the method of the same name of a remote session. Creation is dispatched by session handle and
 * puts the statement into the list; the other calls find it there through StatementOp. Table
 * handles on a computed result depend on the parsed commands of the statement, so a new text and
 * the deletion both drop such handles before they touch the statement. The relation that holds the
 * result is read through a separate table handle, made on request.
 */
#include "engine/components/statement_operations.h"

#include <memory>

#include "engine/catalog/catalog.h"
#include "engine/catalog/cursor.h"
#include "engine/catalog/local_session.h"
#include "engine/catalog/table_handles.h"
#include "engine/components/remote_session.h"
#include "engine/components/statement_list.h"
#include "engine/components/table_operations.h"
#include "engine/languages/sql_result_set.h"
#include "engine/languages/sql_statement.h"
#include "engine/storage/index_file.h"
#include "engine/storage/relation.h"
#include "engine/storage/relation_registry.h"

namespace vaz::components {

namespace {

using enum TVazResultCode;

// The statement family's dispatch with the statement object. An entry that
// holds something else is no statement of this interface.
template <typename R = int16_t, typename Local, typename Remote>
R StatementOp(int16_t stmt_hdl, R engine_failure, Local&& local, Remote&& remote) {
  // DispatchStatement uses the list without testing it, so this test comes first. While there is
  // no list, remote handles get the invalid-handle code too.
  if (StatementList() == nullptr) return Code(vrcInvalidStatementHandle);
  return DispatchStatement<R>(
      stmt_hdl, engine_failure,
      [&](IVazLocalSession&, TObject& object) -> R {
        auto* statement = dynamic_cast<TVazStatement*>(&object);
        if (statement == nullptr) return Code(vrcInvalidStatementHandle);
        return local(*statement);
      },
      std::forward<Remote>(remote));
}

// Puts a new cursor on the index of its relation, in ascending order.
void SwitchToIndex(int16_t table_hdl, TVazIndexNo index_no) {
  TVazCursor* cursor = GetTableCursor(table_hdl);
  if (cursor == nullptr) return;
  // When the relation has no index file of this number, the cursor keeps the order it was created
  // with.
  TVazIndexFile* index_file = cursor->Relation()->GetIndexFile(index_no);
  if (index_file != nullptr) cursor->SetIndex(index_file->Name(), false);
}

// Deletes the table handles on the computed results that the statement
// made: their rows and values are computed from the statement's parsed text,
// which the caller is about to free (a new text, the statement's end). The
// handles then name nothing.
// The computed results that the queries of the commands made, at any
// depth: their rows are walked and their values computed through the
// command's tree. A live result (an alias of a table) and a grouped one (a
// table of its own) read no tree and may outlive the statement.
void CollectMadeRelations(const TVazCommandList& commands, TVazRltnIdxSet& made) {
  // Adds to the set and never clears it, so the recursion gathers the relations of all levels in
  // one set.
  for (int32_t i = 0; i < commands.GetCommandCount(); ++i) {
    TVazCommand* command = commands.GetCommand(i);
    if (TVazQuery* query = command->AsQuery()) {
      // A query can hold a final and an intermediate result, and either may be absent: the cast of
      // a nil pointer gives nil, which skips it. The cast also keeps out results that are not a
      // TVazResultSet, so table handles on those survive.
      for (const TVazRelation* relation : {query->ResultSet(), query->IntermediateResultSet()})
        if (dynamic_cast<const TVazResultSet*>(relation) != nullptr && relation->RltnIdx() > 0)
          IncludeRltnIdx(made, relation->RltnIdx());
    }
    if (command->SubCommands() != nullptr) CollectMadeRelations(*command->SubCommands(), made);
  }
}

// Has to run while the statement still has its old commands, because the relations to look for are
// found only through them.
void DeleteResultHandles(TVazStatement& statement) {
  TVazRltnIdxSet made{};
  CollectMadeRelations(statement.Commands(), made);
  if (IsEmptyRltnIdxSet(made)) return;
  for (int16_t table_hdl = 1; table_hdl <= kMaxLocalTableHdl; ++table_hdl) {
    const TVazCursor* cursor = GetTableCursor(table_hdl);
    // A relation index counts only within its catalog: index 5 of another database is a different
    // relation, and without the catalog test its table handle would be deleted as well.
    if (cursor != nullptr && &cursor->Catalog() == statement.Catalog() && HasRltnIdx(made, cursor->RltnIdx()))
      VazTableDelete(table_hdl);
  }
}

}  // namespace

int16_t VazSessCreateStatement(int16_t sess_hdl) {
  return DispatchSession<int16_t>(
      sess_hdl, Code(vrcEngineError),
      [&](IVazLocalSession& any) -> int16_t {
        auto* session = dynamic_cast<TVazLocalSession*>(&any);
        // The statement is built on the session's catalog, so a session without one is answered
        // like a handle that names no session.
        if (session == nullptr || session->Catalog() == nullptr || StatementList() == nullptr)
          return Code(vrcInvalidSessionHandle);
        // The list takes ownership and notes the session handle, by which later calls find the
        // session of the statement again.
        return StatementList()->Add(std::make_unique<TVazStatement>(session->Catalog()), sess_hdl);
      },
      [&](IVazRemoteSession& remote) { return remote.VazSessCreateStatement(sess_hdl); });
}

int16_t VazStmtSetSqlText(int16_t stmt_hdl, const std::u16string& sql_text) {
  return StatementOp(
      stmt_hdl, Code(vrcEngineException),
      [&](TVazStatement& statement) {
        // Comes before SetText, which replaces the commands that lead to the old results. The
        // handles are therefore gone even when the new text turns out to have a syntax error.
        DeleteResultHandles(statement);
        return statement.SetText(sql_text);
      },
      [&](IVazRemoteSession& remote) { return remote.VazStmtSetSqlText(stmt_hdl, sql_text); });
}

int16_t VazStmtAddParam(int16_t stmt_hdl, const std::u16string& param_name, int16_t param_type, int32_t param_spec) {
  return StatementOp(
      stmt_hdl, Code(vrcEngineError),
      [&](TVazStatement& statement) -> int16_t {
        // A name declared before keeps its first declaration.
        statement.AddParameter(param_name, static_cast<int8_t>(param_type), param_spec);
        return 0;
      },
      [&](IVazRemoteSession& remote) {
        return remote.VazStmtAddParam(stmt_hdl, param_name, param_type, static_cast<int16_t>(param_spec));
      });
}

int16_t VazStmtClearParams(int16_t stmt_hdl) {
  return StatementOp(
      stmt_hdl, Code(vrcEngineError),
      [&](TVazStatement& statement) -> int16_t {
        statement.ClearParams();
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazStmtClearParams(stmt_hdl); });
}

int16_t VazStmtSetParam(int16_t stmt_hdl, const std::u16string& param_name, const std::u16string& param_value,
                        int32_t param_size) {
  return StatementOp(
      stmt_hdl, Code(vrcEngineError),
      [&](TVazStatement& statement) { return statement.SetParamValue(param_name, param_value, param_size); },
      [&](IVazRemoteSession& remote) { return remote.VazStmtSetParam(stmt_hdl, param_name, param_value, param_size); });
}

int16_t VazStmtPrepare(int16_t stmt_hdl, int16_t cursor_type) {
  return StatementOp(
      stmt_hdl, Code(vrcEngineException),
      [&](TVazStatement& statement) -> int16_t {
        // The request is stored before Prepare runs, so that it applies to this preparation. A
        // value such as 3 changes nothing and the statement is still prepared.
        switch (cursor_type) {
          case 0:
            statement.SetRequestedCursorType(tctStatic);
            break;
          case 1:
            statement.SetRequestedCursorType(tctKeySet);
            break;
          case 2:
            statement.SetRequestedCursorType(tctLiveResult);
            break;
          default:
            break;
        }
        // Every negative result of Prepare becomes the one code for a statement that cannot be
        // prepared; the particular code is not passed on.
        return statement.Prepare() < 0 ? Code(vrcCannotPrepareSql) : 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazStmtPrepare(stmt_hdl, cursor_type); });
}

int32_t VazStmtExecute(int16_t stmt_hdl) {
  // The result type is named because the default of StatementOp is 16 bits wide: a count of 40000
  // rows would come out as -25536 and read as an error code.
  return StatementOp<int32_t>(
      stmt_hdl, Code(vrcEngineException), [&](TVazStatement& statement) { return statement.Execute(); },
      [&](IVazRemoteSession& remote) { return remote.VazStmtExecute(stmt_hdl); });
}

int16_t VazStmtCreateResultTableHdl(int16_t stmt_hdl) {
  return StatementOp(
      stmt_hdl, Code(vrcEngineError),
      [&](TVazStatement& statement) -> int16_t {
        const TVazRltnIdx rltn_idx = statement.ResultRltnIdx();
        // Having no result relation is no error: the caller gets 0, which is neither a table
        // handle nor a negative code.
        if (rltn_idx <= 0) return 0;
        // A relation handle is computed from session and relation index together, and the
        // statement handle alone does not tell the session.
        const int16_t sess_hdl = StatementList()->SessionHdl(stmt_hdl);
        const int16_t table_hdl = VazTableCreate(CalcRltnHdl(sess_hdl, rltn_idx), u"ResultTable");
        // Index number 0 is a valid index, so only a negative one leaves the order alone. A failed
        // creation skips the switch and its code is returned as it is.
        if (table_hdl > 0 && statement.ResultIndexNo() >= 0) SwitchToIndex(table_hdl, statement.ResultIndexNo());
        return table_hdl;
      },
      [&](IVazRemoteSession& remote) { return remote.VazStmtCreateResultTableHdl(stmt_hdl); });
}

int16_t VazStmtGetErrorPos(int16_t stmt_hdl, int32_t& row, int32_t& col) {
  return StatementOp(
      stmt_hdl, Code(vrcEngineError),
      [&](TVazStatement& statement) -> int16_t {
        // With an invalid handle neither branch runs, and row and col keep what the caller had in
        // them.
        row = statement.LastErrorRow();
        col = statement.LastErrorCol();
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazStmtGetErrorPos(stmt_hdl, row, col); });
}

int16_t VazStmtUnprepare(int16_t stmt_hdl) {
  return StatementOp(
      stmt_hdl, Code(vrcEngineError),
      [&](TVazStatement& statement) -> int16_t {
        statement.Unprepare();
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazStmtUnprepare(stmt_hdl); });
}

int16_t VazStmtDelete(int16_t stmt_hdl) {
  return StatementOp(
      stmt_hdl, Code(vrcEngineError),
      [&](TVazStatement& statement) -> int16_t {
        // The table handles go first, since they are found through the commands of the statement
        // that the next call frees.
        DeleteResultHandles(statement);
        // Destroys the object behind the reference, so nothing after this call may use statement.
        StatementList()->Delete(stmt_hdl);
        return 0;
      },
      [&](IVazRemoteSession& remote) { return remote.VazStmtDelete(stmt_hdl); });
}

}  // namespace vaz::components
