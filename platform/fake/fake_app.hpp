#pragma once
// An App for tests: a real "main thread" (a worker running posted tasks in order) and a record
// of windows shown, events emitted and exits asked for. Facilities are the test's own fakes.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.hpp"

namespace vond::platform {

class FakeApp final : public App {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  FakeApp();
  ~FakeApp() override;

  bool post_to_main(std::function<void()> task) override;
  void run_on_main(std::function<void()> task) override;
  bool on_main_thread() const override;
  void show_main_window() override;
  Result<void, std::string> emit(std::string_view event, std::string_view payload_json) override;
  bool request_exit(int status) override;
  Result<std::string, int> executable_path() const override;
  TrayFacility& tray() override;
  Notifier& notifier() override;
  Dialogs& dialogs() override;

  // Test controls.
  void set_tray(TrayFacility* t) { tray_ = t; }
  void set_notifier(Notifier* n) { notifier_ = n; }
  void set_dialogs(Dialogs* d) { dialogs_ = d; }
  void set_executable_path(Result<std::string, int> p);
  void set_posting_fails(bool fails);
  // Waits until every task posted so far has run.
  void drain_main();

  // How many times a caller off the main thread waited for it (run_on_main).
  int main_trips() const;
  int windows_shown() const;
  std::vector<Event> events() const;
  std::vector<int> exit_requests() const;

 private:
  void loop();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool posting_fails_ = false;
  size_t running_ = 0;
  int trips_ = 0;
  std::thread main_;
  std::thread::id main_id_;

  int shown_ = 0;
  std::vector<Event> events_;
  std::vector<int> exits_;
  Result<std::string, int> exe_ = std::string("/Applications/Vond.app/Contents/MacOS/vond-tray");
  TrayFacility* tray_ = nullptr;
  Notifier* notifier_ = nullptr;
  Dialogs* dialogs_ = nullptr;
};

}  // namespace vond::platform
