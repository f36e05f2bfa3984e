/*
 * Runs the tools_under_limit helper from the build tree in a forked child, passing the room and
 * the test's arguments, then waits for it and returns how it ended.
 */
#include "memory_limit.hpp"

#include <sys/wait.h>
#include <unistd.h>

namespace vond::tools::testing {

int under_address_limit(uint64_t room, const std::vector<std::string>& args) {
  const std::string program = std::string(VOND_BINARY_DIR) + "/tests/tools/under_limit/tools_under_limit";
  std::vector<std::string> words{program, std::to_string(room)};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A signal gives 128 plus its number, so SIGKILL (9) reads 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vond::tools::testing
