/*
 * Finds which mount an entry lies on and compares two such answers. mount_at makes one statx call
 * for metadata, device, mount id and root mark, and falls back to fstatat where statx is absent.
 * It then fills a still missing id from name_to_handle_at, and after that from /proc/self/fdinfo.
 * The sources it may use come from all_sources through facility_in_use, so a test's
 * ScopedMountSources can switch them off. on_other_mount and same_mount compare by id first, and
 * mount_within and is_mount_point_at build on mount_at and on_other_mount.
 */
#include "base/mounts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "base/file_io.hpp"

namespace vond {

namespace {

// What /proc/self/fdinfo holds for a folder or a path handle is a few short lines.
constexpr uint64_t kMaxFdinfoBytes = 64 * 1024;

timespec time_of(const struct statx_timestamp& t) { return {t.tv_sec, static_cast<long>(t.tv_nsec)}; }

void fill_stat(const struct statx& x, struct stat& st) {
  // Zeroing first leaves every stat field that statx does not map here at 0.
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

MountSources& all_sources() {
  static MountSources all;
  return all;
}

// The mount id name_to_handle_at gives with a handle; none on a file system that makes no handles.
std::optional<uint64_t> id_from_handle(int dir_fd, const char* name) {
  // Room for the header and the largest handle; handle_bytes tells the call how much it may write.
  alignas(struct file_handle) unsigned char room[sizeof(struct file_handle) + MAX_HANDLE_SZ] = {};
  auto* handle = reinterpret_cast<struct file_handle*>(room);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount_id = 0;
  // With AT_EMPTY_PATH an empty name asks about dir_fd itself; a failure or a negative id gives
  // none.
  if (::name_to_handle_at(dir_fd, name, handle, &mount_id, *name == '\0' ? AT_EMPTY_PATH : 0) != 0 || mount_id < 0)
    return std::nullopt;
  return static_cast<uint64_t>(mount_id);
}

// The "mnt_id:" line of /proc/self/fdinfo for a handle of the entry (dir_fd itself for "").
std::optional<uint64_t> id_from_fdinfo(int dir_fd, const char* name) {
  UniqueFd own;
  int fd = dir_fd;
  // dir_fd is used as it is only for "" on a real descriptor. A name, or AT_FDCWD with "" (opened
  // as "."), needs its own O_PATH handle, which own closes on return, and O_NOFOLLOW keeps a link
  // the entry itself.
  if (*name != '\0' || dir_fd < 0) {
    own.reset(::openat(dir_fd, *name == '\0' ? "." : name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!own) return std::nullopt;
    fd = own.get();
  }
  auto text = read_regular_file("/proc/self/fdinfo/" + std::to_string(fd), kMaxFdinfoBytes);
  if (!text) return std::nullopt;
  constexpr std::string_view kKey = "mnt_id:";
  const std::string_view all(*text);
  for (size_t at = 0; at < all.size();) {
    // find gives npos on a last line without a newline; the min caps it at the text's end.
    const size_t end = std::min(all.find('\n', at), all.size());
    std::string_view line = all.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    uint64_t id = 0;
    const auto [rest, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    // Only the first mnt_id line counts, and it must be digits to the line's end: "mnt_id:\t42"
    // gives 42, "mnt_id: 42x" gives none.
    if (ec != std::errc() || rest != line.data() + line.size()) return std::nullopt;
    return id;
  }
  return std::nullopt;
}

}  // namespace

bool on_other_mount(const MountOf& entry, const MountOf& folder) {
  if (entry.id && folder.id) return *entry.id != *folder.id;
  if (entry.root) return *entry.root;
  return entry.device != folder.device;
}

bool same_mount(const MountOf& a, const MountOf& b) {
  if (a.id && b.id) return *a.id == *b.id;
  return a.device == b.device;
}

Result<MountOf, int> mount_at(int dir_fd, const char* name, struct stat* st) {
  const MountSources& use = facility_in_use(all_sources());
  const int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
  MountOf out;
  struct statx x {};
  if (::statx(dir_fd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &x) == 0) {
    if (st) fill_stat(x, *st);
    out.device = makedev(x.stx_dev_major, x.stx_dev_minor);
    // stx_mask says whether the kernel filled in the id; without STATX_MNT_ID there it stays none.
    if (use.statx_id && (x.stx_mask & STATX_MNT_ID)) out.id = x.stx_mnt_id;
    // attributes_mask says whether the root mark is known at all, so a file system that cannot
    // tell leaves root none rather than false.
    if (use.mount_root && (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
      out.root = (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  } else {
    // Only ENOSYS falls back; any other errno is the answer.
    if (errno != ENOSYS) return err(errno);
    // A kernel without statx.
    struct stat own {};
    // Same flags, so no link is followed here either; this path gives neither an id nor a root
    // mark.
    if (::fstatat(dir_fd, name, &own, flags) != 0) return err(errno);
    if (st) *st = own;
    out.device = own.st_dev;
  }
  // The other sources give the same id as statx does, so ids from either compare.
  if (!out.id && use.handle_id) out.id = id_from_handle(dir_fd, name);
  if (!out.id && use.fdinfo_id) out.id = id_from_fdinfo(dir_fd, name);
  return out;
}

Result<MountOf, int> mount_within(int fd, const MountOf& holder) {
  // "" asks about what fd holds, not about a name that could since lead elsewhere.
  auto mount = mount_at(fd, "");
  if (!mount) return mount;
  if (on_other_mount(*mount, holder)) return err(EXDEV);
  return mount;
}

bool is_mount_point_at(int dir_fd, const char* name) {
  // Both lookups go through dir_fd; a failure of either makes the result false.
  const auto entry = mount_at(dir_fd, name), folder = mount_at(dir_fd, "");
  return entry && folder && on_other_mount(*entry, *folder);
}

}  // namespace vond
