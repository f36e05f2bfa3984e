/*
 * Answers program runs from a table of handlers keyed by program name: answer and answer_text wrap
 * a fixed ProgramOutput in a handler, answer_with installs any function. run and start_detached
 * both go through take_call, which logs the call before looking up the handler, so unanswered
 * programs are recorded too, and then call the handler with the lock released.
 */
#include "platform/fake/fake_runner.hpp"

namespace vond::platform {

void FakeRunner::answer(const std::string& program, ProgramOutput output) {
  // The output is captured by value, so every call returns a copy of the same answer.
  answer_with(program, [output](const std::vector<std::string>&) -> Result<ProgramOutput, int> { return output; });
}

void FakeRunner::answer_text(const std::string& program, std::string out, int exit_status, std::string err) {
  ProgramOutput o;
  o.exit_status = exit_status;
  // Success follows the status: 0 gives true, 1 gives false.
  o.success = exit_status == 0;
  o.out = std::move(out);
  o.err = std::move(err);
  answer(program, std::move(o));
}

void FakeRunner::answer_with(const std::string& program, Handler handler) {
  std::lock_guard lock(mu_);
  // A later answer for the same program replaces the earlier one.
  handlers_[program] = std::move(handler);
}

std::vector<FakeRunner::Call> FakeRunner::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void FakeRunner::clear_calls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

Result<FakeRunner::Handler, int> FakeRunner::take_call(const std::string& program,
                                                       const std::vector<std::string>& args, bool detached) {
  std::lock_guard lock(mu_);
  calls_.push_back({program, args, detached});
  auto it = handlers_.find(program);
  // Unanswered programs fail with missing_errno_, 2 unless set_missing_errno changed it.
  if (it == handlers_.end()) return err(missing_errno_);
  // Returns a copy of the handler, so it can run after the lock is released even if answer_with
  // replaces it meanwhile.
  return it->second;
}

Result<ProgramOutput, int> FakeRunner::run(const std::string& program, const std::vector<std::string>& args) {
  auto handler = take_call(program, args, false);
  if (!handler) return err(handler.error());
  return (*handler)(args);
}

Result<void, int> FakeRunner::start_detached(const std::string& program, const std::vector<std::string>& args) {
  auto handler = take_call(program, args, true);
  if (!handler) return err(handler.error());
  // Started: what the program answers is not waited for, only a failure to start counts.
  if (auto started = (*handler)(args); !started) return err(started.error());
  return {};
}

}  // namespace vond::platform
