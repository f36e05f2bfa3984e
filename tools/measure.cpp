/*
 * Measures a file or folder without following links, walking a folder on its own mount only, and
 * writes UTF-8 paths into replies.
 */
#include "tools/measure.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/text.hpp"
#include "tools/walker.hpp"

namespace vond::tools {

Measure measure_path(const std::string& path) { return measure_entry_at(AT_FDCWD, path); }

Measure measure_entry_at(int dir_fd, const std::string& name) {
  struct stat st {};
  // With AT_SYMLINK_NOFOLLOW a link is measured as itself; failure gives (0, 0).
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (!S_ISDIR(st.st_mode)) return {static_cast<uint64_t>(st.st_size), 1};
  Measure total;
  TreeWalker walker(dir_fd, name, name, {.paths = false, .one_mount = true});
  while (const WalkEntry* e = walker.next()) {
    if (e->is_dir || e->other_mount) continue;
    total.files += 1;
    // A file whose metadata could not be read still counts as one file of 0 bytes.
    if (e->has_stat) total.bytes += static_cast<uint64_t>(e->st.st_size);
  }
  return total;
}

Result<void, std::string> path_to_json(Json& reply, std::string_view path) {
  if (!is_valid_utf8(path)) return err(std::string(INVALID_UTF8_PATH));
  reply.set("path", Json(path));
  return {};
}

}  // namespace vond::tools
