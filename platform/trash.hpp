#pragma once
// The move-to-Trash facility: moves one file, folder or link into the user's Trash. The item is
// named by an open handle of its folder and its name there, never by a path, so a folder on the
// way that is swapped for a link after the caller's checks cannot redirect the move. Tests swap
// the process-wide facility for a recording fake (platform/fake/fake_trash.hpp).
#include <functional>
#include <string>

#include "base/result.hpp"
#include "platform/scoped.hpp"

namespace vond::platform {

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the entry `name` of the folder open as `dir_fd` (a final link moves as the link, a
  // folder whole); `original_path` is only written into the Trash's record of where it came
  // from. On failure the facility's own error text.
  virtual Result<void, std::string> move_to_trash_at(int dir_fd, const std::string& name,
                                                     const std::string& original_path) = 0;
};

// The facility in use: the freedesktop Trash (posix/trash.cpp) unless a test installed another.
Trash& trash();

// Installs a facility for the lifetime of this object (tests), restoring the previous one after.
using ScopedTrash = ScopedFacility<Trash>;

// Tests: the real facility runs this once the item's record is written, just before the rename,
// so a test can change the tree in that window. Installed with a ScopedTrashRenameHook.
struct TrashRenameHook {
  std::function<void()> run;
};
using ScopedTrashRenameHook = ScopedFacility<TrashRenameHook>;

}  // namespace vond::platform
