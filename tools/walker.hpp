#pragma once
// A depth-first folder walker that never follows symbolic links below its start and keeps at most
// MAX_OPEN_FOLDERS folder handles open however deep the tree is; asked to, it stays on one mount.
// Every folder is opened relative to the handle of the folder that listed it (O_DIRECTORY |
// O_NOFOLLOW), so a link swapped in for a folder during the walk is reported as a link and never
// entered, and what was opened is compared with the folder it was opened from, so a mount made
// on a folder's name since it was looked at is never entered either. A folder is listed straight
// from that handle, and an entry's full path is built only for walks that ask for it.
#include <fcntl.h>
#include <sys/stat.h>

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.hpp"
#include "base/mounts.hpp"
#include "base/scoped.hpp"

namespace vond::tools {

inline constexpr size_t MAX_OPEN_FOLDERS = 10;

struct WalkEntry {
  enum class Kind {
    Entry,  // an entry of a folder, in the order the file system lists them
    Leave,  // (only with report_leave) a folder reported as Entry is done: walked, or not opened
  };
  Kind kind = Kind::Entry;
  std::string path;        // (only with Options::paths) the start path joined with every name down to this entry
  std::string name;        // the entry's own name
  std::string_view folder; // path of the folder holding the entry, valid until the next call of next()
  size_t depth = 0;       // 1 for the entries of the start folder
  bool has_stat = false;  // `st` holds the entry's own metadata (not following a link); never for Leave
  struct stat st {};
  // A folder by its own type; a link to a folder is not one. When the metadata cannot be read,
  // the type the listing gave.
  bool is_dir = false;
  // Handle of the folder holding the entry, valid until the next call of next(); -1 when that
  // folder's handle was lost (it was moved away while closed to respect the limit).
  int parent_fd = -1;
  // Leave: 0 when the folder was walked to its end; otherwise the errno of opening it, or of
  // reopening it after its handle was closed (its remaining entries were then not visited), or of
  // reading its listing (the entries after the failure were not listed), or EXDEV for a folder
  // that turned out, once opened, to lie on another mount than the folder holding it.
  int error = 0;
  // (only with Options::one_mount) the entry lies on another mount than the folder holding it: a
  // mount point (of any file system, a bind mount of the same one included), never entered.
  bool other_mount = false;
};

class TreeWalker {
 public:
  struct Options {
    bool follow_start = false;  // the start itself may be a link to a folder
    bool report_leave = false;  // report Leave after each folder given as Entry
    bool paths = true;          // fill WalkEntry::path (Leave always has its folder's path)
    // Stay on one mount (base/mounts.hpp), at every level: an entry on another mount than its
    // folder is reported with other_mount and never entered, and a folder found on another one
    // only once opened is not entered either (Leave with EXDEV). A start that is an entry of a
    // folder handle must lie on that folder's mount (else start_error() is EXDEV); a start named
    // by a path (AT_FDCWD) is the walk's own mount, whatever is mounted on it.
    bool one_mount = false;
  };
  // Opens `start_name` relative to `dir_fd`: one entry of the folder open as dir_fd, or, with
  // AT_FDCWD, a path; `start_path` is the text the reported paths begin with.
  TreeWalker(int dir_fd, const std::string& start_name, std::string start_path, Options options);
  explicit TreeWalker(const std::string& start) : TreeWalker(AT_FDCWD, start, start, {}) {}
  TreeWalker(const TreeWalker&) = delete;
  TreeWalker& operator=(const TreeWalker&) = delete;

  // errno when the start could not be opened as a folder (then next() gives nothing), else 0.
  int start_error() const { return start_error_; }
  // Once next() gave nullptr: what a Leave of the start would hold (0 when it was walked to its
  // end).
  int end_error() const { return end_error_; }
  // The next event, or nullptr when the walk is over. Valid until the next call.
  const WalkEntry* next();
  // The folder last returned as Entry is not entered (and gets no Leave).
  void skip_children() { descend_ = false; }
  // Folder handles open right now.
  size_t open_folders() const;

 private:
  struct Listed {
    size_t offset;  // of the name in Frame::names
    size_t size;
    unsigned char type;
  };
  struct Frame {
    UniqueFd fd;  // none once closed
    // The folder's identity, read when its handle is closed to respect the limit, to make sure
    // the folder reopened through ".." later is the same one.
    bool has_id = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path;
    std::string name;
    std::string names;  // every entry's name, one after the other
    std::vector<Listed> entries;
    size_t next = 0;
    int lost_error = 0;
    int listing_error = 0;  // reading the listing failed after `entries`
    MountOf mount;          // (with one_mount) the folder's
  };
  void push_frame(UniqueFd fd, std::string path, std::string name, MountOf mount);
  void make_room();
  static bool finished(const Frame& f) { return f.lost_error != 0 || f.next == f.entries.size(); }
  // The steps of next().
  const WalkEntry* descend();
  const WalkEntry* leave();
  const WalkEntry* emit();
  void reopen_parent();
  const WalkEntry* leave_entry(std::string path, std::string name, int error);

  Options options_;
  std::vector<Frame> stack_;
  std::vector<char> buffer_;  // one listing read
  WalkEntry current_;
  bool descend_ = false;
  int start_error_ = 0;
  int end_error_ = 0;
};

// Tests: reads a folder's listing in the walker's place, as getdents64 does (bytes read, 0 at the
// end, -1 with errno set), so that a test can make a listing fail part way. Installed with a
// ScopedListingRead.
struct ListingRead {
  std::function<ssize_t(int fd, void* buffer, size_t size)> read;
};
using ScopedListingRead = ScopedFacility<ListingRead>;

}  // namespace vond::tools
