// The process-wide table of local table handles: handle h (1..255) stands
// for the cursor in entry h - 1, an empty entry is a free handle. Handles
// above 255 are remote ones (session handle x 256 + the server's handle)
// and never stand here. Taking and freeing handles runs under the table's
// own lock, so two threads never get the same handle.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/foundation/named_defs.h"
#include "engine/storage/catalog_services.h"

namespace vaz {

class TVazCursor;
class TVazLocalSession;

inline constexpr int16_t kMaxLocalTableHdl = 255;

// Makes the table's lock and empties every entry (engine start).
void InitTableHandles();
// Closes and frees every cursor still in the table, then frees the lock
// (engine end).
void FinalizeTableHandles();

// The cursor made for a free handle (not yet opened).
using TVazCursorFactory = std::function<std::unique_ptr<TVazCursor>(int16_t table_hdl)>;
// Under the lock: the lowest free handle gets the cursor `make` returns,
// which is then opened. The handle, or -2 when all 255 are taken. When
// making or opening the cursor raises, the entry stays free and the
// exception passes on.
int16_t CreateTableHandle(const TVazCursorFactory& make);
// A cursor on relation rltn_idx of the session's catalog.
int16_t CreateTableHandle(IVazLocalSession* session, TVazRltnIdx rltn_idx, const std::u16string& name);
// Closes and frees the handle's cursor; false for a handle without one.
bool CloseTableHandle(int16_t table_hdl);

namespace table_handles_detail {
// The entries, changed only under the table's lock and read without it.
// Every interface call looks its handle up several times, and a lock there
// would cost more than the step that the call makes: the lock would not
// keep the cursor alive after the look-up anyway. Here so that the look-up
// is inline.
extern std::array<std::atomic<TVazCursor*>, kMaxLocalTableHdl> g_cursors;
}  // namespace table_handles_detail

// Nil for a handle without cursor.
inline TVazCursor* GetTableCursor(int16_t table_hdl) {
  if (table_hdl < 1 || table_hdl > kMaxLocalTableHdl) return nullptr;
  return table_handles_detail::g_cursors[static_cast<size_t>(table_hdl - 1)].load(std::memory_order_acquire);
}
bool IsValidTableHdl(int16_t table_hdl);
inline bool IsInvalidTableHdl(int16_t table_hdl) { return !IsValidTableHdl(table_hdl); }
// The session handle behind a table handle: handle div 256 for a remote
// one, else the session of the cursor's relation handle; 0 for a local
// handle without cursor.
int16_t GetTableSessionHdl(int16_t table_hdl);
// The local session of that session handle; nil when there is none,
// EInvalidCast for a remote one.
TVazLocalSession* FindTableLocalSession(int16_t table_hdl);

// For RegisterHandle, whose callers hold the lock: the lowest free entry
// takes the cursor; its handle, 0 when all are taken. And the reverse.
int16_t StoreInFreeTableEntry(TVazCursor* cursor);
void ClearTableEntry(int16_t table_hdl);
// Runs `action` under the table's lock.
void WithTableHandlesLocked(const std::function<void()>& action);

}  // namespace vaz
