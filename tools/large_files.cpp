/*
 * Finds the largest regular files under the user's home, keeping at most LARGE_FILES_MAX of at
 * least LARGE_FILE_MIN_BYTES in a min-heap ordered by large_file_less. large_files asks mdfind
 * first and passes each listed path through include_in_large_files and large_file_entry. When
 * mdfind cannot run or fails, walk_large_files prunes the same exclusions while walking. Both
 * routes end in take(), largest first, and a path is written into the reply only when it is valid
 * UTF-8.
 */
#include "tools/large_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <span>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "tools/text.hpp"
#include "tools/measure.hpp"
#include "tools/roots.hpp"
#include "tools/walker.hpp"

namespace vond::tools {

namespace {

LargeFile from_stat(std::string path, const struct stat& st) {
  LargeFile f;
  f.bytes = static_cast<uint64_t>(st.st_size);
  f.path = std::move(path);
  // A modification time before 1970 has negative seconds and is stored as 0.
  f.modified = st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
  return f;
}

bool excluded_component(std::string_view raw) {
  // Matching uses the lossy form, so an invalid byte does not stop the "." test. The extension is
  // lowered first: "Movie.App" gives "app" and is excluded.
  std::string name = utf8_lossy(raw);
  if (name.starts_with('.')) return true;
  const auto extension = file_extension(name);
  if (!extension) return false;
  std::string ext = lower_for_ascii_match(*extension);
  return std::find(PACKAGE_EXTENSIONS.begin(), PACKAGE_EXTENSIONS.end(), ext) != PACKAGE_EXTENSIONS.end();
}

// The filter on the components after home's.
bool include_relative(std::span<const std::string_view> rest) {
  // Only the first component after home is tested, so ~/Documents/Library still passes.
  if (!rest.empty() && (rest[0] == "Library" || rest[0] == "AppData")) return false;
  for (auto c : rest)
    if (excluded_component(c)) return false;
  return true;
}

}  // namespace

// A total order: among files of equal size, the smaller path is the lesser and is evicted first
// when the heap overflows.
bool large_file_less(const LargeFile& a, const LargeFile& b) {
  if (a.bytes != b.bytes) return a.bytes < b.bytes;
  if (path_less(a.path, b.path)) return true;
  if (path_less(b.path, a.path)) return false;
  return a.modified < b.modified;
}

bool include_in_large_files(std::string_view home, std::string_view path) {
  const auto h = path_components(home);
  const auto p = path_components(path);
  // Components are compared whole, so a home "/Users/al" does not contain "/Users/alice/x". Home
  // itself leaves an empty rest, which passes.
  if (p.size() < h.size() || !std::equal(h.begin(), h.end(), p.begin())) return false;
  return include_relative(std::span(p).subspan(h.size()));
}

std::optional<LargeFile> large_file_entry(const std::string& path) {
  // A NUL byte would cut the path short and make lstat describe another file.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  struct stat st {};
  // lstat, so a link to a large file is not reported. Anything not regular, or a path gone since
  // mdfind listed it, is dropped.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return from_stat(path, st);
}

void LargeFileSelection::add(LargeFile file) {
  heap_.push(std::move(file));
  // The heap never holds more than LARGE_FILES_MAX. The popped file is the least by
  // large_file_less, which may be the one just added.
  if (heap_.size() > LARGE_FILES_MAX) heap_.pop();
}

// Popping yields ascending selection order, so the reversed list is largest first. The selection
// is empty afterward.
std::vector<LargeFile> LargeFileSelection::take() {
  std::vector<LargeFile> out;
  out.reserve(heap_.size());
  while (!heap_.empty()) {
    out.push_back(heap_.top());
    heap_.pop();
  }
  std::reverse(out.begin(), out.end());
  std::stable_sort(out.begin(), out.end(), [](const LargeFile& a, const LargeFile& b) { return a.bytes > b.bytes; });
  return out;
}

std::vector<LargeFile> walk_large_files(const std::string& home) {
  LargeFileSelection selection;
  // follow_start lets a home reached through a link be walked; below it, no link is followed.
  TreeWalker walker(AT_FDCWD, home, home,
                    {.follow_start = true, .report_leave = false, .paths = false, .one_mount = true});
  while (const WalkEntry* e = walker.next()) {
    // An entry's path is home joined with the names walked down, and a folder is entered only
    // when its own path passed; so testing the entry's own name is include_in_large_files.
    std::string_view name = e->name;
    if ((e->depth == 1 && (name == "Library" || name == "AppData")) || excluded_component(name)) {
      walker.skip_children();
      continue;
    }
    if (e->other_mount) continue;  // not entered either
    // An entry whose metadata could not be read is never selected.
    if (e->has_stat && S_ISREG(e->st.st_mode) && static_cast<uint64_t>(e->st.st_size) >= LARGE_FILE_MIN_BYTES)
      selection.add(from_stat(path_join(e->folder, e->name), e->st));
  }
  return selection.take();
}

Result<Json, std::string> large_files() {
  const std::string home = user_roots().home;
  const std::string home_text = utf8_lossy(home);
  const std::string query = "kMDItemFSSize >= " + std::to_string(LARGE_FILE_MIN_BYTES);
  std::vector<LargeFile> found;
  auto mdfind = run_command("/usr/bin/mdfind", {"-onlyin", home_text, query});
  // A run that succeeds with empty output selects nothing and does not fall back to the walk.
  if (mdfind && mdfind->success) {
    LargeFileSelection selection;
    std::string_view text = mdfind->text;
    while (!text.empty()) {
      auto nl = text.find('\n');
      std::string_view line = text.substr(0, nl);
      // A trailing carriage return is removed only from a line ended by a newline.
      if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
      std::string path(line);
      // Each line from the index is held to the same exclusions as the walk and checked with lstat
      // before it is kept.
      if (!include_in_large_files(home, path)) continue;
      if (auto f = large_file_entry(path)) selection.add(std::move(*f));
    }
    found = selection.take();
  } else {
    found = walk_large_files(home);
  }
  Json out = Json::array();
  for (const auto& f : found) {
    Json entry = Json::object({{"bytes", f.bytes}});
    // The first path that is not valid UTF-8 fails the whole command, and the entries already
    // built are dropped.
    if (auto written = path_to_json(entry, f.path); !written) return err(std::move(written).error());
    entry.set("modified", f.modified);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace vond::tools
