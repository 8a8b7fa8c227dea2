// Sessions and the process-wide session list. A session's handle is its slot
// in the list, 1 to 100; relation handles are built from it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/foundation/object_list.h"
#include "engine/foundation/runtime_errors.h"
#include "engine/storage/unit_instance.h"

namespace vaz {

class IVazLocalSession;

// An engine client's session: the local engine or a remote server.
class TVazSession : public TObject {
 public:
  // The session as a local engine's, or nil (a remote server's). Every
  // interface call asks it: a local session answers itself, without a
  // search of its type.
  virtual IVazLocalSession* AsLocalSession() { return nullptr; }
  int32_t ConnectionId() const { return FConnectionId; }
  void SetConnectionId(int32_t value) { FConnectionId = value; }

  virtual bool IsOpen() const = 0;
  // Prepares the session once it is registered under `session_hdl`; 0 or a
  // negated error code.
  virtual int16_t Initialize(int16_t session_hdl) = 0;
  // Releases everything the session holds; called before it leaves the list.
  virtual void Uninitialize() = 0;

 private:
  int32_t FConnectionId = 0;
};

inline constexpr int32_t kMaxSessions = 100;

// Slots of sessions, owned; freed slots stay nil and are reused. Every
// operation but Count holds a re-entrant lock for its whole duration.
class TSessionList : public TObject {
 public:
  TSessionList() = default;
  // Uninitialises every session still registered, then frees them.
  ~TSessionList() override;
  TSessionList(const TSessionList&) = delete;
  TSessionList& operator=(const TSessionList&) = delete;

  // Stores the session in the first free slot (appending one while there
  // are fewer than 100) and owns it; its handle, or -1 when all 100 are used
  // (the session then stays the caller's).
  int16_t AddSession(TVazSession* session);
  // Uninitialises the session, then frees it and empties its slot. A handle
  // without a session does nothing.
  void DeleteSession(int16_t sess_hdl);
  // 1 <= sess_hdl <= Count and the slot holds a session.
  bool ExistsSessionHdl(int16_t sess_hdl);
  // The session in slot sess_hdl (nil when free); EListError outside
  // 1..Count.
  TVazSession* GetSession(int16_t sess_hdl);
  // ExistsSessionHdl and the session is open.
  bool ValidSessionHdl(int16_t sess_hdl);
  // The session of a handle, or nil when the handle names none; a look
  // without the lock (every call of the engine interface makes it, inline).
  TVazSession* FindSession(int16_t sess_hdl) {
    if (sess_hdl < 1 || sess_hdl > kMaxSessions) return nullptr;
    return FFound[static_cast<size_t>(sess_hdl - 1)].load(std::memory_order_acquire);
  }
  // Slots, used or free (read without the lock).
  int32_t Count() const { return FSessions.Count(); }

  void Acquire() { FCriticalSection.Enter(); }
  void Release() { FCriticalSection.Leave(); }

 private:
  TvwObjectList FSessions{true};
  // The sessions of the slots, changed under the lock with FSessions.
  std::array<std::atomic<TVazSession*>, kMaxSessions> FFound{};
  TCriticalSection FCriticalSection;
};

// The process-wide list: made by the first InitSessionList, freed (with the
// sessions left in it) by the matching last FinalizeSessionList.
TSessionList* SessionList();
void InitSessionList();
void FinalizeSessionList();

// The same operations on the process-wide list (false / nil without one).
bool ExistsSessionHdl(int16_t sess_hdl);
TVazSession* GetSession(int16_t sess_hdl);
bool ValidSessionHdl(int16_t sess_hdl);

namespace session_list_detail {
// The process-wide list, here so that FindSession is inline.
extern TUnitInstance<TSessionList> g_instance;
}  // namespace session_list_detail

inline TVazSession* FindSession(int16_t sess_hdl) {
  TSessionList* list = session_list_detail::g_instance.Get();
  return list != nullptr ? list->FindSession(sess_hdl) : nullptr;
}

}  // namespace vaz
