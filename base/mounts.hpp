#pragma once
// Which mount an entry lies on. Every mount point is a boundary for what the tools walk, measure,
// remove and move to the Trash, whatever is mounted there: a bind mount keeps the device number of
// the file system it shows, so mounts are told apart by the id the kernel gives each one. statx
// gives it (STATX_MNT_ID); where it does not (older kernels), the file-handle call and
// /proc/self/fdinfo give the same id. Where none answers, statx's mark of a mount's root still
// tells a mount point from the folder holding it; only where nothing answers is the device number
// left, which tells another file system apart but not a bind mount of the same one.
#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "base/result.hpp"
#include "base/scoped.hpp"

namespace vond {

struct MountOf {
  std::optional<uint64_t> id;  // none when no source gives it
  std::optional<bool> root;    // the entry is the root of its mount; none when the kernel does not say
  dev_t device = 0;
};

// Whether `entry`, an entry of the folder `folder` (never its "." or ".."), lies on another mount
// than that folder: by id when both have one, else by the entry's mark of a mount's root, else by
// file system.
bool on_other_mount(const MountOf& entry, const MountOf& folder);

// Whether two folders, wherever they are, lie on the same mount: by id when both have one, else by
// file system (the mark of a mount's root tells nothing about folders apart).
bool same_mount(const MountOf& a, const MountOf& b);

// The mount of the entry `name` of the folder open as dir_fd, never following a link (an entry
// that is a mount point gives the mount on it); "" names dir_fd itself, whatever it was opened
// with (O_PATH too); AT_FDCWD takes a path. With `st`, the same call fills in the entry's own
// metadata. errno when the entry cannot be looked at. Looked at through a handle ("") the answer
// is about what the handle holds, whatever has been mounted or moved since it was opened.
Result<MountOf, int> mount_at(int dir_fd, const char* name, struct stat* st = nullptr);

// The mount of the folder open as fd when it lies on the mount `holder` of the folder it was
// opened from; EXDEV when it lies on another one. What was opened is what counts: a mount made on
// its name since it was looked at is caught here.
Result<MountOf, int> mount_within(int fd, const MountOf& holder);

// Whether the entry `name` of the folder open as dir_fd lies on another mount than the folder: a
// mount point, which counts nothing and stays. False when either cannot be looked at.
bool is_mount_point_at(int dir_fd, const char* name);

// Tests: the sources mount_at asks, all of them unless a ScopedMountSources takes some away, as a
// kernel or file system without them would.
struct MountSources {
  bool statx_id = true;    // statx's STATX_MNT_ID
  bool handle_id = true;   // the mount id name_to_handle_at gives
  bool fdinfo_id = true;   // mnt_id in /proc/self/fdinfo
  bool mount_root = true;  // statx's STATX_ATTR_MOUNT_ROOT
};
using ScopedMountSources = ScopedFacility<MountSources>;

}  // namespace vond
