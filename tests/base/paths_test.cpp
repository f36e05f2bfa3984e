/*
 * Checks the path and text helpers by giving each one fixed inputs and comparing its answer. Most
 * checks are tables of cases, and `<<` names the failing input. The name, parent, component, order
 * and containment tests fix how separators, repeated slashes, '.' and '..' are treated.
 * `resolve_path` runs against a real temporary folder that holds a symbolic link. `user_data_dir`
 * runs after HOME and TMPDIR are changed with setenv, and nothing here sets them back, so later
 * tests in the same process see the new values.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/error.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "tests/support/temp_env.hpp"

namespace vond {
namespace {

TEST(Paths, JoinAddsOneSeparator) {
  EXPECT_EQ(path_join("/Users/ana", "Downloads"), "/Users/ana/Downloads");
  EXPECT_EQ(path_join("/Users/ana/", "Downloads"), "/Users/ana/Downloads");
  // An empty folder adds no separator, so the result is the bare name and not one that starts with
  // a slash.
  EXPECT_EQ(path_join("", "vond.sock"), "vond.sock");
}

TEST(Paths, FileNameAndParent) {
  EXPECT_EQ(path_file_name("/a/b/c.app"), "c.app");
  EXPECT_EQ(path_parent("/a/b/c.app"), "/a/b");
  EXPECT_EQ(path_parent("/a"), "/");
  // A path with no slash has an empty parent, not "."; "./a" in the table below gets "." only
  // because the dot is written there.
  EXPECT_EQ(path_parent("a"), "");
}

// Where a path ends: what names nothing at its end does not count, and what is left is answered
// as written. A folder joined with the name is the path's own entry again.
TEST(Paths, NameAndParentOfEveryShapeOfEnd) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> name, parent;
  };
  // `none` marks a path whose end names no entry (for the name) or that has nothing above it (for
  // the parent).
  const auto none = std::nullopt;
  // Traced: "/a/b/c/./" loses its trailing slashes and dot, which leaves "/a/b/c", so the name is
  // "c" and the parent is "/a/b". "/a/.." ends in '..', which names no entry, so the name is none
  // while the parent is the written "/a". A path made only of root, like "//", has neither.
  for (const Case& c : std::initializer_list<Case>{
           {"/a/b/c", "c", "/a/b"},
           {"/a/b/c/", "c", "/a/b"},
           {"/a/b/c//", "c", "/a/b"},
           {"/a/b/c/.", "c", "/a/b"},
           {"/a/b/c/./", "c", "/a/b"},
           {"x.plist/", "x.plist", ""},
           {"x.plist/.", "x.plist", ""},
           {"/a//b", "b", "/a"},
           {"/a/./b", "b", "/a"},
           {"a//b//c", "c", "a//b"},
           {"/a", "a", "/"},
           {"//a", "a", "/"},
           {"/./a", "a", "/"},
           {"a", "a", ""},
           {"./a", "a", "."},
           {".app", ".app", ""},
           {"/a/..", none, "/a"},
           {"a/../", none, "a"},
           {"..", none, ""},
           {".", none, ""},
           {"./", none, ""},
           {"/..", none, "/"},
           {"/", none, none},
           {"//", none, none},
           {"/.", none, none},
           {"", none, none},
       }) {
    // Every row shares these two assertions, so `<< c.path` is what shows which row failed.
    EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
    EXPECT_EQ(path_parent(c.path), c.parent) << c.path;
  }
}

TEST(Paths, StemAndExtensionSplitAtTheLastDotButNotALeadingOne) {
  struct Case {
    std::string_view name, stem;
    std::optional<std::string_view> extension;
  };
  // Traced: for "..." the last dot is at index 2, so the stem is ".." and the extension is present
  // but empty. For "x." the extension is "" rather than none, which tells a name that ends in a
  // dot apart from a name with no dot at all.
  for (const Case& c : std::initializer_list<Case>{
           {"Editor.app", "Editor", "app"},
           {"a.b.plist", "a.b", "plist"},
           {"x.", "x", ""},
           {"README", "README", std::nullopt},
           {".app", ".app", std::nullopt},
           {".hidden.app", ".hidden", "app"},
           {"..", "..", std::nullopt},
           {"...", "..", ""},
           {"", "", std::nullopt},
       }) {
    EXPECT_EQ(file_stem(c.name), c.stem) << c.name;
    EXPECT_EQ(file_extension(c.name), c.extension) << c.name;
  }
}

TEST(Paths, AnEntryNameStaysWhereItIsJoined) {
  // Accepted names include ones that begin with dots, contain a space or hold a lone high byte.
  for (std::string_view name : {"a", ".a", "..a", "a b", "\xff"}) EXPECT_TRUE(is_entry_name(name)) << name;
  // The NUL case is built with an explicit length of 3; a plain literal would end the view at the
  // NUL and test only "a".
  for (std::string_view name : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                std::string_view("a/b"), std::string_view("/"), std::string_view("a\0b", 3)})
    EXPECT_FALSE(is_entry_name(name)) << name;
}

TEST(Paths, ComponentsDropRepeatedSeparatorsAndInnerDots) {
  using V = std::vector<std::string_view>;
  // A leading "/" is kept as its own component and inner "." is dropped; a leading "." and the
  // ".." in the next case are kept.
  EXPECT_EQ(path_components("/a//b/./c/"), (V{"/", "a", "b", "c"}));
  EXPECT_EQ(path_components("./a/../b"), (V{".", "a", "..", "b"}));
  EXPECT_EQ(path_components(""), V{});
}

TEST(Paths, OrderComparesComponents) {
  // The comparison works by components, not bytes. As bytes '/' sorts after '-', yet the component
  // "a" comes before "a-b", so "/a/b" is less.
  EXPECT_TRUE(path_less("/a/b", "/a-b"));
  EXPECT_FALSE(path_less("/a-b", "/a/b"));
  EXPECT_TRUE(path_less("/a", "/a/b"));
  // A trailing slash adds no component, so the two paths are equal and neither is less.
  EXPECT_FALSE(path_less("/a/b/", "/a/b"));
}

TEST(Paths, LossyUtf8ReplacesEachInvalidPart) {
  EXPECT_EQ(utf8_lossy("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xe2\x82"), "\xEF\xBF\xBD");  // truncated sequence: one replacement
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));
  EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x98\x80"));
  // The size function is checked against the length of the text actually built, so the two can't
  // drift apart on any of these inputs.
  for (std::string_view bytes : {"", "caf\xc3\xa9", "a\xff" "b", "\xe2\x82", "\xed\xa0\x80", "\xf0\x9f\x98", "\xff\xfe\xfd"})
    EXPECT_EQ(utf8_lossy_size(bytes), utf8_lossy(bytes).size()) << debug_quoted(bytes);
}

TEST(Paths, WithinComparesWholeComponents) {
  struct Case {
    const char* outer;
    const char* inner;
    bool or_same;
    bool within;
  };
  // With `or_same` set, equal paths count as within. Because whole components are compared, a
  // sibling whose last name merely begins with the outer's last name is not inside it. A path with
  // doubled slashes and "." still counts as inside.
  for (const Case& c : std::initializer_list<Case>{
           {"/home/ana", "/home/ana/Library", false, true},
           {"/home/ana", "/home/ana", false, false},
           {"/home/ana", "/home/ana/", true, true},
           {"/home/ana", "/home/anastasia", true, false},
           {"/home/ana/", "/home//ana/./x", false, true},
           {"/home/ana", "/home", true, false},
           {"/", "/etc", false, true}}) {
    EXPECT_EQ(path_within(c.outer, c.inner, c.or_same), c.within) << c.outer << " ~ " << c.inner;
  }
}

TEST(Paths, ResolveFollowsLinksAndReportsErrno) {
  test_support::TempDir dir;
  namespace fs = std::filesystem;
  // The temporary folder is resolved first because the expected results are compared as resolved
  // strings, and the folder's own path may pass through a link.
  const std::string root = resolve_path(dir.path()).value();
  fs::create_directories(root + "/réel/sous");
  fs::create_directory_symlink(root + "/réel", root + "/lien");
  // The link is followed before ".." is applied, so the result is the link's target, not the
  // folder that holds the link; the non-ASCII folder name must come back byte for byte.
  EXPECT_EQ(resolve_path(root + "/lien/sous/..").value(), root + "/réel");
  EXPECT_EQ(resolve_path(root + "/absent").error(), ENOENT);
  // The embedded NUL (explicit length 5) reaches the resolver whole and is answered with EINVAL
  // instead of the path being cut short.
  EXPECT_EQ(resolve_path(root + std::string("/r\0el", 5)).error(), EINVAL);
}

TEST(Paths, Fnv1a64) {
  // Known digests of the empty input and of one letter pin the hash's starting value and
  // multiplier.
  EXPECT_EQ(hex16(fnv1a64("")), "cbf29ce484222325");
  EXPECT_EQ(hex16(fnv1a64("a")), "af63dc4c8601ec8c");
}

TEST(Paths, UserDataDirFollowsHome) {
  setenv("HOME", "/Users/ana", 1);
  EXPECT_EQ(user_data_dir(), "/Users/ana/Library/Application Support/Vond");
  setenv("HOME", "", 1);
  // TMPDIR is set so that a fallback to it would be caught by the check below.
  setenv("TMPDIR", "/var/tmp/x", 1);
  // An empty HOME falls back to the user database, which always names a folder here.
  EXPECT_NE(user_data_dir(), "/var/tmp/x/Vond");
}

TEST(Errors, OsErrorText) {
  // The code is shown as the system's message followed by "(os error N)".
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  // `context` wraps an inner error; `chain_text` joins the messages with ": ", outermost first.
  auto e = Error::context("invalid response from the daemon", Error::text("EOF while parsing a value at line 1 column 0"));
  EXPECT_EQ(chain_text(e), "invalid response from the daemon: EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace vond
