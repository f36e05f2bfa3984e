#pragma once
// A launch-at-login entry for tests: a settable state and a count of registrations.
#include <mutex>

#include "platform/login_item.hpp"

namespace vond::platform {

class FakeLoginItem final : public LoginItem {
 public:
  // What is_enabled answers: registered or not, or the failure text.
  void set_state(Result<bool, std::string> state) {
    std::lock_guard lock(mu_);
    state_ = std::move(state);
  }
  void set_enable_fails(bool fails) {
    std::lock_guard lock(mu_);
    enable_fails_ = fails;
  }
  int enable_calls() const {
    std::lock_guard lock(mu_);
    return enables_;
  }
  int queries() const {
    std::lock_guard lock(mu_);
    return queries_;
  }

  Result<bool, std::string> is_enabled() override {
    std::lock_guard lock(mu_);
    ++queries_;
    return state_;
  }
  Result<void, std::string> enable() override {
    std::lock_guard lock(mu_);
    ++enables_;
    if (enable_fails_) return err(std::string("cannot write the entry"));
    state_ = true;
    return {};
  }

 private:
  mutable std::mutex mu_;
  Result<bool, std::string> state_ = false;
  bool enable_fails_ = false;
  int enables_ = 0;
  int queries_ = 0;
};

}  // namespace vond::platform
