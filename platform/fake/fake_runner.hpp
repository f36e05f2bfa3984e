#pragma once
// A program runner for tests: answers from a table of programs and records every call.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/program_runner.hpp"

namespace vond::platform {

class FakeRunner final : public ProgramRunner {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> args;
    bool detached = false;
  };
  using Handler = std::function<Result<ProgramOutput, int>(const std::vector<std::string>& args)>;

  // The program answers with this output for any arguments.
  void answer(const std::string& program, ProgramOutput output);
  // Shorthand: exit status 0 (or the given status) with this standard output.
  void answer_text(const std::string& program, std::string out, int exit_status = 0, std::string err = {});
  // The program answers through a function of its arguments (for a detached start: the start fails
  // with its error, else succeeds).
  void answer_with(const std::string& program, Handler handler);
  // Programs not answered fail to start with this errno (ENOENT unless changed).
  void set_missing_errno(int e) { missing_errno_ = e; }

  std::vector<Call> calls() const;
  void clear_calls();

  Result<ProgramOutput, int> run(const std::string& program, const std::vector<std::string>& args) override;
  Result<void, int> start_detached(const std::string& program, const std::vector<std::string>& args) override;

 private:
  // Records the call and gives the program's handler, run outside the lock (it may call back).
  Result<Handler, int> take_call(const std::string& program, const std::vector<std::string>& args, bool detached);

  mutable std::mutex mu_;
  std::map<std::string, Handler> handlers_;
  std::vector<Call> calls_;
  int missing_errno_ = 2;
};

}  // namespace vond::platform
