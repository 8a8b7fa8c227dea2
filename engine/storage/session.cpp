// The session list.
#include "engine/storage/session.h"

#include "engine/storage/unit_instance.h"

namespace vaz {

namespace {

// Holds the list's lock for a scope, also when the scope unwinds.
class TSessionListLock {
 public:
  // Locks nest, since methods such as ValidSessionHdl call others that lock again; the list's lock
  // must therefore stay re-entrant.
  explicit TSessionListLock(TSessionList& list) : list_(list) { list_.Acquire(); }
  ~TSessionListLock() { list_.Release(); }
  TSessionListLock(const TSessionListLock&) = delete;
  TSessionListLock& operator=(const TSessionListLock&) = delete;

 private:
  TSessionList& list_;
};

}  // namespace

// Has external linkage because the inline FindSession in the header reads it directly.
TUnitInstance<TSessionList> session_list_detail::g_instance;

namespace {
using session_list_detail::g_instance;
}  // namespace

TSessionList::~TSessionList() {
  // All sessions are uninitialised before any is freed, so each is still in the list while the
  // others shut down. Freed slots are null and are skipped.
  for (int32_t i = 0; i < FSessions.Count(); ++i) {
    auto* session = FSessions.ItemAs<TVazSession>(i);
    if (session != nullptr) session->Uninitialize();
  }
  // The lock-free lookup table is emptied before Clear frees the sessions, so FindSession stops
  // returning them first.
  for (std::atomic<TVazSession*>& found : FFound) found.store(nullptr);
  FSessions.Clear();
}

int16_t TSessionList::AddSession(TVazSession* session) {
  TSessionListLock lock(*this);
  // The lowest free slot is reused before the list grows: with handles 1 to 3 given out and 2
  // deleted, the next session gets 2.
  for (int32_t i = 0; i < FSessions.Count(); ++i) {
    if (FSessions.GetItem(i) == nullptr) {
      FSessions.SetItem(i, session);
      FFound[static_cast<size_t>(i)].store(session);
      return static_cast<int16_t>(i + 1);
    }
  }
  if (FSessions.Count() >= kMaxSessions) return -1;
  const int32_t slot = FSessions.Add(session);
  FFound[static_cast<size_t>(slot)].store(session);
  return static_cast<int16_t>(slot + 1);
}

void TSessionList::DeleteSession(int16_t sess_hdl) {
  TSessionListLock lock(*this);
  // This test must come first, because GetSession raises an error for a handle outside the list.
  if (!ExistsSessionHdl(sess_hdl)) return;
  GetSession(sess_hdl)->Uninitialize();
  // Withdrawn from the lock-free table before SetItem frees the session, so that no new
  // FindSession call returns a freed one.
  FFound[static_cast<size_t>(sess_hdl - 1)].store(nullptr);
  FSessions.SetItem(sess_hdl - 1, nullptr);
}

bool TSessionList::ExistsSessionHdl(int16_t sess_hdl) {
  TSessionListLock lock(*this);
  // The range tests guard GetItem, which counts from 0 while handles count from 1.
  return sess_hdl >= 1 && sess_hdl <= FSessions.Count() && FSessions.GetItem(sess_hdl - 1) != nullptr;
}

TVazSession* TSessionList::GetSession(int16_t sess_hdl) {
  TSessionListLock lock(*this);
  return FSessions.ItemAs<TVazSession>(sess_hdl - 1);
}

bool TSessionList::ValidSessionHdl(int16_t sess_hdl) {
  // Held across both calls, so the session cannot be deleted between the existence check and
  // IsOpen.
  TSessionListLock lock(*this);
  return ExistsSessionHdl(sess_hdl) && GetSession(sess_hdl)->IsOpen();
}

TSessionList* SessionList() { return g_instance.Get(); }

void InitSessionList() { g_instance.Init(); }

void FinalizeSessionList() { g_instance.Finalize(); }

bool ExistsSessionHdl(int16_t sess_hdl) {
  return g_instance.Get() != nullptr && g_instance.Get()->ExistsSessionHdl(sess_hdl);
}

// Null without a process-wide list; with one, a handle outside its slots still raises the list's
// error, unlike FindSession.
TVazSession* GetSession(int16_t sess_hdl) {
  return g_instance.Get() != nullptr ? g_instance.Get()->GetSession(sess_hdl) : nullptr;
}

bool ValidSessionHdl(int16_t sess_hdl) {
  return g_instance.Get() != nullptr && g_instance.Get()->ValidSessionHdl(sess_hdl);
}

}  // namespace vaz
