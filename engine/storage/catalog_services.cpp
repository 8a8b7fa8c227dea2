#include "engine/storage/catalog_services.h"

#include <mutex>

namespace vaz {
namespace {

std::mutex lookup_mutex;

TVazLocalSessionLookup& Lookup() {
  static TVazLocalSessionLookup lookup;
  return lookup;
}

}  // namespace

void SetLocalSessionLookup(TVazLocalSessionLookup lookup) {
  std::lock_guard<std::mutex> lock(lookup_mutex);
  Lookup() = std::move(lookup);
}

IVazLocalSession& FindLocalSession(int16_t sess_hdl) {
  TVazLocalSessionLookup lookup;
  {
    std::lock_guard<std::mutex> lock(lookup_mutex);
    lookup = Lookup();
  }
  IVazLocalSession* session = lookup ? lookup(sess_hdl) : nullptr;
  if (session == nullptr) throw EVazEngine(49, u"SessionHdl");
  return *session;
}

}  // namespace vaz
