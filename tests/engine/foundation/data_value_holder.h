// A value paired with the type that fills it, done when the holder goes.
#pragma once

#include <string>

#include "engine/foundation/data_type.h"
#include "engine/foundation/vaz_messages.h"

namespace vaz::testing_support {

struct Held {
  explicit Held(const TVazDataType* type) : t(type) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { t->DoneValue(v); }

  const TVazDataType* t;
  TVazDataValue v;
};

// The code of the engine error that `f` raises; 0 when it raises none.
template <typename F>
int EngineErrorOf(F&& f) {
  try {
    f();
  } catch (const EVazEngine& e) {
    return e.Code();
  }
  return 0;
}

// The message of the exception that `f` raises; empty when none.
template <typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

}  // namespace vaz::testing_support
