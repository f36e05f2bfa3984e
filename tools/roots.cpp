/*
 * Gives tools their starting folders, runs system programs through the platform runner, and holds
 * the folder that system paths are built below. The root is read from VOND_SYSTEM_ROOT once, when
 * root_value is first called, and every read or change of it after that happens under root_mutex.
 * ScopedSystemRoot swaps a root in and puts the previous one back when it is destroyed, so nested
 * scopes must end in the reverse order of their start.
 */
#include "tools/roots.hpp"

#include <mutex>
#include <utility>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "platform/program_runner.hpp"

namespace vond::tools {

UserRoots user_roots() {
  UserRoots roots;
  roots.home = env_bytes("HOME").value_or(".");
  roots.temp = temp_dir();
  return roots;
}

Result<CommandOutput, int> run_program(const std::string& program, const std::vector<std::string>& args) {
  auto ran = platform::program_runner().run(program, args);
  if (!ran) return err(ran.error());
  CommandOutput output;
  output.success = ran->success;
  // Decoded separately so that a sequence cut at the end of one stream never joins the other.
  output.text = utf8_lossy(ran->out) + utf8_lossy(ran->err);
  return output;
}

// The errno that run_program gives for a failed start is dropped here.
std::optional<CommandOutput> run_command(const std::string& program, const std::vector<std::string>& args) {
  auto ran = run_program(program, args);
  if (!ran) return std::nullopt;
  return std::move(*ran);
}

// Only a leading slash makes a value count: "fixture/root" gives "/", as an unset or empty value
// does.
std::string system_root_setting(const std::optional<std::string>& value) {
  if (!value || !value->starts_with('/')) return "/";
  return *value;
}

namespace {
std::mutex root_mutex;
std::string& root_value() {
  static std::string root = system_root_setting(env_bytes("VOND_SYSTEM_ROOT"));
  return root;
}
}  // namespace

std::string system_root() {
  std::lock_guard lock(root_mutex);
  return root_value();
}

std::string system_path(std::string_view absolute) {
  std::string root = system_root();
  while (!absolute.empty() && absolute.front() == '/') absolute.remove_prefix(1);
  return path_join(root, absolute);
}

ScopedSystemRoot::ScopedSystemRoot(std::string root) {
  std::lock_guard lock(root_mutex);
  // previous_ keeps the root that was in force, which the destructor restores.
  previous_ = std::exchange(root_value(), std::move(root));
}

ScopedSystemRoot::~ScopedSystemRoot() {
  std::lock_guard lock(root_mutex);
  root_value() = std::move(previous_);
}

}  // namespace vond::tools
