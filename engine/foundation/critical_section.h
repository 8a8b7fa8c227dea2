// The engine's critical section: one re-entrant mutual exclusion. The
// ForWriting flag is accepted and ignored; readers and writers exclude each
// other alike.
#pragma once

#include "engine/foundation/runtime_errors.h"

namespace vaz {

class TvwCriticalSection : public TObject {
 public:
  void Enter(bool for_writing = true) {
    (void)for_writing;
    section_.Enter();
  }
  void Leave(bool for_writing = true) {
    (void)for_writing;
    section_.Leave();
  }
  // Enters without waiting; false when another thread holds the section.
  bool TryEnter(bool for_writing = true) {
    (void)for_writing;
    return section_.TryEnter();
  }

 private:
  TCriticalSection section_;
};

}  // namespace vaz
