#include "app/dispatcher.hpp"

#include <algorithm>

#include "base/json_read.hpp"

namespace vond::app {

using platform::App;
using platform::CommandAnswer;
using platform::CommandCall;
using platform::ReplyText;

namespace {

std::string arg_error(std::string_view cmd, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(reason);
}

// The raw value of key, or the reason it cannot be had: bytes instead of JSON, or no such key.
Result<const Json*, std::string> find_arg(const CommandCall& call, std::string_view cmd, std::string_view key) {
  if (std::holds_alternative<platform::BytesPayload>(call.payload()))
    return err("command " + std::string(cmd) + " expected a value for key " + std::string(key) +
               " but the IPC call used a bytes payload");
  const Json* v = std::get<Json>(call.payload()).find(key);
  if (!v) return err("command " + std::string(cmd) + " missing required key " + std::string(key));
  return v;
}

// The value of one argument as its type, or the reason it is refused.
Result<Args::Value, std::string> read_arg(const CommandCall& call, std::string_view cmd, const ArgSpec& spec) {
  auto raw = find_arg(call, cmd, spec.key);
  if (!raw) return err(std::move(raw).error());
  const Json& v = **raw;
  switch (spec.type) {
    case ArgType::Text: {
      auto s = read_string(v);
      if (!s) return err(std::move(s).error().message);
      return Args::Value(std::move(s).value());
    }
    case ArgType::Flag: {
      auto b = read_bool(v);
      if (!b) return err(std::move(b).error().message);
      return Args::Value(*b);
    }
    case ArgType::Value:
      break;
  }
  return Args::Value(v);
}

// The value's text, written here once, on the thread that answers; one that would pass the bound
// is not sent: the page gets a clear error instead.
CommandAnswer answer_of(Result<Json, Error> r) {
  if (!r) return err(chain_text(r.error()));
  auto text = r->dump_within(kMaxReplyBytes);
  if (!text) return err(std::string(kReplyTooLarge));
  return ReplyText{std::move(*text)};
}

// Arguments, then body: the whole of a call once its row is known.
CommandAnswer run_command(const CommandCall& call, App& app, const Command& command) {
  auto args = read_args(call, command);
  if (!args) return err(std::move(args).error());
  return answer_of(command.body(app, std::move(args).value()));
}

// One job on the pool; a job that does not finish normally answers its failure text, or null for
// a row that asks for it.
void start_job(const CommandCall& call, App& app, const Command& command, BlockingPool& pool) {
  pool.spawn([call, &app, command] { call.answer(run_command(call, app, command)); },
             [call, null_when_job_fails = command.null_when_job_fails](JobFailure failure) {
               if (null_when_job_fails)
                 call.answer(ReplyText{"null"});
               else
                 call.answer(err(failure.text()));
             });
}

}  // namespace

const Args::Value* Args::find(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return &v;
  return nullptr;
}

const std::string& Args::text(std::string_view key) const {
  static const std::string none;
  const Value* v = find(key);
  const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
  return s ? *s : none;
}

bool Args::flag(std::string_view key) const {
  const Value* v = find(key);
  const bool* b = v ? std::get_if<bool>(v) : nullptr;
  return b && *b;
}

Json Args::take_value(std::string_view key) {
  for (auto& [k, v] : values_)
    if (k == key)
      if (Json* j = std::get_if<Json>(&v)) return std::move(*j);
  return Json();
}

const Command* find_command(const CommandTable& table, std::string_view name) {
  auto row = std::find_if(table.begin(), table.end(), [name](const Command& c) { return c.name == name; });
  return row == table.end() ? nullptr : &*row;
}

Result<Args, std::string> read_args(const CommandCall& call, const Command& command) {
  Args args;
  for (const ArgSpec& spec : command.args) {
    auto v = read_arg(call, command.name, spec);
    if (!v) return err(arg_error(command.name, spec.key, v.error()));
    args.add(spec.key, std::move(v).value());
  }
  return args;
}

bool dispatch(const CommandCall& call, App& app, const CommandTable& table, BlockingPool& pool) {
  const Command* command = find_command(table, call.name());
  if (!command) return false;
  if (command->run == Run::Immediate)
    call.answer(run_command(call, app, *command));
  else
    start_job(call, app, *command, pool);
  return true;
}

}  // namespace vond::app
