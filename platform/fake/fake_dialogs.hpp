#pragma once
// Dialogs for tests: answers queued in advance, every request recorded.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialogs.hpp"

namespace vond::platform {

class FakeDialogs final : public Dialogs {
 public:
  struct Request {
    bool folder;
    std::string title;
  };
  // The next pick answers this (cancel when nothing is queued).
  void queue(DialogAnswer answer) {
    std::lock_guard lock(mu_);
    answers_.push_back(std::move(answer));
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  DialogAnswer pick(bool folder, const std::string& title) override {
    std::lock_guard lock(mu_);
    requests_.push_back({folder, title});
    if (answers_.empty()) return std::nullopt;
    auto a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }

 private:
  mutable std::mutex mu_;
  std::deque<DialogAnswer> answers_;
  std::vector<Request> requests_;
};

}  // namespace vond::platform
