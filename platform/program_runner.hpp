#pragma once
// The one way the application starts other programs: by absolute path, with separate arguments,
// no shell. Tests swap the process-wide runner for a recording fake (platform/fake/fake_runner.hpp).
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/scoped.hpp"

namespace vond::platform {

struct ProgramOutput {
  // True when the program ended normally with exit status 0.
  bool success = false;
  // Exit status when it ended normally, -1 when a signal ended it.
  int exit_status = -1;
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error, raw bytes
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs the program with an empty standard input, captures both output streams (drained together,
  // so a program that writes much to both cannot block) and waits for it to end. Fails with the
  // errno of the start (missing file, no permission, no resources).
  virtual Result<ProgramOutput, int> run(const std::string& program, const std::vector<std::string>& args) = 0;
  // Starts the program with the caller's standard streams and does not wait; the finished child is
  // reaped in the background so none is left as a zombie. Fails with the errno of the start.
  virtual Result<void, int> start_detached(const std::string& program, const std::vector<std::string>& args) = 0;
};

// The runner in use: the real one unless a test installed another.
ProgramRunner& program_runner();

// Installs a runner for the lifetime of this object (tests), restoring the previous one after.
using ScopedProgramRunner = ScopedFacility<ProgramRunner>;

}  // namespace vond::platform
