#include "tools/cleaner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/file_io.hpp"
#include "base/mounts.hpp"
#include "base/text.hpp"
#include "tools/measure.hpp"
#include "tools/remove.hpp"

namespace vond::tools {

namespace {

constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The folder an item's targets were built from, as named and resolved.
struct Base {
  std::string named;
  Result<std::string, int> real;
  explicit Base(const std::string& folder) : named(folder), real(resolve_path(folder.empty() ? "." : folder)) {}
};

// Opens a target's folder (its root, or the folder holding a single path) from the resolved base,
// one component at a time without following any link: a folder on the way that is a link, even one
// leading to another folder of the home, is not crossed, and neither is one swapped in later. The
// folder must be named below the base as the catalogue built it, and lie on the base's mount: one
// that is, or lies below, a mount point is not cleaned (EXDEV for both), each folder on the way
// compared, once opened, with the one it was opened from.
Result<UniqueFd, int> open_from_base(const Base& base, const std::string& folder, int flags) {
  if (!base.real) return err(base.real.error());
  const auto base_parts = path_components(base.named), parts = path_components(folder);
  if (parts.size() < base_parts.size() || !std::equal(base_parts.begin(), base_parts.end(), parts.begin()))
    return err(EXDEV);
  std::string way = *base.real;
  for (size_t i = base_parts.size(); i < parts.size(); ++i) way = path_join(way, parts[i]);
  return open_below(*base.real, way, flags, Mounts::Stay);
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
  // Measures a candidate, the entry `name` of dir_fd, once per call and, when cleaning, removes it.
  void take(const std::string& path, int dir_fd, const std::string& name, bool run) {
    if (!seen.insert(path).second) return;
    // A mount point counts nothing and is left alone, with everything below it; what lies below
    // one inside a candidate is left out of the measure and of the removal too.
    if (is_mount_point_at(dir_fd, name.c_str())) return;
    Measure m = measure_entry_at(dir_fd, name);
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

void collect_single(Tally& tally, const Base& base, const SinglePath& target, bool run) {
  const auto name_part = path_file_name(target.path);
  if (!name_part) return;
  const std::string parent(*path_parent(target.path)), name(*name_part);
  // The entry itself is never followed: a link is measured and removed as a link.
  auto opened = open_from_base(base, parent, kSearchFolderFlags);
  if (!opened) return;
  const UniqueFd fd = std::move(*opened);
  struct stat st {};
  if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) tally.take(target.path, fd.get(), name, run);
}

void collect_contents(Tally& tally, const Base& base, const FolderContents& target, bool run,
                      const timespec& now) {
  auto opened = open_from_base(base, target.root, kListFlags);
  if (!opened) {
    if (is_permission_error(opened.error())) tally.denied = true;
    return;
  }
  auto lister = FolderLister::adopt(std::move(*opened));
  if (!lister) {
    if (is_permission_error(lister.error())) tally.denied = true;
    return;
  }
  const int fd = lister->fd();
  std::vector<std::string> candidates;
  for (auto entry = lister->next(); entry && *entry; entry = lister->next()) {
    std::string name(**entry);
    if (next_target_child(target, fd, name, now)) candidates.push_back(std::move(name));
  }
  // Measuring and removal happen relative to the very folder that was listed.
  for (const auto& name : candidates) tally.take(path_join(target.root, name), fd, name, run);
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
  return clean_targets(id, item->base, item->targets, run);
}

CleanReport clean_targets(const std::string& id, const std::string& base, const std::vector<CleanTarget>& targets,
                          bool run) {
  const Base from(base);
  Tally tally;
  tally.report.id = id;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  for (const auto& target : targets) {
    if (const auto* single = std::get_if<SinglePath>(&target)) {
      collect_single(tally, from, *single, run);
    } else {
      collect_contents(tally, from, std::get<FolderContents>(target), run, now);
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
