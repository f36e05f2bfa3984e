#include "tools/trash.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/paths.hpp"
#include "platform/trash.hpp"
#include "tools/roots.hpp"

namespace vond::tools {

namespace {

bool allowed(const std::string& home, const std::string& path) {
  if (!home.starts_with('/')) return false;
  if (path.find('\0') != std::string::npos) return false;
  if (!path.starts_with('/')) return false;
  if (!path_within(home, path, true)) return false;
  if (path == home || path_components(path).size() == path_components(home).size()) return false;
  for (auto c : path_components(path))
    if (c == "..") return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The checks above are lexical: a linked folder below home could lead anywhere.
  auto real_home = resolve_path(home);
  auto real_parent = resolve_path(std::string(path_parent(path)));
  return real_home && real_parent && path_within(*real_home, *real_parent, true);
}

}  // namespace

Result<Json, std::string> trash_file(const std::string& path) {
  const std::string home = user_roots().home;
  if (!allowed(home, path)) return err("refused: " + path);
  if (auto moved = platform::trash().move_to_trash(path); !moved) return err(std::move(moved).error());
  return Json(nullptr);
}

}  // namespace vond::tools
