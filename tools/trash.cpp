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

std::optional<std::string> resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// `inner` equals `outer` or lies below it, component by component.
bool within(std::string_view outer, std::string_view inner) {
  const auto o = path_components(outer), i = path_components(inner);
  return i.size() >= o.size() && std::equal(o.begin(), o.end(), i.begin());
}

bool allowed(const std::string& home, const std::string& path) {
  if (!home.starts_with('/')) return false;
  if (path.find('\0') != std::string::npos) return false;
  if (!path.starts_with('/')) return false;
  if (!within(home, path)) return false;
  if (path == home || path_components(path).size() == path_components(home).size()) return false;
  for (auto c : path_components(path))
    if (c == "..") return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The checks above are lexical: a linked folder below home could lead anywhere.
  auto real_home = resolved(home);
  auto real_parent = resolved(std::string(path_parent(path)));
  return real_home && real_parent && within(*real_home, *real_parent);
}

}  // namespace

Result<Json, std::string> trash_file(const std::string& path) {
  const std::string home = user_roots().home;
  if (!allowed(home, path)) return err("refused: " + path);
  if (auto moved = platform::trash().move_to_trash(path); !moved) return err(std::move(moved).error());
  return Json(nullptr);
}

}  // namespace vond::tools
