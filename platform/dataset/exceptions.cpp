// The framework's exceptions.
#include "platform/dataset/exceptions.h"

#include "platform/dataset/component.h"

namespace plat::dataset {

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

void Abort() { throw EAbort(); }

}  // namespace plat::dataset
