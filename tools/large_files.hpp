#pragma once
// The large-file finder: the user's largest ordinary files outside Library, hidden folders and
// package folders, from the Spotlight index or, when it cannot answer, from a walk of the home.
#include <array>
#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vond::tools {

inline constexpr uint64_t LARGE_FILE_MIN_BYTES = 52428800;  // 50 MiB
inline constexpr size_t LARGE_FILES_MAX = 100;
inline constexpr std::array<std::string_view, 13> PACKAGE_EXTENSIONS{
    "app",       "pvm",          "utm",          "logicx",        "bundle",         "vmwarevm",     "tvlibrary",
    "fcpbundle", "framework",    "musiclibrary", "photolibrary",  "photoslibrary",  "imovielibrary"};

struct LargeFile {
  uint64_t bytes = 0;
  std::string path;
  uint64_t modified = 0;  // whole seconds since 1970; 0 before 1970
};

// Selection order: bytes, then path (component by component), then modified.
bool large_file_less(const LargeFile& a, const LargeFile& b);

// Whether `path` may be reported or, for a folder, entered: it lies below `home` (component by
// component; home itself passes), its first component after home is not "Library" or "AppData",
// and no component after home begins with "." or has an extension (after a last dot that is not
// the first character) whose lower-case form is in PACKAGE_EXTENSIONS.
bool include_in_large_files(std::string_view home, std::string_view path);

// The path as a LargeFile when its own metadata (not following a link) says regular file; none for
// a path holding a NUL byte (no file has such a name).
std::optional<LargeFile> large_file_entry(const std::string& path);

// Keeps the LARGE_FILES_MAX greatest files by the selection order, in logarithmic time per file.
class LargeFileSelection {
 public:
  void add(LargeFile file);
  // The kept files, largest size first.
  std::vector<LargeFile> take();

 private:
  struct Greater {
    bool operator()(const LargeFile& a, const LargeFile& b) const { return large_file_less(b, a); }
  };
  std::priority_queue<LargeFile, std::vector<LargeFile>, Greater> heap_;  // smallest on top
};

// The home walk: depth first, no link followed, excluded folders pruned, regular files of at least
// LARGE_FILE_MIN_BYTES selected, nothing taken from a mount point or below one (the home's own
// mount only). Largest first.
std::vector<LargeFile> walk_large_files(const std::string& home);

// The `large_files` command: mdfind -onlyin HOME "kMDItemFSSize >= 52428800" when it runs and
// succeeds (even with an empty answer), the walk otherwise; [{bytes, path, modified}] largest
// first. Fails with "path contains invalid UTF-8 characters" for a path that cannot be written.
Result<Json, std::string> large_files();

}  // namespace vond::tools
