#include "platform/preferred_languages.hpp"

#include <glib.h>

#include <mutex>

namespace vond::platform {

namespace {

std::mutex override_mu;
std::optional<LanguageList> override_list;

LanguageList system_languages() {
  // GLib keeps the array per thread and rebuilds it when the variables change.
  const gchar* const* names = g_get_language_names();
  std::vector<std::string> out;
  for (const gchar* const* p = names; p && *p; ++p) out.emplace_back(*p);
  if (!out.empty() && out.back() == "C") out.pop_back();
  return out;
}

}  // namespace

LanguageList preferred_languages() {
  {
    std::lock_guard lock(override_mu);
    if (override_list) return *override_list;
  }
  return system_languages();
}

ScopedPreferredLanguages::ScopedPreferredLanguages(LanguageList list) {
  std::lock_guard lock(override_mu);
  previous_ = std::move(override_list);
  override_list = std::move(list);
}

ScopedPreferredLanguages::~ScopedPreferredLanguages() {
  std::lock_guard lock(override_mu);
  override_list = std::move(previous_);
}

}  // namespace vond::platform
