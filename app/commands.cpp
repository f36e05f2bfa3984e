/*
 * Builds the page's command table once. Each row pairs a command name with whether it answers at
 * once or as a pool job, the arguments it reads, and a body calling into local commands, service
 * helpers or tools. Small adapters turn each body's own return shape into the Result<Json, Error>
 * every row must give. invoke_handler hands each call to dispatch with this table and the shared
 * pool.
 */
#include "app/commands.hpp"

#include <optional>
#include <string>

#include "app/local_commands.hpp"
#include "app/relay.hpp"
#include "app/service_install.hpp"
#include "tools/apps.hpp"
#include "tools/cleaner.hpp"
#include "tools/extensions.hpp"
#include "tools/large_files.hpp"
#include "tools/security_checks.hpp"
#include "tools/startup_items.hpp"
#include "tools/trash.hpp"

namespace vond::app {

namespace {

// What the bodies give back, as a row's result: a failure that is one text stays that text.
Result<Json, Error> value(Json v) { return v; }

// A void success answers JSON null; a failure text becomes a single-link Error, so the page
// receives that text unchanged.
Result<Json, Error> done(const Result<void, std::string>& r) {
  if (!r) return err(Error::text(r.error()));
  return Json();
}

// No value answers null instead of failing, for example downloads_dir without HOME.
Result<Json, Error> text_or_null(std::optional<std::string> s) { return s ? Json(std::move(*s)) : Json(); }

template <class T>
Result<Json, Error> one_text(Result<T, std::string> r) {
  // r is taken by value, so both the failure text and the success value are moved out rather than
  // copied.
  if (!r) return err(Error::text(std::move(r).error()));
  return Json(std::move(r).value());
}

// Shorthands for argument lists: Text is read as a JSON string, Flag as a bool, and Value is kept
// as raw JSON.
constexpr ArgSpec text(std::string_view key) { return {key, ArgType::Text}; }
constexpr ArgSpec flag(std::string_view key) { return {key, ArgType::Flag}; }
constexpr ArgSpec any(std::string_view key) { return {key, ArgType::Value}; }

using platform::App;

CommandTable make_table() {
  // Immediate rows run on the calling main thread; Background rows run as one job each on the
  // pool.
  constexpr Run now = Run::Immediate;
  constexpr Run job = Run::Background;
  // daemon moves its raw request out with take_value. pick_path alone sets null_when_job_fails, so
  // a picker job that throws or cannot start answers null, just as a pick that returned none does.
  CommandTable t = {
      {"i18n", now, {}, [](App&, Args) { return value(i18n_command()); }},
      {"set_lang", now, {text("code")},
       [](App& app, Args a) {
         // set_lang has no result of its own, so it always answers null.
         set_lang_command(app, a.text("code"));
         return value(Json());
       }},
      {"reveal", now, {text("path")}, [](App&, Args a) { return done(reveal_command(a.text("path"))); }},
      {"open_settings", now, {text("url")}, [](App&, Args a) { return done(open_settings_command(a.text("url"))); }},
      {"system_info", now, {}, [](App&, Args) { return value(system_info_command()); }},
      {"downloads_dir", now, {}, [](App&, Args) { return text_or_null(downloads_dir_command()); }},

      {"daemon", job, {any("request")}, [](App&, Args a) { return one_text(daemon_worker(a.take_value("request"))); }},
      {"install_service", job, {}, [](App& app, Args) { return one_text(install_service_worker(app)); }},
      {"pick_path", job, {flag("folder")},
       [](App& app, Args a) { return text_or_null(pick_path_worker(app, a.flag("folder"))); },
       /*null_when_job_fails=*/true},
      {"extensions_list", job, {}, [](App&, Args) { return one_text(tools::extensions_list()); }},
      {"trash_file", job, {text("path")}, [](App&, Args a) { return one_text(tools::trash_file(a.text("path"))); }},
      {"large_files", job, {}, [](App&, Args) { return one_text(tools::large_files()); }},
      {"app_uninstall", job, {text("path")},
       [](App&, Args a) { return one_text(tools::app_uninstall(a.text("path"))); }},
      {"app_details", job, {text("path")}, [](App&, Args a) { return one_text(tools::app_details(a.text("path"))); }},
      {"apps_list", job, {}, [](App&, Args) { return one_text(tools::apps_list()); }},
      {"startup_toggle", job, {text("source"), flag("enable")},
       [](App&, Args a) { return one_text(tools::startup_toggle(a.text("source"), a.flag("enable"))); }},
      {"startup_list", job, {}, [](App&, Args) { return one_text(tools::startup_list()); }},
      {"security_checks", job, {}, [](App&, Args) { return one_text(tools::security_checks()); }},
      {"clean_item", job, {text("id"), flag("run")},
       [](App&, Args a) { return one_text(tools::clean_item(a.text("id"), a.flag("run"))); }},
      {"clean_items", job, {}, [](App&, Args) { return one_text(tools::clean_items()); }},
  };
  return t;
}

}  // namespace

const CommandTable& page_commands() {
  // Built on the first call; a function-local static is initialised once even with concurrent
  // callers, and it lives until exit, so the returned reference stays valid.
  static const CommandTable table = make_table();
  return table;
}

bool invoke_handler(const platform::CommandCall& call, platform::App& app) {
  // False when the name has no row, leaving the call to the bridge.
  return dispatch(call, app, page_commands(), BlockingPool::shared());
}

}  // namespace vond::app
