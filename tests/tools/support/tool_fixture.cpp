/*
 * Implements the tool-test helpers: a temporary tree that removes itself, file helpers that throw
 * std::runtime_error with the errno text, a sorted snapshot of a tree for before-and-after
 * comparison, and forked children that run a function as the unprivileged user or in a private
 * mount namespace. Both kinds of child send their string back through a pipe that answer_of_child
 * reads, and answer_of_child throws unless the child exits with status 0.
 */
#include "tool_fixture.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/file_io.hpp"

namespace fs = std::filesystem;

namespace vond::tools::testing {

namespace {
constexpr uid_t kNobody = 65534;

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Makes every folder readable and writable again so the tree can be removed.
void unlock(const std::string& path) {
  struct stat st {};
  // lstat keeps a link from being followed out of the tree. A folder gets 0700 before it is
  // listed, since a locked folder could not be walked.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  ::chmod(path.c_str(), 0700);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path, ec)) unlock(e.path().string());
}

void chown_tree(const std::string& path) {
  ::lchown(path.c_str(), kNobody, kNobody);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path, ec)) chown_tree(e.path().string());
}
}  // namespace

TempTree::TempTree() {
  std::string base = fs::temp_directory_path().string();
  // mkdtemp replaces the six trailing Xs and writes into its argument, which is why it gets the
  // mutable NUL-terminated copy below.
  std::string templ = base + "/vond-outils-\xC3\xA9t\xC3\xA9-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  check(::mkdtemp(buf.data()) != nullptr, "mkdtemp");
  path_ = buf.data();
}

TempTree::~TempTree() {
  // Permissions come back first so that folders a test locked can still be emptied. Errors are
  // swallowed, so the destructor does not throw.
  unlock(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempTree::operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

void TempTree::give_to_unprivileged() const {
  // Only root can give entries to another owner; for anyone else the tree already belongs to the
  // caller.
  if (!running_as_root()) return;
  ::chmod(path_.c_str(), 0755);
  chown_tree(path_);
}

void make_dirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  check(!ec, "create_directories " + path);
}

void write_file(const std::string& path, std::string_view bytes) {
  make_dirs(fs::path(path).parent_path().string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(out.good(), "write " + path);
}

void write_sized(const std::string& path, uint64_t size) {
  make_dirs(fs::path(path).parent_path().string());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0, "open " + path);
  // ftruncate grows the empty file without writing data, so a 60 MB file takes almost no disk.
  check(::ftruncate(fd, static_cast<off_t>(size)) == 0, "ftruncate " + path);
  ::close(fd);
}

void make_link(const std::string& target, const std::string& link) {
  make_dirs(fs::path(link).parent_path().string());
  check(::symlink(target.c_str(), link.c_str()) == 0, "symlink " + link);
}

void set_mtime(const std::string& path, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  check(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimensat " + path);
}

bool exists_nofollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}


size_t occurrences(const std::string& text, const std::string& word) {
  size_t n = 0;
  // Searching again from at + 1 counts overlapping matches: "aa" stands twice in "aaa".
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

std::string tree_snapshot(const std::string& root) {
  std::vector<std::string> lines;
  std::function<void(const std::string&, const std::string&)> visit = [&](const std::string& path,
                                                                         const std::string& rel) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      lines.push_back(rel + " missing");
      return;
    }
    std::ostringstream line;
    // The inode is part of each line, so an entry swapped for a copy with equal content still
    // shows as changed.
    line << rel << " mode=" << std::oct << st.st_mode << std::dec << " ino=" << st.st_ino;
    if (S_ISLNK(st.st_mode)) {
      line << " link=" << fs::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      line << " size=" << st.st_size << " data=" << read_file(path);
    }
    lines.push_back(line.str());
    if (S_ISDIR(st.st_mode)) {
      std::vector<std::string> names;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
      // Sorting makes the text independent of directory order. Links are never descended, because
      // lstat reports them as links and not as folders.
      std::sort(names.begin(), names.end());
      for (const auto& n : names) visit(path + "/" + n, rel + "/" + n);
    }
  };
  visit(root, ".");
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

ScopedFreedesktopTrash::ScopedFreedesktopTrash()
    : env_("XDG_DATA_HOME", data_ / "share"), trash_(data_ / "share/Trash") {
  make_dirs(data_ / "share");
}

bool running_as_root() { return ::geteuid() == 0; }

namespace {

// Runs `child` in a fork of this process and returns its answer, sent back through a pipe; `what`
// names the child in the error when it does not end with status 0.
std::string answer_of_child(const std::function<std::string()>& child, const std::string& what) {
  int p[2];
  check(::pipe2(p, O_CLOEXEC) == 0, "pipe");
  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    ::close(p[0]);
    const std::string out = child();
    ::_exit(write_all(p[1], out).ok() ? 0 : 4);
  }
  ::close(p[1]);
  // The write end was closed above, so read sees end of file once the child exits. Reading before
  // waitpid keeps a large answer from blocking the child on a full pipe.
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ending with status 3 (the privileges could not be dropped) or 4 (the write failed)
  // lands here, as does a child ended by a signal.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(what + " failed");
  return out;
}

bool write_proc(const char* file, const std::string& text) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write_all(fd, text).ok();
  ::close(fd);
  return ok;
}

// In the child: its own mount namespace (inside a user namespace when not root), where nothing
// mounted reaches the parent's; "" or what failed.
std::string enter_mount_namespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    // setgroups must be denied before an unprivileged process may write gid_map. Each map is one
    // id wide, so uid 1000 writes "0 1000 1" and is uid 0 inside the namespace.
    if (!write_proc("/proc/self/setgroups", "deny") || !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return std::string("user namespace maps: ") + std::strerror(errno);
  }
  // Private propagation keeps the mounts made later from reaching the parent's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  return "";
}

}  // namespace

std::string run_unprivileged(const std::function<std::string()>& fn) {
  if (!running_as_root()) return fn();
  return answer_of_child(
      [&] {
        // The groups and the gid are dropped before the uid, since after setuid the process could
        // no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
        return fn();
      },
      "unprivileged child");
}

std::optional<std::string> run_with_mounts(const std::vector<TestMount>& mounts,
                                           const std::function<std::string()>& fn, std::string& why) {
  // The first byte tells the parent whether the mounts were made.
  const std::string out = answer_of_child(
      [&] {
        std::string failed = enter_mount_namespace();
        for (size_t i = 0; failed.empty() && i < mounts.size(); ++i) {
          const TestMount& m = mounts[i];
          const int made = m.bind_from.empty()
                               ? ::mount("vond-test", m.at.c_str(), "tmpfs", 0, "size=4m,mode=0755")
                               : ::mount(m.bind_from.c_str(), m.at.c_str(), nullptr, MS_BIND, nullptr);
          if (made != 0) failed = "mount " + m.at + ": " + std::strerror(errno);
        }
        // The first byte is '-' for a mount failure, '!' for an exception thrown by fn and '+' for
        // fn's answer.
        if (!failed.empty()) return "-" + failed;
        try {
          return "+" + fn();
        } catch (const std::exception& e) {
          return std::string("!") + e.what();
        }
      },
      "mount child");
  if (out.empty()) throw std::runtime_error("mount child failed");
  if (out[0] == '!') throw std::runtime_error("in the mount child: " + out.substr(1));
  // A mount that could not be made is not an error: the reason goes to why and the caller gets no
  // answer.
  if (out[0] == '-') {
    why = out.substr(1);
    return std::nullopt;
  }
  return out.substr(1);
}

}  // namespace vond::tools::testing
