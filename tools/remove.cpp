#include "tools/remove.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/mounts.hpp"

namespace vond::tools {

namespace {

// A folder that was not a folder any more when opened (a link or file swapped in).
bool swapped_out(int errnum) { return errnum == ELOOP || errnum == ENOTDIR; }

// Removes a folder that could not be opened: empty, it goes; a link or file swapped in for it
// goes as that entry.
int remove_unopened(int dir_fd, const std::string& name, int open_error) {
  if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0) return 0;
  if (swapped_out(open_error) && ::unlinkat(dir_fd, name.c_str(), 0) == 0) return 0;
  return open_error;
}

int remove_tree_at(int dir_fd, const std::string& name, const std::function<void(const WalkEntry&)>& before_each) {
  TreeWalker walker(dir_fd, name, name, {.follow_start = false, .report_leave = true, .one_mount = true});
  // Opened, the folder turned out to be a mount made on its name since it was looked at.
  if (walker.start_error() == EXDEV) return EXDEV;
  if (walker.start_error() != 0) return remove_unopened(dir_fd, name, walker.start_error());
  int first_error = 0;
  auto note = [&](int e) {
    if (first_error == 0) first_error = e;
  };
  while (const WalkEntry* e = walker.next()) {
    if (e->kind == WalkEntry::Kind::Entry) {
      if (before_each) before_each(*e);
      if (e->other_mount) {  // a mount point: it and all below it stay
        note(EXDEV);
        continue;
      }
      if (e->is_dir) continue;  // emptied first, removed at its Leave
      if (::unlinkat(e->parent_fd, e->name.c_str(), 0) != 0) note(errno);
      continue;
    }
    if (e->parent_fd < 0) {
      note(e->error != 0 ? e->error : ESTALE);
      continue;
    }
    if (e->error == EXDEV) {  // found on another mount only once opened
      note(EXDEV);
      continue;
    }
    if (e->error != 0) {
      if (int left = remove_unopened(e->parent_fd, e->name, e->error)) note(left);
      continue;
    }
    if (::unlinkat(e->parent_fd, e->name.c_str(), AT_REMOVEDIR) != 0) note(errno);
  }
  if (walker.end_error() != 0) note(walker.end_error());
  if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) note(errno);
  return first_error;
}

}  // namespace

bool is_permission_error(int errnum) { return errnum == EACCES || errnum == EPERM; }

Result<void, int> remove_entry_at(int dir_fd, const std::string& name,
                                  const std::function<void(const WalkEntry&)>& before_each) {
  struct stat st {};
  auto mount = mount_at(dir_fd, name.c_str(), &st);
  if (!mount) return err(mount.error());
  auto folder = mount_at(dir_fd, "");
  if (!folder) return err(folder.error());
  if (on_other_mount(*mount, *folder)) return err(EXDEV);
  int e = 0;
  if (S_ISDIR(st.st_mode)) {
    if (before_each) {
      WalkEntry self;
      self.path = self.name = name;
      self.has_stat = true;
      self.st = st;
      self.is_dir = true;
      self.parent_fd = dir_fd;
      before_each(self);
    }
    e = remove_tree_at(dir_fd, name, before_each);
  } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0) {
    e = errno;
  }
  if (e != 0) return err(e);
  return {};
}

}  // namespace vond::tools
