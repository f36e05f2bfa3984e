// Desktop notifications through libnotify (freedesktop notifications over D-Bus).
#include <libnotify/notify.h>

#include <mutex>

#include "platform/notifier.hpp"

namespace vond::platform {
namespace {

class LibnotifyNotifier final : public Notifier {
 public:
  void show(const std::string& title, const std::string& body) override {
    // libnotify keeps process-wide state; one notification at a time.
    std::lock_guard lock(mu_);
    if (!notify_is_initted() && !notify_init("Vond")) return;
    NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    if (!note) return;
    GError* error = nullptr;
    if (!notify_notification_show(note, &error) && error) g_error_free(error);
    g_object_unref(note);
  }

 private:
  std::mutex mu_;
};

}  // namespace

std::unique_ptr<Notifier> make_libnotify_notifier() { return std::make_unique<LibnotifyNotifier>(); }

}  // namespace vond::platform
