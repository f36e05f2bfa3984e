#pragma once
// Detached threads for the tray's background work.
#include <cstddef>
#include <functional>

#include "base/result.hpp"

namespace vond::tray {

// Starts fn on a new detached thread; stack_bytes 0 keeps the default size. Fails with the errno
// of the creation (fn is then dropped without running). An exception fn lets out (it ran out of
// memory) ends fn's work, not the process.
Result<void, int> spawn_detached(std::function<void()> fn, size_t stack_bytes = 0);

// How many threads started by spawn_detached are still running their function (tests wait for
// 0 before they take down what those threads use).
size_t detached_running();

}  // namespace vond::tray
