// Keeps a helper thread from writing any session's last error.
//
// The session's own thread writes and reads its last error (code, text,
// position) without a lock. A helper thread that works beside it (the
// unlock thread) swallows its failures: while a TMuteLastError lives on
// that thread, the services' setters record and log nothing there and
// only return the negated code.
#pragma once

namespace vaz {

class TMuteLastError {
 public:
  TMuteLastError();
  ~TMuteLastError();
  TMuteLastError(const TMuteLastError&) = delete;
  TMuteLastError& operator=(const TMuteLastError&) = delete;

  // Whether the calling thread is muted.
  static bool Muted();

 private:
  bool FWasMuted;
};

}  // namespace vaz
