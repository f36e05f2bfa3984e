#pragma once
// A native window as the window-event handler sees it, and the events it is told about.
#include <string>

namespace vond::platform {

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Hides the window; false when that failed.
  virtual bool hide() = 0;
};

struct WindowEvent {
  enum class Kind {
    CloseRequested,  // the user asked to close the window
    Other,           // anything else the toolkit reports
  };
  Kind kind = Kind::Other;
  // Set by the handler to keep the window: the close does not happen.
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};

}  // namespace vond::platform
