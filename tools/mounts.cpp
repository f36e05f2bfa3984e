/*
 * Finds which mount a directory entry lies on. statx is asked for the basic metadata and the mount
 * id in one call; when the kernel lacks statx (ENOSYS), fstatat gives only the device number.
 * fill_stat turns the statx result into a struct stat, so a caller needing both makes a single
 * call. same_mount compares two results, and is_mount_point_at uses it to set an entry against its
 * own folder.
 */
#include "tools/mounts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace vond::tools {

namespace {

timespec time_of(const struct statx_timestamp& t) { return {t.tv_sec, static_cast<long>(t.tv_nsec)}; }

void fill_stat(const struct statx& x, struct stat& st) {
  // Zeroed first, so any field that statx does not map stays zero.
  st = {};
  st.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st.st_ino = x.stx_ino;
  st.st_mode = x.stx_mode;
  st.st_nlink = x.stx_nlink;
  st.st_uid = x.stx_uid;
  st.st_gid = x.stx_gid;
  st.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  st.st_size = static_cast<off_t>(x.stx_size);
  st.st_blksize = static_cast<blksize_t>(x.stx_blksize);
  st.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
  st.st_atim = time_of(x.stx_atime);
  st.st_mtim = time_of(x.stx_mtime);
  st.st_ctim = time_of(x.stx_ctime);
}

}  // namespace

bool same_mount(const MountOf& a, const MountOf& b) {
  // With both ids, a bind mount of the same file system (equal devices, different ids) still
  // counts as another mount; if either id is missing, only the devices decide.
  if (a.id && b.id) return *a.id == *b.id;
  return a.device == b.device;
}

Result<MountOf, int> mount_at(int dir_fd, const char* name, struct stat* st) {
  // AT_EMPTY_PATH makes "" name dir_fd itself, and AT_SYMLINK_NOFOLLOW examines a link rather than
  // its target.
  const int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
  struct statx x {};
  if (::statx(dir_fd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &x) != 0) {
    // Only a missing system call falls back; every other failure returns its errno unchanged.
    if (errno != ENOSYS) return err(errno);
    // A kernel without statx: the file system alone.
    struct stat own {};
    if (::fstatat(dir_fd, name, &own, flags) != 0) return err(errno);
    if (st) *st = own;
    return MountOf{std::nullopt, own.st_dev};
  }
  if (st) fill_stat(x, *st);
  MountOf out;
  out.device = makedev(x.stx_dev_major, x.stx_dev_minor);
  // The kernel may leave STATX_MNT_ID out of the mask even when asked, and then id stays empty.
  if (x.stx_mask & STATX_MNT_ID) out.id = x.stx_mnt_id;
  return out;
}

bool is_mount_point_at(int dir_fd, const char* name) {
  const auto entry = mount_at(dir_fd, name), folder = mount_at(dir_fd, "");
  // If either lookup fails, the result is false.
  return entry && folder && !same_mount(*entry, *folder);
}

}  // namespace vond::tools
