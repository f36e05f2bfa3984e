#include "app/tool_commands.hpp"

#include "tools/cleaner.hpp"
#include "tools/large_files.hpp"
#include "tools/security_checks.hpp"
#include "tools/trash.hpp"

namespace vond::app {

namespace {

// The answer of a command whose tool is not part of this build.
Error not_available(std::string_view cmd) {
  return Error::text("command `" + std::string(cmd) + "` is not available in this version");
}

// A tool's error is one plain text: an error without causes.
Result<Json, Error> as_job(Result<Json, std::string> r) {
  if (!r) return err(Error::text(std::move(r).error()));
  return std::move(r).value();
}

}  // namespace

void add_tool_commands(Commands& c) {
  // Startup items, installed applications and the extensions review come with a later version.
  c.extensions_list = [] { return Result<Json, Error>(err(not_available("extensions_list"))); };
  c.app_uninstall = [](const std::string&) { return Result<Json, Error>(err(not_available("app_uninstall"))); };
  c.app_details = [](const std::string&) { return Result<Json, Error>(err(not_available("app_details"))); };
  c.apps_list = [] { return Result<Json, Error>(err(not_available("apps_list"))); };
  c.startup_toggle = [](const std::string&, bool) {
    return Result<Json, Error>(err(not_available("startup_toggle")));
  };
  c.startup_list = [] { return Result<Json, Error>(err(not_available("startup_list"))); };

  c.trash_file = [](const std::string& path) { return as_job(tools::trash_file(path)); };
  c.large_files = [] { return as_job(tools::large_files()); };
  c.security_checks = [] { return as_job(tools::security_checks()); };
  c.clean_item = [](const std::string& id, bool run) { return as_job(tools::clean_item(id, run)); };
  c.clean_items = [] { return as_job(tools::clean_items()); };
}

}  // namespace vond::app
