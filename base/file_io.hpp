#pragma once
// File work shared by every subsystem: reading a regular file within a size cap, replacing one
// atomically, writing all of a buffer, listing a folder, owning a descriptor, taking a folder of
// one's own at a name others may write beside, and quoting a word for /bin/sh. Failures are Error values (a context link naming the path over the operating
// system's error), or for the capped reader a ReadRefusal and for the writer a WriteFailure that
// each caller turns into its own text; the lister answers errno values.
#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"

namespace vond {

// Why read_regular_file gave no bytes.
struct ReadRefusal {
  enum class Kind {
    System,      // a step failed: os_code holds its errno
    NotRegular,  // a folder, FIFO, device, socket, or a link to one
    Link,        // a symbolic link, with links not followed (also one put in place after the look)
    TooLarge,    // more bytes than the cap
  };
  Kind kind = Kind::System;
  int os_code = 0;
};

enum class Links { Follow, Refuse };

// The whole content of the regular file at path when it holds at most max_bytes bytes. The entry
// is looked at before it is opened (opening a device can act on it), opened non-blocking without
// becoming a controlling terminal, and checked again through the descriptor, so a FIFO or device
// put in its place meanwhile never blocks nor is read. At most one byte past the cap is read: a
// file growing while it is read is TooLarge too. With Links::Refuse the last component must not be
// a link (links on the way to it are followed). A path holding a NUL names no file (ENOENT). Bytes
// that cannot get memory are System with ENOMEM.
Result<std::string, ReadRefusal> read_regular_file(const std::string& path, uint64_t max_bytes,
                                                   Links links = Links::Follow);
// The same for the entry `name` of the folder open at dir_fd. name is one entry name: empty, or
// holding a "/" or a NUL, it names no entry (ENOENT).
Result<std::string, ReadRefusal> read_regular_file_at(int dir_fd, const std::string& name, uint64_t max_bytes,
                                                      Links links = Links::Follow);

// Replaces the content of the file at path so that a reader sees the old bytes or the new ones,
// never a part:
// - the bytes go to a new temporary file in the same folder (created exclusively, closed on exec),
//   are written whole, flushed to disk (fsync), and the temporary file is renamed over the target;
// - a new file gets 0666 less the process's file-creation mask; an existing regular file keeps its
//   permission bits, and one this process may not write is left as it is (an error, as opening it
//   for writing would be);
// - when path is a symbolic link (or a chain of them) ending at a regular file, the link stays and
//   that file is replaced; one ending at a name not taken yet gets that file created; one ending
//   at anything else (a folder, FIFO, device, socket) is itself replaced by the file, so nothing
//   is ever written beside or through it;
// - a FIFO, device or socket at path is replaced by the file, never opened;
// - a path that does not end at a name ("/", "dir/", "dir/.", "..") names a folder: EISDIR;
// - on any failure the target is untouched and no temporary file stays behind.
Result<void, Error> replace_file(const std::string& path, std::string_view bytes);

// The errno carried by an Error made here (the first operating-system link of the chain), or 0.
int os_error_code(const Error& e);

// Closes fd and tells whether it went well (0) or the errno. EINTR counts as closed: Linux has
// released the descriptor by then, and closing it again could close another thread's new one.
int close_fd(int fd);

// Sole owner of one file descriptor: closes it exactly once, when destroyed or reset.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if any) and takes fd.
  void reset(int fd = -1) {
    if (fd_ >= 0 && fd_ != fd) (void)close_fd(fd_);
    fd_ = fd;
  }
  // Closes now, for callers that must know whether the close failed: 0 or the errno.
  int close() { return valid() ? close_fd(release()) : 0; }

 private:
  int fd_ = -1;
};

// Why write_all or send_all stopped before the end of the bytes.
struct WriteFailure {
  // The errno of the call that failed; EIO when a call took no byte.
  int os_code = 0;
  // A call returned 0 without an error. It is not asked again: what took no byte now would take
  // none however often it were asked, and the caller would wait for ever.
  bool took_nothing = false;
};

// Writes all of bytes to fd, call after call: a call that takes only part goes on with the rest,
// one interrupted by a signal (EINTR) is made again.
Result<void, WriteFailure> write_all(int fd, std::string_view bytes);
// The same over a socket with send(): a peer that has gone answers EPIPE, never the signal.
Result<void, WriteFailure> send_all(int fd, std::string_view bytes);
// The loop of both over one write call, which writes a prefix of what it is handed and answers
// how many bytes it took or -1 with errno set. Tests pass a call of their own.
Result<void, WriteFailure> write_all_with(std::string_view bytes,
                                          const std::function<ssize_t(std::string_view)>& call);

// Sole owner of the listing of one folder: its entries one by one, "." and ".." left out, in the
// order the system gives them. The listing and the folder's descriptor are closed once, when the
// lister is destroyed.
class FolderLister {
 public:
  // Lists the folder at path (a path holding a NUL names none: ENOENT); the errno when it cannot
  // be opened.
  static Result<FolderLister, int> open(const std::string& path);
  // Lists the folder open as fd, which it takes over (closed also when it cannot be listed).
  static Result<FolderLister, int> adopt(UniqueFd fd);

  // The folder's descriptor, for calls on its entries while the lister lives.
  int fd() const;
  // The next entry's name, valid until the next call; none at the end, the errno when reading
  // failed.
  Result<std::optional<std::string_view>, int> next();

 private:
  struct Close {
    void operator()(DIR* dir) const;
  };
  explicit FolderLister(DIR* dir) : dir_(dir) {}
  std::unique_ptr<DIR, Close> dir_;
};

// Every entry name of the folder at path, as FolderLister gives them; the errno when the folder
// cannot be opened. A failure while reading ends the list there: the names read until then.
Result<std::vector<std::string>, int> folder_names(const std::string& path);

// Makes the folder at path (0700) when it is missing, and takes it only when what is there is a
// folder itself (a link is refused, never followed), owned by `owner` and closed to everyone else:
// at a name in a folder others write to as well (/tmp), someone else may have put a folder, a link
// or a file there first. The errno of a refusal: EPERM for a folder of someone else or open to
// others, ENOTDIR for a link or anything else that is not a folder.
Result<void, int> private_folder(const std::string& path, uid_t owner);

// word as one /bin/sh word: in single quotes, each "'" written as '\'' (close, escaped quote,
// reopen). Every other byte, line breaks and bytes that are not UTF-8 included, stays as it is.
std::string shell_quote(std::string_view word);

}  // namespace vond
