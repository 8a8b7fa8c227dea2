// What the engine interface needs of a session on a database server.
//
// A remote session stands in the process-wide session list like a local one.
// Its table and statement handles are its session handle * 256 plus the
// server's handle, so they never reach the local handle tables. The
// interface hands every operation on such a handle to the method of the
// same name here, which sends it to the server and returns the server's
// result (an interface result code). The remote subsystem implements this
// class; tests use a recording fake.
#pragma once

#include <cstdint>

#include "engine/components/result_codes.h"
#include "engine/storage/session.h"

namespace vaz::components {

class IVazRemoteSession : public vaz::TVazSession {
 public:
  // The server's handle of this session.
  virtual int16_t RemoteSessHdl() const = 0;
  // How long a request may wait for the server's answer.
  virtual void SetServerTimeout(int32_t milliseconds) = 0;

  // A table request without further arguments (append 3002, append confirm
  // 3003, append cancel 3004, delete 3005, edit 3006, edit confirm 3007,
  // edit cancel 3008, row count 3015, first 3019, last 3020, record number
  // 3022, record size 3085, can modify 3093, is sequenced 3098, sequence
  // number 3110); the server's 16- or 32-bit result.
  virtual int16_t VazGenericInt16(int16_t request, int16_t table_hdl) = 0;
  virtual int32_t VazGenericInt32(int16_t request, int16_t table_hdl) = 0;

  // The answer to an operation the server does not offer.
  static int16_t NotYetImplemented() { return Code(TVazResultCode::vrcNotSupportedByServer); }
};

// The session in that slot of the session list as a remote session; nil
// for an empty slot, a handle outside the list and a local session.
IVazRemoteSession* FindRemoteSession(int16_t sess_hdl);

}  // namespace vaz::components
