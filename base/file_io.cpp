#include "base/file_io.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <new>

#include "base/paths.hpp"

namespace vond {

namespace {

constexpr int kMaxLinkHops = 40;  // what the kernel allows before ELOOP
constexpr int kTempAttempts = 100;
// Room for the temporary file's own prefix and suffix within a name's 255 bytes.
constexpr size_t kTempNameKeep = 200;

Error os_failure(const std::string& path, int errnum) { return Error::context(path, Error::os(errnum)); }

// What replace_file replaces: path itself, or, when path is a symbolic link (or a chain of them)
// that ends at a regular file or at a name not taken yet, that file. A chain ending anywhere else
// (a folder, FIFO, device, socket) is replaced itself, so nothing is written beside or through
// what it names.
Result<std::string, int> replaced_entry(const std::string& path) {
  std::string target = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno == ENOENT) return target;
      return err(errno);
    }
    if (!S_ISLNK(st.st_mode)) return hops == 0 || S_ISREG(st.st_mode) ? target : path;
    if (hops == kMaxLinkHops) return err(ELOOP);
    std::string link(PATH_MAX, '\0');
    ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return err(errno);
    if (static_cast<size_t>(n) >= link.size()) return err(ENAMETOOLONG);
    link.resize(static_cast<size_t>(n));
    target = !link.empty() && link[0] == '/' ? link : path_join(path_parent(target).value_or(""), link);
  }
}

// A name for the temporary file that no other writer (thread or process) picks at the same time.
std::string temp_name(std::string_view file_name) {
  static std::atomic<uint64_t> counter{0};
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::string seed = std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + "." +
                           std::to_string(now.tv_sec) + "." + std::to_string(now.tv_nsec);
  std::string name(".");
  name.append(file_name.substr(0, kTempNameKeep));
  name.append(".").append(hex16(fnv1a64(seed))).append(".tmp");
  return name;
}

constexpr int kRegularReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

Err<ReadRefusal> refused(ReadRefusal::Kind kind, int os_code = 0) { return err(ReadRefusal{kind, os_code}); }

// What the entry is (or names, with links followed) allows reading it.
Result<void, ReadRefusal> check_regular(const struct stat& st, Links links) {
  if (links == Links::Refuse && S_ISLNK(st.st_mode)) return refused(ReadRefusal::Kind::Link);
  if (!S_ISREG(st.st_mode)) return refused(ReadRefusal::Kind::NotRegular);
  return {};
}

Result<std::string, ReadRefusal> read_regular(int dir_fd, const std::string& name, uint64_t max_bytes, Links links) {
  const bool follow = links == Links::Follow;
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return refused(ReadRefusal::Kind::System, errno);
  if (auto ok = check_regular(st, links); !ok) return err(ok.error());
  UniqueFd fd(::openat(dir_fd, name.c_str(), kRegularReadFlags | (follow ? 0 : O_NOFOLLOW)));
  if (!fd) {
    // With O_NOFOLLOW, a link put in place since the look fails the open with ELOOP.
    if (errno == ELOOP && !follow) return refused(ReadRefusal::Kind::Link);
    return refused(ReadRefusal::Kind::System, errno);
  }
  if (::fstat(fd.get(), &st) != 0) return refused(ReadRefusal::Kind::System, errno);
  if (auto ok = check_regular(st, links); !ok) return err(ok.error());
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return refused(ReadRefusal::Kind::TooLarge);

  std::string out;
  // Memory the bytes cannot get fails this read, as a value: the caller's work goes on.
  try {
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[16384];
    // One byte past the cap tells a file that is too large (or grew) without reading all of it.
    while (out.size() <= max_bytes) {
      const uint64_t left = max_bytes - out.size();
      const ssize_t n = ::read(fd.get(), buf, left < sizeof buf ? static_cast<size_t>(left) + 1 : sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return refused(ReadRefusal::Kind::System, errno);
      if (n == 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    return refused(ReadRefusal::Kind::System, ENOMEM);
  }
  return refused(ReadRefusal::Kind::TooLarge);
}

}  // namespace

Result<std::string, ReadRefusal> read_regular_file(const std::string& path, uint64_t max_bytes, Links links) {
  if (path.find('\0') != std::string::npos) return refused(ReadRefusal::Kind::System, ENOENT);
  return read_regular(AT_FDCWD, path, max_bytes, links);
}

Result<std::string, ReadRefusal> read_regular_file_at(int dir_fd, const std::string& name, uint64_t max_bytes,
                                                      Links links) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return refused(ReadRefusal::Kind::System, ENOENT);
  return read_regular(dir_fd, name, max_bytes, links);
}

Result<void, Error> replace_file(const std::string& path, std::string_view bytes) {
  auto resolved = replaced_entry(path);
  if (!resolved) return err(os_failure(path, resolved.error()));
  const std::string& target = *resolved;

  // Only a regular file hands on its permission bits, and is left alone when it may not be
  // written; anything else in its place is replaced like a missing file.
  struct stat st {};
  const bool exists = ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return err(os_failure(path, errno));

  // A target that does not end at its name ("/", "dir/", "dir/.", "..") names a folder, no file.
  const auto file_name = path_file_name(target);
  if (!file_name || !target.ends_with(*file_name)) return err(os_failure(path, EISDIR));
  const std::string folder(*path_parent(target));
  std::string temp;
  UniqueFd fd;
  int open_error = 0;
  for (int attempt = 0; attempt < kTempAttempts && !fd; ++attempt) {
    temp = path_join(folder, temp_name(*file_name));
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    open_error = fd ? 0 : errno;
    if (open_error != EEXIST && open_error != 0) break;
  }
  if (!fd) return err(os_failure(path, open_error));

  int error = 0;
  if (exists && ::fchmod(fd.get(), st.st_mode & 07777) != 0) error = errno;
  if (error == 0)
    if (auto written = write_all(fd.get(), bytes); !written) error = written.error().os_code;
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (const int closed = fd.close(); error == 0) error = closed;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return err(os_failure(path, error));
  }
  return {};
}

Result<void, WriteFailure> write_all_with(std::string_view bytes,
                                          const std::function<ssize_t(std::string_view)>& call) {
  while (!bytes.empty()) {
    const ssize_t n = call(bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(WriteFailure{errno, false});
    if (n == 0) return err(WriteFailure{EIO, true});
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void, WriteFailure> write_all(int fd, std::string_view bytes) {
  return write_all_with(bytes, [fd](std::string_view rest) { return ::write(fd, rest.data(), rest.size()); });
}

Result<void, WriteFailure> send_all(int fd, std::string_view bytes) {
  return write_all_with(bytes,
                        [fd](std::string_view rest) { return ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL); });
}

void FolderLister::Close::operator()(DIR* dir) const { ::closedir(dir); }

Result<FolderLister, int> FolderLister::open(const std::string& path) {
  if (path.find('\0') != std::string::npos) return err(ENOENT);
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return err(errno);
  return FolderLister(dir);
}

Result<FolderLister, int> FolderLister::adopt(UniqueFd fd) {
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return err(errno);
  // The listing owns the descriptor from here on: closedir closes it.
  (void)fd.release();
  return FolderLister(dir);
}

int FolderLister::fd() const { return ::dirfd(dir_.get()); }

Result<std::optional<std::string_view>, int> FolderLister::next() {
  for (;;) {
    // readdir answers null both at the end and on a failure; only errno tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir_.get());
    if (!entry) {
      if (errno != 0) return err(errno);
      return std::optional<std::string_view>();
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return std::optional<std::string_view>(name);
  }
}

Result<std::vector<std::string>, int> folder_names(const std::string& path) {
  auto lister = FolderLister::open(path);
  if (!lister) return err(lister.error());
  std::vector<std::string> names;
  for (auto name = lister->next(); name && *name; name = lister->next()) names.emplace_back(**name);
  return names;
}

Result<void, int> private_folder(const std::string& path, uid_t owner) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return err(errno);
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return err(errno);
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) return err(errno);
  if (st.st_uid != owner || (st.st_mode & 077) != 0) return err(EPERM);
  return {};
}

int os_error_code(const Error& e) {
  for (const Error* link = &e; link; link = link->cause())
    if (link->os_code() != 0) return link->os_code();
  return 0;
}

int close_fd(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

std::string shell_quote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

}  // namespace vond
