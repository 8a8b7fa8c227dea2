// The message of the exception of type E that a step raises, or
// "(no exception)": lets a test compare error texts in one line.
#pragma once

#include <functional>
#include <string>

namespace vaz::testing_support {

template <typename E>
std::string MessageOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const E& e) {
    return e.Message();
  }
  return "(no exception)";
}

}  // namespace vaz::testing_support
