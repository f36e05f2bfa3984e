/*
 * Runs a real worker thread as the App's main thread. post_to_main and run_on_main push tasks onto
 * one queue guarded by mu_, and loop pops them in order, running each task outside the lock so it
 * may post more work or call back in. running_ counts the task in flight, so drain_main can tell
 * an empty queue from finished work. The other overrides only record their calls under the same
 * mutex for the test to read back.
 */
#include "platform/fake/fake_app.hpp"

#include <cstdlib>
#include <future>

namespace vond::platform {

FakeApp::FakeApp() {
  main_ = std::thread([this] { loop(); });
  // The write of main_id_ is made under mu_, which loop also takes, so it is ordered before any
  // task the loop picks up afterwards.
  std::lock_guard lock(mu_);
  main_id_ = main_.get_id();
}

FakeApp::~FakeApp() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  main_.join();
}

void FakeApp::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // The loop returns only when stopping is set and the queue is empty, so tasks queued before
    // destruction still run before join.
    if (queue_.empty()) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    // Counted before the lock is dropped, so drain_main never sees an empty queue with zero
    // running while this task executes.
    ++running_;
    lock.unlock();
    task();
    lock.lock();
    --running_;
    cv_.notify_all();
  }
}

bool FakeApp::post_to_main(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    // Set by set_posting_fails or during destruction; the task is dropped and the caller gets
    // false.
    if (posting_fails_ || stopping_) return false;
    queue_.push_back(std::move(task));
  }
  cv_.notify_all();
  return true;
}

void FakeApp::run_on_main(std::function<void()> task) {
  // Queuing and waiting from the main thread itself would block forever, since the worker would
  // wait on its own task.
  if (on_main_thread()) {
    task();
    return;
  }
  std::promise<void> done;
  {
    std::lock_guard lock(mu_);
    ++trips_;
    // Holding task and done by reference relies on this frame staying at the future until the task
    // has run; unlike post_to_main, this ignores posting_fails_ and stopping_.
    queue_.push_back([&] {
      task();
      done.set_value();
    });
  }
  cv_.notify_all();
  done.get_future().wait();
}

bool FakeApp::on_main_thread() const { return std::this_thread::get_id() == main_id_; }

void FakeApp::show_main_window() {
  std::lock_guard lock(mu_);
  ++shown_;
}

Result<void, std::string> FakeApp::emit(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mu_);
  events_.push_back({std::string(event), std::string(payload_json)});
  return {};
}

bool FakeApp::request_exit(int status) {
  std::lock_guard lock(mu_);
  exits_.push_back(status);
  return true;
}

Result<std::string, int> FakeApp::executable_path() const {
  std::lock_guard lock(mu_);
  return exe_;
}

TrayFacility& FakeApp::tray() {
  // Aborts when the test never installed this facility, since a reference cannot be null.
  if (!tray_) std::abort();
  return *tray_;
}

Notifier& FakeApp::notifier() {
  if (!notifier_) std::abort();
  return *notifier_;
}

Dialogs& FakeApp::dialogs() {
  if (!dialogs_) std::abort();
  return *dialogs_;
}

void FakeApp::set_executable_path(Result<std::string, int> p) {
  std::lock_guard lock(mu_);
  exe_ = std::move(p);
}

void FakeApp::set_posting_fails(bool fails) {
  std::lock_guard lock(mu_);
  posting_fails_ = fails;
}

void FakeApp::drain_main() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

int FakeApp::main_trips() const {
  std::lock_guard lock(mu_);
  return trips_;
}

int FakeApp::windows_shown() const {
  std::lock_guard lock(mu_);
  return shown_;
}

std::vector<FakeApp::Event> FakeApp::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<int> FakeApp::exit_requests() const {
  std::lock_guard lock(mu_);
  return exits_;
}

}  // namespace vond::platform
