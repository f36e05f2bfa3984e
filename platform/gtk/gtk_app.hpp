#pragma once
// The desktop web-view application on GTK 3 and WebKitGTK: the window "main" with its web view,
// the page files served from memory on the app's own origin under the content-security policy,
// the command bridge, events to the page, main-thread posting and exit.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/command_call.hpp"
#include "platform/window.hpp"

namespace vond::platform::gtk {

// The page's origin; the entry page is kOrigin + entry.
inline constexpr std::string_view kScheme = "vond";
inline constexpr std::string_view kOrigin = "vond://app/";

struct WebWindowSpec {
  std::string label;
  std::string title;
  // The sizes of the page; the window takes them at the desktop's text scale (text_scaled_sizes).
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = false;
  bool center = true;
  bool resizable = true;
  bool decorations = true;
  bool focus = true;
  std::string icon_rgba;  // width x height x 4 bytes, rows top-down; empty for none
  int icon_size = 0;
};

class GtkApp;

struct AppSpec {
  std::string name;
  std::string version;
  std::string identifier;
  WebWindowSpec window;
  std::string entry;  // "index.html"
  std::string content_security_policy;
  // The bytes of a request path ("/app.js"), none when there is no such file.
  std::function<Result<std::optional<std::string>, std::string>(std::string_view path)> page_file;
  std::function<std::string_view(std::string_view path)> content_type;
  CommandHandler commands;
  // Runs once the event loop is ready, on the main thread, with the application it belongs to.
  std::function<Result<void, std::string>(GtkApp&)> setup;
  std::function<void(Window&, WindowEvent&)> on_window_event;
  // Lets WebKitWebDriver drive the web view (started with --automation only).
  bool automation = false;
};

// Initialises the toolkit and the web context; fails with the toolkit's text when no display
// can be opened. The application lives until the process ends.
Result<GtkApp*, std::string> build_gtk_app(AppSpec spec, int& argc, char**& argv);

// Runs the event loop: once it is ready, creates the window (hidden unless its settings say
// otherwise) with the entry page loading, then calls setup; a failed setup writes
// "Failed to setup app: <error>" and ends the process with status 101. Returns the status given
// to request_exit. SIGTERM, SIGINT and SIGHUP end the loop as well.
int run_gtk_app(GtkApp& app);

// The signal that ended the loop, or 0 when it was not ended by one. Read after run_gtk_app.
int ending_signal(const GtkApp& app);

// The accessory policy: the window "main" gets no taskbar or pager entry of its own.
void set_accessory_policy(GtkApp& app);

App& as_app(GtkApp& app);

}  // namespace vond::platform::gtk
