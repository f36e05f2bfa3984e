// Cleaning never crosses into another file system (as rm --one-file-system): a folder of another
// file system mounted in a cache folder, or over the cache folder itself, counts nothing and is
// left alone. The mounts are real ones (a tmpfs in a mount namespace of a child process).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "platform/fake/fake_runner.hpp"
#include "support/tool_fixture.hpp"
#include "tools/cleaner.hpp"
#include "tools/measure.hpp"
#include "tools/remove.hpp"

namespace vond::tools {
namespace {

using namespace testing;

class CleanerMounts : public ::testing::Test {
 protected:
  CleanerMounts()
      : home(tree / "h\xC3\xB4me"), home_env("HOME", home), temp_env("TMPDIR", tree / "tmp"), scoped_runner(runner) {
    make_dirs(tree / "tmp");
  }
  std::string at(std::string_view relative) const { return home + "/" + std::string(relative); }
  // clean_item's reply as JSON text, or its error.
  static std::string clean(const std::string& id, bool run) {
    auto r = clean_item(id, run);
    return r.ok() ? r->dump() : "error: " + r.error();
  }
  static std::string report(const std::string& id, int bytes, int files, int errors) {
    return R"({"id":")" + id + R"(","status":"ok","bytes":)" + std::to_string(bytes) + R"(,"files":)" +
           std::to_string(files) + R"(,"errors":)" + std::to_string(errors) + "}";
  }
  // Runs fn with a tmpfs mounted at each folder (made first); skips where no mount can be made.
  std::string with_mounts(const std::vector<std::string>& folders, const std::function<std::string()>& fn) {
    for (const auto& f : folders) make_dirs(f);
    std::string why;
    auto out = run_with_mounts(folders, fn, why);
    if (!out) {
      skipped = why;
      return "";
    }
    return *out;
  }

  TempTree tree;
  std::string home;
  ScopedEnv home_env, temp_env;
  platform::FakeRunner runner;  // pgrep is missing: nothing counts as running
  platform::ScopedProgramRunner scoped_runner;
  std::string skipped;
};

// A share mounted as a cache folder, and a disk mounted deeper inside another one.
TEST_F(CleanerMounts, WhatIsBelowAMountPointInACacheFolderCountsNothingAndStays) {
  const std::string share = at("Library/Caches/share"), disk = at("Library/Caches/deep/disk");
  write_file(at("Library/Caches/app.cache/data"), std::string(100, 'a'));
  write_file(at("Library/Caches/deep/keep.bin"), std::string(10, 'k'));
  const std::string out = with_mounts({share, disk}, [&] {
    write_file(share + "/file", std::string(1000, 's'));
    write_file(share + "/sub/x", std::string(50, 's'));
    write_file(disk + "/big", std::string(500, 'd'));
    const std::string before_share = tree_snapshot(share), before_disk = tree_snapshot(disk);
    std::string lines;
    lines += "measured " + clean("system.caches", false) + "\n";
    const Measure deep = measure_path(at("Library/Caches/deep"));
    lines += "deep " + std::to_string(deep.bytes) + " " + std::to_string(deep.files) + "\n";
    lines += "cleaned " + clean("system.caches", true) + "\n";
    lines += std::string("share ") + (tree_snapshot(share) == before_share ? "kept" : "changed") + "\n";
    lines += std::string("disk ") + (tree_snapshot(disk) == before_disk ? "kept" : "changed") + "\n";
    for (const char* gone : {"Library/Caches/app.cache", "Library/Caches/deep/keep.bin"})
      lines += std::string(gone) + (exists_nofollow(at(gone)) ? " there" : " gone") + "\n";
    return lines;
  });
  if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
  EXPECT_EQ(out, "measured " + report("system.caches", 110, 2, 0) + "\n" +
                     "deep 10 1\n" +
                     // deep/ is removed only in part (its mount point stays): one error, nothing counted.
                     "cleaned " + report("system.caches", 100, 1, 1) + "\n" +
                     "share kept\ndisk kept\n"
                     "Library/Caches/app.cache gone\nLibrary/Caches/deep/keep.bin gone\n");
}

// Another file system mounted over the folder an item cleans: the folder is not the cache the item
// means, so nothing in it is measured or removed.
TEST_F(CleanerMounts, AFolderMountedOverTheTargetsFolderIsLeftAlone) {
  const std::string logs = at("Library/Logs");
  const std::string out = with_mounts({logs}, [&] {
    write_file(logs + "/app.log", std::string(200, 'l'));
    write_file(logs + "/old/1.log", std::string(20, 'l'));
    const std::string before = tree_snapshot(logs);
    std::string lines = "measured " + clean("system.logs", false) + "\n";
    lines += "cleaned " + clean("system.logs", true) + "\n";
    return lines + (tree_snapshot(logs) == before ? "kept" : "changed");
  });
  if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
  EXPECT_EQ(out, "measured " + report("system.logs", 0, 0, 0) + "\ncleaned " + report("system.logs", 0, 0, 0) +
                     "\nkept");
}

// The removal itself keeps to the file system of the folder it removes from: a mount point handed
// to it is refused whole, one inside a folder stays with all below it.
TEST_F(CleanerMounts, RemovalStaysOnTheFileSystemOfItsFolder) {
  const std::string in = tree / "in";
  write_file(in + "/folder/file", "x");
  const std::string out = with_mounts({in + "/mounted", in + "/folder/inner"}, [&] {
    write_file(in + "/mounted/m", "m");
    write_file(in + "/folder/inner/i", "i");
    UniqueFd fd(::open(in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto outcome = [](const Result<void, int>& r) { return r.ok() ? std::string("ok") : std::strerror(r.error()); };
    std::string lines = "mounted: " + outcome(remove_entry_at(fd.get(), "mounted")) + "\n";
    lines += "folder: " + outcome(remove_entry_at(fd.get(), "folder")) + "\n";
    for (const char* left : {"mounted/m", "folder/inner/i", "folder/file"})
      lines += std::string(left) + (exists_nofollow(in + "/" + left) ? " there" : " gone") + "\n";
    return lines;
  });
  if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
  const std::string exdev = std::strerror(EXDEV);
  EXPECT_EQ(out, "mounted: " + exdev + "\nfolder: " + exdev + "\nmounted/m there\nfolder/inner/i there\nfolder/file gone\n");
}

}  // namespace
}  // namespace vond::tools
