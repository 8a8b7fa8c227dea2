// Transactions of the physical table: the redo log of a table written in a
// transaction, commit, undo, and the rollback of a log left behind.
#include "engine/storage/base_table.h"

#include "engine/storage/redo_log.h"

namespace vaz {

int16_t TVazBaseTable::CommitModifications() { return 0; }
int16_t TVazBaseTable::UndoModifications() { return 0; }
int16_t TVazBaseTable::StartRedoLog() { return 0; }
void TVazBaseTable::LogModification(int16_t, int32_t, const TVazBlobDataList*, const void*) {}
void TVazBaseTable::RollbackAbandonedTransaction() {}

}  // namespace vaz
