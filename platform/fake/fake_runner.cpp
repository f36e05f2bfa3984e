#include "platform/fake/fake_runner.hpp"

namespace vond::platform {

void FakeRunner::answer(const std::string& program, ProgramOutput output) {
  answer_with(program, [output](const std::vector<std::string>&) -> Result<ProgramOutput, int> { return output; });
}

void FakeRunner::answer_text(const std::string& program, std::string out, int exit_status, std::string err) {
  ProgramOutput o;
  o.exit_status = exit_status;
  o.success = exit_status == 0;
  o.out = std::move(out);
  o.err = std::move(err);
  answer(program, std::move(o));
}

void FakeRunner::answer_with(const std::string& program, Handler handler) {
  std::lock_guard lock(mu_);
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

Result<ProgramOutput, int> FakeRunner::run(const std::string& program, const std::vector<std::string>& args) {
  Handler h;
  {
    std::lock_guard lock(mu_);
    calls_.push_back({program, args, false});
    auto it = handlers_.find(program);
    if (it == handlers_.end()) return err(missing_errno_);
    h = it->second;
  }
  return h(args);
}

Result<void, int> FakeRunner::start_detached(const std::string& program, const std::vector<std::string>& args) {
  Handler h;
  {
    std::lock_guard lock(mu_);
    calls_.push_back({program, args, true});
    auto it = handlers_.find(program);
    if (it == handlers_.end()) return err(missing_errno_);
    h = it->second;
  }
  // Started: what the program answers is not waited for, only a failure to start counts.
  if (auto started = h(args); !started) return err(started.error());
  return {};
}

}  // namespace vond::platform
