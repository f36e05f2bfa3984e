#include <gio/gio.h>

#include "platform/trash.hpp"

namespace vond::platform {

namespace {

// g_file_trash: the item goes to the freedesktop Trash of its file system (for the home file
// system, $XDG_DATA_HOME/Trash), with a .trashinfo record so it can be put back.
class GioTrash final : public Trash {
 public:
  Result<void, std::string> move_to_trash(const std::string& path) override {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return {};
    std::string text = error && error->message ? error->message : "the item could not be moved to the Trash";
    if (error) g_error_free(error);
    return err(std::move(text));
  }
};

GioTrash& real_trash() {
  static GioTrash trash;
  return trash;
}

}  // namespace

Trash& trash() { return facility_in_use<Trash>(real_trash()); }

}  // namespace vond::platform
