#include "platform/preferred_languages.hpp"

#include <glib.h>

namespace vond::platform {

LanguageList preferred_languages() {
  // GLib keeps the array per thread and rebuilds it when the variables change.
  const gchar* const* names = g_get_language_names();
  std::vector<std::string> out;
  for (const gchar* const* p = names; p && *p; ++p) out.emplace_back(*p);
  if (!out.empty() && out.back() == "C") out.pop_back();
  return out;
}

}  // namespace vond::platform
