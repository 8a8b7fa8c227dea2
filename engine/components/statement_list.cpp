/*
 * Turns statement handles into positions in one vector and back, all under a single lock. An entry
 * is emptied but never erased, so the handles behind it keep their meaning and a later Add can
 * fill the gap.
 */
#include "engine/components/statement_list.h"

namespace vaz::components {

namespace {
constexpr int32_t kMaxLocalStatements = 255;
}

// The caller holds FLock: the pointer leads into FEntries, and an Add that grows the vector may
// move its entries.
TVazStatementList::TEntry* TVazStatementList::Entry(int16_t stmt_hdl) {
  if (stmt_hdl < 1 || stmt_hdl > static_cast<int32_t>(FEntries.size())) return nullptr;
  return &FEntries[static_cast<size_t>(stmt_hdl - 1)];
}

int16_t TVazStatementList::Add(std::unique_ptr<TObject> statement, int16_t sess_hdl) {
  FLock.Enter();
  size_t i = 0;
  while (i < FEntries.size() && FEntries[i].Statement != nullptr) ++i;
  // The scan stops at the first empty entry, so i reaches 255 only when entries 0 to 254 are all
  // taken; entry 254 gives the highest handle, 255.
  if (i >= static_cast<size_t>(kMaxLocalStatements)) {
    FLock.Leave();
    return Code(TVazResultCode::vrcOutOfMemory);
  }
  if (i == FEntries.size()) FEntries.emplace_back();
  FEntries[i].Statement = std::move(statement);
  FEntries[i].SessHdl = sess_hdl;
  FLock.Leave();
  return static_cast<int16_t>(i + 1);
}

void TVazStatementList::Delete(int16_t stmt_hdl) {
  // Declared outside the locked part so that the statement's destructor runs on return, after
  // FLock is left.
  std::unique_ptr<TObject> freed;
  FLock.Enter();
  if (TEntry* entry = Entry(stmt_hdl)) {
    freed = std::move(entry->Statement);
    entry->SessHdl = 0;
  }
  FLock.Leave();
}

TObject* TVazStatementList::Get(int16_t stmt_hdl) {
  FLock.Enter();
  TEntry* entry = Entry(stmt_hdl);
  TObject* statement = entry != nullptr ? entry->Statement.get() : nullptr;
  FLock.Leave();
  return statement;
}

int16_t TVazStatementList::SessionHdl(int16_t stmt_hdl) {
  FLock.Enter();
  TEntry* entry = Entry(stmt_hdl);
  int16_t sess_hdl = entry != nullptr && entry->Statement != nullptr ? entry->SessHdl : 0;
  FLock.Leave();
  return sess_hdl;
}

std::vector<int16_t> TVazStatementList::HandlesOfSession(int16_t sess_hdl) {
  std::vector<int16_t> handles;
  FLock.Enter();
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Statement != nullptr && FEntries[i].SessHdl == sess_hdl)
      handles.push_back(static_cast<int16_t>(i + 1));
  FLock.Leave();
  return handles;
}

int32_t TVazStatementList::Count() {
  FLock.Enter();
  auto count = static_cast<int32_t>(FEntries.size());
  FLock.Leave();
  return count;
}

}  // namespace vaz::components
