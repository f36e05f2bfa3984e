// Desktop notifications through libnotify (freedesktop notifications over D-Bus).
#include <libnotify/notify.h>

#include <mutex>
#include <string>

#include "platform/notifier.hpp"

namespace vond::platform {
namespace {

class LibnotifyNotifier final : public Notifier {
 public:
  void show(const std::string& title, const std::string& body) override {
    // libnotify keeps process-wide state; one notification at a time.
    std::lock_guard lock(mu_);
    if (!notify_is_initted() && !notify_init("Vond")) return;
    // A server that reads markup in the body must not take a file name's "&" or "<" for markup.
    std::string shown = body;
    if (body_markup()) {
      gchar* escaped = g_markup_escape_text(body.c_str(), -1);
      shown = escaped;
      g_free(escaped);
    }
    NotifyNotification* note = notify_notification_new(title.c_str(), shown.c_str(), nullptr);
    if (!note) return;
    GError* error = nullptr;
    if (!notify_notification_show(note, &error) && error) g_error_free(error);
    g_object_unref(note);
  }

 private:
  bool body_markup() {
    if (!markup_known_) {
      GList* caps = notify_get_server_caps();
      for (GList* c = caps; c; c = c->next)
        if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup_ = true;
      g_list_free_full(caps, g_free);
      markup_known_ = caps != nullptr;
    }
    return markup_;
  }

  std::mutex mu_;
  bool markup_known_ = false;
  bool markup_ = false;
};

}  // namespace

std::unique_ptr<Notifier> make_libnotify_notifier() { return std::make_unique<LibnotifyNotifier>(); }

}  // namespace vond::platform
