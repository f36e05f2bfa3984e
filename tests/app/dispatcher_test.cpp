/*
 * Tests how the dispatcher routes a page's named calls through the command table. Most tests keep
 * the program's rows, order and argument specs but swap every body for a stub that logs its name
 * and arguments, then call through testing::call with the fixture's app and thread pool. The tests
 * check that names outside the table get no answer, and that "now" rows run on the calling thread
 * while "job" rows run on a pool thread. They pin the exact argument error texts (no body runs on
 * a refusal) and how failing, throwing or unstartable jobs are answered. They also cover the reply
 * size bound and the real tool bodies run against a temporary home and system root.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "support/app_fixture.hpp"
#include "tools/roots.hpp"

namespace vond::app {
namespace {

using platform::BytesPayload;
using testing::Answer;
using testing::json;

// The program's table with bodies that record their name and arguments and answer their name.
struct StubCommands {
  // The table starts as the program's own, so names, run modes and argument specs are real; only
  // each body is replaced.
  StubCommands() : table(page_commands()) {
    for (Command& c : table)
      c.body = [this, name = c.name](platform::App&, Args args) -> Result<Json, Error> {
        // Example: set_lang called with {"code":"de"} logs "set_lang(de)" and answers the JSON
        // string "set_lang".
        ran.push_back(std::string(name) + listed(args));
        return Json(name);
      };
  }
  // "(a,b)" with texts as they are, flags as true/false and values as JSON; "" without arguments.
  static std::string listed(const Args& args) {
    // A call with no argument values logs the bare name, so "i18n" and not "i18n()".
    if (args.values().empty()) return "";
    std::string out = "(";
    for (const auto& [key, v] : args.values()) {
      // A comma goes in only once something follows the opening parenthesis. Values come in the
      // order args.values() gives, which the routes expect to be the row's argument order:
      // startup_toggle logs source before enable even though its JSON sends enable first.
      if (out.size() > 1) out += ",";
      if (auto* s = std::get_if<std::string>(&v)) out += *s;
      if (auto* b = std::get_if<bool>(&v)) out += *b ? "true" : "false";
      // A Json argument is written with dump, so daemon's request appears as compact JSON, e.g.
      // {"cmd":"status","z":[1]}.
      if (auto* j = std::get_if<Json>(&v)) out += j->dump();
    }
    return out + ")";
  }
  // Returns a reference so a test can assign a new body to one row in place.
  Body& body(std::string_view name) {
    for (Command& c : table)
      if (c.name == name) return c.body;
    // An unknown name fails the test but still returns some row's body, so the caller's assignment
    // has somewhere to go.
    ADD_FAILURE() << "no command " << name;
    return table.front().body;
  }
  CommandTable table;
  std::vector<std::string> ran;  // written by one job at a time in these tests
};

// A body that fails with err.
Body failing(Error e) {
  // The error is copied into the closure, so every call of the body returns the same error.
  return [e](platform::App&, Args) -> Result<Json, Error> { return err(e); };
}

class Dispatch : public testing::ShellTest {
 protected:
  // The argument text is parsed as JSON before the call. A nullopt result means the dispatcher did
  // not take the name at all.
  std::optional<Answer> send(std::string name, std::string_view args = "{}") {
    return testing::call(app, stub.table, pool, std::move(name), json(args));
  }
  StubCommands stub;
};

// Names that are not commands: letter case, spaces, near misses, every other length.
class NotACommand : public Dispatch, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotACommand, IsLeftToTheBridge) {
  // No answer at all, rather than an error answer, and no stub body ran.
  EXPECT_FALSE(send(GetParam()).has_value());
  EXPECT_TRUE(stub.ran.empty());
}

// Name matching is exact: letter case, surrounding or trailing whitespace, hyphens, camel case and
// names one letter off all miss.
INSTANTIATE_TEST_SUITE_P(Dispatch, NotACommand,
                         ::testing::Values("", "I18N", "I18n", "i18n ", " i18n", "Daemon", "set-lang", "setLang",
                                           "i18", "pick_paths", "clean_itemz", "security_check", "trash_files",
                                           "open_settings\n", "extensions_lis", "install_servicee",
                                           "startup-toggle", "plugin:dialog|open", "app_uninstall\t"));

// The one registry as the page knows it, row by row in order: the row ("name now|job args…"),
// then a call of it with the arguments its body receives. A row with more than one call stands on
// consecutive lines.
struct Route {
  // The row as row_text writes it; the distinct rows in order must equal the command table.
  const char* row;
  // The JSON sent with the call.
  const char* args;
  // What the stub is expected to log, in the form StubCommands::listed writes.
  const char* ran;
};
// Lets gtest show a failing parameter by its row and arguments instead of raw bytes.
void PrintTo(const Route& r, std::ostream* os) { *os << r.row << " " << r.args; }

// Entries with the same row stand next to each other (the two set_lang calls) and count as one
// row. apps_list with {"x":1} shows a row without arguments ignoring extra keys, and clean_items
// accepts an array.
const Route kRoutes[] = {
    {"i18n now", "{}", "i18n"},
    {"set_lang now code:text", R"({"code":"de"})", "set_lang(de)"},
    {"set_lang now code:text", R"({"code":""})", "set_lang()"},
    {"reveal now path:text", R"({"path":"/x y"})", "reveal(/x y)"},
    {"open_settings now url:text", R"({"url":"u"})", "open_settings(u)"},
    {"system_info now", "{}", "system_info"},
    {"downloads_dir now", "{}", "downloads_dir"},
    {"daemon job request:any", R"({"request":{"cmd":"status","z":[1]}})", R"(daemon({"cmd":"status","z":[1]}))"},
    {"install_service job", "{}", "install_service"},
    {"pick_path job folder:flag null-when-job-fails", R"({"folder":false})", "pick_path(false)"},
    {"extensions_list job", "{}", "extensions_list"},
    {"trash_file job path:text", R"({"path":" a "})", "trash_file( a )"},
    {"large_files job", "{}", "large_files"},
    {"app_uninstall job path:text", R"({"path":"/A.app"})", "app_uninstall(/A.app)"},
    {"app_details job path:text", R"({"path":"/B.app"})", "app_details(/B.app)"},
    {"apps_list job", R"({"x":1})", "apps_list"},
    {"startup_toggle job source:text enable:flag", R"({"enable":false,"source":"/L.plist"})",
     "startup_toggle(/L.plist,false)"},
    {"startup_list job", "{}", "startup_list"},
    {"security_checks job", "{}", "security_checks"},
    {"clean_item job id:text run:flag", R"({"id":"system.logs","run":true})", "clean_item(system.logs,true)"},
    {"clean_items job", "[]", "clean_items"},
};

// Everything before the first space; a row text without a space comes back whole.
std::string name_of(const std::string& row) { return row.substr(0, row.find(' ')); }

// Every command reaches its own body with its arguments, at once or from a job. What each body
// answers is its own row's business (tested with the program's bodies); here every stub answers its
// name.
class Routes : public Dispatch, public ::testing::WithParamInterface<Route> {};

TEST_P(Routes, ToTheCommandsBody) {
  const std::string row = GetParam().row;
  const std::string name = name_of(row);
  auto a = send(name, GetParam().args);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->ok) << a->text;
  // Every stub answers Json(name), so the reply text is the name in double quotes.
  EXPECT_EQ(a->text, "\"" + name + "\"");
  EXPECT_EQ(stub.ran, std::vector<std::string>{GetParam().ran});
  // The answer records the thread it was produced on: "now" rows must answer on the test's own
  // thread and job rows on another.
  if (row.find(" now") != std::string::npos)
    EXPECT_EQ(a->thread, std::this_thread::get_id());
  else
    EXPECT_NE(a->thread, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(Dispatch, Routes, ::testing::ValuesIn(kRoutes));

std::string row_text(const Command& c) {
  // Rebuilds a row's text from a Command so the table can be compared with kRoutes as plain
  // strings; any type that is neither Text nor Flag prints as ":any".
  std::string out = std::string(c.name) + (c.run == Run::Immediate ? " now" : " job");
  for (const ArgSpec& a : c.args)
    out += " " + std::string(a.key) + (a.type == ArgType::Text ? ":text" : a.type == ArgType::Flag ? ":flag" : ":any");
  if (c.null_when_job_fails) out += " null-when-job-fails";
  return out;
}

TEST(CommandTable, RowsInOrderEachNamedOnce) {
  std::vector<std::string> rows, expected;
  for (const Command& c : page_commands()) {
    rows.push_back(row_text(c));
    // Every row of the program's table has a body.
    EXPECT_TRUE(c.body) << c.name;
  }
  for (const Route& r : kRoutes)
    if (expected.empty() || expected.back() != r.row) expected.push_back(r.row);
  EXPECT_EQ(rows, expected);
  std::set<std::string_view> names;
  // insert reports false on a repeated name, failing with that name.
  for (const Command& c : page_commands()) EXPECT_TRUE(names.insert(c.name).second) << c.name;
}

// Argument errors: the exact text, and nothing runs.
struct BadArgs {
  const char* name;
  const char* args;  // nullptr: a bytes payload
  const char* error;
};
void PrintTo(const BadArgs& b, std::ostream* os) { *os << b.name << " " << (b.args ? b.args : "<bytes>"); }

class ArgumentErrors : public Dispatch, public ::testing::WithParamInterface<BadArgs> {};

TEST_P(ArgumentErrors, AnswerTheTextAndRunNothing) {
  const BadArgs& b = GetParam();
  std::optional<Answer> a;
  // Without JSON, a raw bytes payload is sent instead.
  if (b.args)
    a = send(b.name, b.args);
  else
    a = testing::call(app, stub.table, pool, b.name, BytesPayload{"\x01\x02"});
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, b.error);
  // A refused call never reaches its body.
  EXPECT_TRUE(stub.ran.empty());
}

// Each text is "invalid args `key` for command `name`: " plus a reason. An array payload counts as
// a missing key, key matching is case-sensitive (URL is not url), and a value of the wrong type
// names the JSON kind received.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, ArgumentErrors,
    ::testing::Values(
        BadArgs{"set_lang", R"({"code":5})",
                "invalid args `code` for command `set_lang`: invalid type: integer `5`, expected a string"},
        BadArgs{"set_lang", "{}", "invalid args `code` for command `set_lang`: command set_lang missing required key code"},
        BadArgs{"set_lang", R"(["de"])",
                "invalid args `code` for command `set_lang`: command set_lang missing required key code"},
        BadArgs{"set_lang", nullptr,
                "invalid args `code` for command `set_lang`: command set_lang expected a value for key code but the "
                "IPC call used a bytes payload"},
        BadArgs{"reveal", R"({"path":null})", "invalid args `path` for command `reveal`: invalid type: null, expected a string"},
        BadArgs{"open_settings", R"({"URL":"x-apple.systempreferences:"})",
                "invalid args `url` for command `open_settings`: command open_settings missing required key url"},
        BadArgs{"daemon", R"({"req":{"cmd":"status"}})",
                "invalid args `request` for command `daemon`: command daemon missing required key request"},
        BadArgs{"daemon", nullptr,
                "invalid args `request` for command `daemon`: command daemon expected a value for key request but "
                "the IPC call used a bytes payload"},
        BadArgs{"pick_path", R"({"folder":"true"})",
                "invalid args `folder` for command `pick_path`: invalid type: string \"true\", expected a boolean"},
        BadArgs{"pick_path", "{}", "invalid args `folder` for command `pick_path`: command pick_path missing required key folder"},
        BadArgs{"trash_file", R"({"path":1.5})",
                "invalid args `path` for command `trash_file`: invalid type: floating point `1.5`, expected a string"},
        BadArgs{"app_details", R"({"path":["/A.app"]})",
                "invalid args `path` for command `app_details`: invalid type: sequence, expected a string"},
        // The first argument fails first; the second is not looked at.
        BadArgs{"clean_item", R"({"run":"yes"})",
                "invalid args `id` for command `clean_item`: command clean_item missing required key id"},
        BadArgs{"clean_item", R"({"id":"x","run":"yes"})",
                "invalid args `run` for command `clean_item`: invalid type: string \"yes\", expected a boolean"},
        BadArgs{"startup_toggle", R"({"source":"/L.plist","enable":1})",
                "invalid args `enable` for command `startup_toggle`: invalid type: integer `1`, expected a boolean"},
        BadArgs{"startup_toggle", R"({"enable":true,"source":{}})",
                "invalid args `source` for command `startup_toggle`: invalid type: map, expected a string"}));

// Every row refuses a call that lacks its first argument, or that carries bytes, naming that
// argument; rows without arguments run either way.
TEST_F(Dispatch, EveryRowReadsItsFirstArgumentFirst) {
  // For each row, two calls: one with an empty object and one with a bytes payload.
  for (const Command& c : page_commands()) {
    SCOPED_TRACE(c.name);
    stub.ran.clear();
    auto missing = send(std::string(c.name), "{}");
    auto bytes = testing::call(app, stub.table, pool, std::string(c.name), BytesPayload{"\x01"});
    ASSERT_TRUE(missing && bytes);
    // Rows without arguments run with either payload.
    if (c.args.empty()) {
      EXPECT_TRUE(missing->ok && bytes->ok);
      continue;
    }
    const std::string cmd(c.name), key(c.args.front().key);
    // Example: set_lang gives the prefix "invalid args `code` for command `set_lang`: command
    // set_lang".
    const std::string prefix = "invalid args `" + key + "` for command `" + cmd + "`: command " + cmd;
    EXPECT_EQ(missing->text, prefix + " missing required key " + key);
    EXPECT_EQ(bytes->text, prefix + " expected a value for key " + key + " but the IPC call used a bytes payload");
    EXPECT_TRUE(stub.ran.empty());
  }
}

// How jobs that fail or do not finish are answered.
TEST_F(Dispatch, ToolErrorsAnswerTheirChainJoined) {
  // A context wrapping an os error; the answer joins the chain with ": " and uses the OS message
  // for ENOENT.
  stub.body("large_files") = failing(Error::context("cannot read /x", Error::os(ENOENT)));
  stub.body("apps_list") = failing(Error::text("protected application"));
  EXPECT_EQ(send("large_files")->text, "cannot read /x: No such file or directory (os error 2)");
  EXPECT_EQ(send("apps_list")->text, "protected application");
}

TEST_F(Dispatch, DaemonAndInstallErrorsPassUnchanged) {
  // These two rows answer the error text unchanged, leading and trailing spaces included.
  stub.body("daemon") = failing(Error::text("Vond: service is down: x"));
  stub.body("install_service") = failing(Error::text(" cancelled "));
  // daemon's request is typed any, so the number 1 is accepted and reaches the failing body.
  auto d = send("daemon", R"({"request":1})");
  EXPECT_FALSE(d->ok);
  EXPECT_EQ(d->text, "Vond: service is down: x");
  EXPECT_EQ(send("install_service")->text, " cancelled ");
}

// Error texts may hold any byte: every command that can fail answers its error whole, NUL bytes
// included (tool commands with their chain joined).
struct NulError {
  const char* name;
  const char* args;
  // True for tool rows: the error is set up as a two-link chain and expected joined with ": ".
  bool chain;
};
void PrintTo(const NulError& n, std::ostream* os) { *os << n.name; }

class NulErrors : public Dispatch, public ::testing::WithParamInterface<NulError> {};

TEST_P(NulErrors, ReachTheAnswerWhole) {
  // The explicit length keeps both embedded NUL bytes; a constructor from a C string would stop at
  // the first.
  const std::string text("bad\0byte\0", 9);
  const NulError& n = GetParam();
  stub.body(n.name) = failing(n.chain ? Error::context(text, Error::text(text)) : Error::text(text));
  auto a = send(n.name, n.args);
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(a->ok);
  // A chained error answers the text, ": " and the text again, 9 + 2 + 9 = 20 bytes with all four
  // NULs.
  EXPECT_EQ(a->text, n.chain ? text + ": " + text : text);
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, NulErrors,
    ::testing::Values(NulError{"reveal", R"({"path":"/p"})", false}, NulError{"open_settings", R"({"url":"u"})", false},
                      NulError{"daemon", R"({"request":1})", false}, NulError{"install_service", "{}", false},
                      NulError{"extensions_list", "{}", true}, NulError{"trash_file", R"({"path":"/p"})", true},
                      NulError{"large_files", "{}", true}, NulError{"app_uninstall", R"({"path":"/A.app"})", true},
                      NulError{"app_details", R"({"path":"/A.app"})", true}, NulError{"apps_list", "{}", true},
                      NulError{"startup_toggle", R"({"source":"/L","enable":true})", true},
                      NulError{"startup_list", "{}", true}, NulError{"security_checks", "{}", true},
                      NulError{"clean_item", R"({"id":"i","run":false})", true},
                      NulError{"clean_items", "{}", true}));

// The program's own bodies name the value as received, NUL bytes and all.
TEST_F(Dispatch, RefusalsQuoteTheReceivedValueWhole) {
  auto unknown = invoke("clean_item", R"({"id":"x\u0000y","run":false})");
  EXPECT_EQ(unknown->text, "unknown cleaner item: " + std::string("x\0y", 3));
  std::string path = home + "/a.mov";
  std::ofstream(path) << "x";  // what the path would name if it were cut at the NUL
  auto refused = invoke("trash_file", R"({"path":")" + path + R"(\u0000b"})");
  EXPECT_EQ(refused->text, "refused: " + path + std::string("\0b", 2));
  // The file named by the part before the NUL is still there, so the refusal did not act on a cut
  // path.
  EXPECT_TRUE(std::filesystem::exists(path));
}

struct Panic {
  const char* what;  // nullptr: a value that is no std::exception
  const char* text;
};
void PrintTo(const Panic& p, std::ostream* os) { *os << p.text; }

class Panics : public Dispatch, public ::testing::WithParamInterface<Panic> {};

TEST_P(Panics, AnswerTheTaskFailureText) {
  const char* what = GetParam().what;
  stub.body("security_checks") = [what](platform::App&, Args) -> Result<Json, Error> {
    if (what) throw std::runtime_error(what);
    // Throws an int, which is no std::exception, so there is no message to quote.
    throw 42;
  };
  auto a = send("security_checks");  // the first job of this pool
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, GetParam().text);
}

// The message is quoted with its double quotes, newline and backslash escaped, as the second case
// shows.
INSTANTIATE_TEST_SUITE_P(Dispatch, Panics,
                         ::testing::Values(Panic{"boom", "task 1 panicked with message \"boom\""},
                                           Panic{"say \"hi\"\n\\", "task 1 panicked with message \"say \\\"hi\\\"\\n\\\\\""},
                                           Panic{nullptr, "task 1 panicked"}));

TEST_F(Dispatch, JobsAreNumberedInOrder) {
  stub.body("large_files") = [](platform::App&, Args) -> Result<Json, Error> { throw std::runtime_error("x"); };
  // The first send is job 1, the second (apps_list, which succeeds) takes 2, and the third is 3,
  // so successful jobs use up numbers too.
  EXPECT_EQ(send("large_files")->text, "task 1 panicked with message \"x\"");
  EXPECT_TRUE(send("apps_list")->ok);
  EXPECT_EQ(send("large_files")->text, "task 3 panicked with message \"x\"");
}

TEST_F(Dispatch, PickPathAnswersNullWhenItsJobFails) {
  // The throw fails the job; because pick_path is marked null-when-job-fails, the answer is ok
  // with null instead of the task failure text.
  stub.body("pick_path") = [](platform::App&, Args) -> Result<Json, Error> { throw std::runtime_error("no display"); };
  auto a = send("pick_path", R"({"folder":true})");
  EXPECT_TRUE(a->ok);
  EXPECT_EQ(a->text, "null");
}

TEST_F(Dispatch, AJobWithoutAThreadIsStillAnswered) {
  // The pool's next thread creation fails with EAGAIN, so no body runs and the answer names the
  // task and the OS error.
  pool.fail_next_thread_for_test(EAGAIN);
  auto a = send("clean_items");
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, "task 1 could not be started: Resource temporarily unavailable (os error 11)");
  EXPECT_TRUE(stub.ran.empty());

  // The same failure on pick_path still answers ok with null.
  pool.fail_next_thread_for_test(EAGAIN);
  auto p = send("pick_path", R"({"folder":false})");
  EXPECT_TRUE(p->ok);
  EXPECT_EQ(p->text, "null");
}

TEST_F(Dispatch, BackgroundCallsRunInParallel) {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  stub.body("large_files") = [&](platform::App&, Args) -> Result<Json, Error> {
    std::unique_lock lock(mu);
    ++started;
    cv.notify_all();
    // Each call waits for the other: they finish only when both run at once.
    bool both = cv.wait_for(lock, std::chrono::seconds(5), [&] { return started == 2; });
    return Json(both);
  };
  std::optional<Answer> first;
  // Two sends from two threads; each blocks until its own job has answered.
  std::thread other([&] { first = send("large_files"); });
  auto second = send("large_files");
  other.join();
  EXPECT_EQ(first->text, "true");
  EXPECT_EQ(second->text, "true");
}

// A value is sent only when its text fits the bound; past it, now or from a job, the page gets
// the one clear error, never a cut or an endless reply.
TEST_F(Dispatch, AReplyPastTheBoundIsAClearError) {
  // A string of n bytes is n + 2 of JSON text; a control byte takes six.
  auto text_of_size = [](size_t json_bytes) { return Json(std::string(json_bytes - 2, 'x')); };
  // One reply value, whether it should be sent, and the rows that return it.
  struct Case {
    const char* name;
    Json value;
    bool sent;
    std::vector<const char*> commands;  // a job's row and one answered at once
  };
  const Case cases[] = {
      {"at_the_bound", text_of_size(kMaxReplyBytes), true, {"apps_list"}},
      {"one_byte_past", text_of_size(kMaxReplyBytes + 1), false, {"apps_list", "open_settings"}},
      {"control_bytes_past_once_escaped", Json(std::string(kMaxReplyBytes / 6 + 1, '\x01')), false,
       {"apps_list", "open_settings"}},
      // 131,072 strings of 128 bytes, each 131 bytes written with its quotes and comma.
      {"many_values_past", Json(Json::Array(kMaxReplyBytes / 128, Json(std::string(128, 'x')))), false,
       {"apps_list", "open_settings"}},
  };
  for (const Case& c : cases) {
    for (const char* name : c.commands) {
      SCOPED_TRACE(std::string(c.name) + " " + name);
      // Captures the case by reference; the case array outlives every send in the loop.
      stub.body(name) = [&c](platform::App&, Args) -> Result<Json, Error> { return c.value; };
      // open_settings needs url; apps_list has no arguments and ignores the key.
      auto a = send(name, R"({"url":"x"})");
      ASSERT_TRUE(a);
      EXPECT_EQ(a->ok, c.sent);
      if (c.sent)
        EXPECT_EQ(a->text.size(), kMaxReplyBytes);
      else
        EXPECT_TRUE(a->text == kReplyTooLarge) << a->text.substr(0, 80);
    }
  }
}

TEST_F(Dispatch, ImmediateBodyErrorsAreAnswered) {
  stub.body("open_settings") = failing(Error::text("refused"));
  // A body error on a now row is answered just as a job's would be.
  auto a = send("open_settings", R"({"url":"https://example.com"})");
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, "refused");
}

// The tool rows reach their tools with their arguments: applications under HOME/Applications, one
// agent of the user's own, no browser profiles; the system folders point at an empty tree and no
// system program can be started.
struct ToolRow {
  const char* name;
  const char* args;  // "{home}" stands for HOME
  bool ok;
  const char* answer;
};
void PrintTo(const ToolRow& t, std::ostream* os) { *os << t.name << " " << t.args; }

// Builds a HOME with two application bundles and one user launch agent, and points the system
// folders at an empty tree under the temporary directory.
class ToolRows : public testing::ShellTest, public ::testing::WithParamInterface<ToolRow> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A bundle with an identifier and a version string.
    bundle("Mail Helper.app",
           "<key>CFBundleIdentifier</key><string>org.example.helper</string>"
           "<key>CFBundleShortVersionString</key><string>2.1</string>");
    // A bundle whose Info.plist dict is empty; apps_list lists it with null id and version and as
    // protected.
    bundle("NoId.app", "");
    std::filesystem::create_directories(home + "/Library/LaunchAgents");
    std::ofstream(home + "/Library/LaunchAgents/org.example.agent.plist")
        << R"(<?xml version="1.0"?><plist version="1.0"><dict><key>Label</key><string>org.example.agent</string>)"
        << "</dict></plist>";
  }
  void bundle(const std::string& name, const std::string& dict) {
    const std::string contents = home + "/Applications/" + name + "/Contents";
    std::filesystem::create_directories(contents);
    std::ofstream(contents + "/Info.plist") << R"(<?xml version="1.0"?><plist version="1.0"><dict>)" << dict
                                            << "</dict></plist>";
  }
  std::string with_home(std::string text) const {
    // Replaces every "{home}", six characters long, with HOME, searching again from the start
    // after each replacement.
    for (size_t at; (at = text.find("{home}")) != std::string::npos;) text.replace(at, 6, home);
    return text;
  }
  // Keeps the system root redirected for the fixture's lifetime, so no real system folder is read.
  tools::ScopedSystemRoot system_root{dir.path() + "/system"};
};

TEST_P(ToolRows, ReachTheirTool) {
  const ToolRow& t = GetParam();
  auto a = invoke(t.name, with_home(t.args));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->ok, t.ok) << a->text;
  EXPECT_EQ(a->text, with_home(t.answer));
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, ToolRows,
    ::testing::Values(
        ToolRow{"apps_list", "{}", true,
                R"([{"name":"Mail Helper","path":"{home}/Applications/Mail Helper.app",)"
                R"("bundle_id":"org.example.helper","version":"2.1","protected":false},)"
                R"({"name":"NoId","path":"{home}/Applications/NoId.app","bundle_id":null,"version":null,)"
                R"("protected":true}])"},
        ToolRow{"app_details", R"({"path":"{home}/Applications/NoId.app/Contents"})", false,
                "not an application bundle"},
        ToolRow{"app_details", R"({"path":"{home}/Gone.app"})", false, "No such file or directory (os error 2)"},
        ToolRow{"app_uninstall", R"({"path":"{home}/Applications/NoId.app"})", false, "protected application"},
        ToolRow{"extensions_list", "{}", true, "[]"},
        ToolRow{"startup_list", "{}", true,
                R"([{"label":"org.example.agent","source":"{home}/Library/LaunchAgents/org.example.agent.plist",)"
                R"("program":null,"scope":"user","enabled":true,"signer":null,"suspicious":[],"can_toggle":true}])"},
        ToolRow{"startup_toggle", R"({"source":"{home}/Library/LaunchAgents/org.example.agent.plist","enable":true})",
                false, "launchctl enable: No such file or directory (os error 2)"},
        ToolRow{"startup_toggle", R"({"source":"{home}/Library/LaunchAgents/org.example.agent.plist","enable":false})",
                false, "launchctl disable: No such file or directory (os error 2)"},
        ToolRow{"startup_toggle", R"({"source":"{home}/Library/LaunchAgents/gone.plist","enable":true})", false,
                "cannot read {home}/Library/LaunchAgents/gone.plist"},
        ToolRow{"startup_toggle", R"({"source":"{home}/Library/LaunchDaemons/x.plist","enable":true})", false,
                "only user LaunchAgents can be changed"}));

}  // namespace
}  // namespace vond::app
