// Every mount point is a boundary for what the tools measure, walk and remove, whatever is mounted
// there: another file system (a tmpfs) or a folder shown a second time (a bind mount, with the
// same device number). Nothing below a mount point counts or goes, and one in the place of a
// candidate stays with all below it, also when the mount is made while the tools run, and also
// where the kernel gives no mount id through statx. The mounts are real ones, made in a mount
// namespace of a child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/mounts.hpp"
#include "platform/fake/fake_runner.hpp"
#include "support/app_fixture.hpp"
#include "support/tool_fixture.hpp"
#include "tools/apps.hpp"
#include "tools/cleaner.hpp"
#include "tools/large_files.hpp"
#include "tools/measure.hpp"
#include "tools/remove.hpp"
#include "tools/trash.hpp"

namespace vond::tools {
namespace {

using namespace testing;

// Makes the folders of `mounts` and runs fn in a child with them mounted; "" with `skipped` set to
// the reason where this system lets the test make no mount.
std::string with_mounts(const std::vector<TestMount>& mounts, const std::function<std::string()>& fn,
                        std::string& skipped) {
  for (const auto& m : mounts) {
    make_dirs(m.at);
    if (!m.bind_from.empty()) make_dirs(m.bind_from);
  }
  std::string why;
  auto out = run_with_mounts(mounts, fn, why);
  if (!out) {
    skipped = why;
    return "";
  }
  return *out;
}

enum class Kind { Tmpfs, Bind };

// The mount of `kind` on `at`; a bind mount shows `source`.
TestMount mount_of(Kind kind, const std::string& at, const std::string& source) {
  return kind == Kind::Tmpfs ? TestMount{at, ""} : TestMount{at, source};
}

std::string kind_name(Kind kind) { return kind == Kind::Tmpfs ? "Tmpfs" : "Bind"; }
void PrintTo(Kind kind, std::ostream* os) { *os << kind_name(kind); }

std::string measured(const Measure& m) { return std::to_string(m.bytes) + " " + std::to_string(m.files); }

// Mount ids decide where the kernel gives them; where it gives none for either side, the entry's
// mark of a mount's root does, and only without that the device numbers (another file system is
// still a boundary then, a bind mount cannot be told).
TEST(OnOtherMount, ByIdWhereBothHaveOneElseByTheRootMarkElseByDevice) {
  struct Case {
    MountOf entry, folder;
    bool other;
  };
  const std::optional<uint64_t> none;
  const Case cases[] = {
      {{7, false, 1}, {7, false, 1}, false},
      {{7, std::nullopt, 1}, {8, std::nullopt, 1}, true},  // a bind mount: same device, another mount
      {{7, true, 1}, {7, false, 1}, false},                 // the ids decide where both have one
      {{none, true, 1}, {8, false, 1}, true},               // a mount's root, the same device
      {{7, true, 1}, {none, false, 1}, true},
      {{none, false, 2}, {none, false, 1}, false},          // no mount's root: the device does not decide
      {{none, std::nullopt, 1}, {8, std::nullopt, 1}, false},
      {{none, std::nullopt, 1}, {none, std::nullopt, 2}, true},
      {{7, std::nullopt, 1}, {none, std::nullopt, 2}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(on_other_mount(c.entry, c.folder), c.other)
        << c.entry.id.value_or(0) << "/" << c.entry.root.value_or(false) << "/" << c.entry.device << " in "
        << c.folder.id.value_or(0) << "/" << c.folder.device;
}

// Two folders anywhere: the ids decide where both have one, else the device numbers (the mark of
// a mount's root says nothing about folders apart).
TEST(SameMount, ByIdWhereBothHaveOneElseByDevice) {
  struct Case {
    MountOf a, b;
    bool same;
  };
  const std::optional<uint64_t> none;
  const Case cases[] = {
      {{7, true, 1}, {7, false, 1}, true},
      {{7, std::nullopt, 1}, {8, std::nullopt, 1}, false},  // a bind mount: same device, another mount
      {{none, true, 1}, {8, false, 1}, true},
      {{none, std::nullopt, 1}, {none, std::nullopt, 2}, false},
      {{7, std::nullopt, 1}, {none, std::nullopt, 2}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_mount(c.a, c.b), c.same) << c.a.id.value_or(0) << "/" << c.a.device << " " << c.b.id.value_or(0)
                                            << "/" << c.b.device;
    EXPECT_EQ(same_mount(c.b, c.a), c.same);
  }
}

// mount_at looks at the entry itself, or at the handle's folder, and fills in the same metadata as
// lstat.
TEST(MountAt, GivesTheEntrysMountAndItsOwnMetadata) {
  TempTree t;
  write_file(t / "f", "12345");
  make_link(t / "f", t / "link");
  const UniqueFd fd(::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {}, own {};
  auto file = mount_at(fd.get(), "f", &st);
  auto link = mount_at(fd.get(), "link", &own);
  auto folder = mount_at(fd.get(), "");
  ASSERT_TRUE(file && link && folder);
  EXPECT_FALSE(on_other_mount(*file, *folder));
  EXPECT_EQ(st.st_size, 5);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(S_ISLNK(own.st_mode));  // a link is not followed
  struct stat ref {};
  ASSERT_EQ(::lstat((t / "f").c_str(), &ref), 0);
  EXPECT_EQ(st.st_ino, ref.st_ino);
  EXPECT_EQ(st.st_dev, ref.st_dev);
  EXPECT_EQ(st.st_mtim.tv_sec, ref.st_mtim.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, ref.st_mtim.tv_nsec);
  EXPECT_EQ(mount_at(fd.get(), "missing").error(), ENOENT);
}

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
  // Runs fn with these mounts; the test skips where no mount can be made.
  std::string mounted(const std::vector<TestMount>& mounts, const std::function<std::string()>& fn) {
    return with_mounts(mounts, fn, skipped);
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
  const std::string out = mounted({{share, ""}, {disk, ""}}, [&] {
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
  const std::string out = mounted({{logs, ""}}, [&] {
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

// What is mounted makes no difference: a bind mount of a folder of the same file system is as much
// a boundary as another file system.
class MountKinds : public CleanerMounts, public ::testing::WithParamInterface<Kind> {
 protected:
  // The mount on `at` of the kind under test; a bind mount shows `source`, outside the home.
  TestMount mount(const std::string& at, const std::string& source) const { return mount_of(GetParam(), at, source); }
};

INSTANTIATE_TEST_SUITE_P(, MountKinds, ::testing::Values(Kind::Tmpfs, Kind::Bind),
                         [](const ::testing::TestParamInfo<Kind>& info) { return kind_name(info.param); });

// The removal itself keeps to the mount of the folder it removes from: a mount point handed to it
// is refused whole, one inside a folder stays with all below it.
TEST_P(MountKinds, RemovalStaysOnTheMountOfItsFolder) {
  const std::string in = tree / "in", elsewhere = tree / "elsewhere";
  write_file(in + "/folder/file", "x");
  const std::vector<TestMount> mounts = {mount(in + "/mounted", elsewhere + "/a"),
                                         mount(in + "/folder/inner", elsewhere + "/b")};
  const std::string out = mounted(mounts, [&] {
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
  EXPECT_EQ(out, "mounted: " + exdev + "\nfolder: " + exdev +
                     "\nmounted/m there\nfolder/inner/i there\nfolder/file gone\n");
  if (GetParam() == Kind::Bind) {
    EXPECT_EQ(read_file(elsewhere + "/a/m") + read_file(elsewhere + "/b/i"), "mi");
  }
}

// Every source of a mount id gives the kernel's same id, for an entry looked at by name and for a
// handle, so ids from any of them compare; without any, the mark of a mount's root is left.
TEST_P(MountKinds, EverySourceGivesTheSameMountId) {
  const std::string in = tree / "in";
  const std::string out = mounted({mount(in + "/point", tree / "elsewhere")}, [&] {
    const UniqueFd folder(::open(in.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd point(::open((in + "/point").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    auto seen = [&](const MountSources& sources) {
      MountSources use = sources;
      const ScopedMountSources scoped(use);
      std::string line;
      for (auto m : {mount_at(folder.get(), "point"), mount_at(point.get(), ""), mount_at(folder.get(), "")}) {
        if (!m) return std::string("error ") + std::strerror(m.error());
        line += (m->id ? std::to_string(*m->id) : "-") + (m->root ? (*m->root ? "r" : "n") : "") + " ";
      }
      return line;
    };
    const std::string all = seen({.handle_id = false, .fdinfo_id = false, .mount_root = false});
    std::string lines = "statx " + all + "\n";
    if (seen({.statx_id = false, .fdinfo_id = false, .mount_root = false}) == all) lines += "handle same\n";
    if (seen({.statx_id = false, .handle_id = false, .mount_root = false}) == all) lines += "fdinfo same\n";
    return lines + "mark " + seen({.statx_id = false, .handle_id = false, .fdinfo_id = false});
  });
  if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
  // The mount point's id, by name and by handle, then the folder's: another one.
  std::smatch ids;
  ASSERT_TRUE(std::regex_match(out, ids, std::regex("statx ([0-9]+) \\1 ([0-9]+) \nhandle same\nfdinfo same\nmark -r -r -n ")))
      << out;
  EXPECT_NE(ids[1].str(), ids[2].str());
}

// A folder mounted in one of three places of system.caches; what clean_item measures and removes,
// what measure_path finds at one folder, and what is left, the same whatever is mounted.
struct CacheMountCase {
  const char* name;
  const char* at;       // below the home: where the mount is
  bool from_home;       // a bind mount shows ~/Documents, else a folder outside the home
  const char* measure;  // below the home: the folder measure_path measures
  // clean_item's measured and cleaned reports (bytes, files, errors), measure_path's bytes and
  // files, and the entries that are left below the home
  int measured[3], cleaned[3];
  const char* measure_path;
  const char* left;
};

const CacheMountCase kCacheMounts[] = {
    // The issue's own case: the documents folder shown as a candidate stays whole.
    {"ACandidate", "Library/Caches/com.y", true, "Library/Caches", {100, 1, 0}, {100, 1, 0}, "100 1",
     "Library/Caches/app.cache gone\nLibrary/Caches/com.y kept\n"},
    // Deeper inside a candidate: the candidate goes in part, one error, nothing counted for it.
    {"InsideACandidate", "Library/Caches/com.y/sub", false, "Library/Caches/com.y", {110, 2, 0}, {100, 1, 1}, "10 1",
     "Library/Caches/app.cache gone\nLibrary/Caches/com.y/keep.bin gone\nLibrary/Caches/com.y/sub kept\n"},
    // On the folder the item cleans: it is not the cache the item means.
    {"TheTargetsFolder", "Library/Caches", false, "Library", {0, 0, 0}, {0, 0, 0}, "7 1", "Library/Caches kept\n"},
};

void PrintTo(const CacheMountCase& c, std::ostream* os) { *os << c.name; }

// What is mounted, and which sources of a mount id the kernel is taken to give (base/mounts.hpp).
struct Boundary {
  const char* name;
  Kind kind;
  MountSources sources;
};
void PrintTo(const Boundary& b, std::ostream* os) { *os << b.name; }

const Boundary kBoundaries[] = {
    {"Tmpfs", Kind::Tmpfs, {}},
    {"Bind", Kind::Bind, {}},
    // Without statx's mount id (older kernels) a bind mount is still told apart: by the id of the
    // file-handle call, of /proc/self/fdinfo, or by statx's mark of a mount's root.
    {"BindByHandleId", Kind::Bind, {.statx_id = false, .fdinfo_id = false, .mount_root = false}},
    {"BindByFdinfoId", Kind::Bind, {.statx_id = false, .handle_id = false, .mount_root = false}},
    {"BindByRootMark", Kind::Bind, {.statx_id = false, .handle_id = false, .fdinfo_id = false}},
    // With nothing but device numbers, another file system still is a boundary.
    {"TmpfsByDevice", Kind::Tmpfs, {.statx_id = false, .handle_id = false, .fdinfo_id = false, .mount_root = false}},
};

class CacheMounts : public CleanerMounts,
                    public ::testing::WithParamInterface<std::tuple<CacheMountCase, Boundary>> {};

INSTANTIATE_TEST_SUITE_P(, CacheMounts, ::testing::Combine(::testing::ValuesIn(kCacheMounts), ::testing::ValuesIn(kBoundaries)),
                         [](const ::testing::TestParamInfo<std::tuple<CacheMountCase, Boundary>>& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

TEST_P(CacheMounts, NothingBelowAMountPointIsCountedOrRemoved) {
  const CacheMountCase& c = std::get<0>(GetParam());
  const Kind kind = std::get<1>(GetParam()).kind;
  MountSources sources = std::get<1>(GetParam()).sources;
  const ScopedMountSources scoped_sources(sources);
  const std::string point = at(c.at), source = c.from_home ? at("Documents") : tree / "outside";
  write_file(at("Library/Caches/app.cache/data"), std::string(100, 'a'));
  write_file(at("Library/Caches/com.y/keep.bin"), std::string(10, 'k'));
  write_file(at("Library/Preferences/p.plist"), std::string(7, 'p'));
  const std::string out = mounted({mount_of(kind, point, source)}, [&] {
    write_file(point + "/thesis.docx", std::string(1000, 't'));
    write_file(point + "/sub/notes", std::string(50, 'n'));
    const std::string before = tree_snapshot(point);
    std::string lines = "measured " + clean("system.caches", false) + "\n";
    lines += "measure_path " + measured(measure_path(at(c.measure))) + "\n";
    lines += "cleaned " + clean("system.caches", true) + "\n";
    for (const char* left : {"Library/Caches/app.cache", "Library/Caches/com.y/keep.bin"}) {
      if (point.starts_with(at(left)) || at(left).starts_with(point + "/")) continue;  // in the mount or over it
      lines += std::string(left) + (exists_nofollow(at(left)) ? " there" : " gone") + "\n";
    }
    return lines + c.at + (tree_snapshot(point) == before ? " kept" : " changed") + "\n";
  });
  if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
  const auto r = [](const int (&n)[3]) { return report("system.caches", n[0], n[1], n[2]); };
  EXPECT_EQ(out, "measured " + r(c.measured) + "\nmeasure_path " + c.measure_path + "\ncleaned " + r(c.cleaned) +
                     "\n" + c.left);
  if (kind == Kind::Bind) {
    EXPECT_EQ(read_file(source + "/thesis.docx"), std::string(1000, 't'));
  }
}

// In a mount child: a process that mounts `source` on `at` and takes it away again, over and over,
// until the object goes, as a user's program could while the tools run.
class MountLoop {
 public:
  MountLoop(const std::string& source, const std::string& at) : at_(at) {
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
      for (;;)
        if (::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0) ::umount2(at.c_str(), MNT_DETACH);
    }
  }
  ~MountLoop() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    while (::umount2(at_.c_str(), MNT_DETACH) == 0) {
    }
  }
  MountLoop(const MountLoop&) = delete;
  MountLoop& operator=(const MountLoop&) = delete;

 private:
  std::string at_;
  pid_t pid_ = -1;
};

// ~/Documents mounted on a cache folder at any moment, between the cleaner's look at the folder
// and its removal included: what was opened is compared with the folder it was opened from, so
// the documents are never removed, however the moments fall.
struct MountRaceCase {
  const char* name;
  // Removes com.x of the cache folder the way a command does.
  std::string (*remove)(const std::string& caches);
};
void PrintTo(const MountRaceCase& c, std::ostream* os) { *os << c.name; }

class MountRace : public CleanerMounts, public ::testing::WithParamInterface<MountRaceCase> {};

const MountRaceCase kMountRaces[] = {
    {"clean_item",
     [](const std::string&) {
       auto r = clean_item("system.caches", true);
       return r ? r->dump() : r.error();
     }},
    {"removal",
     [](const std::string& caches) {
       const UniqueFd folder(::open(caches.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
       auto removed = remove_entry_at(folder.get(), "com.x");
       return std::string(removed ? "ok" : std::strerror(removed.error()));
     }},
};
INSTANTIATE_TEST_SUITE_P(, MountRace, ::testing::ValuesIn(kMountRaces),
                         [](const ::testing::TestParamInfo<MountRaceCase>& info) { return std::string(info.param.name); });

TEST_P(MountRace, DocumentsMountedOnACandidateInALoopAreNeverRemoved) {
  constexpr int kTries = 1000;
  const std::string docs = at("Documents"), candidate = at("Library/Caches/com.x"), staging = at("Library/staging");
  const std::string thesis(1000, 't');
  write_file(docs + "/thesis.docx", thesis);
  write_file(docs + "/drafts/one.txt", "one");
  make_dirs(staging);
  make_dirs(at("Library/Caches"));
  const std::string out = mounted({}, [&] {
    const std::string before = tree_snapshot(docs);
    MountLoop loop(docs, candidate);
    for (int i = 1; i <= kTries; ++i) {
      // A fresh cache folder, put in place whole (never written through the mount).
      write_file(staging + "/com.x/cache.bin", "c");
      write_file(staging + "/com.x/sub/more.bin", "m");
      ::rename((staging + "/com.x").c_str(), candidate.c_str());
      const std::string answer = GetParam().remove(at("Library/Caches"));
      if (tree_snapshot(docs) != before) return "documents changed at try " + std::to_string(i) + ": " + answer;
    }
    return std::string("documents whole");
  });
  if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
  EXPECT_EQ(out, "documents whole");
  EXPECT_EQ(read_file(docs + "/thesis.docx"), thesis);
}

// The same at exactly the bad moment: the removal looked at the folder, and the mount is made
// before the folder is opened (or, deeper, before a folder inside is entered).
TEST_F(CleanerMounts, DocumentsMountedOnAFolderJustBeforeItIsOpenedStayWhole) {
  const std::string docs = at("Documents"), caches = at("Library/Caches");
  write_file(docs + "/thesis.docx", std::string(1000, 't'));
  struct Case {
    const char* at;  // below Library/Caches: where the mount is made
    size_t depth;    // of that folder in the removal of com.x
  };
  for (const Case& c : {Case{"com.x", 0}, Case{"com.x/sub", 1}}) {
    write_file(caches + "/com.x/cache.bin", "c");
    write_file(caches + "/com.x/sub/more.bin", "m");
    const std::string point = caches + "/" + c.at;
    const std::string out = mounted({}, [&] {
      const std::string before = tree_snapshot(docs);
      const UniqueFd folder(::open(caches.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      auto removed = remove_entry_at(folder.get(), "com.x", [&](const WalkEntry& e) {
        if (e.depth == c.depth && e.path == c.at) {
          ASSERT_EQ(::mount(docs.c_str(), point.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        }
      });
      std::string lines = removed ? "removed" : std::strerror(removed.error());
      return lines + (tree_snapshot(docs) == before ? ", documents whole" : ", documents changed");
    });
    if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
    EXPECT_EQ(out, std::string(std::strerror(EXDEV)) + ", documents whole") << c.at;
  }
}

// A file in a folder mounted below the home goes to the Trash at the top of that mount
// ($topdir/.Trash-$uid), whatever is mounted there: a rename never crosses a mount, a bind mount
// of the home's own file system included. The home Trash takes nothing.
TEST_P(MountKinds, TrashFileInAMountedFolderGoesToTheTrashOfThatMount) {
  ScopedFreedesktopTrash freedesktop;
  const std::string stuff = at("Stuff");
  const std::string out = mounted({mount(stuff, tree / "outside")}, [&] {
    write_file(stuff + "/deep/\xC3\xA9t\xC3\xA9.txt", "summer");
    auto r = trash_file(stuff + "/deep/\xC3\xA9t\xC3\xA9.txt");
    std::string lines = (r ? r->dump() : "error: " + r.error()) + "\n";
    const std::string trash = stuff + "/.Trash-" + std::to_string(::geteuid());
    lines += "moved: " + read_file(trash + "/files/\xC3\xA9t\xC3\xA9.txt") + "\n";
    const std::string record = read_file(trash + "/info/\xC3\xA9t\xC3\xA9.txt.trashinfo");
    const bool named = record.starts_with("[Trash Info]\nPath=/") &&
                       record.find("/Stuff/deep/%C3%A9t%C3%A9.txt\nDeletionDate=") != std::string::npos;
    lines += std::string("record: ") + (named ? "names the file" : record) + "\n";
    return lines + "left: " + (exists_nofollow(stuff + "/deep/\xC3\xA9t\xC3\xA9.txt") ? "yes" : "no");
  });
  if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
  EXPECT_EQ(out, "null\nmoved: summer\nrecord: names the file\nleft: no");
  EXPECT_EQ(occurrences(tree_snapshot(freedesktop.path()), "summer"), 0u);
}

// The large-file walk lists nothing from a mount point in the home or below one.
TEST_P(MountKinds, LargeFileWalkStaysOnTheHomesMount) {
  const uint64_t big = LARGE_FILE_MIN_BYTES;
  write_sized(at("Movies/a.mov"), big);
  const std::string disk = at("Movies/disk");
  const std::string out = mounted({mount(disk, tree / "outside")}, [&] {
    write_sized(disk + "/b.mov", big * 2);
    write_sized(disk + "/deep/c.mov", big * 3);
    auto r = large_files();
    if (!r) return "error: " + r.error();
    std::string lines;
    for (const auto& f : r->as_array()) lines += f.find("path")->as_string() + "\n";
    return lines;
  });
  if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
  EXPECT_EQ(out, at("Movies/a.mov") + "\n");
}

class UninstallMounts : public AppsTest, public ::testing::WithParamInterface<Kind> {};

INSTANTIATE_TEST_SUITE_P(, UninstallMounts, ::testing::Values(Kind::Tmpfs, Kind::Bind),
                         [](const ::testing::TestParamInfo<Kind>& info) { return kind_name(info.param); });

// What app_details counts as leftovers: a leftover that is a mount point counts nothing (the
// uninstall does not move it), and a mount point inside one counts nothing either.
TEST_P(UninstallMounts, LeftoverBytesStopAtEveryMountPoint) {
  const std::string app = user_apps() + "/Editor.app";
  make_bundle(app, "com.example.Editor");
  write_file(lib("Caches/com.example.Editor/a"), std::string(10, 'a'));
  write_file(lib("Preferences/com.example.Editor.plist"), std::string(7, 'p'));
  const std::string inner = lib("Caches/com.example.Editor/sub"), logs = lib("Logs/Editor");
  std::string skipped;
  const std::string out = with_mounts(
      {mount_of(GetParam(), inner, outside + "/inner"), mount_of(GetParam(), logs, outside + "/logs")},
      [&] {
        write_file(inner + "/x", std::string(1000, 'x'));
        write_file(logs + "/log.txt", std::string(300, 'l'));
        auto r = app_details(app);
        if (!r) return "error: " + r.error();
        return "leftovers " + std::to_string(r->find("leftovers")->as_array().size()) + ", " +
               std::to_string(r->find("leftover_bytes")->as_uint()) + " bytes";
      },
      skipped);
  if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
  EXPECT_EQ(out, "leftovers 3, 17 bytes");
}

// A leftover that holds a mount point (the documents folder shown inside it) or is one stays where
// it is, and the reply says which and why: moved, the mount would be in the Trash, and emptying
// the Trash would delete the documents. The bundle and the other leftovers go.
TEST_P(UninstallMounts, ALeftoverHoldingAMountPointStaysAndTheReplySaysWhy) {
  const std::string& trash_dir = use_freedesktop_trash();
  const std::string app = user_apps() + "/Lx.app", docs = home + "/Documents";
  make_bundle(app, "com.lx");
  write_file(lib("Application Support/com.lx/settings.json"), "{}");
  write_file(lib("Caches/com.lx/cache.bin"), "c");
  const std::string inner = lib("Application Support/com.lx/docs"), logs = lib("Logs/com.lx");
  write_file(docs + "/thesis.docx", std::string(1000, 't'));
  std::string skipped;
  const std::string out = with_mounts(
      {mount_of(GetParam(), inner, docs), mount_of(GetParam(), logs, outside + "/logs")},
      [&] {
        if (GetParam() == Kind::Tmpfs) write_file(inner + "/thesis.docx", std::string(1000, 't'));
        write_file(logs + "/today.log", "l");
        const std::string before = tree_snapshot(inner);
        std::string lines = uninstall(app) + "\n";
        lines += std::string("documents ") + (tree_snapshot(inner) == before ? "in place" : "changed") + "\n";
        return lines + "in the Trash " + std::to_string(occurrences(tree_snapshot(trash_dir), "thesis.docx"));
      },
      skipped);
  if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
  EXPECT_EQ(out, "trashed $H/Applications/Lx.app $H/Library/Caches/com.lx failed $H/Library/Application Support/com.lx "
                 "(a mount point lies in it; left in place) failed $H/Library/Logs/com.lx (a mount point lies in it; "
                 "left in place)\ndocuments in place\nin the Trash 0");
  EXPECT_EQ(read_file(docs + "/thesis.docx"), std::string(1000, 't'));
}

// The bundle itself holding a mount point (the documents shown inside it): nothing moves, neither
// the bundle nor its leftovers, and the reply says why.
TEST_P(UninstallMounts, ABundleHoldingAMountPointStaysWithItsLeftovers) {
  const std::string& trash_dir = use_freedesktop_trash();
  const std::string app = user_apps() + "/Lx.app", docs = home + "/Documents";
  make_bundle(app, "com.lx");
  write_file(lib("Caches/com.lx/cache.bin"), "c");
  const std::string inner = app + "/Contents/Resources/docs";
  write_file(docs + "/thesis.docx", std::string(1000, 't'));
  std::string skipped;
  const std::string out = with_mounts(
      {mount_of(GetParam(), inner, docs)},
      [&] {
        if (GetParam() == Kind::Tmpfs) write_file(inner + "/thesis.docx", std::string(1000, 't'));
        const std::string before = tree_snapshot(app);
        std::string lines = uninstall(app) + "\n";
        lines += std::string("bundle ") + (tree_snapshot(app) == before ? "in place" : "changed") + "\n";
        lines += std::string("cache ") + (::access(lib("Caches/com.lx/cache.bin").c_str(), F_OK) == 0 ? "in place" : "gone") + "\n";
        return lines + "in the Trash " + std::to_string(occurrences(tree_snapshot(trash_dir), "thesis.docx"));
      },
      skipped);
  if (!skipped.empty()) GTEST_SKIP() << "no mount can be made here: " << skipped;
  EXPECT_EQ(out, "error: a mount point lies in the application; nothing was moved\nbundle in place\ncache in place\n"
                 "in the Trash 0");
  EXPECT_EQ(read_file(docs + "/thesis.docx"), std::string(1000, 't'));
}

}  // namespace
}  // namespace vond::tools
