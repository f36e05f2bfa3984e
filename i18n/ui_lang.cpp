#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "base/file_io.hpp"
#include "base/json.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "i18n/i18n.hpp"

namespace vond::i18n {

namespace {

std::shared_mutex current_mu;
LangCode current = kEnglish;  // until the language is first applied

// Two saves at the same moment (the page and a tray click) would otherwise interleave their
// files and their apply steps.
std::mutex save_mu;

std::string ui_json_path() { return path_join(user_data_dir(), "ui.json"); }

// Far more than the few settings ui.json holds.
constexpr uint64_t kMaxUiJsonBytes = 1024 * 1024;

// ui.json as a JSON value, when it is a regular file within the cap, is UTF-8 and parses.
std::optional<Json> read_ui_document() {
  auto bytes = read_regular_file(ui_json_path(), kMaxUiJsonBytes);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto doc = parse_json(*bytes);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::optional<LangCode> first_preferred_language(const PreferredLangs& tags) {
  if (!tags) return std::nullopt;
  for (const std::string& tag : *tags) {
    // A tag that is empty or not UTF-8 ends the search.
    if (tag.empty() || !is_valid_utf8(tag)) return std::nullopt;
    if (auto code = normalize_lang(tag)) return code;
  }
  return std::nullopt;
}

}  // namespace

std::optional<LangCode> saved_lang() {
  auto doc = read_ui_document();
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json* lang = doc->find("lang");
  if (!lang || !lang->is_string()) return std::nullopt;
  return normalize_lang(lang->as_string());
}

void save_lang(std::optional<std::string_view> choice, const PreferredLangs& preferred) {
  std::lock_guard lock(save_mu);
  auto read = read_ui_document();
  Json doc = read && read->is_object() ? std::move(*read) : Json::object();

  std::optional<LangCode> code = choice ? normalize_lang(*choice) : std::nullopt;
  doc.set("lang", Json(code ? *code : std::string_view("auto")));

  std::error_code ignored;
  std::filesystem::create_directories(user_data_dir(), ignored);
  // A failed write is not reported; the language is applied all the same. Replacing the file
  // whole means a reader sees the old document or the new one, never a part.
  (void)replace_file(ui_json_path(), doc.dump_pretty());
  apply_lang(preferred);
}

void apply_lang(const PreferredLangs& preferred) {
  std::optional<LangCode> lang = saved_lang();
  if (!lang) {
    if (auto env = env_bytes("VOND_LANG"); env && is_valid_utf8(*env)) lang = normalize_lang(*env);
  }
  if (!lang) lang = first_preferred_language(preferred);
  const LangCode chosen = lang.value_or(kEnglish);
  std::unique_lock lock(current_mu);
  current = chosen;
}

LangCode current_lang() {
  std::shared_lock lock(current_mu);
  return current;
}

std::string tr(std::string_view key, std::initializer_list<std::pair<std::string_view, TrArg>> pairs) {
  ArgMap args;
  for (const auto& [name, value] : pairs) args.insert_or_assign(std::string(name), value.text);
  return t(current_lang(), key, args);
}

}  // namespace vond::i18n
