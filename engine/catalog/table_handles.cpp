#include "engine/catalog/table_handles.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/catalog/cursor.h"
#include "engine/catalog/interface_codes.h"
#include "engine/catalog/local_session.h"
#include "engine/storage/relation_registry.h"

namespace vaz {

// Changed only under g_lock.
std::array<std::atomic<TVazCursor*>, kMaxLocalTableHdl> table_handles_detail::g_cursors{};

namespace {

using table_handles_detail::g_cursors;
// Re-entrant: a cursor's Open or Close may look up other handles.
std::recursive_mutex g_lock;

}  // namespace

void InitTableHandles() {
  std::lock_guard guard(g_lock);
  for (auto& entry : g_cursors) entry.store(nullptr, std::memory_order_release);
}

void FinalizeTableHandles() {
  std::vector<std::unique_ptr<TVazCursor>> left;
  {
    std::lock_guard guard(g_lock);
    for (auto& entry : g_cursors) {
      if (TVazCursor* cursor = entry.exchange(nullptr, std::memory_order_acq_rel); cursor != nullptr)
        left.emplace_back(cursor);
    }
  }
  for (auto& cursor : left) {
    try {
      cursor->Close();
    } catch (...) {
      // The engine ends: a cursor that cannot close is freed all the same.
    }
  }
}

int16_t StoreInFreeTableEntry(TVazCursor* cursor) {
  for (size_t i = 0; i < g_cursors.size(); ++i) {
    if (g_cursors[i].load(std::memory_order_relaxed) == nullptr) {
      g_cursors[i].store(cursor, std::memory_order_release);
      return static_cast<int16_t>(i + 1);
    }
  }
  return 0;
}

void ClearTableEntry(int16_t table_hdl) {
  if (table_hdl >= 1 && table_hdl <= kMaxLocalTableHdl)
    g_cursors[static_cast<size_t>(table_hdl - 1)].store(nullptr, std::memory_order_release);
}

void WithTableHandlesLocked(const std::function<void()>& action) {
  std::lock_guard guard(g_lock);
  action();
}

int16_t CreateTableHandle(const TVazCursorFactory& make) {
  std::lock_guard guard(g_lock);
  size_t entry = 0;
  while (entry < g_cursors.size() && g_cursors[entry].load(std::memory_order_relaxed) != nullptr) ++entry;
  if (entry == g_cursors.size()) return kIfcOutOfMemory;
  const auto table_hdl = static_cast<int16_t>(entry + 1);
  std::unique_ptr<TVazCursor> cursor = make(table_hdl);
  g_cursors[entry].store(cursor.get(), std::memory_order_release);
  try {
    cursor->Open();
  } catch (...) {
    g_cursors[entry].store(nullptr, std::memory_order_release);
    throw;
  }
  cursor.release();
  return table_hdl;
}

int16_t CreateTableHandle(IVazLocalSession* session, TVazRltnIdx rltn_idx, const std::u16string& name) {
  return CreateTableHandle([&](int16_t table_hdl) {
    return std::make_unique<TVazCursor>(table_hdl, session, rltn_idx, name);
  });
}

bool CloseTableHandle(int16_t table_hdl) {
  std::unique_ptr<TVazCursor> cursor;
  {
    std::lock_guard guard(g_lock);
    if (table_hdl < 1 || table_hdl > kMaxLocalTableHdl) return false;
    std::atomic<TVazCursor*>& entry = g_cursors[static_cast<size_t>(table_hdl - 1)];
    if (entry.load(std::memory_order_relaxed) == nullptr) return false;
    cursor.reset(entry.load(std::memory_order_relaxed));
    // The lock is held until the cursor is gone, so that no other thread
    // gets the handle while it is being closed; a look-up without the lock
    // finds the cursor until it is closed and nothing once it goes. A close
    // that raises still empties the entry and frees the cursor before the
    // failure passes on: the handle never names a freed cursor.
    struct TEmptyEntry {
      std::atomic<TVazCursor*>& entry;
      std::unique_ptr<TVazCursor>& cursor;
      ~TEmptyEntry() {
        entry.store(nullptr, std::memory_order_release);
        cursor.reset();
      }
    } empty_entry{entry, cursor};
    cursor->Close();
  }
  return true;
}

bool IsValidTableHdl(int16_t table_hdl) { return GetTableCursor(table_hdl) != nullptr; }

int16_t GetTableSessionHdl(int16_t table_hdl) {
  if (table_hdl > kMaxLocalTableHdl) return static_cast<int16_t>(table_hdl / 256);
  const TVazCursor* cursor = GetTableCursor(table_hdl);
  return cursor != nullptr ? GetSessionHandle(cursor->DFNo()) : 0;
}

TVazLocalSession* FindTableLocalSession(int16_t table_hdl) {
  return TVazLocalSession::FindLocalSession(GetTableSessionHdl(table_hdl));
}

}  // namespace vaz
