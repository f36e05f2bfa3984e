// The real Trash facility against temporary folders: what lands in files/ and info/, and that the
// item moved is always the one in the folder the handle had open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <vector>

#include "base/file_io.hpp"
#include "platform/trash.hpp"
#include "platform/uncut_work.hpp"
#include "tests/support/temp_env.hpp"
#include "tests/support/top_trash.hpp"

namespace vond::platform {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::ScopedTopTrash;
using test_support::TempDir;

std::string read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

bool exists_nofollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every entry below root with its kind, link target and content.
std::string snapshot(const std::string& root) {
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    std::string line = p.substr(root.size());
    if (e.is_symlink())
      line += " -> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      line += " = " + read(p);
    else
      line += "/";
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

UniqueFd open_dir(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  return text;
}

class RealTrash : public ::testing::Test {
 protected:
  RealTrash()
      : data(dir.path() + "/d\xC3\xA2ta"),
        home(dir.path() + "/h\xC3\xB4me"),
        data_env("XDG_DATA_HOME", data),
        home_env("HOME", home) {
    fs::create_directories(home);
  }
  std::string trash() const { return data + "/Trash"; }

  // Moves the entry `name` of `folder` through a handle of the folder.
  Result<void, std::string> move(const std::string& folder, const std::string& name,
                                 std::optional<std::string> original = std::nullopt) {
    UniqueFd fd = open_dir(folder);
    EXPECT_TRUE(fd.valid()) << folder;
    return trash_facility().move_to_trash_at(fd.get(), name, original ? *original : folder + "/" + name, std::nullopt);
  }
  Trash& trash_facility() { return platform::trash(); }

  TempDir dir;
  std::string data, home;
  ScopedEnv data_env, home_env;
};

TEST_F(RealTrash, FileFolderAndLinkEachMoveWholeAndAsThemselves) {
  const std::string docs = home + "/Dossier \xC3\xBC";
  write(docs + "/\xC3\xA9t\xC3\xA9.txt", "summer");
  write(docs + "/Album/piste 1.ogg", "la");
  write(docs + "/Album/Deep/n\xC3\xB8te", "deep");
  write(dir.path() + "/outside/target", "SENTINEL");
  fs::create_symlink(dir.path() + "/outside/target", docs + "/lien");
  const std::string outside_before = snapshot(dir.path() + "/outside");

  for (const char* name : {"\xC3\xA9t\xC3\xA9.txt", "Album", "lien"}) {
    auto r = move(docs, name);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error();
    EXPECT_FALSE(exists_nofollow(docs + "/" + name)) << name;
  }
  EXPECT_EQ(read(trash() + "/files/\xC3\xA9t\xC3\xA9.txt"), "summer");
  EXPECT_EQ(read(trash() + "/files/Album/piste 1.ogg"), "la");
  EXPECT_EQ(read(trash() + "/files/Album/Deep/n\xC3\xB8te"), "deep");
  EXPECT_TRUE(fs::is_symlink(trash() + "/files/lien"));
  EXPECT_EQ(fs::read_symlink(trash() + "/files/lien").string(), dir.path() + "/outside/target");
  EXPECT_EQ(snapshot(dir.path() + "/outside"), outside_before);
  EXPECT_EQ(names_in(trash() + "/info"),
            (std::vector<std::string>{"Album.trashinfo", "lien.trashinfo", "\xC3\xA9t\xC3\xA9.txt.trashinfo"}));
}

TEST_F(RealTrash, RecordHoldsTheCleanEscapedOriginalPathAndTheLocalTime) {
  struct Case {
    std::string original;
    std::string escaped;
  };
  const Case cases[] = {
      {"/home/ana/plain-name_1.0~", "/home/ana/plain-name_1.0~"},
      {"/home/ana/two words", "/home/ana/two%20words"},
      {"/home/ana/100%", "/home/ana/100%25"},
      {"/home/ana/\xC3\xA9t\xC3\xA9/\xE6\x97\xA5.txt", "/home/ana/%C3%A9t%C3%A9/%E6%97%A5.txt"},
      {"/home/ana/raw\xFF\x01", "/home/ana/raw%FF%01"},
      {"/home/ana/a+b#c?d&e=f[g]:h@i!j$k'l(m)*n,o;p", "/home/ana/a%2Bb%23c%3Fd%26e%3Df%5Bg%5D%3Ah%40i%21j%24k%27l%28m%29%2An%2Co%3Bp"},
      {"/home/ana/line\nbreak", "/home/ana/line%0Abreak"},
      // Written as a restore must name it: no empty or "." component, no trailing "/"; ".." and
      // links are left as they were given.
      {"/home/ana/Docs//b.mov", "/home/ana/Docs/b.mov"},
      {"//home/ana/./Docs/./b.mov", "/home/ana/Docs/b.mov"},
      {"/home/ana/Applications/X.app/.", "/home/ana/Applications/X.app"},
      {"/home/ana/Applications/X.app/", "/home/ana/Applications/X.app"},
      {"/home/ana/Applications/X.app//.//", "/home/ana/Applications/X.app"},
      {"/home/ana/a/../b", "/home/ana/a/../b"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "item" + std::to_string(++n);
    write(home + "/" + name, "x");
    const std::string before = local_now();
    auto r = move(home, name, c.original);
    const std::string after = local_now();
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string record = read(trash() + "/info/" + name + ".trashinfo");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(record, m, std::regex("\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate=("
                                                       "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n")))
        << record;
    EXPECT_EQ(m[1].str(), c.escaped) << c.original;
    EXPECT_GE(m[2].str(), before);
    EXPECT_LE(m[2].str(), after);
  }
}

TEST_F(RealTrash, TakenNamesGetANumberAndAStrayEntryIsNeverReplaced) {
  for (const char* folder : {"a", "b", "c"}) write(home + "/" + folder + "/r\xC3\xA9sum\xC3\xA9.pdf", folder);
  write(home + "/d/notes", "mine");
  write(trash() + "/files/notes", "stray, without a record");

  for (const char* folder : {"a", "b", "c"}) ASSERT_TRUE(move(home + "/" + folder, "r\xC3\xA9sum\xC3\xA9.pdf").ok());
  ASSERT_TRUE(move(home + "/d", "notes").ok());

  EXPECT_EQ(read(trash() + "/files/r\xC3\xA9sum\xC3\xA9.pdf"), "a");
  EXPECT_EQ(read(trash() + "/files/r\xC3\xA9sum\xC3\xA9.pdf.2"), "b");
  EXPECT_EQ(read(trash() + "/files/r\xC3\xA9sum\xC3\xA9.pdf.3"), "c");
  EXPECT_NE(read(trash() + "/info/r\xC3\xA9sum\xC3\xA9.pdf.3.trashinfo").find("/c/r%C3%A9sum%C3%A9.pdf\n"),
            std::string::npos);
  EXPECT_EQ(read(trash() + "/files/notes"), "stray, without a record");
  EXPECT_EQ(read(trash() + "/files/notes.2"), "mine");
  // The record reserved for the taken name was given up again.
  EXPECT_EQ(names_in(trash() + "/info"),
            (std::vector<std::string>{"notes.2.trashinfo", "r\xC3\xA9sum\xC3\xA9.pdf.2.trashinfo",
                                      "r\xC3\xA9sum\xC3\xA9.pdf.3.trashinfo", "r\xC3\xA9sum\xC3\xA9.pdf.trashinfo"}));
}

TEST_F(RealTrash, NameTooLongForItsRecordIsCutAtACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 125; ++i) name += "\xC3\xA9";  // 250 bytes
  write(home + "/" + name, "long");
  ASSERT_TRUE(move(home, name).ok());
  const auto files = names_in(trash() + "/files");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], name.substr(0, 244));
  EXPECT_EQ(read(trash() + "/files/" + files[0]), "long");
  const std::string record = read(trash() + "/info/" + files[0] + ".trashinfo");
  std::string escaped;
  for (int i = 0; i < 125; ++i) escaped += "%C3%A9";
  EXPECT_NE(record.find("/" + escaped + "\n"), std::string::npos);
}

TEST_F(RealTrash, DataHomeFromXdgDataHomeOnlyWhenAbsolute) {
  struct Case {
    std::optional<std::string> xdg;
    std::string trash;
  };
  const Case cases[] = {
      {dir.path() + "/xdg \xC3\xA0", dir.path() + "/xdg \xC3\xA0/Trash"},
      {std::string("relative/data"), home + "/.local/share/Trash"},
      {std::string(""), home + "/.local/share/Trash"},
      {std::nullopt, home + "/.local/share/Trash"},
  };
  int n = 0;
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    const std::string name = "f" + std::to_string(++n);
    write(home + "/" + name, name);
    auto r = move(home, name);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read(c.trash + "/files/" + name), name) << c.trash;
    EXPECT_TRUE(exists_nofollow(c.trash + "/info/" + name + ".trashinfo")) << c.trash;
    for (const char* made : {"", "/files", "/info"}) {
      struct stat st {};
      ASSERT_EQ(::stat((c.trash + made).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u) << c.trash << made;
    }
  }
}

TEST_F(RealTrash, FolderSwappedForALinkAfterItWasOpenedStillGivesItsOwnItem) {
  const std::string docs = home + "/Docs", outside = dir.path() + "/outside";
  write(docs + "/Sub/report.txt", "inside");
  write(outside + "/Sub/report.txt", "SENTINEL");
  const std::string outside_before = snapshot(outside);
  UniqueFd fd = open_dir(docs + "/Sub");
  ASSERT_TRUE(fd.valid());
  // Both the folder and the one above it now lead outside.
  fs::rename(docs, home + "/Docs.real");
  fs::create_symlink(outside, docs);

  auto r = trash_facility().move_to_trash_at(fd.get(), "report.txt", docs + "/Sub/report.txt", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(trash() + "/files/report.txt"), "inside");
  EXPECT_FALSE(exists_nofollow(home + "/Docs.real/Sub/report.txt"));
  EXPECT_EQ(snapshot(outside), outside_before);
}

TEST_F(RealTrash, FailedRenameLeavesNoRecordAndGivesTheSystemText) {
  write(home + "/gone.txt", "x");
  TrashRenameHook hook{[&] { fs::remove(home + "/gone.txt"); }};
  ScopedTrashRenameHook scoped(hook);
  auto r = move(home, "gone.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::strerror(ENOENT));
  EXPECT_TRUE(names_in(trash() + "/info").empty());
  EXPECT_TRUE(names_in(trash() + "/files").empty());
}

// The program's end waits for a move under way: from the record written to the item moved, and
// while another item goes back out of the Trash.
TEST_F(RealTrash, TheEndWaitsForAMoveFromItsRecordToItsItem) {
  UncutWorkGate gate;
  ScopedUncutWorkGate use(gate);
  write(home + "/a.txt", "a");
  write(home + "/b.txt", "b");
  std::vector<std::string> held;
  const auto note = [&](const char* point) {
    return [&, point] { held.push_back(std::string(point) + (gate.held() ? " held" : " free")); };
  };
  TrashRenameHook hook{note("record"), note("moved"), note("put back"), note("put back act")};
  ScopedTrashRenameHook scoped(hook);
  ASSERT_TRUE(move(home, "a.txt").ok());
  // b.txt takes a.txt's name after the record: it goes back under its name.
  UniqueFd fd = open_dir(home);
  struct stat st {};
  ASSERT_EQ(::lstat((home + "/a.txt").c_str(), &st), -1);
  write(home + "/a.txt", "again");
  ASSERT_EQ(::lstat((home + "/a.txt").c_str(), &st), 0);
  const ItemId first{st.st_dev, st.st_ino};
  hook.run = [&] {
    held.push_back(std::string("record") + (gate.held() ? " held" : " free"));
    fs::rename(home + "/a.txt", home + "/a.old");
    fs::rename(home + "/b.txt", home + "/a.txt");
  };
  EXPECT_FALSE(trash_facility().move_to_trash_at(fd.get(), "a.txt", home + "/a.txt", first).ok());
  EXPECT_EQ(read(home + "/a.txt"), "b");
  EXPECT_EQ(held, (std::vector<std::string>{"record held", "record held", "moved held", "put back held",
                                            "put back act held"}));
  EXPECT_FALSE(gate.held());
}

// --- Moving only the item expected

ItemId id_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return ItemId{st.st_dev, st.st_ino};
}

void exchange(const std::string& a, const std::string& b) {
  ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
}

void rename_to(const std::string& from, const std::string& to) {
  ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << ": " << std::strerror(errno);
}

// What a process of the user does at one moment of the move, given the folder of "item" and
// "other" and how many times that moment came (from 1).
using Step = std::function<void(const std::string& folder, int n)>;
// The step only the n-th time its moment comes.
Step at(int n, Step step) {
  return [n, step](const std::string& f, int k) {
    if (k == n) step(f, k);
  };
}
Step both(Step a, Step b) {
  return [a, b](const std::string& f, int k) {
    a(f, k);
    b(f, k);
  };
}
const Step kExchange = [](const std::string& f, int) { exchange(f + "/item", f + "/other"); };
// The expected item, left under "other" by kExchange, takes "item" back, and gives it up again.
const Step kExpectedTakesTheName = [](const std::string& f, int) { rename_to(f + "/other", f + "/item"); };
const Step kExpectedLeavesTheName = [](const std::string& f, int) { rename_to(f + "/item", f + "/other"); };
const Step kThirdTakesTheName = [](const std::string& f, int) { write(f + "/item", "NEW"); };

// What may happen to the name between the caller's look and the move, and while another item that
// was moved instead is put back; what the Trash then holds: the expected item, or nothing of
// another one, unless nowhere is left to put it.
struct ExpectedCase {
  const char* name;
  // Before the move is asked, before the rename, after it, at the start of each round of putting
  // another item back, and in each round between the look at the name and the rename or exchange.
  Step before_move, before_rename, after_rename, put_back, put_back_act;
  std::string answer;                      // "ok", or the error text
  std::vector<std::string> files;          // "name = content" in files/
  std::vector<std::string> records;        // the names in info/
  std::string at_name, at_other, beside;   // content left under "item", "other" and "item 2" ("" none)
  int rounds;                              // rounds of putting another item back
};
void PrintTo(const ExpectedCase& c, std::ostream* os) { *os << c.name; }

class ExpectedItem : public RealTrash, public ::testing::WithParamInterface<ExpectedCase> {};

TEST_P(ExpectedItem, OnlyThatItemEndsUpMoved) {
  const ExpectedCase& c = GetParam();
  const std::string folder = home + "/folder";
  write(folder + "/item", "EXPECTED");
  write(folder + "/other", "OTHER");
  const ItemId expected = id_of(folder + "/item");
  std::map<const Step*, int> came;
  auto run = [&](const Step& step) {
    const int n = ++came[&step];
    if (step) step(folder, n);
  };
  TrashRenameHook hook{[&] { run(c.before_rename); }, [&] { run(c.after_rename); }, [&] { run(c.put_back); },
                       [&] { run(c.put_back_act); }};
  ScopedTrashRenameHook scoped(hook);
  run(c.before_move);
  UniqueFd fd = open_dir(folder);
  ASSERT_TRUE(fd.valid());

  auto r = trash_facility().move_to_trash_at(fd.get(), "item", folder + "/item", expected);

  EXPECT_EQ(r.ok() ? std::string("ok") : r.error(), c.answer);
  std::vector<std::string> files;
  for (const auto& f : names_in(trash() + "/files")) files.push_back(f + " = " + read(trash() + "/files/" + f));
  EXPECT_EQ(files, c.files);
  EXPECT_EQ(names_in(trash() + "/info"), c.records);
  auto content = [&](const char* name) {
    const std::string path = folder + "/" + name;
    return exists_nofollow(path) ? read(path) : "";
  };
  EXPECT_EQ(content("item"), c.at_name);
  EXPECT_EQ(content("other"), c.at_other);
  EXPECT_EQ(content("item 2"), c.beside);
  EXPECT_EQ(came[&c.put_back], c.rounds);
}

const std::string kReplaced(kItemReplacedText);
std::string put_beside_text(const std::string& as) {
  return "the item was replaced by another while it was being moved, and its name was taken again: the other one is "
         "back in its folder as \"" + as + "\"; nothing was moved to the Trash";
}
std::string stays_text(int errnum) {
  return "the item was replaced by another while it was being moved, and the other one could not be put back (" +
         std::string(std::strerror(errnum)) + "): it is in the Trash";
}
const ExpectedCase kExpectedCases[] = {
    {"unchanged", {}, {}, {}, {}, {}, "ok", {"item = EXPECTED"}, {"item.trashinfo"}, "", "OTHER", "", 0},
    {"exchanged_before_the_move_is_asked", kExchange, {}, {}, {}, {}, kReplaced, {}, {}, "OTHER", "EXPECTED", "", 0},
    // The other item moved: it goes back under its name.
    {"exchanged_just_before_the_rename", {}, kExchange, {}, {}, {}, kReplaced, {}, {}, "OTHER", "EXPECTED", "", 1},
    // The name taken again before the other item could go back: by the expected item, which is then
    // exchanged with it and is what the Trash holds; by a third item, which stays, the other one
    // going back beside it.
    {"the_name_taken_again_by_the_item_expected", {}, kExchange, kExpectedTakesTheName, {}, {}, "ok",
     {"item = EXPECTED"}, {"item.trashinfo"}, "OTHER", "", "", 1},
    {"the_name_taken_again_by_a_third_item", {}, kExchange, kThirdTakesTheName, {}, {}, put_beside_text("item 2"), {},
     {}, "NEW", "EXPECTED", "OTHER", 1},
    // Changed again in the middle of a round: the name freed before the exchange (the other item
    // goes back under it), taken before the put-back (it goes beside), or given to a third item
    // just before the exchange, which brings that one in (it goes beside in the next round, the
    // other one being back under the name).
    {"the_name_freed_again_before_the_exchange", {}, kExchange, kExpectedTakesTheName, {},
     at(1, kExpectedLeavesTheName), kReplaced, {}, {}, "OTHER", "EXPECTED", "", 2},
    {"the_name_taken_between_the_look_and_the_put_back", {}, kExchange, {}, {}, at(1, kThirdTakesTheName),
     put_beside_text("item 2"), {}, {}, "NEW", "EXPECTED", "OTHER", 2},
    {"the_name_given_to_a_third_item_just_before_the_exchange", {}, kExchange, kExpectedTakesTheName, {},
     at(1, both(kExpectedLeavesTheName, kThirdTakesTheName)), put_beside_text("item 2"), {}, {}, "OTHER",
     "EXPECTED", "NEW", 2},
    // ... and the expected item back under the name in the next round: exchanged in after all.
    {"the_item_expected_back_under_the_name_in_the_next_round", {}, kExchange, kExpectedTakesTheName,
     at(2, kExchange), at(1, both(kExpectedLeavesTheName, kThirdTakesTheName)), "ok", {"item = EXPECTED"},
     {"item.trashinfo"}, "NEW", "OTHER", "", 2},
    // A process that gives the name to the expected item and takes it away again in every round:
    // the rounds end, and the other item goes back under the first free name, here its own.
    {"the_name_taken_and_freed_in_every_round", {}, kExchange, {}, kExpectedTakesTheName, kExpectedLeavesTheName,
     kReplaced, {}, {}, "OTHER", "EXPECTED", "", kPutBackRounds},
    // Nowhere to go: the folder gone. The other item stays in the Trash with its record,
    // restorable, and the answer says so.
    {"the_folder_gone", {}, kExchange,
     [](const std::string& f, int) {
       rename_to(f + "/other", f + "/../kept");
       ASSERT_EQ(::rmdir(f.c_str()), 0) << std::strerror(errno);
     },
     {}, {}, stays_text(ENOENT), {"item = OTHER"}, {"item.trashinfo"}, "", "", "", 1},
};
INSTANTIATE_TEST_SUITE_P(RealTrash, ExpectedItem, ::testing::ValuesIn(kExpectedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every numbered name beside taken: the other item still goes back to its folder, under a number
// drawn at random, and nothing that held a name is replaced.
TEST_F(RealTrash, EveryNumberedNameBesideTakenStillPutsTheOtherItemBack) {
  const std::string folder = home + "/folder";
  write(folder + "/item.app/mark", "EXPECTED");
  write(folder + "/other/mark", "OTHER");
  for (int n = 2; n <= kPutBackNames; ++n) write(folder + "/item " + std::to_string(n) + ".app/mark", "TAKEN");
  const ItemId expected = id_of(folder + "/item.app");
  TrashRenameHook hook{[&] { exchange(folder + "/item.app", folder + "/other"); },
                       [&] { write(folder + "/item.app/mark", "NEW"); }};
  ScopedTrashRenameHook scoped(hook);
  UniqueFd fd = open_dir(folder);
  ASSERT_TRUE(fd.valid());

  auto r = trash_facility().move_to_trash_at(fd.get(), "item.app", folder + "/item.app", expected);

  ASSERT_FALSE(r.ok());
  std::smatch as;
  ASSERT_TRUE(std::regex_match(r.error(), as, std::regex(put_beside_text("(item ([0-9]+)\\.app)"))))
      << r.error();
  EXPECT_GT(std::stoull(as[2].str()), static_cast<unsigned long long>(kPutBackNames));
  EXPECT_EQ(read(folder + "/" + as[1].str() + "/mark"), "OTHER");
  EXPECT_EQ(read(folder + "/item.app/mark"), "NEW");
  EXPECT_EQ(read(folder + "/other/mark"), "EXPECTED");
  for (int n = 2; n <= kPutBackNames; ++n)
    EXPECT_EQ(read(folder + "/item " + std::to_string(n) + ".app/mark"), "TAKEN") << n;
  EXPECT_TRUE(names_in(trash() + "/files").empty());
  EXPECT_TRUE(names_in(trash() + "/info").empty());
}

// The name another item goes back under keeps its extension and fits the folder: a stem as long
// as names go is cut, at a character boundary.
TEST_F(RealTrash, TheNameBesideKeepsItsExtensionAndFits) {
  std::string stem;
  for (int i = 0; i < 125; ++i) stem += "\xC3\xA9";  // 250 bytes
  const std::string folder = home + "/folder", name = stem + ".app";
  write(folder + "/" + name + "/mark", "EXPECTED");
  write(folder + "/other/mark", "OTHER");
  const ItemId expected = id_of(folder + "/" + name);
  TrashRenameHook hook{[&] { exchange(folder + "/" + name, folder + "/other"); },
                       [&] { write(folder + "/" + name + "/mark", "NEW"); }};
  ScopedTrashRenameHook scoped(hook);
  UniqueFd fd = open_dir(folder);
  ASSERT_TRUE(fd.valid());

  auto r = trash_facility().move_to_trash_at(fd.get(), name, folder + "/" + name, expected);

  // 249 bytes are left for the stem beside " 2" and ".app": 248 of them, as 249 would split a
  // character.
  const std::string beside = stem.substr(0, 248) + " 2.app";
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), put_beside_text(beside));
  EXPECT_EQ(read(folder + "/" + beside + "/mark"), "OTHER");
  EXPECT_EQ(read(folder + "/" + name + "/mark"), "NEW");
  EXPECT_EQ(read(folder + "/other/mark"), "EXPECTED");
  EXPECT_TRUE(names_in(trash() + "/files").empty());
  EXPECT_TRUE(names_in(trash() + "/info").empty());
}

TEST_F(RealTrash, MissingItemOrNameThatIsNoEntryFailsWithoutARecord) {
  auto missing = move(home, "never there");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::strerror(ENOENT));
  write(home + "/Sub/x", "x");
  for (const char* name : {"", ".", "..", "Sub/x"}) {
    auto r = move(home, name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), std::strerror(EINVAL)) << name;
  }
  EXPECT_TRUE(names_in(trash() + "/info").empty());
  EXPECT_EQ(read(home + "/Sub/x"), "x");
}

// The top-directory Trash needs a file system other than /tmp's whose top the test may write to.
class TopDirectoryTrash : public RealTrash {
 protected:
  void SetUp() override {
    if (!top.why_not().empty()) GTEST_SKIP() << top.why_not();
  }
  ScopedTopTrash top;
  const std::string& top_trash = top.trash();
  const std::string& base = top.base();
};

TEST_F(TopDirectoryTrash, ItemOnAnotherFileSystemGoesToTheTrashAtItsTop) {
  write(base + "/Docs/\xC3\xA9t\xC3\xA9 1.txt", "away");
  auto r = move(base + "/Docs", "\xC3\xA9t\xC3\xA9 1.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(top_trash + "/files/\xC3\xA9t\xC3\xA9 1.txt"), "away");
  EXPECT_NE(read(top_trash + "/info/\xC3\xA9t\xC3\xA9 1.txt.trashinfo").find("Path=" + base + "/Docs/%C3%A9t%C3%A9%201.txt\n"),
            std::string::npos);
  struct stat st {};
  ASSERT_EQ(::lstat(top_trash.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(names_in(trash() + "/files").empty());

  // A home Trash that cannot be used holds back only the items on its own file system.
  fs::remove_all(trash());
  fs::create_symlink(base, trash());
  write(base + "/Docs/second", "away too");
  ASSERT_TRUE(move(base + "/Docs", "second").ok());
  EXPECT_EQ(read(top_trash + "/files/second"), "away too");
}

// A home Trash (or its files/ or info/) that is a link, a plain file or another user's, with the
// item on its file system: the move fails and nothing moves, neither there nor to the top's Trash.
struct UnusableHomeTrash {
  const char* name;
  const char* entry;  // below the data folder
  enum { kLink, kFile, kForeign } kind;
};

const UnusableHomeTrash kUnusableHomeTrashes[] = {
    {"Trash a link", "Trash", UnusableHomeTrash::kLink},
    {"files a link", "Trash/files", UnusableHomeTrash::kLink},
    {"info a link", "Trash/info", UnusableHomeTrash::kLink},
    {"Trash a file", "Trash", UnusableHomeTrash::kFile},
    {"files a file", "Trash/files", UnusableHomeTrash::kFile},
    {"info a file", "Trash/info", UnusableHomeTrash::kFile},
    {"Trash another user's", "Trash", UnusableHomeTrash::kForeign},
    {"files another user's", "Trash/files", UnusableHomeTrash::kForeign},
    {"info another user's", "Trash/info", UnusableHomeTrash::kForeign},
};

// Lays out data/Trash with files/ and info/, `entry` of them made unusable the way `kind` says;
// a link leads to `elsewhere`. False when only root could do it.
bool make_unusable_home_trash(const std::string& data, const UnusableHomeTrash& c, const std::string& elsewhere) {
  for (const char* part : {"/Trash/files", "/Trash/info"}) fs::create_directories(data + part);
  const std::string at = data + "/" + c.entry;
  switch (c.kind) {
    case UnusableHomeTrash::kLink:
      fs::remove_all(at);
      fs::create_symlink(elsewhere, at);
      return true;
    case UnusableHomeTrash::kFile:
      fs::remove_all(at);
      write(at, "plain");
      return true;
    case UnusableHomeTrash::kForeign:
      return ::geteuid() == 0 && ::chown(at.c_str(), 65534, 65534) == 0;
  }
  return false;
}

TEST_F(TopDirectoryTrash, UnusableHomeTrashTakesNothingFromItsFileSystem) {
  const std::string elsewhere = base + "/elsewhere";
  fs::create_directories(elsewhere + "/files");
  fs::create_directories(elsewhere + "/info");
  int n = 0;
  for (const auto& c : kUnusableHomeTrashes) {
    const std::string shm_data = base + "/data" + std::to_string(++n);
    if (!make_unusable_home_trash(shm_data, c, elsewhere)) continue;
    ScopedEnv xdg("XDG_DATA_HOME", shm_data);
    write(base + "/Docs/item", c.name);
    const std::string data_before = snapshot(shm_data), elsewhere_before = snapshot(elsewhere);
    auto r = move(base + "/Docs", "item");
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), "the home Trash cannot be used") << c.name;
    EXPECT_EQ(read(base + "/Docs/item"), c.name);
    EXPECT_EQ(snapshot(shm_data), data_before) << c.name;
    EXPECT_EQ(snapshot(elsewhere), elsewhere_before) << c.name;
    EXPECT_FALSE(exists_nofollow(top_trash)) << c.name;
  }
}

TEST_F(TopDirectoryTrash, TopTrashThatIsALinkOrAnotherUsersIsRefused) {
  const std::string elsewhere = base + "/elsewhere";
  fs::create_directories(elsewhere);
  write(base + "/Docs/keep.txt", "keep");
  fs::create_symlink(elsewhere, top_trash);
  auto linked = move(base + "/Docs", "keep.txt");
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), "no Trash can be used on the file system of this item");
  EXPECT_TRUE(names_in(elsewhere).empty());
  EXPECT_EQ(read(base + "/Docs/keep.txt"), "keep");

  if (::geteuid() != 0) return;  // only root can hand a folder to another user
  for (const char* foreign : {"", "/files", "/info"}) {
    fs::remove_all(top_trash);
    for (const char* part : {"/files", "/info"}) fs::create_directories(top_trash + part);
    ASSERT_EQ(::chown((top_trash + foreign).c_str(), 65534, 65534), 0);
    const std::string before = snapshot(top_trash);
    auto r = move(base + "/Docs", "keep.txt");
    ASSERT_FALSE(r.ok()) << foreign;
    EXPECT_EQ(r.error(), "no Trash can be used on the file system of this item") << foreign;
    EXPECT_EQ(snapshot(top_trash), before) << foreign;
    EXPECT_EQ(read(base + "/Docs/keep.txt"), "keep");
  }
}

}  // namespace
}  // namespace vond::platform
