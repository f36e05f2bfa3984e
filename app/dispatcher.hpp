#pragma once
// The page's twenty commands: recognising the name, reading the arguments with their exact error
// texts, answering the six cheap ones at once and running the fourteen others as one job each on
// the blocking pool.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/blocking_pool.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/command_call.hpp"

namespace vond::app {

// The command table's order.
inline constexpr std::array<std::string_view, 20> kCommandNames = {
    "i18n",        "set_lang",       "reveal",       "open_settings", "system_info",
    "downloads_dir", "daemon",       "install_service", "pick_path",  "extensions_list",
    "trash_file",  "large_files",    "app_uninstall", "app_details",  "apps_list",
    "startup_toggle", "startup_list", "security_checks", "clean_item", "clean_items"};

// The command bodies the dispatcher runs. Tool jobs fail with an error chain, answered as its
// links joined by ": ".
struct Commands {
  using ToolJob = std::function<Result<Json, Error>()>;
  using ToolPathJob = std::function<Result<Json, Error>(const std::string&)>;
  using ToolPathFlagJob = std::function<Result<Json, Error>(const std::string&, bool)>;

  std::function<Json()> i18n;
  std::function<void(platform::App&, const std::string& code)> set_lang;
  std::function<Result<void, std::string>(const std::string& path)> reveal;
  std::function<Result<void, std::string>(const std::string& url)> open_settings;
  std::function<Json()> system_info;
  std::function<std::optional<std::string>()> downloads_dir;

  std::function<Result<Json, std::string>(Json request)> daemon;
  std::function<Result<std::string, std::string>(platform::App&)> install_service;
  std::function<std::optional<std::string>(platform::App&, bool folder)> pick_path;
  ToolJob extensions_list;
  ToolPathJob trash_file;
  ToolJob large_files;
  ToolPathJob app_uninstall;
  ToolPathJob app_details;
  ToolJob apps_list;
  ToolPathFlagJob startup_toggle;  // source, enable
  ToolJob startup_list;
  ToolJob security_checks;
  ToolPathFlagJob clean_item;  // id, run
  ToolJob clean_items;
};

// The program's bodies.
const Commands& default_commands();

// Argument readers: the value of key for command cmd, or
// "invalid args `key` for command `cmd`: <reason>".
Result<std::string, std::string> read_string_arg(const platform::CommandCall& call, std::string_view cmd,
                                                 std::string_view key);
Result<bool, std::string> read_bool_arg(const platform::CommandCall& call, std::string_view cmd,
                                        std::string_view key);
Result<Json, std::string> read_value_arg(const platform::CommandCall& call, std::string_view cmd,
                                         std::string_view key);

// Takes the call when its name is one of the twenty (byte for byte) and answers it, at once or
// from a job on pool; false leaves it to the bridge's not-found answer.
bool dispatch(const platform::CommandCall& call, platform::App& app, const Commands& commands, BlockingPool& pool);

// dispatch with the program's bodies and the shared pool: the handler the bridge is given.
bool invoke_handler(const platform::CommandCall& call, platform::App& app);

}  // namespace vond::app
