#pragma once
// Removal that never follows a symbolic link, not even one swapped in while it runs: every step
// is an *at call relative to an open folder handle.
#include <functional>
#include <string>

#include "base/result.hpp"
#include "tools/walker.hpp"

namespace vond::tools {

// Removes the entry `name` of the folder open as `dir_fd`: a folder with everything in it (links
// inside are removed as links, what they point to stays), anything else as one directory entry.
// Nothing on another mount than that folder's is removed, whatever is mounted there (a bind mount
// of the same file system included): an entry that is itself a mount point fails with EXDEV at
// once, and one inside a folder stays with everything below it. Each folder is opened before its
// mount is looked at, and compared with the folder it was opened from, so one mounted on since it
// was looked at by name stays too (EXDEV). The whole folder is attempted even after a failure;
// when any part of it remains the call fails with the errno of the first failure (EXDEV for a
// mount point, the listing's errno for a folder that could not be listed to its end).
// `before_each`, when set, sees a folder given as `name` (depth 0) just before it is opened, and
// each entry below it just before it is removed or entered (tests change the tree there).
Result<void, int> remove_entry_at(int dir_fd, const std::string& name,
                                  const std::function<void(const WalkEntry&)>& before_each = {});

// True for the errors that mean lack of permission (EACCES, EPERM).
bool is_permission_error(int errnum);

}  // namespace vond::tools
