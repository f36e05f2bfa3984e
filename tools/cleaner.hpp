#pragma once
// The cleaner commands: which catalogue items apply to this user, and measuring or cleaning one.
#include <ctime>
#include <cstdint>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/cleaner_catalogue.hpp"
#include "tools/open_below.hpp"
#include "tools/roots.hpp"

namespace vond::tools {

struct CleanReport {
  std::string id;
  std::string status;  // "ok", "running" or "denied"
  uint64_t bytes = 0;
  uint64_t files = 0;
  uint64_t errors = 0;
};

// {id, status, bytes, files, errors} in that order.
Json clean_report_json(const CleanReport& report);

// The `clean_items` command: [{id, group, app, what, default_on}] in catalogue order, for the
// system items, the items whose installed_dir exists, and the other items with a target that
// exists (links followed). Never fails.
Result<Json, std::string> clean_items();

// Measures (run false) or cleans (run true) one item:
// - "unknown cleaner item: <id>" when no item has that id;
// - cleaning with a home folder that is not an absolute path is refused with "refused: <id>"
//   before anything is looked at (it would remove relative to the working folder);
// - "running" with zeros when the item's pattern matches a process (/usr/bin/pgrep -f);
// - otherwise every distinct candidate is measured once; cleaning removes it without following
//   any symbolic link and counts it as freed only when it is gone whole, else as one error;
//   "denied" when a folder could not be listed or a removal was refused for lack of permission
//   and no file was counted;
// - a target is reached from the item's base, resolved first, one folder at a time without
//   following any link: when a folder on that way, the target's folder included (a folder-contents
//   root, the folder holding a single path), is a symbolic link, wherever it leads, the target is
//   left alone and counts nothing, measuring and cleaning alike;
// - nothing on another mount than the base's is measured or removed, whatever is mounted there (a
//   bind mount of a folder of the same file system included): a target's folder that is or lies
//   below a mount point, and a candidate that is one, count nothing and are left alone; a mount
//   point deeper inside a candidate is left with all below it, so that candidate is measured
//   without it and, when cleaning, is removed only in part (one error, nothing counted).
Result<CleanReport, std::string> run_cleaner_item(const UserRoots& roots, const std::string& id, bool run);

// The measuring or cleaning of run_cleaner_item once the item was found and is not running; the
// targets are reached from `base` (the folder they were built from, and named below it) as above.
CleanReport clean_targets(const std::string& id, const std::string& base, const std::vector<CleanTarget>& targets,
                          bool run);

// The `clean_item` command: run_cleaner_item of fresh user_roots(), written as JSON.
Result<Json, std::string> clean_item(const std::string& id, bool run);

// Whether the entry `name` of the target's root (open as root_fd) is a candidate: not in
// skip_dirs, not starting with a skip prefix (name read lossily), not ".DS_Store", and, with a
// minimum age, modified at least that many whole seconds before `now` (a time in the future or
// that cannot be read or represented is not taken).
bool next_target_child(const FolderContents& target, int root_fd, const std::string& name, const timespec& now);

}  // namespace vond::tools
