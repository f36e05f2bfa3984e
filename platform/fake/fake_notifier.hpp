#pragma once
// A notifier for tests: every notification recorded in order.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/notifier.hpp"

namespace vond::platform {

class FakeNotifier final : public Notifier {
 public:
  struct Note {
    std::string title;
    std::string body;
    friend bool operator==(const Note&, const Note&) = default;
  };

  void show(const std::string& title, const std::string& body) override {
    {
      std::lock_guard lock(mu_);
      notes_.push_back({title, body});
    }
    cv_.notify_all();
  }

  std::vector<Note> notes() const {
    std::lock_guard lock(mu_);
    return notes_;
  }

  // Waits until at least count notifications were shown (or the deadline passed); returns them.
  std::vector<Note> wait_for(size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, deadline, [&] { return notes_.size() >= count; });
    return notes_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Note> notes_;
};

}  // namespace vond::platform
