#pragma once
// One running copy per user: the first launch listens on a Unix socket in the runtime folder; a
// later launch hands its working folder and arguments over to it and exits.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vond::platform {

// Called on the listener's own thread with the later launch's arguments and working folder.
using HandOver = std::function<void(std::vector<std::string> args, std::string cwd)>;

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
};

struct InstanceClaim {
  // Set when this process is the running copy; it accepts hand-overs until it is destroyed.
  std::unique_ptr<SingleInstance> primary;
  // True when a running copy took the hand-over (primary is then empty).
  bool handed_over = false;
};

// The socket's path: <runtime>/<identifier>.instance, where <runtime> is XDG_RUNTIME_DIR when it
// is an absolute path to a folder, else the temporary folder; a path of 100 bytes or more is replaced by
// "<temporary folder>/<identifier>-<uid>-<fnv1a64 of the long path>.instance".
std::string instance_socket_path(const std::string& identifier);

// Finds a running copy of identifier (a listener owned by this user) and hands args and cwd over
// to it, or becomes the running copy, calling on_hand_over for each later launch. Checks and
// claims under a lock file, so two launches at once end with one running copy. Fails when
// neither is possible (the socket cannot be made).
Result<InstanceClaim, std::string> claim_single_instance(const std::string& socket_path,
                                                         const std::vector<std::string>& args,
                                                         const std::string& cwd,
                                                         HandOver on_hand_over);

}  // namespace vond::platform
