#pragma once
// The size of a file or folder, and the writing of a path into a reply.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vond::tools {

struct Measure {
  uint64_t bytes = 0;
  uint64_t files = 0;
  friend bool operator==(const Measure&, const Measure&) = default;
};

// Never follows a symbolic link. A path that cannot be read gives (0, 0); anything that is not a
// folder (a link included) gives (its own size, 1). A folder is walked depth first with at most
// MAX_OPEN_FOLDERS handles open: each entry that is not a folder adds 1 file and its own size
// (0 when its metadata cannot be read); folders add nothing; unreadable subfolders are skipped.
// The walk stays on the folder's own mount: a mount point inside (a bind mount included), and all
// below it, count nothing.
Measure measure_path(const std::string& path);

// measure_path of the entry `name` of the folder open as `dir_fd` (AT_FDCWD: a path), so that
// what is measured is what that handle holds, whatever the path above it leads to now.
Measure measure_entry_at(int dir_fd, const std::string& name);

inline constexpr std::string_view INVALID_UTF8_PATH = "path contains invalid UTF-8 characters";

// Sets the key "path" of `reply` to the path unchanged; fails with INVALID_UTF8_PATH when the path
// is not valid UTF-8 (the command building the reply then fails with that text).
Result<void, std::string> path_to_json(Json& reply, std::string_view path);

}  // namespace vond::tools
