#pragma once
// A page command call as the web-view bridge delivers it: the command name, the arguments, and a
// way to answer once. The bridge answers calls that no handler takes with
// "Command <name> not found".
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vond::platform {

class App;

// The page sent raw bytes instead of a JSON object of arguments.
struct BytesPayload {
  std::string bytes;
};

// A command's value as its JSON text: written once, by whoever answers, and handed on as it is.
struct ReplyText {
  std::string json;
};

// The answer: a value's JSON text, or one error text.
using CommandAnswer = Result<ReplyText, std::string>;

class CommandCall {
 public:
  using Answerer = std::function<void(CommandAnswer)>;

  CommandCall(std::string name, std::variant<Json, BytesPayload> payload, Answerer answer)
      : name_(std::move(name)),
        payload_(std::move(payload)),
        answer_(std::make_shared<Once>(std::move(answer))) {}

  const std::string& name() const { return name_; }
  const std::variant<Json, BytesPayload>& payload() const { return payload_; }

  // Answers the call; only the first answer counts. Any thread; copies share the one answer.
  void answer(CommandAnswer a) const { answer_->fire(std::move(a)); }
  bool answered() const { return answer_->fired.load(); }

 private:
  struct Once {
    explicit Once(Answerer f) : fn(std::move(f)) {}
    void fire(CommandAnswer a) {
      if (fired.exchange(true)) return;
      fn(std::move(a));
    }
    Answerer fn;
    std::atomic<bool> fired{false};
  };
  std::string name_;
  std::variant<Json, BytesPayload> payload_;
  std::shared_ptr<Once> answer_;
};

// The one handler of page commands: true when it took the call (it then answers it, now or
// later), false when the name is not one of its commands.
using CommandHandler = std::function<bool(const CommandCall& call, App& app)>;

}  // namespace vond::platform
