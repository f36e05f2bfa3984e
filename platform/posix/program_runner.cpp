/*
 * Starts programs with posix_spawn in one of two ways. It either waits for them and collects
 * stdout and stderr through two pipes, or leaves them running while a detached thread reaps them.
 * The program must be a path, since posix_spawn does not search PATH, and it gets this process's
 * environment.
 */
#include "platform/program_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "base/file_io.hpp"

extern char** environ;

namespace vond::platform {

namespace {

std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // argv needs char*, but posix_spawn does not change the strings; the pointers stay valid only
  // while program and args live.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

class PosixRunner final : public ProgramRunner {
 public:
  Result<ProgramOutput, int> run(const std::string& program, const std::vector<std::string>& args) override {
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    // O_CLOEXEC keeps the pipes out of the child except for the copies that dup2 puts on
    // descriptors 1 and 2.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return err(errno);
    UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return err(errno);
    UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads from /dev/null, so one that asks for input sees its end at once instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
    auto argv = make_argv(program, args);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only the child may hold the writing ends, or the reads below would never see the end.
    out_write.reset();
    err_write.reset();
    if (rc != 0) return err(rc);

    ProgramOutput result;
    UniqueFd* readers[2] = {&out_read, &err_read};
    struct pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buf[8192];
    // Both pipes are read as data arrives, so a child that fills one pipe is never blocked while
    // the other is awaited. End of file or a read error closes that pipe, and its fd of -1 makes
    // poll skip it.
    while (open_count > 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          readers[i]->reset();
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
    out_read.reset();
    err_read.reset();

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal leaves exit_status and success as ProgramOutput starts them.
    if (WIFEXITED(status)) {
      result.exit_status = WEXITSTATUS(status);
      result.success = result.exit_status == 0;
    }
    return result;
  }

  Result<void, int> start_detached(const std::string& program, const std::vector<std::string>& args) override {
    auto argv = make_argv(program, args);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return err(rc);
    // Reap it when it ends; the caller does not wait. Without a thread for that the program still
    // runs; it only stays a zombie until this process ends.
    try {
      // The thread waits only for this pid, so it reaps no other child of the process.
      std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
    }
    return {};
  }
};

PosixRunner& real_runner() {
  static PosixRunner runner;
  return runner;
}

}  // namespace

ProgramRunner& program_runner() { return facility_in_use<ProgramRunner>(real_runner()); }

}  // namespace vond::platform
