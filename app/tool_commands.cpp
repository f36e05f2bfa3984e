#include "app/tool_commands.hpp"

namespace vond::app {

namespace {

// The answer of a command whose tool is not part of this build.
Error not_available(std::string_view cmd) {
  return Error::text("command `" + std::string(cmd) + "` is not available in this version");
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

  // TODO(tools): wire clean_items, clean_item, large_files, trash_file and security_checks to
  // tools/ when their headers land.
  c.trash_file = [](const std::string&) { return Result<Json, Error>(err(not_available("trash_file"))); };
  c.large_files = [] { return Result<Json, Error>(err(not_available("large_files"))); };
  c.security_checks = [] { return Result<Json, Error>(err(not_available("security_checks"))); };
  c.clean_item = [](const std::string&, bool) { return Result<Json, Error>(err(not_available("clean_item"))); };
  c.clean_items = [] { return Result<Json, Error>(err(not_available("clean_items"))); };
}

}  // namespace vond::app
