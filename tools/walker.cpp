#include "tools/walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_io.hpp"
#include "base/paths.hpp"

namespace vond::tools {

namespace {
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Room for a few hundred names per read: most folders are listed in one call.
constexpr size_t kListingBytes = 32 * 1024;

ssize_t read_listing(int fd, void* buffer, size_t size) {
  if (ListingRead* read = installed_facility<ListingRead>().load(); read && read->read) return read->read(fd, buffer, size);
  return ::getdents64(fd, buffer, size);
}

// mount_within for a folder opened as an entry of the folder open as dir_fd.
Result<MountOf, int> mount_below(int dir_fd, int fd) {
  auto holder = mount_at(dir_fd, "");
  if (!holder) return holder;
  return mount_within(fd, *holder);
}

}  // namespace

TreeWalker::TreeWalker(int dir_fd, const std::string& start_name, std::string start_path, Options options)
    : options_(options) {
  int flags = kFolderFlags | (options.follow_start ? 0 : O_NOFOLLOW);
  UniqueFd fd(::openat(dir_fd, start_name.c_str(), flags));
  if (!fd) {
    start_error_ = errno;
    return;
  }
  MountOf mount;
  if (options.one_mount) {
    // What was opened is compared with the folder it was opened from, not taken as the
    // reference: a mount made on the start's name since the caller looked at it stays.
    auto opened = dir_fd == AT_FDCWD ? mount_at(fd.get(), "") : mount_below(dir_fd, fd.get());
    if (!opened) {
      start_error_ = opened.error();
      return;
    }
    mount = *opened;
  }
  buffer_.resize(kListingBytes);
  push_frame(std::move(fd), std::move(start_path), start_name, mount);
}

size_t TreeWalker::open_folders() const {
  size_t n = 0;
  for (const auto& f : stack_) n += f.fd.valid();
  return n;
}

// fd is a folder opened with O_DIRECTORY: the folder is listed whole and the handle kept for
// opening its children.
void TreeWalker::push_frame(UniqueFd fd, std::string path, std::string name, MountOf mount) {
  Frame frame;
  frame.path = std::move(path);
  frame.name = std::move(name);
  frame.mount = mount;
  for (;;) {
    ssize_t got = read_listing(fd.get(), buffer_.data(), buffer_.size());
    if (got < 0) frame.listing_error = errno;  // what was listed is walked, the rest is not
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer_.data() + at);
      at += d->d_reclen;
      std::string_view n = d->d_name;
      if (n == "." || n == "..") continue;
      frame.entries.push_back({frame.names.size(), n.size(), d->d_type});
      frame.names.append(n);
    }
  }
  frame.fd = std::move(fd);
  stack_.push_back(std::move(frame));
}

// Closed handles always form a prefix of the stack: the shallowest open one goes first.
void TreeWalker::make_room() {
  if (open_folders() < MAX_OPEN_FOLDERS) return;
  for (size_t i = 0; i + 1 < stack_.size(); ++i) {
    Frame& f = stack_[i];
    if (!f.fd) continue;
    struct stat st {};
    f.has_id = ::fstat(f.fd.get(), &st) == 0;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.fd.reset();
    return;
  }
}

// Each step answers an event, or nullptr when it has none to report (a folder entered, one left
// without report_leave) and the walk goes on.
const WalkEntry* TreeWalker::next() {
  while (!stack_.empty()) {
    const WalkEntry* event = descend_ ? descend() : finished(stack_.back()) ? leave() : emit();
    if (event) return event;
  }
  return nullptr;
}

// Enters the folder last given as Entry; one that cannot be entered is left at once.
const WalkEntry* TreeWalker::descend() {
  descend_ = false;
  make_room();
  Frame& top = stack_.back();
  UniqueFd fd(::openat(top.fd.get(), current_.name.c_str(), kFolderFlags | O_NOFOLLOW));
  int error = fd ? 0 : errno;
  // The entry was looked at by name; what was opened is what counts, and it may be a mount made
  // there since.
  MountOf mount;
  if (fd && options_.one_mount) {
    if (auto within = mount_within(fd.get(), top.mount)) {
      mount = *within;
    } else {
      fd.reset();
      error = within.error();
    }
  }
  if (!fd) {
    if (!options_.report_leave) return nullptr;
    return leave_entry(path_join(top.path, current_.name), current_.name, error);
  }
  push_frame(std::move(fd), path_join(top.path, current_.name), current_.name, mount);
  return nullptr;
}

// Leaves the folder on top, walked to its end or lost; leaving the start ends the walk.
const WalkEntry* TreeWalker::leave() {
  const int error = stack_.back().lost_error != 0 ? stack_.back().lost_error : stack_.back().listing_error;
  if (stack_.size() == 1) {
    end_error_ = error;
    stack_.clear();
    return nullptr;
  }
  reopen_parent();
  Frame done = std::move(stack_.back());
  stack_.pop_back();
  done.fd.reset();
  return options_.report_leave ? leave_entry(std::move(done.path), std::move(done.name), error) : nullptr;
}

// The folder holding the top one, when its handle was closed to respect the limit, is reopened
// through ".." (never a link) and must still be the same folder; else the rest of it is lost.
void TreeWalker::reopen_parent() {
  const Frame& top = stack_.back();
  Frame& parent = stack_[stack_.size() - 2];
  if (parent.fd || parent.lost_error != 0) return;
  UniqueFd up(top.fd ? ::openat(top.fd.get(), "..", kFolderFlags) : -1);
  if (!up) {
    parent.lost_error = top.fd ? errno : ESTALE;
    return;
  }
  struct stat st {};
  if (!parent.has_id || ::fstat(up.get(), &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
    parent.lost_error = ESTALE;
    return;
  }
  parent.fd = std::move(up);
}

// The one builder of Leave: for the folder `name` of the folder on top of the stack.
const WalkEntry* TreeWalker::leave_entry(std::string path, std::string name, int error) {
  const Frame& holder = stack_.back();
  current_.kind = WalkEntry::Kind::Leave;
  current_.path = std::move(path);
  current_.name = std::move(name);
  current_.folder = holder.path;
  current_.depth = stack_.size();
  current_.has_stat = false;
  current_.st = {};
  current_.is_dir = true;
  current_.parent_fd = holder.fd.get();
  current_.error = error;
  current_.other_mount = false;
  return &current_;
}

// The next listed entry of the folder on top, with its own metadata.
const WalkEntry* TreeWalker::emit() {
  Frame& top = stack_.back();
  const Listed& listed = top.entries[top.next++];
  current_.kind = WalkEntry::Kind::Entry;
  current_.name.assign(top.names, listed.offset, listed.size);
  if (options_.paths) {
    current_.path = path_join(top.path, current_.name);
  } else {
    current_.path.clear();
  }
  current_.folder = top.path;
  current_.depth = stack_.size();
  current_.parent_fd = top.fd.get();
  current_.error = 0;
  auto mount = mount_at(current_.parent_fd, current_.name.c_str(), &current_.st);
  current_.has_stat = mount.ok();
  current_.is_dir = current_.has_stat ? S_ISDIR(current_.st.st_mode) : listed.type == DT_DIR;
  current_.other_mount = options_.one_mount && mount && on_other_mount(*mount, top.mount);
  descend_ = current_.is_dir && !current_.other_mount;
  return &current_;
}

}  // namespace vond::tools
