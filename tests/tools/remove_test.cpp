/*
 * Tests remove_entry_at, which removes a named entry relative to an open folder handle, taking
 * whole folders down and removing symbolic links as links instead of following them. Each test
 * builds a temporary tree with an "outside" area that the removal must not change, checked by
 * comparing snapshots at setup and teardown. Some tests pass a hook called per walked entry to
 * swap folders or files for links mid-walk. Others run as an unprivileged user or inject a failing
 * listing read to check which error is reported.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "support/tool_fixture.hpp"
#include "tools/remove.hpp"

namespace vond::tools {
namespace {

using namespace testing;

class Removal : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(tree / "outside/keep.txt", "keep me");
    write_file(tree / "outside/sub/deeper.txt", "me too");
    make_dirs(tree / "in");
    // The snapshot is taken after setup and TearDown requires it unchanged, so a removal that
    // followed a link into outside fails there.
    before = tree_snapshot(tree / "outside");
  }
  void TearDown() override { EXPECT_EQ(tree_snapshot(tree / "outside"), before); }

  Result<void, int> remove(const std::string& name, const std::function<void(const WalkEntry&)>& hook = {}) {
    // The handle on the "in" folder is opened per call and closed right after, so the removal gets
    // only the handle plus a bare name, never a path.
    int fd = ::open((tree / "in").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto r = remove_entry_at(fd, name, hook);
    ::close(fd);
    return r;
  }

  TempTree tree;
  std::string before;
};

TEST_F(Removal, FileGoes) {
  // A name with non-ASCII bytes checks that names pass through as raw bytes.
  write_file(tree / "in/f\xC3\xA9.txt", "x");
  EXPECT_TRUE(remove("f\xC3\xA9.txt").ok());
  EXPECT_FALSE(exists_nofollow(tree / "in/f\xC3\xA9.txt"));
}

TEST_F(Removal, LinkToFolderGoesAsALink) {
  make_link(tree / "outside", tree / "in/link");
  EXPECT_TRUE(remove("link").ok());
  EXPECT_FALSE(exists_nofollow(tree / "in/link"));
}

TEST_F(Removal, FolderGoesWholeWithLinksInsideRemovedAsLinks) {
  write_file(tree / "in/c/a/b/file", "1");
  write_file(tree / "in/c/\xFF\xFE", "2");
  make_link(tree / "outside", tree / "in/c/a/to-outside");
  make_link(tree / "outside/keep.txt", tree / "in/c/to-file");
  // A dangling link must go too; its missing target must not make the removal fail.
  make_link("/nonexistent", tree / "in/c/dangling");
  EXPECT_TRUE(remove("c").ok());
  EXPECT_FALSE(exists_nofollow(tree / "in/c"));
}

TEST_F(Removal, FolderDeeperThanTheHandleLimitGoesWhole) {
  std::string deep = tree / "in/deep";
  // Forty nested levels, each holding a file and a link to outside, so links must be removed as
  // links at every depth.
  for (int i = 0; i < 40; ++i) {
    deep += "/\xC3\xA9" + std::to_string(i);
    write_file(deep + "/f", "1");
    make_link(tree / "outside", deep + "/l");
  }
  EXPECT_TRUE(remove("deep").ok());
  EXPECT_FALSE(exists_nofollow(tree / "in/deep"));
}

TEST_F(Removal, FolderSwappedForALinkDuringTheWalkIsRemovedAsALink) {
  write_file(tree / "in/c/victim/inner", "1");
  write_file(tree / "in/c/other", "1");
  bool swapped = false;
  auto r = remove("c", [&](const WalkEntry& e) {
    // Only the entry named victim triggers the swap; all other entries are walked unchanged.
    if (e.name != "victim") return;
    // Between the listing and the descent, the folder becomes a link to the outside.
    ASSERT_EQ(std::rename((tree / "in/c/victim").c_str(), (tree / "in/moved-away").c_str()), 0);
    make_link(tree / "outside", tree / "in/c/victim");
    swapped = true;
  });
  EXPECT_TRUE(swapped);
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(exists_nofollow(tree / "in/c"));
  // The moved folder keeps its content, so the walk did not reach it after the swap, and the link
  // put in its place was removed without entering outside.
  EXPECT_TRUE(exists_nofollow(tree / "in/moved-away/inner"));
}

TEST_F(Removal, FileSwappedForALinkDuringTheWalkIsRemovedAsALink) {
  write_file(tree / "in/c/file", "1");
  auto r = remove("c", [&](const WalkEntry& e) {
    if (e.name != "file") return;
    ASSERT_EQ(::unlink((tree / "in/c/file").c_str()), 0);
    // The replacement link points at keep.txt; TearDown then shows that file survived.
    make_link(tree / "outside/keep.txt", tree / "in/c/file");
  });
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(exists_nofollow(tree / "in/c"));
}

TEST_F(Removal, CandidateSwappedForALinkBeforeRemovalIsRemovedAsALink) {
  make_link(tree / "outside", tree / "in/c");
  EXPECT_TRUE(remove("c").ok());
  EXPECT_FALSE(exists_nofollow(tree / "in/c"));
}

TEST_F(Removal, MissingEntryFails) {
  auto r = remove("nope");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ENOENT);
}

// As root nothing is refused for lack of permission; the removal then runs as an unprivileged user.
TEST_F(Removal, LockedSubfolderFailsWithPermissionAfterRemovingTheRest) {
  write_file(tree / "in/c/a.txt", "1");
  write_file(tree / "in/c/locked/b.txt", "2");
  write_file(tree / "in/c/z.txt", "3");
  // Ownership moves to the unprivileged user first, so the only refusal comes from the zero mode
  // on locked.
  tree.give_to_unprivileged();
  ::chmod((tree / "in/c/locked").c_str(), 0);
  std::string got = run_unprivileged([&] {
    auto r = remove("c");
    return r.ok() ? std::string("ok") : std::to_string(r.error());
  });
  EXPECT_EQ(got, std::to_string(EACCES));
  // The error is returned only after the entries on both sides of locked are gone, so one failing
  // entry does not stop the rest.
  EXPECT_TRUE(exists_nofollow(tree / "in/c/locked"));
  EXPECT_FALSE(exists_nofollow(tree / "in/c/a.txt"));
  EXPECT_FALSE(exists_nofollow(tree / "in/c/z.txt"));
  before = tree_snapshot(tree / "outside");  // ownership changed above, not by the removal
}

TEST_F(Removal, EmptyUnreadableFolderStillGoes) {
  make_dirs(tree / "in/c/locked-empty");
  tree.give_to_unprivileged();
  ::chmod((tree / "in/c/locked-empty").c_str(), 0);
  // Removing an empty folder needs no permission to list it, so the unreadable folder must not
  // block the removal.
  std::string got = run_unprivileged([&] { return remove("c").ok() ? std::string("ok") : std::string("failed"); });
  EXPECT_EQ(got, "ok");
  EXPECT_FALSE(exists_nofollow(tree / "in/c"));
  before = tree_snapshot(tree / "outside");
}

// A listing that fails part way (an I/O error of the file system): what was listed goes, the rest
// of the folder stays, and the removal fails with the listing's own error, not with the folder
// found not empty afterwards; the same for the folder given and for one inside it.
TEST_F(Removal, ListingThatFailsPartWayIsTheFailure) {
  // Each pass rewrites the files, because the previous pass removed part of them.
  for (const char* failing : {"c", "c/d"}) {
    for (int i = 0; i < 8; ++i) {
      write_file(tree / "in/c/d/f" + std::to_string(i), "1");
      write_file(tree / "in/c/g" + std::to_string(i), "1");
    }
    struct stat target {};
    // The failing folder is recognized by device and inode, since the injected read receives only
    // a handle.
    ASSERT_EQ(::stat((tree / "in/" + failing).c_str(), &target), 0);
    int reads = 0;
    // Other folders pass straight to getdents64; the target's first read is capped at 128 bytes so
    // only a few entries come back, and every later read fails with EIO.
    ListingRead read{[&](int fd, void* buffer, size_t size) -> ssize_t {
      struct stat st {};
      if (::fstat(fd, &st) != 0 || st.st_dev != target.st_dev || st.st_ino != target.st_ino)
        return ::getdents64(fd, buffer, size);
      // A few entries, then the error.
      if (++reads == 1) return ::getdents64(fd, buffer, 128);
      errno = EIO;
      return -1;
    }};
    ScopedListingRead scoped(read);
    auto r = remove("c");
    ASSERT_FALSE(r.ok()) << failing;
    EXPECT_EQ(r.error(), EIO) << failing;
    // Some entries were listed and went, the others stay.
    const auto left = std::distance(std::filesystem::directory_iterator(tree / "in/" + failing),
                                    std::filesystem::directory_iterator());
    EXPECT_GT(left, 0) << failing;
    // Upper bounds: c holds eight g files plus d, nine entries; c/d holds eight files. Fewer left
    // shows the listed entries went.
    EXPECT_LT(left, failing == std::string("c") ? 9 : 8) << failing;
  }
}

}  // namespace
}  // namespace vond::tools
