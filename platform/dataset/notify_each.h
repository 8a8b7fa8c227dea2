// Telling every member of a list of listeners about an event, where a
// listener may leave the list (or another join it) while it reacts.
#pragma once

#include <algorithm>
#include <vector>

namespace plat::dataset {

// A list of more than one listener, told from a copy. Out of line: the
// caller of a list of one (every step of a scroll) then keeps a small frame.
template <typename T, typename F>
[[gnu::noinline]] void NotifyEachOfMany(const std::vector<T*>& list, F& tell) {
  const std::vector<T*> listeners = list;
  for (T* listener : listeners)
    if (std::find(list.begin(), list.end(), listener) != list.end()) tell(listener);
}

// Calls tell(listener) for each listener in the list as it was when the
// call began that is still in it when its turn comes. A list of one (a data
// set with its one source, a source with its one link) is told without a
// copy: a scroll tells every step, and the copy cost more than the step.
template <typename T, typename F>
void NotifyEach(const std::vector<T*>& list, F&& tell) {
  if (list.empty()) return;
  if (list.size() == 1) {
    tell(list.front());
    return;
  }
  NotifyEachOfMany(list, tell);
}

}  // namespace plat::dataset
