#pragma once
// The page's commands as one table: a row per command names it, says whether it is answered at
// once on the calling (main) thread or as one job on the blocking pool, lists the arguments it
// reads, and holds its body. The dispatcher looks the name up, reads the arguments with their
// exact error texts, and runs the body now or as a job.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/blocking_pool.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/command_call.hpp"

namespace vond::app {

// The most a command's value may take as JSON text. A value past it (no real list comes near) is
// answered with the error kReplyTooLarge, never cut and never sent whole.
inline constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;
inline constexpr std::string_view kReplyTooLarge = "reply too large: more than 16 MiB";

// Immediate commands must stay short: they run on the main thread.
enum class Run { Immediate, Background };

// The JSON type an argument is read as.
enum class ArgType { Text, Flag, Value };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// A call's arguments once read: every key of its row, with the type the row gives it.
class Args {
 public:
  using Value = std::variant<std::string, bool, Json>;

  void add(std::string_view key, Value v) { values_.emplace_back(key, std::move(v)); }

  // The value of a key the row lists with that type; a key it does not list reads as "", false
  // or null.
  const std::string& text(std::string_view key) const;
  bool flag(std::string_view key) const;
  Json take_value(std::string_view key);

  const std::vector<std::pair<std::string_view, Value>>& values() const { return values_; }

 private:
  const Value* find(std::string_view key) const;
  std::vector<std::pair<std::string_view, Value>> values_;
};

// A command's work. Its error is answered as the chain's links joined by ": ", so a body whose
// failure is already one text wraps it as Error::text and it reaches the page unchanged.
using Body = std::function<Result<Json, Error>(platform::App& app, Args args)>;

struct Command {
  std::string_view name;  // matched byte for byte
  Run run;
  std::vector<ArgSpec> args;  // read in this order; the first failure answers the call
  Body body;
  // A background job that does not finish normally answers null instead of its failure text.
  bool null_when_job_fails = false;
};

using CommandTable = std::vector<Command>;

// The row named name, or none.
const Command* find_command(const CommandTable& table, std::string_view name);

// The row's arguments from the call, or "invalid args `key` for command `cmd`: <reason>" for the
// first one missing, of another type, or sent as bytes. Keys the row does not list are ignored.
Result<Args, std::string> read_args(const platform::CommandCall& call, const Command& command);

// Takes the call when table has its name and answers it, at once or from a job on pool; false
// leaves it to the bridge's not-found answer.
bool dispatch(const platform::CommandCall& call, platform::App& app, const CommandTable& table,
              BlockingPool& pool);

}  // namespace vond::app
