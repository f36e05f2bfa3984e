#include "app/dispatcher.hpp"

#include <algorithm>

#include "app/local_commands.hpp"
#include "app/service_install.hpp"
#include "app/tool_commands.hpp"
#include "base/json_read.hpp"
#include "service/relay.hpp"

namespace vond::app {

using platform::App;
using platform::CommandAnswer;
using platform::CommandCall;

namespace {

std::string arg_error(std::string_view cmd, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(reason);
}

// The raw value of key, or the argument error for bytes or a missing key.
Result<const Json*, std::string> find_arg(const CommandCall& call, std::string_view cmd, std::string_view key) {
  if (std::holds_alternative<platform::BytesPayload>(call.payload()))
    return err(arg_error(cmd, key,
                         "command " + std::string(cmd) + " expected a value for key " + std::string(key) +
                             " but the IPC call used a bytes payload"));
  const Json* v = std::get<Json>(call.payload()).find(key);
  if (!v) return err(arg_error(cmd, key, "command " + std::string(cmd) + " missing required key " + std::string(key)));
  return v;
}

CommandAnswer text_answer(Result<std::string, std::string> r) {
  if (!r) return err(std::move(r).error());
  return Json(std::move(r).value());
}

CommandAnswer tool_answer(Result<Json, Error> r) {
  if (!r) return err(chain_text(r.error()));
  return std::move(r).value();
}

CommandAnswer void_answer(const Result<void, std::string>& r) {
  if (!r) return err(r.error());
  return Json();
}

Json optional_text(std::optional<std::string> s) { return s ? Json(std::move(*s)) : Json(); }

// Runs body as one job on the pool; a job that does not finish normally answers its failure text,
// or null when null_on_failure.
void spawn_job(const CommandCall& call, BlockingPool& pool, std::function<void(const CommandCall&)> body,
               bool null_on_failure = false) {
  pool.spawn([call, body = std::move(body)] { body(call); },
             [call, null_on_failure](JobFailure failure) {
               if (null_on_failure)
                 call.answer(Json());
               else
                 call.answer(err(failure.text()));
             });
}

using ToolJob = Commands::ToolJob;
using ToolPathJob = Commands::ToolPathJob;
using ToolPathFlagJob = Commands::ToolPathFlagJob;

void tool_job(const CommandCall& call, BlockingPool& pool, ToolJob job) {
  spawn_job(call, pool, [job = std::move(job)](const CommandCall& c) { c.answer(tool_answer(job())); });
}

void tool_path_job(const CommandCall& call, BlockingPool& pool, std::string_view cmd, std::string_view key,
                   ToolPathJob job) {
  spawn_job(call, pool, [cmd, key, job = std::move(job)](const CommandCall& c) {
    auto a = read_string_arg(c, cmd, key);
    if (!a) return c.answer(err(std::move(a).error()));
    c.answer(tool_answer(job(*a)));
  });
}

void tool_path_flag_job(const CommandCall& call, BlockingPool& pool, std::string_view cmd, std::string_view key1,
                        std::string_view key2, ToolPathFlagJob job) {
  spawn_job(call, pool, [cmd, key1, key2, job = std::move(job)](const CommandCall& c) {
    auto a = read_string_arg(c, cmd, key1);
    if (!a) return c.answer(err(std::move(a).error()));
    auto b = read_bool_arg(c, cmd, key2);
    if (!b) return c.answer(err(std::move(b).error()));
    c.answer(tool_answer(job(*a, *b)));
  });
}

}  // namespace

Result<std::string, std::string> read_string_arg(const CommandCall& call, std::string_view cmd, std::string_view key) {
  auto v = find_arg(call, cmd, key);
  if (!v) return err(std::move(v).error());
  auto s = read_string(**v);
  if (!s) return err(arg_error(cmd, key, s.error().message));
  return std::move(s).value();
}

Result<bool, std::string> read_bool_arg(const CommandCall& call, std::string_view cmd, std::string_view key) {
  auto v = find_arg(call, cmd, key);
  if (!v) return err(std::move(v).error());
  auto b = read_bool(**v);
  if (!b) return err(arg_error(cmd, key, b.error().message));
  return *b;
}

Result<Json, std::string> read_value_arg(const CommandCall& call, std::string_view cmd, std::string_view key) {
  auto v = find_arg(call, cmd, key);
  if (!v) return err(std::move(v).error());
  return **v;
}

bool dispatch(const CommandCall& call, App& app, const Commands& cmds, BlockingPool& pool) {
  const std::string& name = call.name();
  if (std::find(kCommandNames.begin(), kCommandNames.end(), name) == kCommandNames.end()) return false;

  // Immediate commands, answered here on the calling (main) thread.
  if (name == "i18n") {
    call.answer(cmds.i18n());
  } else if (name == "set_lang") {
    auto code = read_string_arg(call, name, "code");
    if (!code) return call.answer(err(std::move(code).error())), true;
    cmds.set_lang(app, *code);
    call.answer(Json());
  } else if (name == "reveal") {
    auto path = read_string_arg(call, name, "path");
    if (!path) return call.answer(err(std::move(path).error())), true;
    call.answer(void_answer(cmds.reveal(*path)));
  } else if (name == "open_settings") {
    auto url = read_string_arg(call, name, "url");
    if (!url) return call.answer(err(std::move(url).error())), true;
    call.answer(void_answer(cmds.open_settings(*url)));
  } else if (name == "system_info") {
    call.answer(cmds.system_info());
  } else if (name == "downloads_dir") {
    call.answer(optional_text(cmds.downloads_dir()));
  }
  // Background commands: one job each on the pool; arguments are read there.
  else if (name == "daemon") {
    spawn_job(call, pool, [job = cmds.daemon](const CommandCall& c) {
      auto request = read_value_arg(c, "daemon", "request");
      if (!request) return c.answer(err(std::move(request).error()));
      auto reply = job(std::move(request).value());
      if (!reply) return c.answer(err(std::move(reply).error()));
      c.answer(std::move(reply).value());
    });
  } else if (name == "install_service") {
    spawn_job(call, pool, [job = cmds.install_service, &app](const CommandCall& c) { c.answer(text_answer(job(app))); });
  } else if (name == "pick_path") {
    spawn_job(
        call, pool,
        [job = cmds.pick_path, &app](const CommandCall& c) {
          auto folder = read_bool_arg(c, "pick_path", "folder");
          if (!folder) return c.answer(err(std::move(folder).error()));
          c.answer(optional_text(job(app, *folder)));
        },
        /*null_on_failure=*/true);
  } else if (name == "extensions_list") {
    tool_job(call, pool, cmds.extensions_list);
  } else if (name == "trash_file") {
    tool_path_job(call, pool, "trash_file", "path", cmds.trash_file);
  } else if (name == "large_files") {
    tool_job(call, pool, cmds.large_files);
  } else if (name == "app_uninstall") {
    tool_path_job(call, pool, "app_uninstall", "path", cmds.app_uninstall);
  } else if (name == "app_details") {
    tool_path_job(call, pool, "app_details", "path", cmds.app_details);
  } else if (name == "apps_list") {
    tool_job(call, pool, cmds.apps_list);
  } else if (name == "startup_toggle") {
    tool_path_flag_job(call, pool, "startup_toggle", "source", "enable", cmds.startup_toggle);
  } else if (name == "startup_list") {
    tool_job(call, pool, cmds.startup_list);
  } else if (name == "security_checks") {
    tool_job(call, pool, cmds.security_checks);
  } else if (name == "clean_item") {
    tool_path_flag_job(call, pool, "clean_item", "id", "run", cmds.clean_item);
  } else if (name == "clean_items") {
    tool_job(call, pool, cmds.clean_items);
  }
  return true;
}

const Commands& default_commands() {
  static const Commands commands = [] {
    Commands c;
    c.i18n = i18n_command;
    c.set_lang = set_lang_command;
    c.reveal = reveal_command;
    c.open_settings = open_settings_command;
    c.system_info = system_info_command;
    c.downloads_dir = downloads_dir_command;
    c.daemon = service::daemon_worker;
    c.install_service = install_service_worker;
    c.pick_path = pick_path_worker;
    add_tool_commands(c);
    return c;
  }();
  return commands;
}

bool invoke_handler(const CommandCall& call, App& app) {
  return dispatch(call, app, default_commands(), BlockingPool::shared());
}

}  // namespace vond::app
