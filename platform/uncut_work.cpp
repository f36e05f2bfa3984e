#include "platform/uncut_work.hpp"

#include <algorithm>
#include <vector>

namespace vond::platform {

namespace {

// The gates this thread holds: work nested in a held one neither waits nor counts again, since
// the end waits for the outer work, which would wait for it.
thread_local std::vector<const UncutWorkGate*> held_here;

}  // namespace

void UncutWorkGate::enter() {
  std::unique_lock lock(mu_);
  // Once the end has begun nothing new starts; the process ends with this thread waiting here.
  changed_.wait(lock, [this] { return !closed_; });
  ++held_;
}

void UncutWorkGate::leave() {
  std::lock_guard lock(mu_);
  --held_;
  changed_.notify_all();
}

void UncutWorkGate::close_and_wait() {
  std::unique_lock lock(mu_);
  closed_ = true;
  changed_.wait(lock, [this] { return held_ == 0; });
}

bool UncutWorkGate::closing() {
  std::lock_guard lock(mu_);
  return closed_;
}

bool UncutWorkGate::held() {
  std::lock_guard lock(mu_);
  return held_ > 0;
}

UncutWorkGate& uncut_work_gate() {
  static UncutWorkGate gate;
  return facility_in_use<UncutWorkGate>(gate);
}

UncutWork::UncutWork(UncutWorkGate& gate)
    : gate_(gate), outermost_(std::find(held_here.begin(), held_here.end(), &gate) == held_here.end()) {
  if (!outermost_) return;
  gate_.enter();
  held_here.push_back(&gate_);
}

UncutWork::~UncutWork() {
  if (!outermost_) return;
  held_here.erase(std::find(held_here.begin(), held_here.end(), &gate_));
  gate_.leave();
}

}  // namespace vond::platform
