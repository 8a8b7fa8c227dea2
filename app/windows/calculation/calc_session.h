// The calculation session of the new-calculation window: until it is
// stored, a calculation lives in rows of the three work tables tagged with
// the session id in their field AZ. The work tables are shared by every copy
// of the program on the data directory; each id in use is registered in
// AZ_tmp, and each window's work tables are filtered to its own id.
#pragma once

#include <cstdint>
#include <string>

#include "app/calc/run_time_random.h"
#include "app/data/data_module.h"

namespace app {

class TCalcSession {
 public:
  // Draws with the run time's generator; tests hand in their own.
  explicit TCalcSession(TRunTimeRandom random = TRunTimeRandom());

  // The session id in use (the last one started).
  int32_t Id() const { return id_; }
  TRunTimeRandom& Random() { return random_; }

  // A fresh draw in [0, 215752192) that no row of AZ_tmp holds at the
  // moment of the check; a drawn id already registered is drawn again.
  int32_t NewCalcSessionId();
  // Draws an id, registers it in AZ_tmp and filters the three work tables
  // to it.
  void StartCalcSession();
  // Removes the registration of the id (wherever AZ_tmp's cursor stands)
  // and deletes the session's work rows; the filters stay on the released
  // id until the next start.
  void ReleaseCalcSession();

 private:
  TRunTimeRandom random_;
  int32_t id_ = -1;
};

// The filter text of a session's work rows: AZ = '1234567'.
std::string SessionFilterText(int32_t id);

// Filters a work table to the session's rows: the filter text, then
// filtering on.
void FilterToSession(TVazTable& work, int32_t id);

}  // namespace app
