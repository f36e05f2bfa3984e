#pragma once
// Bringing the tray and the page into a newly chosen UI language.
#include <optional>
#include <string_view>

#include "platform/app.hpp"

namespace vond::tray {

// The task posted to the main thread after a new language choice was saved (set_lang, the tray's
// language items). Builds and installs a new tray menu (the old one stays when that fails or the
// icon "vond" is missing), swaps the handles in TrayState, emits "lang-changed" with the current
// language code as a JSON string, then starts one tray refresh without notifications on a thread
// of its own, so that a silent service never holds up the main thread. Does nothing before the
// tray start-up registered TrayState. Main thread only.
void apply_lang_on_main(platform::App& app);

// A language chosen from the page or the tray menu: saves it ("auto" or none: the automatic
// choice) with the system's preferred languages, then posts apply_lang_on_main. Any thread.
void choose_lang(platform::App& app, std::optional<std::string_view> choice);

}  // namespace vond::tray
