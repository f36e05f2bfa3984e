#pragma once
// The fixed description of the application: name, version, identifier, the window "main", the
// page's content-security policy, the icons and the embedded page files. Everything here is
// compiled into the program; nothing is read from disk at run time.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/embedded.hpp"
#include "base/result.hpp"
#include "base/version.hpp"

namespace vond::frontend {

inline constexpr std::string_view kProductName = "Vond";
// The running version; the tray's relaunch check compares the installed bundle's version with it.
inline constexpr std::string_view kVersion = kAppVersion;
// Begins with the product's own bundle prefix "ro.brelvak.vond", which the application list
// treats as protected.
inline constexpr std::string_view kIdentifier = "ro.brelvak.vond.ui";
inline constexpr std::string_view kPackageName = "vond-tray";
// The page the window loads, relative to the embedded files.
inline constexpr std::string_view kEntry = "index.html";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:";

// Files of the application bundle (not of the program), in this order.
inline constexpr std::array<std::string_view, 5> kBundleIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

// The window "main", sizes in logical points: those of the page, which the web view zooms by the
// desktop's text scale, and the window's sizes with it. Settings not named keep the toolkit's
// defaults.
struct WindowManifest {
  std::string_view label;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool visible;  // created hidden; shown by show_main_window
  bool center;
  bool resizable;
  bool decorations;
  bool focus;
};
inline constexpr WindowManifest kMainWindow = {
    .label = "main",
    .title = "Vond Antivirus",
    .width = 900,
    .height = 660,
    .min_width = 640,
    .min_height = 480,
    .visible = false,
    .center = true,
    .resizable = true,
    .decorations = true,
    .focus = true,
};

// The default window icon: 32 x 32 RGBA, rows top-down, 4 bytes a pixel.
inline constexpr uint32_t kWindowIconSize = 32;
// 4096 bytes.
std::string_view window_icon_rgba();

// The three page files as built into the program, each one Brotli stream of the whole file.
std::span<const EmbeddedFile> compressed_page_files();

// The decompressed file served for a request path ("/index.html", "/app.js", "/style.css");
// none for any other path. A stream that does not decode fails with a text.
Result<std::optional<std::string>, std::string> page_file(std::string_view request_path);

// Decodes one whole Brotli stream (RFC 7932).
Result<std::string, std::string> brotli_decode(std::string_view compressed);

// The media type the web view is told for a request path.
std::string_view content_type_for(std::string_view request_path);

}  // namespace vond::frontend
