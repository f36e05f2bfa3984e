#pragma once
// The move-to-Trash facility: moves one file or folder into the user's Trash. Tests swap the
// process-wide facility for a recording fake (platform/fake/fake_trash.hpp).
#include <string>

#include "base/result.hpp"
#include "platform/scoped.hpp"

namespace vond::platform {

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the item at `path`; on failure the facility's own error text.
  virtual Result<void, std::string> move_to_trash(const std::string& path) = 0;
};

// The facility in use: the freedesktop Trash through GIO unless a test installed another.
Trash& trash();

// Installs a facility for the lifetime of this object (tests), restoring the previous one after.
using ScopedTrash = ScopedFacility<Trash>;

}  // namespace vond::platform
