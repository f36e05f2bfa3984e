#pragma once
// Work that the end of the program must not cut in two: a move to the Trash between its record and
// the move itself, an uninstall between the bundle and its leftovers. Each such piece of work holds
// an UncutWork while it runs; the program's end (close_and_wait on uncut_work_gate()) waits until
// none is held, and from then on no new one starts: its thread waits until the process has ended.
// A piece of work nested in another on the same thread (the Trash's move inside an uninstall)
// goes on under the outer one.
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "base/scoped.hpp"

namespace vond::platform {

class UncutWorkGate {
 public:
  // Waits until no work holds the gate; work that comes later waits for good.
  void close_and_wait();
  // Whether close_and_wait has been called, and whether some work holds the gate now.
  bool closing();
  bool held();

 private:
  friend class UncutWork;
  void enter();
  void leave();

  std::mutex mu_;
  std::condition_variable changed_;
  size_t held_ = 0;
  bool closed_ = false;
};

// The gate the program's end closes, unless a test installed its own (ScopedUncutWorkGate).
UncutWorkGate& uncut_work_gate();
using ScopedUncutWorkGate = ScopedFacility<UncutWorkGate>;

class UncutWork {
 public:
  explicit UncutWork(UncutWorkGate& gate = uncut_work_gate());
  ~UncutWork();
  UncutWork(const UncutWork&) = delete;
  UncutWork& operator=(const UncutWork&) = delete;

 private:
  UncutWorkGate& gate_;
  bool outermost_;
};

}  // namespace vond::platform
