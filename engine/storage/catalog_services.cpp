/*
 * Looks up a session handle and narrows it to its local session, or throws.
 */
#include "engine/storage/catalog_services.h"

namespace vaz {

IVazLocalSession& FindLocalSession(int16_t sess_hdl) {
  auto* session = ExistsSessionHdl(sess_hdl) ? GetSession(sess_hdl)->AsLocalSession() : nullptr;
  if (session == nullptr) throw EVazEngine(49, u"SessionHdl");
  return *session;
}

}  // namespace vaz
