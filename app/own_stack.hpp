#pragma once
// One piece of work on a thread of its own with a stack of a chosen size, waited for: start-up
// builds the application context this way.
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/result.hpp"

namespace vond::app {

// Runs work on a new thread with a stack of stack_bytes and waits for it to end. The error is the
// system's error number when the size is refused or the thread cannot be made or waited for.
Result<void, int> run_on_own_stack(size_t stack_bytes, const std::function<void()>& work);

// The same, handing back what work returns.
template <class F, class T = std::invoke_result_t<F&>>
  requires(!std::is_void_v<T>)
Result<T, int> run_on_own_stack(size_t stack_bytes, F work) {
  std::optional<T> out;
  auto ran = run_on_own_stack(stack_bytes, std::function<void()>([&] { out.emplace(work()); }));
  if (!ran) return err(ran.error());
  return std::move(*out);  // the thread was joined, so work ran to its end
}

}  // namespace vond::app
