#pragma once
// The desktop-notification facility: a title and a body, shown at once. platform/gtk implements
// it with libnotify; platform/fake/fake_notifier.hpp records notifications for tests.
#include <memory>
#include <string>

namespace vond::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification; failures (no notification service, a refused call) are ignored.
  // Any thread.
  virtual void show(const std::string& title, const std::string& body) = 0;
};

// Freedesktop notifications through libnotify, under the application name "Vond".
std::unique_ptr<Notifier> make_libnotify_notifier();

}  // namespace vond::platform
