#pragma once
// The folders every tool starts from, the one way tools start system programs, and the folder
// that absolute system paths (/Applications, /Library, ...) are built from.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vond::tools {

struct UserRoots {
  // HOME unchanged (an empty value stays empty), "." when HOME is not set.
  std::string home;
  // TMPDIR when set, else the per-user temporary folder the system reports, else "/tmp".
  std::string temp;
};

// Reads the environment afresh on every call; never fails.
UserRoots user_roots();

struct CommandOutput {
  // The program ended normally with exit status 0.
  bool success = false;
  // Standard output then standard error, each decoded as UTF-8 with invalid sequences replaced
  // by U+FFFD; nothing trimmed or added between them.
  std::string text;
};

// Runs `program` (an absolute path) with `args`, each passed as one argument, no shell, an empty
// standard input, and waits until it has ended and both streams are drained. The errno of the
// start when the program cannot be started.
Result<CommandOutput, int> run_program(const std::string& program, const std::vector<std::string>& args);
// The same, none when the program cannot be started, for callers to whom why does not matter.
std::optional<CommandOutput> run_command(const std::string& program, const std::vector<std::string>& args);

// The root of absolute system folders: the environment variable VOND_SYSTEM_ROOT as read on first
// use (so that end-to-end runs can point /Applications and the rest at a fixture tree), else "/";
// a test's ScopedSystemRoot takes precedence while it lives.
std::string system_root();
// What a VOND_SYSTEM_ROOT value gives: the value when it is an absolute path, else "/" (unset,
// empty or relative).
std::string system_root_setting(const std::optional<std::string>& value);
// An absolute system path below system_root(): system_path("/Library/LaunchAgents") is
// "/Library/LaunchAgents" normally and "<fixture>/Library/LaunchAgents" under a test root.
std::string system_path(std::string_view absolute);

// Points system_root() at another folder for the lifetime of this object (tests).
class ScopedSystemRoot {
 public:
  explicit ScopedSystemRoot(std::string root);
  ~ScopedSystemRoot();
  ScopedSystemRoot(const ScopedSystemRoot&) = delete;
  ScopedSystemRoot& operator=(const ScopedSystemRoot&) = delete;

 private:
  std::string previous_;
};

}  // namespace vond::tools
