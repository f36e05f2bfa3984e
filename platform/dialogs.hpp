#pragma once
// The open dialog facility: one file or one folder, with a title, blocking the calling thread
// (never the main thread) while the dialog runs on the main thread.
#include <optional>
#include <string>
#include <variant>

namespace vond::platform {

struct PickedPath {
  std::string path;  // raw bytes
};
struct PickedUrl {
  std::string url;
};
// Nothing (cancelled), a path, or a URL.
using DialogAnswer = std::optional<std::variant<PickedPath, PickedUrl>>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a dialog that picks one folder (folder = true) or one file, titled title, with no
  // filter, starting folder, proposed name or parent window; waits for the user.
  virtual DialogAnswer pick(bool folder, const std::string& title) = 0;
};

}  // namespace vond::platform
