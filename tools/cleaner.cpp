#include "tools/cleaner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/measure.hpp"
#include "tools/remove.hpp"

namespace vond::tools {

namespace {

// Removing an entry needs only search and write rights on its folder, not the right to list it.
#ifdef O_PATH
constexpr int kRemoveFromFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kRemoveFromFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool exists_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool target_exists(const CleanTarget& t) {
  if (const auto* s = std::get_if<SinglePath>(&t)) return exists_following_links(s->path);
  return exists_following_links(std::get<FolderContents>(t).root);
}

// Whole seconds from `then` to `now`, or none when `then` lies in the future or the difference
// cannot be represented.
std::optional<int64_t> whole_seconds_since(const timespec& then, const timespec& now) {
  if (then.tv_sec > now.tv_sec || (then.tv_sec == now.tv_sec && then.tv_nsec > now.tv_nsec)) return std::nullopt;
  int64_t secs = 0;
  if (__builtin_sub_overflow(static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(then.tv_sec), &secs))
    return std::nullopt;
  if (now.tv_nsec < then.tv_nsec) secs -= 1;
  return secs;
}

struct Tally {
  PathSet seen;
  CleanReport report;
  bool denied = false;

  void failed(int errnum) {
    report.errors += 1;
    if (is_permission_error(errnum)) denied = true;
  }
  // Measures a candidate once per call and, when cleaning, removes the entry `name` of dir_fd.
  void take(const std::string& path, int dir_fd, const std::string& name, bool run) {
    if (!seen.insert(path).second) return;
    Measure m = measure_path(path);
    if (run) {
      if (auto removed = remove_entry_at(dir_fd, name); !removed) {
        failed(removed.error());
        return;
      }
    }
    report.bytes += m.bytes;
    report.files += m.files;
  }
};

void collect_single(Tally& tally, const SinglePath& target, bool run) {
  struct stat st {};
  if (::lstat(target.path.c_str(), &st) != 0) return;
  if (!run) {
    tally.take(target.path, -1, {}, false);
    return;
  }
  // The folder holding the file is reached as named; the file itself is never followed.
  std::string parent(path_parent(target.path));
  std::string name(path_file_name(target.path));
  int fd = ::open(parent.empty() ? "." : parent.c_str(), kRemoveFromFlags);
  if (fd < 0) {
    if (tally.seen.insert(target.path).second) tally.failed(errno);
    return;
  }
  tally.take(target.path, fd, name, true);
  ::close(fd);
}

void collect_contents(Tally& tally, const FolderContents& target, bool run, const timespec& now) {
  int fd = ::open(target.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (is_permission_error(errno)) tally.denied = true;
    return;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    if (is_permission_error(errno)) tally.denied = true;
    ::close(fd);
    return;
  }
  std::vector<std::string> candidates;
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    if (next_target_child(target, fd, name, now)) candidates.push_back(std::move(name));
  }
  // Removal happens relative to the very folder that was listed.
  for (const auto& name : candidates) tally.take(path_join(target.root, name), fd, name, run);
  ::closedir(dir);
}

}  // namespace

Json clean_report_json(const CleanReport& r) {
  return Json::object({{"id", r.id}, {"status", r.status}, {"bytes", r.bytes}, {"files", r.files}, {"errors", r.errors}});
}

Result<Json, std::string> clean_items() {
  Json out = Json::array();
  for (const auto& item : cleaner_catalogue(user_roots())) {
    bool shown = item.group == "system";
    if (!shown && item.installed_dir) {
      shown = exists_following_links(*item.installed_dir);
    } else if (!shown) {
      for (const auto& t : item.targets) shown = shown || target_exists(t);
    }
    if (!shown) continue;
    out.push_back(Json::object({{"id", item.id},
                                {"group", item.group},
                                {"app", item.app},
                                {"what", item.what},
                                {"default_on", item.default_on}}));
  }
  return out;
}

bool next_target_child(const FolderContents& target, int root_fd, const std::string& name, const timespec& now) {
  if (target.skip_dirs.count(path_join(target.root, name))) return false;
  std::string text = utf8_lossy(name);
  for (const auto& prefix : target.skip_prefixes)
    if (text.starts_with(prefix)) return false;
  if (text == ".DS_Store") return false;
  if (target.min_age_secs != 0) {
    struct stat st {};
    if (::fstatat(root_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    auto age = whole_seconds_since(st.st_mtim, now);
    if (!age || static_cast<uint64_t>(*age) < target.min_age_secs) return false;
  }
  return true;
}

Result<CleanReport, std::string> run_cleaner_item(const UserRoots& roots, const std::string& id, bool run) {
  auto catalogue = cleaner_catalogue(roots);
  const CleanerItem* item = nullptr;
  for (const auto& i : catalogue) {
    if (i.id == id) {
      item = &i;
      break;
    }
  }
  if (!item) return err("unknown cleaner item: " + id);
  if (run && !roots.home.starts_with('/')) return err("refused: " + id);

  if (item->running && !item->running->empty()) {
    auto pgrep = run_command("/usr/bin/pgrep", {"-f", *item->running});
    if (pgrep && pgrep->success) {
      CleanReport report;
      report.id = id;
      report.status = "running";
      return report;
    }
  }
  return clean_targets(id, item->targets, run);
}

CleanReport clean_targets(const std::string& id, const std::vector<CleanTarget>& targets, bool run) {
  Tally tally;
  tally.report.id = id;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  for (const auto& target : targets) {
    if (const auto* single = std::get_if<SinglePath>(&target)) {
      collect_single(tally, *single, run);
    } else {
      collect_contents(tally, std::get<FolderContents>(target), run, now);
    }
  }
  tally.report.status = tally.denied && tally.report.files == 0 ? "denied" : "ok";
  return tally.report;
}

Result<Json, std::string> clean_item(const std::string& id, bool run) {
  auto report = run_cleaner_item(user_roots(), id, run);
  if (!report) return err(std::move(report).error());
  return clean_report_json(*report);
}

}  // namespace vond::tools
