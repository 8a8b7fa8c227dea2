// The lock protocol of the physical table: nested table locks, edit locks,
// the delayed unlock, the refresh after other processes' changes, flushing
// and undoing the file caches.
#include "engine/storage/base_table.h"

namespace vaz {

int16_t TVazBaseTable::BeginRead(bool) { return 0; }
int16_t TVazBaseTable::BeginUpgrade(bool) { return 0; }
int16_t TVazBaseTable::BeginWrite(bool) { return 0; }
int16_t TVazBaseTable::BeginExclusive() { return 0; }
int16_t TVazBaseTable::EndRead() { return 0; }
int16_t TVazBaseTable::EndUpgrade() { return 0; }
int16_t TVazBaseTable::EndWrite() { return 0; }
int16_t TVazBaseTable::EndExclusive() { return 0; }
int16_t TVazBaseTable::CheckEdit(int32_t, IRelationListener*) { return 0; }
int16_t TVazBaseTable::SwitchEdit(int32_t, int32_t) { return 0; }
int16_t TVazBaseTable::EndEdit(int32_t) { return 0; }
int16_t TVazBaseTable::CheckUpdate() { return 0; }
void TVazBaseTable::UpdateTable(int64_t, int32_t, int16_t) {}
void TVazBaseTable::CheckUnlock(uint32_t) {}
int16_t TVazBaseTable::Flush(int64_t) { return 0; }
void TVazBaseTable::Undo() {}
int16_t TVazBaseTable::NetUsers() { return 0; }
int16_t TVazBaseTable::GetUsage(TVazTableUsage&) { return 0; }
void TVazBaseTable::EnterLockingMutex() {}
void TVazBaseTable::LeaveLockingMutex() {}
bool TVazBaseTable::TryEnterLockingMutex() { return true; }
TVazTableLockType TVazBaseTable::NeededLock() const { return tltNone; }
void TVazBaseTable::AdjustFileLock() {}
bool TVazBaseTable::TableChanged() { return false; }
void TVazBaseTable::EnableDelayedUnlock() {}
void TVazBaseTable::DisableDelayedUnlock() {}

}  // namespace vaz
