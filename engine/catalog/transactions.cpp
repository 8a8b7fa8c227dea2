// The session's transaction across the catalog's open tables. While it
// runs, each base table logs its changes; the end commits or undoes them
// table by table in ascending index order and then ends the write locks
// the transaction's changes left behind.
#include "engine/catalog/catalog.h"

namespace vaz {

namespace {

constexpr int16_t kErrLocksOnTable = 170;
constexpr int16_t kErrTransactionRunning = 183;

}  // namespace

int16_t TVazCatalog::BeginTransaction() {
  if (FServices->IsolationLevel() != tilNone) return FServices->SetLastError(kErrTransactionRunning, FormatArgs{});
  FServices->SetIsolationLevel(tilReadCommited);
  return 0;
}

int16_t TVazCatalog::EndTransaction(bool commit) {
  if (FServices->IsolationLevel() == tilNone) return 0;
  // A statement still running over a table would see its changes vanish
  // or be made final under it.
  for (TVazRltnIdx i = 1; i <= LastUsedRltnIdx(); ++i) {
    TVazRelation* relation = GetRelation(i);
    if (relation == nullptr) continue;
    if (relation->CountReadLocks() > 0 || relation->CountWriteLocks() > 1)
      return FServices->SetLastError(kErrLocksOnTable, relation->StdName());
  }
  FServices->SetIsolationLevel(tilNone);
  // One table's failure does not stop the others: their changes would
  // otherwise stay neither committed nor undone, and their write locks
  // would outlive the transaction. The first failure is reported.
  int16_t result = 0;
  for (TVazRltnIdx i = 1; i <= LastUsedRltnIdx(); ++i) {
    auto* table = dynamic_cast<TVazBaseTable*>(GetRelation(i));
    if (table == nullptr || !table->Active()) continue;
    const int16_t r = commit ? table->CommitModifications() : table->UndoModifications();
    if (r < 0 && result == 0) result = r;
  }
  for (TVazRltnIdx i = 1; i <= LastUsedRltnIdx(); ++i) {
    TVazRelation* relation = GetRelation(i);
    if (relation == nullptr || relation->CountWriteLocks() == 0) continue;
    const int16_t r = relation->EndWrite();
    if (r < 0 && result == 0) result = r;
  }
  return result;
}

}  // namespace vaz
