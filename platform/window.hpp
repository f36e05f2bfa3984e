#pragma once
// A native window as the window-event handler sees it, the events it is told about, and the
// sizes it is given at the desktop's text scale.
#include <optional>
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

// A width and height in the desktop's pixels.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct WindowSizes {
  Size initial;
  Size minimum;
};

// The sizes of a window whose web view zooms its page by the desktop's text scale, from the sizes
// the page is made for: scaled, so that the page is never laid out smaller than its minimum nor
// opens smaller than its size. Within the screen's work area where one is known (there a window
// larger than the screen would help nobody), but never below the sizes given, which is also all a
// scale of 1 or less (or none that reads as a number) gives.
WindowSizes text_scaled_sizes(Size initial, Size minimum, double text_scale, std::optional<Size> work_area);

}  // namespace vond::platform
