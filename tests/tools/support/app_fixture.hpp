#pragma once
// Fixtures for the installed-applications tests: bundles with XML or binary Info.plist files, a
// pgrep that matches its pattern as the real one does, a Trash that refuses chosen paths, and the
// surroundings every such test starts from.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/fake_runner.hpp"
#include "platform/trash.hpp"
#include "tool_fixture.hpp"
#include "tools/roots.hpp"

namespace vond::tools::testing {

using PlistStrings = std::vector<std::pair<std::string, std::string>>;

// A property list whose root dictionary holds these strings, in this order.
std::string xml_plist(const PlistStrings& strings);
std::string binary_plist(const PlistStrings& strings);
// The same document in binary form, written by the library itself (empty when it is no plist).
std::string binary_of_xml(const std::string& xml);

// A binary property list of these encoded objects (object 0 the root), with one-byte offsets and
// references: lists the library would not write, such as text holding NUL.
std::string binary_of(const std::vector<std::string>& objects);
// A string object of the binary form, shorter than 256 units: 8-bit, or UTF-16 of the same ASCII
// text.
std::string text_object(const std::string& text, bool utf16 = false);

// A UTF-16 string object of the binary form holding these units as they are, shorter than 256
// units: they need not be valid UTF-16.
std::string utf16_object(const std::u16string& units);

// UTF-8 text (well formed) as UTF-16 bytes of the given order, without a byte-order mark.
std::string utf16_bytes(std::string_view utf8, bool big_endian);
// The XML document written in UTF-16 of that order: a byte-order mark, then the document with an
// encoding it declares as "UTF-8" declared as "UTF-16".
std::string utf16_xml(std::string xml, bool big_endian);

enum class PlistForm { Xml, Binary };

// An application bundle: Contents/Info.plist with the identifier and version that are given, and
// an executable of `executable_bytes` bytes in Contents/MacOS.
void make_bundle(const std::string& path, std::optional<std::string> bundle_id,
                 std::optional<std::string> version = std::nullopt, PlistForm form = PlistForm::Xml,
                 size_t executable_bytes = 100);

// The program /usr/bin/pgrep -f as it behaves while these command lines run: its second argument
// is an extended regular expression searched in each line; status 0 with a process id when one
// matches, 1 when none does, 2 when the pattern does not compile or the arguments are not "-f" and
// a pattern.
platform::FakeRunner::Handler pgrep_over(std::vector<std::string> running);

// Records the original path of every item handed over; fails for the paths given to refuse(),
// moves nothing, and does not look at the item expected.
class SelectiveTrash final : public platform::Trash {
 public:
  void refuse(const std::string& path, std::string text);
  std::vector<std::string> paths() const;
  Result<void, std::string> move_to_trash_at(int dir_fd, const std::string& name, const std::string& original_path,
                                             std::optional<platform::ItemId> expected) override;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> refused_;
  std::vector<std::string> paths_;
};

// In a fresh tree: a system root and a home, each with its Applications folder, and a folder
// outside both. pgrep is missing (nothing counts as running) until a test answers for it; moves go
// to a SelectiveTrash until the test calls use_freedesktop_trash().
class AppsTest : public ::testing::Test {
 public:
  AppsTest();
  std::string sys_apps() const { return root + "/Applications"; }
  std::string user_apps() const { return home + "/Applications"; }
  std::string lib(std::string_view rel) const { return home + "/Library/" + std::string(rel); }
  // Moves go to a freedesktop Trash of this test from here on; returns its folder.
  const std::string& use_freedesktop_trash();
  // A path with the fixture's folders written as $R (system root), $H (home) and $O (outside).
  std::string shown(const std::string& path) const;
  // app_uninstall's answer on one line: "trashed <path>… failed <path> (<text>)…", or "error: <text>".
  std::string uninstall(const std::string& path) const;
  // app_details's answer on one line: "leftovers <path>…", or "error: <text>".
  std::string details(const std::string& path) const;

  TempTree tree;
  std::string root, home, outside;
  ScopedSystemRoot scoped_root;
  ScopedEnv home_env;
  platform::FakeRunner runner;
  std::optional<platform::ScopedProgramRunner> scoped_runner;
  SelectiveTrash trash;
  std::optional<platform::ScopedTrash> scoped_trash;
  std::optional<ScopedFreedesktopTrash> freedesktop;
};

}  // namespace vond::tools::testing
