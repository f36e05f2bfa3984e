#pragma once
// The open dialog facility: one file or one folder, with a title, blocking the calling thread
// (never the main thread) while the dialog runs on the main thread.
#include <optional>
#include <string>
#include <string_view>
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

// Which URLs a dialog answer may name a local path with.
enum class UrlSchemes {
  Any,       // the scheme is not looked at
  FileOnly,  // only "file" (any letter case)
};
// The path of a URL whose host is empty or "localhost" (any letter case) and whose path begins
// with "/": query and fragment dropped, percent-escapes decoded, as raw bytes. None otherwise.
std::optional<std::string> url_local_path(std::string_view url, UrlSchemes schemes);

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows a dialog that picks one folder (folder = true) or one file, titled title, with no
  // filter, starting folder, proposed name or parent window; waits for the user.
  virtual DialogAnswer pick(bool folder, const std::string& title) = 0;
};

}  // namespace vond::platform
