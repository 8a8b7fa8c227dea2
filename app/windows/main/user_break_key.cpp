/*
 * Connects the engine to the UI's key check through one hook, which is cleared with null.
 */
#include "app/windows/main/user_break_key.h"

#include "engine/catalog/local_session.h"
#include "platform/ui/user_break.h"

namespace app {

void InstallUserBreakKey() { vaz::SetUserBreakHook(&plat::ui::TakeUserBreakKey); }

void RemoveUserBreakKey() { vaz::SetUserBreakHook(nullptr); }

}  // namespace app
