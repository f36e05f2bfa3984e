#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <iterator>
#include <ostream>
#include <vector>

#include "base/file_io.hpp"
#include "tests/support/odd_files.hpp"
#include "tests/support/temp_env.hpp"

namespace vond {
namespace {

namespace fs = std::filesystem;
using test_support::make_device_like;
using test_support::ScopedFileSizeLimit;
using test_support::TempDir;

// Bytes that would be cut by anything treating them as a C string or as lines.
const std::string kNewContent = std::string("new\0content\n", 12) + "\xff";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every name under dir (links not followed), relative and sorted: what a writer left behind.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- The atomic writer: where the bytes land, with which mode, and what stays behind.

struct WriteCase {
  const char* name;
  mode_t mask;
  std::function<void(const std::string& dir)> prepare;
  std::string path;     // handed to replace_file, relative to the folder
  std::string lands;    // the file that holds the new bytes afterwards
  mode_t mode;          // its permission bits afterwards
  std::vector<std::string> links;  // still symbolic links afterwards
  std::vector<std::string> after;  // every name in the folder afterwards
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class Writer : public ::testing::TestWithParam<WriteCase> {};

TEST_P(Writer, ReplacesTheRightFileWithTheRightMode) {
  const WriteCase& c = GetParam();
  TempDir dir("vond-fio");
  c.prepare(dir.path());
  const mode_t old_mask = ::umask(c.mask);
  auto written = replace_file(dir.path() + "/" + c.path, kNewContent);
  ::umask(old_mask);
  ASSERT_TRUE(written.ok()) << chain_text(written.error());
  const std::string lands = dir.path() + "/" + c.lands;
  EXPECT_FALSE(fs::is_symlink(lands));
  EXPECT_EQ(slurp(lands), kNewContent);
  EXPECT_EQ(mode_of(lands), c.mode);
  for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(dir.path() + "/" + link)) << link;
  EXPECT_EQ(tree(dir.path()), c.after);
}

void nothing(const std::string&) {}

INSTANTIATE_TEST_SUITE_P(
    FileIo, Writer,
    ::testing::Values(
        WriteCase{"new_file", 022, nothing, "ui.json", "ui.json", 0644, {}, {"ui.json"}},
        WriteCase{"new_file_under_a_strict_mask", 077, nothing, "ui.json", "ui.json", 0600, {}, {"ui.json"}},
        WriteCase{"new_file_under_mask_027", 027, nothing, "ui.json", "ui.json", 0640, {}, {"ui.json"}},
        WriteCase{"existing_file_keeps_its_mode", 077,
                  [](const std::string& d) { put(d + "/ui.json", "old", 0604); }, "ui.json", "ui.json", 0604,
                  {}, {"ui.json"}},
        WriteCase{"existing_executable_keeps_its_mode", 022,
                  [](const std::string& d) { put(d + "/run.sh", "old", 0751); }, "run.sh", "run.sh", 0751, {},
                  {"run.sh"}},
        WriteCase{"longer_file_replaced_whole", 022,
                  [](const std::string& d) { put(d + "/ui.json", std::string(5000, 'x'), 0644); }, "ui.json",
                  "ui.json", 0644, {}, {"ui.json"}},
        WriteCase{"relative_link_kept_and_its_file_replaced", 022,
                  [](const std::string& d) {
                    put(d + "/real.json", "old", 0640);
                    fs::create_symlink("real.json", d + "/ui.json");
                  },
                  "ui.json", "real.json", 0640, {"ui.json"}, {"real.json", "ui.json"}},
        WriteCase{"link_into_another_folder", 022,
                  [](const std::string& d) {
                    fs::create_directory(d + "/dotfiles");
                    put(d + "/dotfiles/ui.json", "old", 0600);
                    fs::create_symlink("dotfiles/ui.json", d + "/ui.json");
                  },
                  "ui.json", "dotfiles/ui.json", 0600, {"ui.json"}, {"dotfiles", "dotfiles/ui.json", "ui.json"}},
        WriteCase{"chain_of_links_with_an_absolute_hop", 022,
                  [](const std::string& d) {
                    fs::create_directory(d + "/data");
                    put(d + "/data/real.json", "old", 0600);
                    fs::create_symlink(d + "/data/real.json", d + "/hop");
                    fs::create_symlink("hop", d + "/ui.json");
                  },
                  "ui.json", "data/real.json", 0600, {"ui.json", "hop"}, {"data", "data/real.json", "hop", "ui.json"}},
        WriteCase{"dangling_link_gets_its_file", 027,
                  [](const std::string& d) { fs::create_symlink("later.json", d + "/ui.json"); }, "ui.json",
                  "later.json", 0640, {"ui.json"}, {"later.json", "ui.json"}},
        WriteCase{"non_ascii_name", 022, nothing, "\xc3\xbcn\xc3\xaf c\xc3\xb6" "d\xc3\xa9 \xe2\x82\xac.json",
                  "\xc3\xbcn\xc3\xaf c\xc3\xb6" "d\xc3\xa9 \xe2\x82\xac.json", 0644, {},
                  {"\xc3\xbcn\xc3\xaf c\xc3\xb6" "d\xc3\xa9 \xe2\x82\xac.json"}},
        WriteCase{"name_that_is_not_utf8", 022, nothing, "a\xff\xfe.png", "a\xff\xfe.png", 0644, {},
                  {"a\xff\xfe.png"}},
        WriteCase{"long_name", 022, nothing, std::string(250, 'n'), std::string(250, 'n'), 0644, {},
                  {std::string(250, 'n')}}),
    [](const auto& info) { return std::string(info.param.name); });

// What is not a regular file, at the path or at the end of a link there, is replaced itself: it
// is never opened (a FIFO would wait for a reader) and nothing is written beside or through it.
struct OddCase {
  const char* name;
  bool linked;  // ui.json is a link to the odd entry "odd", else the odd entry itself
  std::function<void(const std::string& path)> make;
};
void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

class WriterOverOdd : public ::testing::TestWithParam<OddCase> {};

mode_t kind_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

TEST_P(WriterOverOdd, ReplacesTheEntryAndLeavesWhatItNamed) {
  const OddCase& c = GetParam();
  TempDir dir("vond-fio");
  const std::string odd = dir.path() + (c.linked ? "/odd" : "/ui.json");
  c.make(odd);
  const mode_t made = kind_of(odd);
  ASSERT_TRUE(made != 0 && made != S_IFREG && made != S_IFLNK);
  if (c.linked) fs::create_symlink("odd", dir.path() + "/ui.json");
  const mode_t old_mask = ::umask(022);
  auto written = replace_file(dir.path() + "/ui.json", kNewContent);
  ::umask(old_mask);
  ASSERT_TRUE(written.ok()) << chain_text(written.error());
  ASSERT_EQ(kind_of(dir.path() + "/ui.json"), static_cast<mode_t>(S_IFREG));
  EXPECT_EQ(slurp(dir.path() + "/ui.json"), kNewContent);
  EXPECT_EQ(mode_of(dir.path() + "/ui.json"), 0644u);
  if (c.linked) {
    EXPECT_EQ(kind_of(odd), made);
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"odd", "ui.json"}));
  } else {
    EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"ui.json"});
  }
}

void make_fifo_at(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0640), 0); }
void make_folder_at(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }
void make_device_like_at(const std::string& path) { ASSERT_TRUE(make_device_like(path, ::makedev(1, 3))) << path; }

INSTANTIATE_TEST_SUITE_P(
    FileIo, WriterOverOdd,
    ::testing::Values(OddCase{"fifo", false, make_fifo_at}, OddCase{"link_to_a_fifo", true, make_fifo_at},
                      OddCase{"link_to_a_folder", true, make_folder_at},
                      OddCase{"device", false, make_device_like_at},
                      OddCase{"link_to_a_device", true, make_device_like_at}),
    [](const auto& info) { return std::string(info.param.name); });

// fn's error as "errno|text", or "ok".
std::string as_this_user(const std::function<Result<void, Error>()>& fn) {
  auto r = fn();
  return r.ok() ? std::string("ok") : std::to_string(os_error_code(r.error())) + "|" + chain_text(r.error());
}

// Runs fn as an ordinary user, so that permission bits bind: in a child that gives up root when
// the tests run as root, else right here.
std::string as_ordinary_user(const std::function<Result<void, Error>()>& fn) {
  auto answer = [&] { return as_this_user(fn); };
  if (::geteuid() != 0) return answer();
  int p[2];
  if (::pipe(p) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    std::string text = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? answer() : "setuid failed";
    (void)!::write(p[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

struct FailCase {
  const char* name;
  std::function<void(const std::string& dir)> prepare;
  std::string path;
  int errnum;
  std::vector<std::string> after;  // every name in the folder afterwards (no temporary file)
  std::string kept;                // a file whose old content "old" must stay, or ""
  bool needs_ordinary_user = false;  // permission bits decide the case
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class WriterFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(WriterFailure, IsAnErrorValueWithTheOsTextAndLeavesNothingBehind) {
  const FailCase& c = GetParam();
  TempDir dir("vond-fio");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the ordinary user may write the folder itself
  c.prepare(dir.path());
  const std::string path = dir.path() + "/" + c.path;
  auto write = [&] { return replace_file(path, kNewContent); };
  const std::string got = c.needs_ordinary_user ? as_ordinary_user(write) : as_this_user(write);
  EXPECT_EQ(got, std::to_string(c.errnum) + "|" + path + ": " + os_error_text(c.errnum));
  EXPECT_EQ(tree(dir.path()), c.after);
  if (!c.kept.empty()) {
    EXPECT_EQ(slurp(dir.path() + "/" + c.kept), "old");
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, WriterFailure,
    ::testing::Values(
        FailCase{"read_only_folder", [](const std::string& d) { fs::create_directory(d + "/ro"); ::chmod((d + "/ro").c_str(), 0555); },
                 "ro/ui.json", EACCES, {"ro"}, "", true},
        FailCase{"read_only_file_in_a_writable_folder",
                 [](const std::string& d) {
                   fs::create_directory(d + "/rw");
                   ::chmod((d + "/rw").c_str(), 0777);
                   put(d + "/rw/ui.json", "old", 0444);
                 },
                 "rw/ui.json", EACCES, {"rw", "rw/ui.json"}, "rw/ui.json", true},
        FailCase{"missing_folder", nothing, "none/ui.json", ENOENT, {}, ""},
        FailCase{"folder_in_the_way", [](const std::string& d) { fs::create_directory(d + "/ui.json"); }, "ui.json",
                 EISDIR, {"ui.json"}, ""},
        FailCase{"loop_of_links",
                 [](const std::string& d) {
                   fs::create_symlink("b", d + "/a");
                   fs::create_symlink("a", d + "/b");
                 },
                 "a", ELOOP, {"a", "b"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileIo, AWriteCutShortLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir("vond-fio");
  const std::string path = dir.path() + "/ui.json";
  put(path, "old", 0644);
  // Files may not grow past 4 bytes: the new content cannot be written whole.
  std::optional<ScopedFileSizeLimit> limit(std::in_place, 4);
  ASSERT_TRUE(limit->ok());
  auto written = replace_file(path, kNewContent);
  limit.reset();

  ASSERT_FALSE(written.ok());
  EXPECT_EQ(os_error_code(written.error()), EFBIG);
  EXPECT_EQ(chain_text(written.error()), path + ": " + os_error_text(EFBIG));
  EXPECT_EQ(slurp(path), "old");
  EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"ui.json"});
}

TEST(FileIo, TheFileIsReplacedNotRewrittenInPlace) {
  TempDir dir("vond-fio");
  const std::string path = dir.path() + "/ui.json";
  const std::string before(300000, 'a');
  ASSERT_TRUE(replace_file(path, before).ok());
  // A reader that opened the file before keeps seeing the whole old content.
  UniqueFd held(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(held);
  ASSERT_TRUE(replace_file(path, "short").ok());
  std::string through_held(before.size() + 1, '\0');
  const ssize_t n = ::pread(held.get(), through_held.data(), through_held.size(), 0);
  ASSERT_GE(n, 0);
  through_held.resize(static_cast<size_t>(n));
  EXPECT_EQ(through_held, before);
  EXPECT_EQ(slurp(path), "short");
}

// --- The bounded reader of regular files.

// An outcome as one comparable text.
std::string outcome(const Result<std::string, ReadRefusal>& r) {
  if (r) return "read";
  switch (r.error().kind) {
    case ReadRefusal::Kind::System: return "system error " + std::to_string(r.error().os_code);
    case ReadRefusal::Kind::NotRegular: return "not regular";
    case ReadRefusal::Kind::Link: return "link";
    case ReadRefusal::Kind::TooLarge: return "too large";
  }
  return "?";
}

std::string system_error(int e) { return "system error " + std::to_string(e); }

void make_fifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
void make_link(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
}

struct BoundedCase {
  const char* name;
  std::function<void(const std::string& dir)> prepare;  // makes dir/entry (or not)
  uint64_t cap;
  Links links;
  std::string expected;  // outcome()
  std::string bytes;     // when read
};

void PrintTo(const BoundedCase& c, std::ostream* os) { *os << c.name; }

const std::string kOverOneRead(40000, 'r');  // more than one read call takes

const BoundedCase kBoundedCases[] = {
    {"bytes_as_they_are", [](const std::string& d) { put(d + "/entry", std::string("a\0b\xff\n", 5), 0644); }, 100,
     Links::Follow, "read", std::string("a\0b\xff\n", 5)},
    {"empty", [](const std::string& d) { put(d + "/entry", "", 0644); }, 100, Links::Follow, "read", ""},
    {"empty_under_a_cap_of_zero", [](const std::string& d) { put(d + "/entry", "", 0644); }, 0, Links::Follow, "read",
     ""},
    {"exactly_the_cap", [](const std::string& d) { put(d + "/entry", kOverOneRead, 0644); }, kOverOneRead.size(),
     Links::Follow, "read", kOverOneRead},
    {"one_byte_over_the_cap", [](const std::string& d) { put(d + "/entry", kOverOneRead + "!", 0644); },
     kOverOneRead.size(), Links::Follow, "too large", ""},
    {"one_byte_over_a_cap_of_zero", [](const std::string& d) { put(d + "/entry", "x", 0644); }, 0, Links::Follow,
     "too large", ""},
    {"missing", [](const std::string&) {}, 100, Links::Follow, system_error(ENOENT), ""},
    {"missing_without_links", [](const std::string&) {}, 100, Links::Refuse, system_error(ENOENT), ""},
    {"folder", [](const std::string& d) { ASSERT_EQ(::mkdir((d + "/entry").c_str(), 0700), 0); }, 100, Links::Follow,
     "not regular", ""},
    // Opened for reading, a FIFO would wait for a writer: the test would hang here.
    {"fifo", [](const std::string& d) { make_fifo(d + "/entry"); }, 100, Links::Follow, "not regular", ""},
    {"fifo_without_links", [](const std::string& d) { make_fifo(d + "/entry"); }, 100, Links::Refuse, "not regular",
     ""},
    {"link_to_a_file_followed",
     [](const std::string& d) {
       put(d + "/target", "linked", 0644);
       make_link("target", d + "/entry");
     },
     100, Links::Follow, "read", "linked"},
    {"link_to_a_file_refused",
     [](const std::string& d) {
       put(d + "/target", "linked", 0644);
       make_link("target", d + "/entry");
     },
     100, Links::Refuse, "link", ""},
    {"link_to_a_fifo_followed",
     [](const std::string& d) {
       make_fifo(d + "/fifo");
       make_link("fifo", d + "/entry");
     },
     100, Links::Follow, "not regular", ""},
    {"link_to_a_fifo_refused",
     [](const std::string& d) {
       make_fifo(d + "/fifo");
       make_link("fifo", d + "/entry");
     },
     100, Links::Refuse, "link", ""},
    // Endless: read, it would only end at the cap.
    {"link_to_a_device", [](const std::string& d) { make_link("/dev/zero", d + "/entry"); }, 1 << 20, Links::Follow,
     "not regular", ""},
    {"dangling_link_followed", [](const std::string& d) { make_link("nowhere", d + "/entry"); }, 100, Links::Follow,
     system_error(ENOENT), ""},
    {"dangling_link_refused", [](const std::string& d) { make_link("nowhere", d + "/entry"); }, 100, Links::Refuse,
     "link", ""},
};

class BoundedRead : public ::testing::TestWithParam<BoundedCase> {};

// The same entry gives the same outcome by path and by name below its folder's handle.
TEST_P(BoundedRead, ReadsOnlyARegularFileWithinTheCap) {
  const BoundedCase& c = GetParam();
  TempDir dir("vond-fio");
  c.prepare(dir.path());
  UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  const Result<std::string, ReadRefusal> reads[] = {
      read_regular_file(dir.path() + "/entry", c.cap, c.links),
      read_regular_file_at(folder.get(), "entry", c.cap, c.links),
  };
  for (const auto& r : reads) {
    ASSERT_EQ(outcome(r), c.expected);
    if (r) {
      EXPECT_EQ(*r, c.bytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileIo, BoundedRead, ::testing::ValuesIn(kBoundedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoundedReadPath, LinksOnTheWayAreFollowedAndANulNamesNoFile) {
  TempDir dir("vond-fio");
  ASSERT_EQ(::mkdir((dir.path() + "/real").c_str(), 0700), 0);
  put(dir.path() + "/real/entry", "below a linked folder", 0644);
  make_link("real", dir.path() + "/via");
  auto linked = read_regular_file(dir.path() + "/via/entry", 100, Links::Refuse);
  ASSERT_EQ(outcome(linked), "read");
  EXPECT_EQ(*linked, "below a linked folder");
  EXPECT_EQ(outcome(read_regular_file(dir.path() + std::string("/real/entry\0x", 13), 100)), system_error(ENOENT));
  EXPECT_EQ(outcome(read_regular_file("/dev/zero", 1 << 20)), "not regular");
}

TEST(BoundedReadAt, TakesOneEntryNameOnly) {
  TempDir dir("vond-fio");
  ASSERT_EQ(::mkdir((dir.path() + "/sub").c_str(), 0700), 0);
  put(dir.path() + "/sub/entry", "x", 0644);
  put(dir.path() + "/entry", "x", 0644);
  UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  for (const std::string& name : {std::string("sub/entry"), std::string("sub/../entry"), std::string(),
                                  std::string("entry\0x", 7)})
    EXPECT_EQ(outcome(read_regular_file_at(folder.get(), name, 100)), system_error(ENOENT)) << name;
  for (const char* name : {".", ".."}) EXPECT_EQ(outcome(read_regular_file_at(folder.get(), name, 100)), "not regular");
}

// Files of /proc say they are empty and are not: the cap holds while reading, not only for the size
// the file gives (as for a file that grows while it is read).
TEST(BoundedReadPath, TheCapHoldsForMoreBytesThanTheSizeSaid) {
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/status", &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(st.st_size, 0);
  EXPECT_EQ(outcome(read_regular_file("/proc/self/status", 16)), "too large");
  auto whole = read_regular_file("/proc/self/status", 1 << 20);
  ASSERT_EQ(outcome(whole), "read");
  EXPECT_GT(whole->size(), 16u);
}

// --- The descriptor owner.

// Whether fd names an open descriptor.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

class FdOwner : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe2(p_, O_CLOEXEC), 0); }
  void TearDown() override {
    for (int fd : p_)
      if (fd >= 0 && is_open(fd)) ::close(fd);
  }
  // Puts a different open file at number fd, so that a second close of fd would show.
  void reuse(int fd) { ASSERT_EQ(::dup2(p_[1], fd), fd); }
  int p_[2] = {-1, -1};
};

TEST_F(FdOwner, MovesCarryTheDescriptorAndLeaveTheSourceEmpty) {
  const int fd = p_[0];
  UniqueFd a(fd);
  UniqueFd b(std::move(a));
  EXPECT_FALSE(a.valid());
  EXPECT_EQ(a.get(), -1);
  EXPECT_EQ(b.get(), fd);
  EXPECT_TRUE(is_open(fd));

  UniqueFd c;
  c = std::move(b);
  EXPECT_EQ(c.get(), fd);
  EXPECT_FALSE(b);
  UniqueFd& same = c;  // through a reference, so the compilers do not flag the self-move
  c = std::move(same);  // self-move keeps it
  EXPECT_EQ(c.get(), fd);
  EXPECT_TRUE(is_open(fd));
}

TEST_F(FdOwner, MoveAssignmentClosesTheDescriptorItReplaces) {
  const int first = p_[0], second = ::dup(p_[1]);
  ASSERT_GE(second, 0);
  UniqueFd owner(first);
  owner = UniqueFd(second);
  EXPECT_FALSE(is_open(first));
  EXPECT_EQ(owner.get(), second);
  p_[0] = -1;
}

TEST_F(FdOwner, ClosesExactlyOnce) {
  const int fd = p_[0];
  {
    UniqueFd moved_from(fd);
    {
      UniqueFd owner(std::move(moved_from));
    }
    EXPECT_FALSE(is_open(fd));
    reuse(fd);
  }  // moved_from ends here: it must not close the new file at the same number
  EXPECT_TRUE(is_open(fd));

  UniqueFd explicit_close(fd);
  EXPECT_EQ(explicit_close.close(), 0);
  EXPECT_FALSE(is_open(fd));
  reuse(fd);
  EXPECT_EQ(explicit_close.close(), 0);  // nothing left to close
  explicit_close.reset();
  EXPECT_TRUE(is_open(fd));
}

TEST_F(FdOwner, ReleaseGivesUpWithoutClosing) {
  const int fd = p_[0];
  {
    UniqueFd owner(fd);
    EXPECT_EQ(owner.release(), fd);
  }
  EXPECT_TRUE(is_open(fd));
}

TEST_F(FdOwner, ResetClosesTheOldDescriptorOnly) {
  const int fd = p_[0];
  UniqueFd owner(fd);
  owner.reset(fd);  // the same number again: still owned, not closed
  EXPECT_TRUE(is_open(fd));
  owner.reset();
  EXPECT_FALSE(is_open(fd));
  p_[0] = -1;
}

TEST(FileIo, CloseReportsABadDescriptor) { EXPECT_EQ(close_fd(-1), EBADF); }

// --- Writing all of a buffer.

// One step of a scripted write call: it takes so many bytes (at most what it is handed), or fails
// with errnum.
struct Step {
  ssize_t took;
  int errnum = 0;
};
Step fails(int errnum) { return {-1, errnum}; }

struct WriteScript {
  const char* name;
  std::string bytes;
  std::vector<Step> steps;
  std::string written;                 // what the calls took, in order
  std::optional<WriteFailure> failure;  // none: all written
};
void PrintTo(const WriteScript& c, std::ostream* os) { *os << c.name; }

class WriteAll : public ::testing::TestWithParam<WriteScript> {};

// Each call is handed the rest after what the calls before it took. Past its script the call fails
// with ENOSPC, so a loop that asked again after a call that took nothing would end, not hang.
TEST_P(WriteAll, GoesOnAfterPartsAndInterruptionsAndStopsAtNothingOrAFailure) {
  const WriteScript& c = GetParam();
  std::string written;
  size_t calls = 0;
  auto result = write_all_with(c.bytes, [&](std::string_view rest) -> ssize_t {
    EXPECT_EQ(rest, std::string_view(c.bytes).substr(written.size())) << "call " << calls;
    if (calls >= c.steps.size()) {
      ++calls;
      errno = ENOSPC;
      return -1;
    }
    const Step step = c.steps[calls++];
    if (step.took < 0) {
      errno = step.errnum;
      return -1;
    }
    const size_t took = std::min(rest.size(), static_cast<size_t>(step.took));
    written.append(rest.substr(0, took));
    return static_cast<ssize_t>(took);
  });
  EXPECT_EQ(written, c.written);
  EXPECT_EQ(calls, c.steps.size());
  if (c.failure) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().os_code, c.failure->os_code);
    EXPECT_EQ(result.error().took_nothing, c.failure->took_nothing);
  } else {
    EXPECT_TRUE(result.ok()) << result.error().os_code;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, WriteAll,
    ::testing::Values(
        WriteScript{"whole_at_once", "abcdefghij", {{10}}, "abcdefghij", std::nullopt},
        WriteScript{"in_parts", "abcdefghij", {{3}, {1}, {6}}, "abcdefghij", std::nullopt},
        WriteScript{"byte_by_byte", "abc", {{1}, {1}, {1}}, "abc", std::nullopt},
        WriteScript{"interrupted_calls_are_made_again", "abcdefghij",
                    {fails(EINTR), {4}, fails(EINTR), fails(EINTR), {6}}, "abcdefghij", std::nullopt},
        WriteScript{"nothing_to_write_makes_no_call", "", {}, "", std::nullopt},
        WriteScript{"a_call_that_takes_nothing_is_not_made_again", "abcdefghij", {{4}, {0}}, "abcd",
                    WriteFailure{EIO, true}},
        WriteScript{"nothing_taken_at_first", "abcdefghij", {{0}}, "", WriteFailure{EIO, true}},
        WriteScript{"a_failure_ends_it", "abcdefghij", {{2}, fails(EPIPE)}, "ab", WriteFailure{EPIPE, false}},
        WriteScript{"a_failure_after_an_interruption", "abcdefghij", {fails(EINTR), fails(ENOSPC)}, "",
                    WriteFailure{ENOSPC, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// More than a pipe holds goes through, read on the other side while it is written.
TEST(FileIo, WriteAllPutsEveryByteThroughAPipe) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  UniqueFd read_end(p[0]), write_end(p[1]);
  std::string bytes(1 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(read_end.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  });
  EXPECT_TRUE(write_all(write_end.get(), bytes).ok());
  write_end.reset();
  reader.join();
  EXPECT_TRUE(got == bytes) << got.size() << " bytes arrived of " << bytes.size();
}

// A file that may not grow takes part of the bytes, then fails: the part stays written.
TEST(FileIo, WriteAllAnswersTheFailureAfterAPart) {
  TempDir dir("vond-fio");
  UniqueFd fd(::open((dir.path() + "/part").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  std::optional<ScopedFileSizeLimit> limit(std::in_place, 4);
  ASSERT_TRUE(limit->ok());
  auto written = write_all(fd.get(), "abcdefghij");
  limit.reset();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().os_code, EFBIG);
  EXPECT_FALSE(written.error().took_nothing);
  EXPECT_EQ(slurp(dir.path() + "/part"), "abcd");
}

// A peer that has gone is EPIPE, not a signal that would end the process.
TEST(FileIo, SendAllToAClosedPeerIsEpipe) {
  int s[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s), 0);
  UniqueFd mine(s[0]);
  ::close(s[1]);
  auto sent = send_all(mine.get(), "hello");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().os_code, EPIPE);
  EXPECT_FALSE(sent.error().took_nothing);
}

TEST(FileIo, SendAllDeliversEveryByte) {
  int s[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s), 0);
  UniqueFd mine(s[0]), peer(s[1]);
  const std::string bytes(3 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::recv(peer.get(), buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  });
  EXPECT_TRUE(send_all(mine.get(), bytes).ok());
  ::shutdown(mine.get(), SHUT_WR);
  reader.join();
  EXPECT_EQ(got.size(), bytes.size());
}

// --- The folder lister.

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Every kind of entry is listed by its bytes; "." and ".." are not, and neither is what lies below.
TEST(FolderList, ListsEveryEntryOnceButDotAndDotDot) {
  TempDir dir("vond-fio");
  std::vector<std::string> expected = {"a\xff\xfe", "dir", "fifo", "link", ".hidden", "..dots"};
  put(dir.path() + "/a\xff\xfe", "x", 0644);
  ASSERT_EQ(::mkdir((dir.path() + "/dir").c_str(), 0700), 0);
  put(dir.path() + "/dir/below", "x", 0644);
  make_fifo(dir.path() + "/fifo");
  make_link("nowhere", dir.path() + "/link");
  put(dir.path() + "/.hidden", "x", 0644);
  put(dir.path() + "/..dots", "x", 0644);
  // More entries than one read of the folder returns.
  for (int i = 0; i < 3000; ++i) {
    expected.push_back("entry-" + std::to_string(i) + std::string(40, 'n'));
    put(dir.path() + "/" + expected.back(), "", 0644);
  }
  auto names = folder_names(dir.path());
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(sorted(*names), sorted(expected));

  auto empty = folder_names(dir.path() + "/dir/");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, std::vector<std::string>{"below"});
}

TEST(FolderList, AFolderThatCannotBeOpenedIsItsErrno) {
  TempDir dir("vond-fio");
  put(dir.path() + "/file", "x", 0644);
  make_link("nowhere", dir.path() + "/dangling");
  const std::pair<std::string, int> cases[] = {
      {dir.path() + "/missing", ENOENT},
      {dir.path() + "/file", ENOTDIR},
      {dir.path() + "/dangling", ENOENT},
      {dir.path() + std::string("\0/file", 6), ENOENT},  // cut at the NUL it would list the folder
      {"", ENOENT},
  };
  for (const auto& [path, errnum] : cases) {
    auto names = folder_names(path);
    ASSERT_FALSE(names.ok()) << path;
    EXPECT_EQ(names.error(), errnum) << path;
    auto lister = FolderLister::open(path);
    ASSERT_FALSE(lister.ok()) << path;
    EXPECT_EQ(lister.error(), errnum) << path;
  }
}

// The lister takes the descriptor over: entries are looked at through it while it lists, and it is
// closed with the lister, or at once when it names no folder.
TEST(FolderList, AdoptedDescriptorServesTheEntriesAndIsClosedWithTheLister) {
  TempDir dir("vond-fio");
  put(dir.path() + "/only", "12345", 0644);
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  {
    auto lister = FolderLister::adopt(UniqueFd(folder));
    ASSERT_TRUE(lister.ok()) << lister.error();
    EXPECT_EQ(lister->fd(), folder);
    auto first = lister->next();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first->has_value());
    EXPECT_EQ(**first, "only");
    struct stat st {};
    ASSERT_EQ(::fstatat(lister->fd(), std::string(**first).c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(st.st_size, 5);
    auto end = lister->next();
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end->has_value());
    EXPECT_TRUE(is_open(folder));
  }
  EXPECT_FALSE(is_open(folder));

  const int file = ::open((dir.path() + "/only").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  auto refused = FolderLister::adopt(UniqueFd(file));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), ENOTDIR);
  EXPECT_FALSE(is_open(file));
}

// --- A folder of one's own at a name others may write beside.

// What stands at the name before private_folder looks, and whether it takes it.
struct PrivateFolderCase {
  const char* name;
  std::function<void(const std::string& at, const std::string& elsewhere)> plant;
  bool someone_else;  // the folder is looked at for another user than its owner
  int refusal;        // 0: taken
};
void PrintTo(const PrivateFolderCase& c, std::ostream* os) { *os << c.name; }

class PrivateFolder : public ::testing::TestWithParam<PrivateFolderCase> {};

// Taken, the name is a 0700 folder of the user holding what it held; refused, what stood there
// (and wherever a link led) is left as it was, nothing made or changed.
TEST_P(PrivateFolder, TakesOnlyAFolderOfTheUserAloneAndChangesNothingElse) {
  TempDir dir;
  const std::string at = dir.path() + "/vond-tray-1000";
  const std::string elsewhere = dir.path() + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  GetParam().plant(at, elsewhere);
  const auto before = tree(dir.path());
  const mode_t mode_before = mode_of(at);
  const uid_t me = ::getuid();

  const auto taken = private_folder(at, GetParam().someone_else ? me + 1 : me);
  if (GetParam().refusal != 0) {
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), GetParam().refusal);
    EXPECT_EQ(tree(dir.path()), before);
    EXPECT_EQ(mode_of(at), mode_before);
    return;
  }
  ASSERT_TRUE(taken) << std::strerror(taken.error());
  struct stat st {};
  ASSERT_EQ(::lstat(at.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, me);
  for (const auto& name : before) {
    if (name.starts_with("vond-tray-1000/")) {
      EXPECT_TRUE(fs::exists(dir.path() + "/" + name)) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, PrivateFolder,
    ::testing::Values(
        PrivateFolderCase{"missing", [](const std::string&, const std::string&) {}, false, 0},
        PrivateFolderCase{"own_folder_reused",
                          [](const std::string& at, const std::string&) {
                            ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
                            put(at + "/vond-1.png", "picture", 0600);
                          },
                          false, 0},
        PrivateFolderCase{"someone_elses_folder",
                          [](const std::string& at, const std::string&) { ASSERT_EQ(::mkdir(at.c_str(), 0700), 0); },
                          true, EPERM},
        PrivateFolderCase{"folder_open_to_others",
                          [](const std::string& at, const std::string&) {
                            ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
                            ASSERT_EQ(::chmod(at.c_str(), 0755), 0);
                          },
                          false, EPERM},
        PrivateFolderCase{"link_to_a_private_folder",
                          [](const std::string& at, const std::string& elsewhere) {
                            ASSERT_EQ(::symlink(elsewhere.c_str(), at.c_str()), 0);
                          },
                          false, ENOTDIR},
        PrivateFolderCase{"link_to_nothing",
                          [](const std::string& at, const std::string& elsewhere) {
                            ASSERT_EQ(::symlink((elsewhere + "/made").c_str(), at.c_str()), 0);
                          },
                          false, ENOTDIR},
        PrivateFolderCase{"file",
                          [](const std::string& at, const std::string&) { put(at, "planted", 0600); }, false,
                          ENOTDIR}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The shell quoter.

struct QuoteCase {
  const char* name;
  std::string word;
  std::string quoted;
};
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class ShellQuote : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(ShellQuote, GivesTheseBytes) { EXPECT_EQ(shell_quote(GetParam().word), GetParam().quoted); }

// What /bin/sh makes of the quoted word is the word itself.
TEST_P(ShellQuote, TheShellReadsBackTheWord) {
  const std::string command = "printf %s " + shell_quote(GetParam().word);
  FILE* sh = ::popen(command.c_str(), "r");
  ASSERT_NE(sh, nullptr);
  std::string out;
  char buf[256];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, sh)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(sh), 0);
  EXPECT_EQ(out, GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(
    FileIo, ShellQuote,
    ::testing::Values(QuoteCase{"empty", "", "''"}, QuoteCase{"plain", "vond", "'vond'"},
                      QuoteCase{"spaces", "/Applications/My Tools/X.app", "'/Applications/My Tools/X.app'"},
                      QuoteCase{"single_quote", "Bob's", "'Bob'\\''s'"},
                      QuoteCase{"only_quotes", "''", "''\\'''\\'''"},
                      QuoteCase{"dollar_and_backquote", "$HOME `id` $(id)", "'$HOME `id` $(id)'"},
                      QuoteCase{"backslash", "a\\b\\", "'a\\b\\'"},
                      QuoteCase{"double_quote", "say \"hi\"", "'say \"hi\"'"},
                      QuoteCase{"newline", "a\nb", "'a\nb'"},
                      QuoteCase{"glob_and_separators", "*; rm -rf ~ &", "'*; rm -rf ~ &'"},
                      QuoteCase{"not_utf8", "a\xff\xfe" "b", "'a\xff\xfe" "b'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vond
