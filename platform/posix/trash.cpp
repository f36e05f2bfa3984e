// The freedesktop Trash, worked entirely through descriptors: the item is reached from its
// folder's handle, the Trash folders are opened without following links and must be the user's
// own, and the move is one rename that never replaces anything. Nothing here resolves the item's
// path again.
#include "platform/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <random>

#include "base/file_io.hpp"
#include "base/mounts.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "platform/uncut_work.hpp"

namespace vond::platform {

namespace {

// Walking up only needs to pass through folders, not to list them.
#if defined(O_PATH)
constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kWalkFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
constexpr int kTrashFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::string_view kInfoSuffix = ".trashinfo";
// Names drawn at random before giving up: each one is free but for a rename racing this one.
constexpr int kRandomNameTries = 8;
// Past this many taken names something else is wrong; the move fails instead of looping on.
constexpr int kMaxNameTries = 100000;

std::string system_text(int errnum) { return std::strerror(errnum); }

// The files/ and info/ folders of one Trash, and the mount it lies on.
struct TrashFolders {
  UniqueFd files;
  UniqueFd info;
  MountOf mount;
};

// Opens the folder `name` of `parent` without following a link, creating it 0700 when missing.
Result<UniqueFd, int> open_or_make(int parent, const char* name) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd fd(::openat(parent, name, kTrashFolderFlags));
    if (fd) return fd;
    if (errno != ENOENT) return err(errno);
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return err(errno);
  }
  return err(ENOENT);
}

// A Trash folder that belongs to someone else would hand them what is trashed.
Result<void, int> owned_by_user(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(errno);
  if (st.st_uid != ::geteuid()) return err(EPERM);
  return {};
}

Result<TrashFolders, int> open_parts(UniqueFd trash) {
  TrashFolders out;
  auto mount = mount_at(trash.get(), "");
  if (!mount) return err(mount.error());
  out.mount = *mount;
  auto files = open_or_make(trash.get(), "files");
  if (!files) return err(files.error());
  auto info = open_or_make(trash.get(), "info");
  if (!info) return err(info.error());
  for (int fd : {files->get(), info->get()})
    if (auto owned = owned_by_user(fd); !owned) return err(owned.error());
  out.files = std::move(*files);
  out.info = std::move(*info);
  return out;
}

// $XDG_DATA_HOME, or $HOME/.local/share when that is unset or not absolute.
std::optional<std::string> data_home() {
  if (auto xdg = env_bytes("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) return *xdg;
  if (auto home = home_dir(); home && home->starts_with('/')) return path_join(*home, ".local/share");
  return std::nullopt;
}

// The user's own data folder, made with its parents when missing. Links on its path are the
// user's own set-up and are followed; below it nothing is.
Result<UniqueFd, int> open_data_home(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) return fd;
  if (errno != ENOENT) return err(errno);
  if (auto parent = path_parent(path); parent && !parent->empty()) {
    auto made = open_data_home(std::string(*parent));
    if (!made) return made;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return err(errno);
  fd.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return err(errno);
  return fd;
}

// The mount of the nearest of `path` and the folders above it that exists, links followed as
// open_data_home follows them.
std::optional<MountOf> nearest_mount(std::string path) {
  for (;;) {
    const UniqueFd fd(::open(path.c_str(), kWalkFlags));
    if (fd) {
      auto mount = mount_at(fd.get(), "");
      if (!mount) return std::nullopt;
      return *mount;
    }
    auto parent = path_parent(path);
    if (!parent || parent->empty()) return std::nullopt;
    path = std::string(*parent);
  }
}

// The home Trash and the mount it serves (its data folder's). That mount is known also when the
// Trash cannot be used, so that an item on it goes to no other Trash.
struct HomeTrash {
  MountOf mount;
  std::optional<TrashFolders> folders;  // none when the Trash cannot be used
};

// None without a data folder to put a home Trash in.
std::optional<HomeTrash> home_trash() {
  auto path = data_home();
  if (!path) return std::nullopt;
  HomeTrash out;
  auto data = open_data_home(*path);
  if (!data) {
    auto mount = nearest_mount(*path);
    if (!mount) return std::nullopt;
    out.mount = *mount;
    return out;
  }
  auto mount = mount_at(data->get(), "");
  if (!mount) return std::nullopt;
  out.mount = *mount;
  auto trash = open_or_make(data->get(), "Trash");
  if (!trash || !owned_by_user(trash->get())) return out;
  if (auto parts = open_parts(std::move(*trash))) out.folders = std::move(*parts);
  return out;
}

// The top folder of the mount that holds the folder open as dir_fd (the mount point, or the
// root): its parents are walked through ".." while each lies on the mount of the one below.
Result<UniqueFd, int> top_directory(int dir_fd) {
  UniqueFd here(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!here) return err(errno);
  struct stat here_st {};
  auto here_mount = mount_at(here.get(), "", &here_st);
  if (!here_mount) return err(here_mount.error());
  for (int depth = 0; depth < PATH_MAX; ++depth) {
    UniqueFd up(::openat(here.get(), "..", kWalkFlags));
    if (!up) return err(errno);
    struct stat up_st {};
    auto up_mount = mount_at(up.get(), "", &up_st);
    if (!up_mount) return err(up_mount.error());
    const bool root = up_st.st_dev == here_st.st_dev && up_st.st_ino == here_st.st_ino;
    if (root || on_other_mount(*here_mount, *up_mount)) return here;
    here = std::move(up);
    here_st = up_st;
    here_mount = std::move(up_mount);
  }
  return err(ELOOP);
}

// $topdir/.Trash-$uid of the mount holding the folder open as dir_fd, made when missing; one that
// is a link, or not a folder of this user on that mount, is not used.
Result<TrashFolders, int> top_trash(int dir_fd) {
  auto top = top_directory(dir_fd);
  if (!top) return err(top.error());
  const uid_t uid = ::geteuid();
  const std::string name = ".Trash-" + std::to_string(uid);
  auto trash = open_or_make(top->get(), name.c_str());
  if (!trash) return err(trash.error());
  struct stat st {};
  auto trash_mount = mount_at(trash->get(), "", &st);
  if (!trash_mount) return err(trash_mount.error());
  auto top_mount = mount_at(top->get(), "");
  if (!top_mount) return err(top_mount.error());
  if (st.st_uid != uid || on_other_mount(*trash_mount, *top_mount)) return err(EPERM);
  return open_parts(std::move(*trash));
}

// The path as a URI path: unreserved characters and "/" stay, every other byte is %XX.
std::string escape_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  char text[32] = "";
  if (::localtime_r(&now, &tm)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  return text;
}

// The path without empty or "." components or a trailing "/", as a restore must name the item;
// ".." is left as written.
std::string clean_path(std::string_view path) {
  std::string out;
  for (auto c : path_components(path)) out = path_join(out, c);
  return out;
}

std::string trash_record(const std::string& original_path) {
  return "[Trash Info]\nPath=" + escape_path(clean_path(original_path)) + "\nDeletionDate=" + local_time_now() + "\n";
}

// Candidate n of the name in files/: the name, then "name.2", "name.3", ...; cut when the
// record's name would grow past what the folder allows.
std::string candidate_name(const std::string& name, int n, size_t name_max) {
  const std::string suffix = n == 1 ? std::string() : "." + std::to_string(n);
  const size_t room = name_max > kInfoSuffix.size() + suffix.size() ? name_max - kInfoSuffix.size() - suffix.size() : 1;
  return std::string(utf8_prefix(name, std::max<size_t>(room, 1))) + suffix;
}

// The name another item goes back under in its folder with this number: "stem 2.ext" for 2 (an
// application stays one); the stem cut when the name would grow past what the folder allows, the
// number put last when even the extension leaves no room.
std::string beside_name(const std::string& name, uint64_t n, size_t name_max) {
  const std::string number = " " + std::to_string(n);
  const std::string_view stem = file_stem(name);
  const std::string_view extension = std::string_view(name).substr(stem.size());
  if (number.size() + extension.size() < name_max)
    return std::string(utf8_prefix(stem, name_max - number.size() - extension.size())) + number +
           std::string(extension);
  return std::string(utf8_prefix(name, name_max > number.size() ? name_max - number.size() : 1)) + number;
}

// Renames without ever replacing an entry. A file system that does not know RENAME_NOREPLACE
// (EINVAL) gets a look first; files/ belongs to the user alone, so nobody else can slip in.
int rename_noreplace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  struct stat st {};
  if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0 ? 0 : errno;
}

void run_rename_hook(std::function<void()> TrashRenameHook::*point) {
  TrashRenameHook* hook = installed_facility<TrashRenameHook>().load();
  if (!hook) return;
  if (const auto& run = hook->*point) run();
}

std::optional<ItemId> id_at(int dir_fd, const std::string& name, int* error = nullptr) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (error) *error = errno;
    return std::nullopt;
  }
  return ItemId{st.st_dev, st.st_ino};
}

Result<void, std::string> not_looked_at(int e) {
  return err("the item moved to the Trash could not be looked at (" + system_text(e) + "): it is in the Trash");
}

// Another item than the expected one is in files/<unique>, with its record; `name` of `dir_fd`
// is where it came from.
class PutBack {
 public:
  PutBack(const TrashFolders& trash, const std::string& unique, const std::string& info_name, int dir_fd,
          const std::string& name)
      : trash_(trash), unique_(unique), info_name_(info_name), dir_fd_(dir_fd), name_(name) {}

  // The item leaves the Trash again, its record with it, and nothing is replaced on the way:
  // while the name is free it goes back under it; while the expected item holds it, the two are
  // exchanged, which moves what was asked for. A third item there, or a few rounds that a
  // process renaming in between spoilt, and it goes back beside under a free name instead.
  Result<void, std::string> run(const ItemId& expected) {
    for (int round = 0; round < kPutBackRounds; ++round) {
      run_rename_hook(&TrashRenameHook::put_back);
      int look_error = 0;
      const auto holder = id_at(dir_fd_, name_, &look_error);
      if ((!holder && look_error != ENOENT) || (holder && *holder != expected)) break;
      run_rename_hook(&TrashRenameHook::put_back_act);
      if (!holder) {
        if (auto back = back_as(name_); back || back.error() != EEXIST) return finish(back);
        continue;
      }
      if (::renameat2(trash_.files.get(), unique_.c_str(), dir_fd_, name_.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) continue;
        break;
      }
      // What came in is what held the name by then; what went out is back under its name.
      const auto now = id_at(trash_.files.get(), unique_, &look_error);
      if (now == expected) return {};
      if (!now) return not_looked_at(look_error);
    }
    return beside();
  }

 private:
  // Under the first free of the name, "stem 2.ext", "stem 3.ext", ... up to kPutBackNames, and
  // when all of those are taken, under a number drawn at random, which nobody can have taken in
  // advance: the item goes back whatever is taken, in a bounded number of renames.
  Result<void, std::string> beside() {
    const long limit = ::fpathconf(dir_fd_, _PC_NAME_MAX);
    const size_t name_max = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
    Result<void, int> back = back_as(name_);
    for (uint64_t n = 2; n <= kPutBackNames && !back && back.error() == EEXIST; ++n)
      back = back_as(beside_name(name_, n, name_max));
    std::random_device random;
    for (int k = 0; k < kRandomNameTries && !back && back.error() == EEXIST; ++k)
      back = back_as(beside_name(name_, (uint64_t{random()} << 32) | random(), name_max));
    return finish(back);
  }

  Result<void, int> back_as(const std::string& name) {
    if (const int e = rename_noreplace(trash_.files.get(), unique_, dir_fd_, name); e != 0) return err(e);
    ::unlinkat(trash_.info.get(), info_name_.c_str(), 0);
    put_as_ = name;
    return {};
  }

  // The answer once the item is back out of the Trash, or could not be.
  Result<void, std::string> finish(const Result<void, int>& back) {
    if (!back)
      return err("the item was replaced by another while it was being moved, and the other one could not be put "
                 "back (" + system_text(back.error()) + "): it is in the Trash");
    if (put_as_ == name_) return err(std::string(kItemReplacedText));
    return err("the item was replaced by another while it was being moved, and its name was taken again: the other "
               "one is back in its folder as \"" + utf8_lossy(put_as_) + "\"; nothing was moved to the Trash");
  }

  const TrashFolders& trash_;
  const std::string& unique_;
  const std::string& info_name_;
  const int dir_fd_;
  const std::string& name_;
  std::string put_as_;
};

// Reserves a name with the record (created exclusively), then renames the item to it. A name
// taken in files/ without a record gives up its record and the next name is tried. With
// `expected`, what now stands under that name in files/ must be that item.
Result<void, std::string> move_into(const TrashFolders& trash, int dir_fd, const std::string& name,
                                    const std::string& original_path, const std::optional<ItemId>& expected) {
  const long limit = ::fpathconf(trash.info.get(), _PC_NAME_MAX);
  const size_t name_max = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
  const std::string record = trash_record(original_path);
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string unique = candidate_name(name, n, name_max);
    const std::string info_name = unique + std::string(kInfoSuffix);
    UniqueFd info(::openat(trash.info.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600));
    if (!info) {
      if (errno == EEXIST) continue;
      return err(system_text(errno));
    }
    auto written = write_all(info.get(), record);
    int e = written ? (::fsync(info.get()) == 0 ? 0 : errno) : written.error().os_code;
    if (int closed = info.close(); e == 0) e = closed;
    if (e == 0) {
      run_rename_hook(&TrashRenameHook::run);
      e = rename_noreplace(dir_fd, name, trash.files.get(), unique);
      if (e == 0) {
        if (!expected) return {};
        run_rename_hook(&TrashRenameHook::after);
        int look_error = 0;
        const auto moved = id_at(trash.files.get(), unique, &look_error);
        if (moved == expected) return {};
        if (!moved) return not_looked_at(look_error);
        return PutBack(trash, unique, info_name, dir_fd, name).run(*expected);
      }
    }
    ::unlinkat(trash.info.get(), info_name.c_str(), 0);
    if (e != EEXIST) return err(system_text(e));
  }
  return err(std::string("no free name left in the Trash"));
}

class PosixTrash final : public Trash {
 public:
  Result<void, std::string> move_to_trash_at(int dir_fd, const std::string& name, const std::string& original_path,
                                             std::optional<ItemId> expected) override {
    // The program's end waits for the move: never a record without its item, nor another item
    // left in the Trash on its way back.
    const UncutWork uncut;
    if (!is_entry_name(name)) return err(system_text(EINVAL));
    struct stat item {};
    if (::fstatat(dir_fd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) return err(system_text(errno));
    if (expected && *expected != ItemId{item.st_dev, item.st_ino}) return err(std::string(kItemReplacedText));
    // The item lies on its folder's mount (one that is a mount point itself is never renamed), and
    // goes to the Trash of that mount: a rename never crosses one, a bind mount of the same file
    // system included. An item on the home Trash's mount goes there or nowhere: the
    // top-directory Trash there would take it out of the home. Items elsewhere go to their own
    // mount's top.
    auto mount = mount_at(dir_fd, "");
    if (!mount) return err(system_text(mount.error()));
    if (auto home = home_trash(); home && (same_mount(home->mount, *mount) ||
                                           (home->folders && same_mount(home->folders->mount, *mount)))) {
      if (!home->folders) return err(std::string("the home Trash cannot be used"));
      return move_into(*home->folders, dir_fd, name, original_path, expected);
    }
    if (auto top = top_trash(dir_fd)) return move_into(*top, dir_fd, name, original_path, expected);
    return err(std::string("no Trash can be used on the file system of this item"));
  }
};

PosixTrash& real_trash() {
  static PosixTrash trash;
  return trash;
}

}  // namespace

Trash& trash() { return facility_in_use<Trash>(real_trash()); }

}  // namespace vond::platform
