// The framework's exceptions.
#include "platform/dataset/exceptions.h"

#include "platform/dataset/component.h"

namespace plat::dataset {

// Raises the framework's database and abort errors and hands an exception that cannot propagate to
// one process-wide handler, which SetApplicationExceptionHandler stores and HandleCurrentException
// calls.
void DatabaseError(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

void Abort() { throw EAbort(); }

namespace {
TExceptionHandler& Handler() {
  static TExceptionHandler handler;
  return handler;
}
}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler) { Handler() = std::move(handler); }

void HandleCurrentException() noexcept {
  std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    // Rethrowing is how the type behind the exception_ptr becomes known, so that EAbort returns
    // before the handler is asked.
    std::rethrow_exception(current);
  } catch (const EAbort&) {
    return;
  } catch (...) {
  }
  try {
    if (Handler()) Handler()(current);
  } catch (...) {
    // A handler that fails has nowhere to report to.
  }
}

}  // namespace plat::dataset
