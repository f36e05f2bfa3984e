#include "tools/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include "base/paths.hpp"
#include "platform/trash.hpp"
#include "tools/open_below.hpp"
#include "tools/roots.hpp"

namespace vond::tools {

namespace {

// Where an accepted file lies: the resolved home and the resolved folder holding the file.
struct Place {
  std::string real_home;
  std::string real_parent;
};

std::optional<Place> allowed(const std::string& home, const std::string& path) {
  if (!home.starts_with('/')) return std::nullopt;
  if (path.find('\0') != std::string::npos) return std::nullopt;
  if (!path.starts_with('/')) return std::nullopt;
  if (!path_within(home, path, true)) return std::nullopt;
  if (path == home || path_components(path).size() == path_components(home).size()) return std::nullopt;
  for (auto c : path_components(path))
    if (c == "..") return std::nullopt;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The checks above are lexical: a linked folder below home could lead anywhere.
  auto real_home = resolve_path(home);
  auto real_parent = resolve_path(std::string(path_parent(path).value_or("")));
  if (!real_home || !real_parent || !path_within(*real_home, *real_parent, true)) return std::nullopt;
  return Place{std::move(*real_home), std::move(*real_parent)};
}

}  // namespace

Result<UniqueFd, int> open_item_folder(const std::string& real_root, const std::string& real_folder,
                                       const std::string& item_path) {
  if (BeforeTrashOpen* hook = installed_facility<BeforeTrashOpen>().load(); hook && hook->run)
    hook->run(item_path);
  return open_below(real_root, real_folder, kSearchFolderFlags);
}

Result<Json, std::string> trash_file(const std::string& path) {
  const std::string home = user_roots().home;
  const auto place = allowed(home, path);
  if (!place) return err("refused: " + path);
  // The checks named the file by path; from here on it is reached only through its folder's
  // handle, and must still be a regular file there.
  const std::string name(path_components(path).back());
  auto folder = open_item_folder(place->real_home, place->real_parent, path);
  if (!folder) return err("refused: " + path);
  struct stat st {};
  if (::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return err("refused: " + path);
  // The file checked is the one that may move, not whatever its name leads to by then.
  if (auto moved = platform::trash().move_to_trash_at(folder->get(), name, path, platform::ItemId{st.st_dev, st.st_ino});
      !moved)
    return err(std::move(moved).error());
  return Json(nullptr);
}

}  // namespace vond::tools
