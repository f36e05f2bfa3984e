#pragma once
// Which mount an entry lies on. Every mount point is a boundary for what the tools walk, measure
// and remove, whatever is mounted there: a bind mount keeps the device number of the file system
// it shows, so mounts are told apart by the id the kernel gives each one (statx, STATX_MNT_ID).
// Where the kernel gives none, only the device number is left, which still tells another file
// system apart but not a bind mount of the same one.
#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "base/result.hpp"

namespace vond::tools {

struct MountOf {
  std::optional<uint64_t> id;  // none when the kernel does not report it
  dev_t device = 0;
};

// By id when both have one, else by file system.
bool same_mount(const MountOf& a, const MountOf& b);

// The mount of the entry `name` of the folder open as dir_fd, never following a link (an entry
// that is a mount point gives the mount on it); "" names dir_fd itself, whatever it was opened
// with (O_PATH too); AT_FDCWD takes a path. With `st`, the same call fills in the entry's own
// metadata. errno when the entry cannot be looked at.
Result<MountOf, int> mount_at(int dir_fd, const char* name, struct stat* st = nullptr);

// Whether the entry `name` of the folder open as dir_fd lies on another mount than the folder: a
// mount point, which counts nothing and stays. False when either cannot be looked at.
bool is_mount_point_at(int dir_fd, const char* name);

}  // namespace vond::tools
