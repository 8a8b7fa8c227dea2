// The user-break key of long engine operations.
//
// While an export, an import, a search and replace or a restructuring runs
// on the UI thread, the engine asks before every record whether the user
// has pressed Ctrl+U. TakeUserBreakKey answers from the input waiting for
// the UI thread: it lets the thread's pending events through once, with
// the keyboard and mouse input held back from every window (taken and
// dropped, so no handler runs in the middle of the operation), and reports
// whether a Ctrl+U key press was among that input. A window's close that
// comes meanwhile is refused (the window stays open), since its handler
// could close the tables under the running operation.
#pragma once

namespace plat::ui {

// True when a Ctrl+U key press was waiting. Looks at most once every
// kUserBreakPollMs milliseconds (false in between); false off the UI
// thread, without an application and while a look is under way.
bool TakeUserBreakKey();

inline constexpr int kUserBreakPollMs = 20;

}  // namespace plat::ui
