// A value cell that gives its contents back through its type when it goes.
#pragma once

#include "engine/foundation/data_type.h"

namespace vaz {

class TOwnedValue {
 public:
  TOwnedValue() { TVazDataType::InitValue(value); }
  ~TOwnedValue() { Release(); }
  TOwnedValue(const TOwnedValue&) = delete;
  TOwnedValue& operator=(const TOwnedValue&) = delete;
  void Release() {
    if (type != nullptr) type->DoneValue(value);
    TVazDataType::InitValue(value);
  }

  TVazDataValue value;
  const TVazDataType* type = nullptr;
};

}  // namespace vaz
