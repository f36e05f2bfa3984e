#pragma once
// The running application as the tray and the page commands see it: the main thread, the window
// "main", events to the page, exit, the one managed value, and the desktop facilities.
// platform/gtk implements it for the program; platform/fake/fake_app.hpp records calls for tests.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "base/result.hpp"

namespace vond::platform {

class TrayFacility;  // platform/tray.hpp
class Notifier;      // platform/notifier.hpp
class Dialogs;       // platform/dialogs.hpp

class App {
 public:
  virtual ~App() = default;

  // Queues task to run on the main thread; false when it cannot be posted (the loop is gone).
  virtual bool post_to_main(std::function<void()> task) = 0;
  // Runs task on the main thread and waits for it; runs it directly when called there.
  // The caller must hold no lock that main-thread code takes.
  virtual void run_on_main(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;

  // Shows the window "main", un-minimizes it and gives it focus; failures ignored. Any thread.
  virtual void show_main_window() = 0;
  // Sends a window event to the page of every window; payload is JSON text. Any thread.
  virtual Result<void, std::string> emit(std::string_view event, std::string_view payload_json) = 0;
  // Asks the event loop to end with status; false when that cannot be delivered.
  virtual bool request_exit(int status) = 0;
  // The running executable's path, or the errno of the failed lookup.
  virtual Result<std::string, int> executable_path() const = 0;

  virtual TrayFacility& tray() = 0;
  virtual Notifier& notifier() = 0;
  virtual Dialogs& dialogs() = 0;

  // The one application-wide managed value per type: manage() keeps the first value registered
  // for its type and discards later ones; managed() finds it (nullptr before registration).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(managed_mu_);
    return managed_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  std::shared_ptr<T> managed() const {
    std::lock_guard lock(managed_mu_);
    auto it = managed_.find(std::type_index(typeid(T)));
    return it == managed_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex managed_mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed_;
};

}  // namespace vond::platform
