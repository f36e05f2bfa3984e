/*
 * Opens a path below a base folder by walking it component by component with openat, each step
 * relative to the descriptor already open, so no link and no swapped folder on the way is crossed.
 * The path is first checked to extend the base and to contain no "..", both failing as EXDEV. With
 * Mounts::Stay, the mount of each step is checked against the one before it, and the end must be a
 * folder.
 */
#include "tools/open_below.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file_io.hpp"
#include "base/mounts.hpp"
#include "base/paths.hpp"

namespace vond::tools {

Result<UniqueFd, int> open_below(const std::string& real_base, const std::string& real_path, int flags,
                                 Mounts mounts) {
  const auto base_parts = path_components(real_base), parts = path_components(real_path);
  // The comparison works on whole components rather than characters, so a sibling whose name
  // merely begins with the base's last name does not pass.
  if (parts.size() < base_parts.size() || !std::equal(base_parts.begin(), base_parts.end(), parts.begin()))
    return err(EXDEV);
  if (std::find(parts.begin() + base_parts.size(), parts.end(), "..") != parts.end()) return err(EXDEV);
  // When the path is the base itself, the base is opened with the caller's flags; otherwise it is
  // only searched.
  UniqueFd fd(::open(real_base.c_str(), parts.size() == base_parts.size() ? flags : kSearchFolderFlags));
  if (!fd) return err(errno);
  MountOf mount;
  if (mounts == Mounts::Stay) {
    auto base_mount = mount_at(fd.get(), "");
    if (!base_mount) return err(base_mount.error());
    mount = *base_mount;
  }
  for (size_t i = base_parts.size(); i < parts.size(); ++i) {
    const std::string name(parts[i]);
    // O_NOFOLLOW makes the step fail on a link instead of following it, and only the last
    // component gets the caller's flags.
    UniqueFd next(::openat(fd.get(), name.c_str(), (i + 1 == parts.size() ? flags : kSearchFolderFlags) | O_NOFOLLOW));
    if (!next) return err(errno);
    if (mounts == Mounts::Stay) {
      // mount is carried forward, so each folder is compared with its parent rather than with the
      // base alone.
      auto next_mount = mount_within(next.get(), mount);
      if (!next_mount) return err(next_mount.error());
      mount = *next_mount;
    }
    fd = std::move(next);
  }
  struct stat st {};
  // A failed fstat is also reported as ENOTDIR.
  if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return err(ENOTDIR);
  return fd;
}

}  // namespace vond::tools
