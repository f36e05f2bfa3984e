/*
 * Byte operations on paths that touch the file system only in resolve_path, plus lookups of the
 * per-user folders from the environment and the user database. path_components underlies
 * path_within and path_less, and without_end trims the ends that path_file_name and path_parent
 * both ignore.
 */
#include "base/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/text.hpp"

namespace vond {

bool path_within(std::string_view outer, std::string_view inner, bool or_same) {
  const auto o = path_components(outer), i = path_components(inner);
  // Example: outer "/a" and inner "/a/b/" give ["/","a"] and ["/","a","b"]; the prefix matches and
  // inner is longer, so the answer is true even without or_same.
  if (i.size() < o.size() || !std::equal(o.begin(), o.end(), i.begin())) return false;
  return or_same || i.size() > o.size();
}

Result<std::string, int> resolve_path(const std::string& path) {
  // realpath takes a C string, which would end at the first NUL and name another path.
  if (path.find('\0') != std::string::npos) return err(EINVAL);
  // realpath allocates the result when given nullptr; the unique_ptr frees it on every return.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return err(errno);
  return std::string(real.get());
}

std::string path_join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // "" + "x" gives "x", and "/" + "x" gives "/x".
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

namespace {

// path without what ends it but names nothing: separators and "." components after the first
// character.
std::string_view without_end(std::string_view path) {
  for (;;) {
    // The size checks keep a lone "/" or "." intact; "a/b/./" loses "/", then ".", then "/" and
    // ends as "a/b".
    if (path.size() > 1 && path.back() == '/')
      path.remove_suffix(1);
    else if (path.size() > 1 && path.back() == '.' && path[path.size() - 2] == '/')
      path.remove_suffix(1);
    else
      return path;
  }
}

}  // namespace

std::optional<std::string_view> path_file_name(std::string_view path) {
  path = without_end(path);
  if (path.empty() || path == "/") return std::nullopt;
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "." || last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> path_parent(std::string_view path) {
  path = without_end(path);
  if (path.empty() || path == "/") return std::nullopt;
  const size_t slash = path.rfind('/');
  // A single relative component has the empty parent, returned as an empty view into path.
  if (slash == std::string_view::npos) return path.substr(0, 0);
  if (slash == 0) return path.substr(0, 1);
  // Separators before the last component go too: "a//b" gives "a/", which is trimmed to "a".
  return without_end(path.substr(0, slash));
}

std::string_view file_stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  // ".." is tested apart because its last dot is not at 0. "archive.tar.gz" splits at its last dot
  // into stem "archive.tar" and extension "gz".
  if (name == ".." || dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string_view> file_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::vector<std::string_view> path_components(std::string_view p) {
  std::vector<std::string_view> out;
  if (!p.empty() && p[0] == '/') out.push_back("/");
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    if (j > i) {
      std::string_view c = p.substr(i, j - i);
      // A "." is kept only as the very first component, so "./a" gives [".","a"] while "/./a"
      // gives ["/","a"].
      if (c != "." || out.empty()) out.push_back(c);
    }
    i = j;
  }
  return out;
}


bool path_less(std::string_view a, std::string_view b) {
  auto ca = path_components(a), cb = path_components(b);
  // Comparing whole components makes a path sort just before the paths inside it: "a" < "a/b".
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

uint64_t fnv1a64(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::string hex16(uint64_t v) {
  // 16 digits and the terminating NUL.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::optional<std::string> env_bytes(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> home_dir() {
  if (auto h = env_bytes("HOME"); h && !h->empty()) return h;
  // sysconf may answer -1 when it has no suggestion; 512 bytes are used then.
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(suggested > 0 ? static_cast<size_t>(suggested) : 512);
  struct passwd pw {};
  struct passwd* result = nullptr;
  // A non-zero return, or no entry for the user, gives none.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result) return std::nullopt;
  if (!result->pw_dir || !*result->pw_dir) return std::nullopt;
  return std::string(result->pw_dir);
}

std::string temp_dir() {
  // A set but empty TMPDIR is returned as it is.
  if (auto t = env_bytes("TMPDIR")) return *t;
  // No per-user temporary folder is reported here beyond TMPDIR.
  return "/tmp";
}

std::string user_data_dir() {
  if (auto h = home_dir()) return path_join(path_join(*h, "Library/Application Support"), "Vond");
  return path_join(temp_dir(), "Vond");
}

std::optional<std::string> downloads_dir() {
  // HOME is read directly, not through home_dir, so an empty HOME gives "Downloads" and the user
  // database is never asked.
  auto home = env_bytes("HOME");
  if (!home) return std::nullopt;
  // utf8_lossy turns the raw bytes into text, replacing invalid sequences.
  return utf8_lossy(path_join(*home, "Downloads"));
}

}  // namespace vond
