#pragma once
// The one test seam for a process-wide facility (the program runner, the Trash, the sources of a
// mount id): code asks for the facility in use, which is the real one unless a test installed a
// replacement with a ScopedFacility for the guard's lifetime. Guards nest; each restores the one
// before it.
#include <atomic>

namespace vond {

// The replacement installed for F, or nullptr. One slot per facility type in the whole program.
template <class F>
std::atomic<F*>& installed_facility() {
  static std::atomic<F*> slot{nullptr};
  return slot;
}

// The installed replacement, else real.
template <class F>
F& facility_in_use(F& real) {
  F* installed = installed_facility<F>().load();
  return installed ? *installed : real;
}

template <class F>
class ScopedFacility {
 public:
  explicit ScopedFacility(F& replacement) : previous_(installed_facility<F>().exchange(&replacement)) {}
  ~ScopedFacility() { installed_facility<F>().store(previous_); }
  ScopedFacility(const ScopedFacility&) = delete;
  ScopedFacility& operator=(const ScopedFacility&) = delete;

 private:
  F* previous_;
};

}  // namespace vond
