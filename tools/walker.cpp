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

DIR* as_dir(void* d) { return static_cast<DIR*>(d); }
}  // namespace

TreeWalker::TreeWalker(int dir_fd, const std::string& start_name, std::string start_path, Options options)
    : options_(options) {
  int flags = kFolderFlags | (options.follow_start ? 0 : O_NOFOLLOW);
  int fd = ::openat(dir_fd, start_name.c_str(), flags);
  if (fd < 0) {
    start_error_ = errno;
    return;
  }
  int error = 0;
  if (!push_frame(fd, std::move(start_path), start_name, error)) start_error_ = error;
}

TreeWalker::~TreeWalker() {
  for (auto& f : stack_) close_frame(f);
}

int TreeWalker::frame_fd(const Frame& f) const { return f.dir ? ::dirfd(as_dir(f.dir)) : -1; }

size_t TreeWalker::open_folders() const {
  size_t n = 0;
  for (const auto& f : stack_) n += f.dir != nullptr;
  return n;
}

void TreeWalker::close_frame(Frame& f) {
  if (f.dir) ::closedir(as_dir(f.dir));
  f.dir = nullptr;
}

// Takes ownership of fd, lists the folder whole and keeps the handle for opening its children.
bool TreeWalker::push_frame(int fd, std::string path, std::string name, int& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = errno;
    close_fd(fd);
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    error = errno;
    close_fd(fd);
    return false;
  }
  Frame frame;
  frame.dir = dir;
  frame.dev = st.st_dev;
  frame.ino = st.st_ino;
  frame.path = std::move(path);
  frame.name = std::move(name);
  for (;;) {
    errno = 0;
    dirent* d = ::readdir(dir);
    if (!d) break;  // end, or an entry that cannot be read: the rest is skipped
    std::string_view n = d->d_name;
    if (n == "." || n == "..") continue;
    frame.entries.push_back({std::string(n), d->d_type});
  }
  stack_.push_back(std::move(frame));
  return true;
}

// Closed handles always form a prefix of the stack: the shallowest open one goes first.
void TreeWalker::make_room() {
  if (open_folders() < MAX_OPEN_FOLDERS) return;
  for (size_t i = 0; i + 1 < stack_.size(); ++i) {
    if (stack_[i].dir) {
      close_frame(stack_[i]);
      return;
    }
  }
}

const WalkEntry* TreeWalker::next() {
  for (;;) {
    if (descend_) {
      descend_ = false;
      Frame& top = stack_.back();
      make_room();
      std::string child_path = current_.path, child_name = current_.name;
      int fd = ::openat(frame_fd(top), child_name.c_str(), kFolderFlags | O_NOFOLLOW);
      int error = fd < 0 ? errno : 0;
      if (fd >= 0 && push_frame(fd, std::move(child_path), child_name, error)) continue;
      if (options_.report_leave) {
        current_.kind = WalkEntry::Kind::Leave;
        current_.parent_fd = frame_fd(stack_.back());
        current_.error = error;
        return &current_;
      }
      continue;
    }
    if (stack_.empty()) return nullptr;

    Frame& top = stack_.back();
    if (top.lost_error != 0 || top.next == top.entries.size()) {
      if (stack_.size() == 1) {
        close_frame(top);
        stack_.clear();
        return nullptr;
      }
      Frame& parent = stack_[stack_.size() - 2];
      if (!parent.dir && parent.lost_error == 0) {
        // Reopen through ".." (never a link) and make sure it is still the same folder.
        int error = 0;
        int fd = top.dir ? ::openat(frame_fd(top), "..", kFolderFlags) : -1;
        if (fd < 0) {
          error = top.dir ? errno : ESTALE;
        } else {
          struct stat st {};
          if (::fstat(fd, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
            error = ESTALE;
          } else if (DIR* d = ::fdopendir(fd)) {
            parent.dir = d;
            fd = -1;
          } else {
            error = errno;
          }
          if (fd >= 0) close_fd(fd);
        }
        parent.lost_error = error;
      }
      Frame done = std::move(top);
      stack_.pop_back();
      close_frame(done);
      if (options_.report_leave) {
        current_.kind = WalkEntry::Kind::Leave;
        current_.path = std::move(done.path);
        current_.name = std::move(done.name);
        current_.depth = stack_.size();
        current_.has_stat = false;
        current_.is_dir = true;
        current_.parent_fd = frame_fd(stack_.back());
        current_.error = done.lost_error;
        return &current_;
      }
      continue;
    }

    const Listed& listed = top.entries[top.next++];
    current_.kind = WalkEntry::Kind::Entry;
    current_.path = path_join(top.path, listed.name);
    current_.name = listed.name;
    current_.depth = stack_.size();
    current_.parent_fd = frame_fd(top);
    current_.error = 0;
    current_.has_stat = ::fstatat(current_.parent_fd, listed.name.c_str(), &current_.st, AT_SYMLINK_NOFOLLOW) == 0;
    current_.is_dir = current_.has_stat ? S_ISDIR(current_.st.st_mode) : listed.type == DT_DIR;
    descend_ = current_.is_dir;
    return &current_;
  }
}

}  // namespace vond::tools
