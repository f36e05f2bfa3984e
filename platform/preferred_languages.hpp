#pragma once
// The user's preferred UI languages as the system lists them. Here that is GLib's reading of
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG. The UI language takes the list as an argument, so
// tests pass their own list instead of replacing this one.
#include <optional>
#include <string>
#include <vector>

namespace vond::platform {

// Language tags as raw bytes, most preferred first (they may be empty or not valid UTF-8);
// none when the system gives no list.
using LanguageList = std::optional<std::vector<std::string>>;

// From the first of LANGUAGE, LC_ALL, LC_MESSAGES, LANG that is set and not empty, each entry
// with its variants (de_DE.UTF-8, de_DE, de.UTF-8, de), the way gettext looks for translations.
// The "C" entry that GLib adds at the end of every list is left out; with none of the variables
// set the list is the one entry "C" (the C locale).
LanguageList preferred_languages();

}  // namespace vond::platform
