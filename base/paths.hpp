#pragma once
// Paths as raw bytes (std::string) and the per-user folders; their text forms are base/text.hpp's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vond {

// folder + "/" + name; no separator when folder is empty or already ends with "/".
std::string path_join(std::string_view folder, std::string_view name);
// A path ends at its last name: separators and "." components after the first character do not
// count ("a/b/" and "a/b/." end at "b"). Both answer a part of path as written.
// The last component when it names an entry: none for "", "/", ".", and a last component "..".
std::optional<std::string_view> path_file_name(std::string_view path);
// Everything before the last component, without the separators and "." components that end it:
// "/a/b" gives "/a", "/a" gives "/", "a" and "." give "", "a/.." gives "a"; none for "" and "/".
std::optional<std::string_view> path_parent(std::string_view path);
// A file name split at its last ".": a name without one, or whose only "." is its first character
// (".app"), and "..", have no extension and are their own stem; "x." has the extension "".
std::string_view file_stem(std::string_view name);
std::optional<std::string_view> file_extension(std::string_view name);
// One entry name, which stays where it is joined: not empty, not "." or "..", no "/" and no NUL.
bool is_entry_name(std::string_view name);
// The components: "/" first for an absolute path, then each name; repeated separators and "."
// after the first component are dropped, ".." is kept.
std::vector<std::string_view> path_components(std::string_view path);
// `inner` lies below `outer`, component by component; or is `outer` itself, when `or_same`.
bool path_within(std::string_view outer, std::string_view inner, bool or_same);
// The absolute path with every link, "." and ".." resolved; the errno value when it cannot be
// (EINVAL for a path holding a NUL byte).
Result<std::string, int> resolve_path(const std::string& path);
// Components compared one by one, each as bytes ("a/b" < "a-b" because "a" < "a-b").
bool path_less(std::string_view a, std::string_view b);

// FNV-1a, 64 bits.
uint64_t fnv1a64(std::string_view bytes);
// 16 lower-case hexadecimal digits, zero-padded.
std::string hex16(uint64_t v);

// The environment variable's raw bytes, or none when unset.
std::optional<std::string> env_bytes(const char* name);

// HOME when set and not empty, else the user database's home folder when that is not empty.
std::optional<std::string> home_dir();
// TMPDIR when set, else the per-user temporary folder the system reports, else "/tmp".
std::string temp_dir();
// home/Library/Application Support/Vond, or temp_dir()/Vond without a home folder. Creates nothing.
std::string user_data_dir();
// HOME (raw bytes, even when empty) joined with "Downloads", as lossy text; none when HOME is
// unset. Whether the folder exists is not looked at.
std::optional<std::string> downloads_dir();

}  // namespace vond
