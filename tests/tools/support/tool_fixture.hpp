#pragma once
// Fixtures for the tool tests: temporary trees with non-ASCII names, environment overrides, tree
// snapshots, and running code as an unprivileged user when the tests run as root.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_env.hpp"

namespace vond::tools::testing {

// A fresh folder under the system temporary folder, with a non-ASCII name; removed with
// everything in it (permissions restored first) when the object goes.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const;
  // Hands the whole tree to the unprivileged user (when running as root) so that code run through
  // run_unprivileged can read, change and remove it.
  void give_to_unprivileged() const;

 private:
  std::string path_;
};

void make_dirs(const std::string& path);
// Creates the file (and its folders) with these bytes.
void write_file(const std::string& path, std::string_view bytes = {});
// Creates a sparse file of exactly `size` bytes.
void write_sized(const std::string& path, uint64_t size);
void make_link(const std::string& target, const std::string& link);
// Sets the modification time of the entry itself (a link is not followed).
void set_mtime(const std::string& path, time_t seconds);
bool exists_nofollow(const std::string& path);
std::string read_file(const std::string& path);

using test_support::ScopedEnv;

// Every entry below root (sorted) with its kind, mode, size, link target and content: two equal
// snapshots mean nothing in the tree was touched.
std::string tree_snapshot(const std::string& root);

// How many times word stands in text (overlapping ones too).
size_t occurrences(const std::string& text, const std::string& word);

// Points the freedesktop Trash (XDG_DATA_HOME) at a fresh temporary folder on the same file system
// as the test trees while it lives, then puts the variable back and removes the folder: each test
// starts with an empty Trash of its own.
class ScopedFreedesktopTrash {
 public:
  ScopedFreedesktopTrash();
  ScopedFreedesktopTrash(const ScopedFreedesktopTrash&) = delete;
  ScopedFreedesktopTrash& operator=(const ScopedFreedesktopTrash&) = delete;
  // The Trash folder, with files/ and info/ below it once something was moved.
  const std::string& path() const { return trash_; }

 private:
  TempTree data_;
  ScopedEnv env_;
  std::string trash_;
};

bool running_as_root();
// Runs fn as uid/gid 65534 in a forked child when this process runs as root (permission errors
// cannot happen for root), else right here; returns what fn returned. The child sees a copy of
// this process's memory (installed fakes included) and environment.
std::string run_unprivileged(const std::function<std::string()>& fn);

// A mount made for a test on the existing folder `at`: a fresh, empty tmpfs (another file system),
// or, with `bind_from` set, a bind mount of that existing folder (the same file system and device
// number, another mount).
struct TestMount {
  std::string at;
  std::string bind_from;
};

// Runs fn in a forked child with a mount namespace of its own, in which the mounts are made in
// their order, gone with the child. The child sees a copy of this process's memory (installed
// fakes included). fn's answer, or none when this system lets the test make no mount (no root and
// no user namespaces); the reason is then in `why`.
std::optional<std::string> run_with_mounts(const std::vector<TestMount>& mounts,
                                           const std::function<std::string()>& fn, std::string& why);

}  // namespace vond::tools::testing
