// The simulated service's answers and how its state moves: status, journal, scans, pauses,
// decisions, updates, mail, and the test's overrides.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json.hpp"
#include "base/paths.hpp"
#include "tests/simtest/support/sim_fixture.hpp"

namespace vond::sim {
namespace {

namespace fs = std::filesystem;

// Checks what the sim answers on its service socket and how its model changes, using the SimTest
// fixture's helpers and the sim's control orders to set up state. keys, ids and find_event reduce
// answers to key order, id lists and single journal entries so tests can compare exact shapes. The
// default model these tests rely on has twenty status keys, a journal of at least three entries,
// one quarantined item, no pending items and no pause. Refused requests are table-driven: each
// RefusedCase row sends a raw request line and compares the exact error_msg JSON that comes back.
uint64_t now_s() { return static_cast<uint64_t>(std::time(nullptr)); }

std::vector<std::string> keys(const Json& o) {
  std::vector<std::string> k;
  // Collects names in the order as_object yields them, which the tests compare as the answer's key
  // order.
  for (const auto& [name, v] : o.as_object()) k.push_back(name);
  return k;
}

std::vector<uint64_t> ids(const Json& list) {
  std::vector<uint64_t> out;
  // Every element must have an id member, because find's result is dereferenced without a check.
  for (const auto& e : list.as_array()) out.push_back(e.find("id")->as_uint());
  return out;
}

// The newest journal entry with this code, or null.
Json find_event(const Json& list, std::string_view code) {
  // Scans from the front, which is the newest entry because the journal comes newest first.
  // Entries whose code is missing or is not a string are skipped.
  for (const auto& e : list.as_array())
    if (const Json* c = e.find("code"); c && c->is_string() && c->as_string() == code) return e;
  return Json();
}

// The status keys in the order the service sends them. Tests compare whole key lists, so order
// matters.
const std::vector<std::string> kStatusKeys = {
    "version",       "platform",      "service",     "uptime_secs",      "definitions_version",
    "hashes",        "rules",         "domains",     "action",           "watched",
    "files_scanned", "threats_found", "quarantined", "pending",          "last_update_check",
    "last_update_error", "paused_until", "mail",     "scan",             "last_scan"};

// The members of each journal entry, in order.
const std::vector<std::string> kEventKeys = {"id",      "time", "kind",   "source", "message", "code",
                                             "args",    "path", "threat", "action", "mail",    "quarantine_id"};

TEST_F(SimTest, StatusHasTheTwentyKeysInOrderWithPlausibleValues) {
  Json st = status();
  ASSERT_TRUE(st.is_object());
  EXPECT_EQ(keys(st), kStatusKeys);
  EXPECT_EQ(st.find("platform")->as_string(), "macos");
  EXPECT_TRUE(st.find("service")->is_bool());
  // The default model reports at least one hour of uptime.
  EXPECT_GE(st.find("uptime_secs")->as_uint(), 3600u);
  EXPECT_GT(st.find("definitions_version")->as_uint(), 0u);
  EXPECT_EQ(st.find("action")->as_string(), "ask");
  EXPECT_FALSE(st.find("watched")->as_array().empty());
  EXPECT_EQ(st.find("pending")->as_uint(), 0u);
  EXPECT_EQ(st.find("quarantined")->as_uint(), 1u);
  EXPECT_LE(st.find("last_update_check")->as_uint(), now_s());
  // The last update check lies within the past three days (3 × 86400 s).
  EXPECT_GT(st.find("last_update_check")->as_uint(), now_s() - 3 * 86400);
  for (const char* none : {"last_update_error", "paused_until", "scan"}) EXPECT_TRUE(st.find(none)->is_null()) << none;
  EXPECT_EQ(keys(*st.find("mail")), (std::vector<std::string>{"enabled", "clients", "messages", "alerts", "last_scan"}));
  // In the default model, last_scan is an unsigned timestamp, not null.
  EXPECT_TRUE(st.find("last_scan")->kind() == Json::Kind::Uint);
}

TEST_F(SimTest, EventsComeNewestFirstWithTwelveKeysAndHonourTheLimit) {
  Json all = events();
  ASSERT_GE(all.as_array().size(), 3u);
  auto list = ids(all);
  // Ids must be strictly decreasing, which shows the list is newest first.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_GT(list[i - 1], list[i]);
  for (const auto& e : all.as_array()) {
    EXPECT_EQ(keys(e), kEventKeys);
    EXPECT_TRUE(e.find("code")->as_string().starts_with("ev."));
    EXPECT_FALSE(e.find("message")->as_string().empty());
  }
  // A limit of 2 gives the two newest entries, 0 gives an empty list, and a limit above the count
  // gives the whole journal.
  EXPECT_EQ(ids(events(2)), std::vector<uint64_t>(list.begin(), list.begin() + 2));
  EXPECT_TRUE(events(0).as_array().empty());
  EXPECT_EQ(ids(events(1000)), list);
}

TEST_F(SimTest, AddedEventsGetIncreasingIdsAndKeepTheirFields) {
  // The newest id so far, so the added events must continue from it.
  uint64_t last = ids(events(1))[0];
  auto a = sim.add_event(Json::object({{"kind", "detection"},
                                       {"code", "ev.mail_detection"},
                                       {"args", Json::object({{"threat", "X"}, {"from", "a@b"}, {"subject", "hi"},
                                                              {"attachment", "f.zip"}, {"path", "/m"}})},
                                       {"action", "mail_alert"},
                                       {"threat", "X"},
                                       {"mail", Json::object({{"from", "a@b"}, {"subject", "hi"}})}}));
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, last + 1);
  auto b = sim.add_event(Json::object({{"kind", "scan"}, {"message", "plain"}}));
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, last + 2);
  Json list = events(2);
  ASSERT_EQ(ids(list), (std::vector<uint64_t>{last + 2, last + 1}));
  const Json& plain = list.as_array()[0];
  // An event given without a code keeps code null and uses the message it was given.
  EXPECT_TRUE(plain.find("code")->is_null());
  EXPECT_EQ(plain.find("message")->as_string(), "plain");
  const Json& mail = list.as_array()[1];
  EXPECT_EQ(mail.find("action")->as_string(), "mail_alert");
  EXPECT_EQ(mail.find("mail")->dump(), R"({"from":"a@b","subject":"hi"})");
  // The message is built from args: the threat, the sender, the subject in curly quotes, the
  // attachment and the path.
  EXPECT_EQ(mail.find("message")->as_string(), "X in an email from a@b (“hi”), attachment f.zip — /m");
  EXPECT_GE(mail.find("time")->as_uint(), now_s() - 5);
}

TEST_F(SimTest, ExplicitIdsRestartTheNumberingAndRawEventsStayVerbatim) {
  ASSERT_TRUE(sim.clear({"events"}));
  EXPECT_TRUE(events().as_array().empty());
  // An explicit id of 3 resets the numbering, so the next event without an id gets 4.
  ASSERT_TRUE(sim.add_event(Json::object({{"id", 3u}, {"kind", "info"}})));
  ASSERT_TRUE(sim.add_event(Json::object({{"kind", "info"}})));
  Json raw = Json::object({{"id", 9u}, {"kind", "info"}});  // no time, source or message
  // A raw event is stored exactly as given, with no time, source or message filled in, and its id
  // 9 is kept. That gives 9, 4, 3 newest first.
  ASSERT_TRUE(sim.add_event(Json::object({{"raw", raw}})));
  Json list = events();
  EXPECT_EQ(ids(list), (std::vector<uint64_t>{9, 4, 3}));
  EXPECT_EQ(list.as_array()[0].dump(), raw.dump());
}

TEST_F(SimTest, PauseAndResumeMoveTheStatusAndTheJournal) {
  uint64_t before = now_s();
  call_ok(Json::object({{"cmd", "pause"}, {"minutes", 30u}}));
  Json st = status();
  ASSERT_EQ(st.find("paused_until")->kind(), Json::Kind::Uint);
  // paused_until is about now + 30 × 60 = 1800 s, bounded by the clock read before and after the
  // call.
  EXPECT_GE(st.find("paused_until")->as_uint(), before + 1800);
  EXPECT_LE(st.find("paused_until")->as_uint(), now_s() + 1800);
  Json paused = events(1).as_array()[0];
  EXPECT_EQ(paused.find("code")->as_string(), "ev.paused");
  // Argument values are strings, so 30 minutes appears as "30".
  EXPECT_EQ(paused.find("args")->dump(), R"({"n":"30"})");

  call_ok(Json::object({{"cmd", "resume"}}));
  EXPECT_TRUE(status().find("paused_until")->is_null());
  EXPECT_EQ(events(1).as_array()[0].find("code")->as_string(), "ev.resumed");
  // Resuming when not paused changes nothing.
  uint64_t last = ids(events(1))[0];
  call_ok(Json::object({{"cmd", "resume"}}));
  EXPECT_EQ(ids(events(1))[0], last);
}

TEST_F(SimTest, APauseExpiresWithTheClock) {
  // A pause already in the past is cleared when status is next asked for, and that also journals
  // ev.pause_expired.
  ASSERT_TRUE(sim.set_state({{"paused_until", now_s() - 1}}));
  EXPECT_TRUE(status().find("paused_until")->is_null());
  EXPECT_EQ(events(1).as_array()[0].find("code")->as_string(), "ev.pause_expired");
}

TEST_F(SimTest, AScanProgressesAndEndsWithScanDone) {
  ASSERT_TRUE(sim.configure_scan(40, 100, 500));  // 0.5 s counting, then 0.4 s of files
  Json reply = call_ok(Json::object({{"cmd", "scan_start"}, {"target", Json::object({{"kind", "full"}})}}));
  Json first = *status().find("scan");
  EXPECT_EQ(reply.dump(), R"({"code":"ev.scan_started","args":{"target":"@target.full"}})");
  EXPECT_EQ(events(1).as_array()[0].find("code")->as_string(), "ev.scan_started");

  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(keys(first), (std::vector<std::string>{"target", "total", "done", "found", "current", "started"}));
  EXPECT_EQ(first.find("target")->as_string(), "@target.full");
  EXPECT_EQ(first.find("total")->as_uint(), 0u);  // still counting
  EXPECT_LE(first.find("started")->as_uint(), now_s());

  uint64_t last_done = 0;
  bool saw_middle = false;
  Json scan;
  // Polls every 10 ms for up to about 10 s. done must never go back, and at least one poll must
  // see a total of 40 with done strictly between 0 and 40.
  for (int i = 0; i < 1000; ++i) {
    scan = *status().find("scan");
    if (scan.is_null()) break;
    uint64_t done = scan.find("done")->as_uint();
    EXPECT_GE(done, last_done);
    if (scan.find("total")->as_uint() == 40 && done > 0 && done < 40) saw_middle = true;
    last_done = done;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(scan.is_null()) << "the scan never ended";
  EXPECT_TRUE(saw_middle);
  Json done = find_event(events(5), "ev.scan_done");
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done.find("kind")->as_string(), "scan");
  // Argument values are strings: 40 files scanned and 0 threats found.
  EXPECT_EQ(done.find("args")->dump(), R"({"target":"@target.full","files":"40","n":"0"})");
  // ev.scan_done must also be the newest entry in the whole journal.
  EXPECT_EQ(ids(events(1))[0], done.find("id")->as_uint());
  Json st = status();
  EXPECT_GE(st.find("last_scan")->as_uint(), now_s() - 5);
  // files_scanned grows by exactly the 40 files of this scan.
  EXPECT_EQ(st.find("files_scanned")->as_uint(), 18342u + 40u);
}

TEST_F(SimTest, ThreatsFoundByAScanBecomePendingDetections) {
  ASSERT_TRUE(sim.configure_scan(10, 10000, 0, 2));
  call_ok(Json::object({{"cmd", "scan_start"}, {"target", Json::object({{"kind", "full"}})}}));
  // The test expects the configured scan to have finished within this 20 ms sleep and to have
  // reported two threats.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Json st = status();
  EXPECT_TRUE(st.find("scan")->is_null());
  EXPECT_EQ(st.find("pending")->as_uint(), 2u);
  Json list = events(4);
  // The newest entry is the scan's end, with n "2", and just below it is a detection whose action
  // is pending.
  EXPECT_EQ(list.as_array()[0].find("args")->find("n")->as_string(), "2");
  Json detection = list.as_array()[1];
  EXPECT_EQ(detection.find("kind")->as_string(), "detection");
  EXPECT_EQ(detection.find("action")->as_string(), "pending");
  EXPECT_EQ(call_ok(Json::object({{"cmd", "pending"}})).as_array().size(), 2u);
}

TEST_F(SimTest, PathScanCountsTheFilesAndReportsItsLabel) {
  std::string dir = path_join(sim.folder(), "tree");
  fs::create_directories(dir + "/sub");
  for (const char* f : {"/a", "/b", "/sub/c"}) std::ofstream(dir + f) << "x";
  ASSERT_TRUE(sim.configure_scan(std::nullopt, 0, 0));  // stays running
  call_ok(Json::object({{"cmd", "scan_start"},
                        {"target", Json::object({{"kind", "path"}, {"path", dir}, {"label", "@target.downloads"}})}}));
  Json scan = *status().find("scan");
  EXPECT_EQ(scan.find("target")->as_string(), "@target.downloads");
  // The total counts all three files, including the one in the subdirectory.
  EXPECT_EQ(scan.find("total")->as_uint(), 3u);
  EXPECT_EQ(scan.find("done")->as_uint(), 0u);
  // current names a file inside the scanned tree.
  EXPECT_TRUE(scan.find("current")->as_string().starts_with(dir)) << scan.dump();

  // Busy while it runs; a cancel ends it with ev.scan_cancelled.
  auto busy = sim.call(Json::object({{"cmd", "scan_start"}, {"target", Json::object({{"kind", "mail"}})}}));
  ASSERT_FALSE(busy);
  // The refusal code appears quoted inside the error text.
  EXPECT_NE(busy.error().find("\"err.scan_busy\""), std::string::npos) << busy.error();
  call_ok(Json::object({{"cmd", "scan_cancel"}}));
  EXPECT_TRUE(status().find("scan")->is_null());
  Json cancelled = events(1).as_array()[0];
  EXPECT_EQ(cancelled.find("code")->as_string(), "ev.scan_cancelled");
  // The cancel event's args carry only the target label.
  EXPECT_EQ(cancelled.find("args")->dump(), R"({"target":"@target.downloads"})");
}

// One row of the refused-request table: a name used as the test suffix, the request line sent as
// is, and the expected error_msg.
struct RefusedCase {
  const char* name;
  std::string request;
  std::string error_msg;  // exact JSON of the error_msg member
};

// Lets gtest print a failing case by its name instead of dumping its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedRequests : public SimTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequests, AnswerOkFalseWithTheServiceMessage) {
  // Sent raw so that text which is not valid JSON, such as hello, reaches the service unchanged.
  auto x = raw_exchange(sim.socket_path(), GetParam().request);
  auto reply = parse_json(x.bytes);
  ASSERT_TRUE(reply) << x.bytes;
  EXPECT_FALSE(reply->find("ok")->as_bool());
  EXPECT_TRUE(reply->find("error")->is_string());
  // error_msg is compared through dump, so its member order and wording must match exactly.
  EXPECT_EQ(reply->find("error_msg")->dump(), GetParam().error_msg);
}

// The last argument names each instance after its case, for example a suffix of unknown_cmd.
INSTANTIATE_TEST_SUITE_P(
    Sim, RefusedRequests,
    ::testing::Values(
        RefusedCase{"unknown_cmd", R"({"cmd":"explode"})",
                    R"({"code":"err.invalid_request","args":{"error":"unknown variant `explode`, expected one of `status`, `events`, `pending`, `quarantine_list`, `decide`, `scan`, `update_now`, `pause`, `resume`, `scan_start`, `scan_cancel`, `mail_alerts`, `mail_dismiss`, `set_option`"}})"},
        RefusedCase{"no_cmd", R"({"limit":3})",
                    R"({"code":"err.invalid_request","args":{"error":"missing field `cmd`"}})"},
        RefusedCase{"not_json", "hello",
                    R"({"code":"err.invalid_request","args":{"error":"expected value at line 1 column 1"}})"},
        RefusedCase{"pause_without_minutes", R"({"cmd":"pause"})",
                    R"({"code":"err.invalid_request","args":{"error":"missing field `minutes`"}})"},
        RefusedCase{"pause_minutes_text", R"({"cmd":"pause","minutes":"30"})",
                    R"({"code":"err.invalid_request","args":{"error":"invalid type: string \"30\", expected u64"}})"},
        RefusedCase{"decide_unknown_id", R"({"cmd":"decide","id":"nope","decision":"keep"})",
                    R"({"code":"err.not_in_quarantine","args":{"id":"nope"}})"},
        RefusedCase{"dismiss_unknown_alert", R"({"cmd":"mail_dismiss","id":"m9"})",
                    R"({"code":"err.alert_missing","args":{"id":"m9"}})"},
        RefusedCase{"scan_missing_path",
                    R"({"cmd":"scan_start","target":{"kind":"path","path":"/nonexistent/vond"}})",
                    R"({"code":"err.path_missing","args":{"path":"/nonexistent/vond"}})"},
        RefusedCase{"single_scan_missing_path", R"({"cmd":"scan","path":"/nonexistent/vond"})",
                    R"({"code":"err.path_missing","args":{"path":"/nonexistent/vond"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, DecisionsAnswerAMessageAndMoveEntries) {
  // add_pending returns the id strings the service gave to the new entries.
  auto keep = sim.add_pending(Json::object({{"threat", "T1"}, {"original_path", "/u/one"}}));
  auto allow = sim.add_pending(Json::object({{"threat", "T2"}, {"original_path", "/u/two"}}));
  ASSERT_TRUE(keep && allow);
  EXPECT_EQ(status().find("pending")->as_uint(), 2u);
  Json pending = call_ok(Json::object({{"cmd", "pending"}}));
  // Pending entries come back in the order they were added, with exactly these three members.
  EXPECT_EQ(pending.as_array()[0].dump(), R"({"id":")" + *keep + R"(","threat":"T1","original_path":"/u/one"})");

  // keep answers ev.kept with the original path and moves the entry into the quarantine. allow
  // answers ev.allowed with its path.
  Json kept = call_ok(Json::object({{"cmd", "decide"}, {"id", *keep}, {"decision", "keep"}}));
  EXPECT_EQ(kept.dump(), R"({"code":"ev.kept","args":{"path":"/u/one"}})");
  Json allowed = call_ok(Json::object({{"cmd", "decide"}, {"id", *allow}, {"decision", "allow"}}));
  EXPECT_EQ(allowed.dump(), R"({"code":"ev.allowed","args":{"path":"/u/two"}})");

  EXPECT_TRUE(call_ok(Json::object({{"cmd", "pending"}})).as_array().empty());
  Json quarantine = call_ok(Json::object({{"cmd", "quarantine_list"}}));
  // The default item plus the kept one gives 2, and the kept one is appended at index 1. The
  // allowed entry does not go into the quarantine.
  ASSERT_EQ(quarantine.as_array().size(), 2u);
  const Json& moved = quarantine.as_array()[1];
  EXPECT_EQ(moved.find("id")->as_string(), *keep);
  EXPECT_EQ(keys(moved), (std::vector<std::string>{"id", "threat", "original_path", "quarantined_at"}));
  Json st = status();
  EXPECT_EQ(st.find("pending")->as_uint(), 0u);
  EXPECT_EQ(st.find("quarantined")->as_uint(), 2u);

  // Deleting from the quarantine by position 1 of the decision.
  Json deleted = call_ok(Json::object({{"cmd", "decide"}, {"id", *keep}, {"decision", 1u}}));
  EXPECT_EQ(deleted.find("code")->as_string(), "ev.deleted");
  // Deleting the kept item takes the quarantine back to the one default item.
  EXPECT_EQ(status().find("quarantined")->as_uint(), 1u);
  EXPECT_EQ(events(1).as_array()[0].find("code")->as_string(), "ev.deleted");
}

TEST_F(SimTest, UpdateAnswersTheConfiguredReply) {
  // Unless configured otherwise, update_now answers ev.up_to_date with empty args.
  EXPECT_EQ(call_ok(Json::object({{"cmd", "update_now"}})).dump(), R"({"code":"ev.up_to_date","args":{}})");
  Json two = Json::array({Json::object({{"code", "ev.defs_updated"}, {"args", Json::object({{"from", "20250611"}, {"to", "20250612"}})}}),
                          Json::object({{"code", "ev.ui_updated"}, {"args", Json::object({{"from", "0.6.0"}, {"to", "0.7.0"}})}})});
  ASSERT_TRUE(sim.set_update_reply(two));
  EXPECT_EQ(call_ok(Json::object({{"cmd", "update_now"}})).dump(), two.dump());
  Json st = status();
  // definitions_version takes the numeric value of the to argument of ev.defs_updated.
  EXPECT_EQ(st.find("definitions_version")->as_uint(), 20250612u);
  EXPECT_GE(st.find("last_update_check")->as_uint(), now_s() - 5);
  Json list = events(2);
  EXPECT_EQ(list.as_array()[0].find("code")->as_string(), "ev.ui_updated");
  // Each object in the configured reply becomes an update journal entry, so the later one,
  // ev.ui_updated, is newest.
  EXPECT_EQ(list.as_array()[0].find("kind")->as_string(), "update");
  EXPECT_EQ(list.as_array()[1].find("code")->as_string(), "ev.defs_updated");

  ASSERT_TRUE(sim.set_update_reply(Json::object({{"code", "ev.update_failed"}, {"args", Json::object({{"error", "offline"}})}})));
  call_ok(Json::object({{"cmd", "update_now"}}));
  // The error argument of ev.update_failed becomes last_update_error.
  EXPECT_EQ(status().find("last_update_error")->as_string(), "offline");
  // A plain string reply is passed back as is rather than as a code object.
  ASSERT_TRUE(sim.set_update_reply("an old service's text"));
  EXPECT_EQ(call_ok(Json::object({{"cmd", "update_now"}})).as_string(), "an old service's text");
}

TEST_F(SimTest, MailProtectionAndAlerts) {
  Json off = call_ok(Json::object({{"cmd", "set_option"}, {"mail_protection", false}}));
  EXPECT_EQ(off.dump(), R"({"code":"ev.mail_protection_off","args":{}})");
  EXPECT_FALSE(status().find("mail")->find("enabled")->as_bool());
  EXPECT_EQ(events(1).as_array()[0].find("code")->as_string(), "ev.mail_protection_off");

  auto alert = sim.add_alert(Json::object({{"client", "Outlook"}}));
  ASSERT_TRUE(alert);
  EXPECT_EQ(status().find("mail")->find("alerts")->as_uint(), 1u);
  Json alerts = call_ok(Json::object({{"cmd", "mail_alerts"}}));
  ASSERT_EQ(alerts.as_array().size(), 1u);
  // A mail alert has these six members in this order.
  EXPECT_EQ(keys(alerts.as_array()[0]), (std::vector<std::string>{"id", "time", "threat", "client", "path", "mail"}));
  EXPECT_EQ(alerts.as_array()[0].find("client")->as_string(), "Outlook");
  EXPECT_TRUE(alerts.as_array()[0].find("mail")->find("subject")->is_string());
  call_ok(Json::object({{"cmd", "mail_dismiss"}, {"id", *alert}}));
  EXPECT_EQ(status().find("mail")->find("alerts")->as_uint(), 0u);

  // Without clients, turning it on and scanning mail are refused.
  ASSERT_TRUE(sim.set_state({{"mail_clients", Json::array()}}));
  auto on = sim.call(Json::object({{"cmd", "set_option"}, {"mail_protection", true}}));
  ASSERT_FALSE(on);
  EXPECT_NE(on.error().find("err.no_mail_clients"), std::string::npos);
  auto scan = sim.call(Json::object({{"cmd", "scan_start"}, {"target", Json::object({{"kind", "mail"}})}}));
  ASSERT_FALSE(scan);
  EXPECT_NE(scan.error().find("err.no_mail_clients"), std::string::npos);
}

TEST_F(SimTest, StatusOverridesReplaceNestAppendAndDrop) {
  // The first list sets values: the dotted key mail.enabled sets a nested member, and the unknown
  // key extra is appended at the end. The second list drops keys, including the nested
  // mail.clients.
  ASSERT_TRUE(sim.set_status({{"pending", 3u}, {"mail.enabled", false}, {"extra", "x"}, {"paused_until", 42u}},
                             {"watched", "mail.clients"}));
  Json st = status();
  EXPECT_EQ(st.find("pending")->as_uint(), 3u);
  EXPECT_EQ(st.find("paused_until")->as_uint(), 42u);
  EXPECT_FALSE(st.find("mail")->find("enabled")->as_bool());
  EXPECT_EQ(st.find("mail")->find("clients"), nullptr);
  EXPECT_EQ(st.find("watched"), nullptr);
  EXPECT_EQ(keys(st).back(), "extra");
  EXPECT_EQ(keys(st).size(), 20u);  // 19 kept + 1 appended
  // Setting a dropped key brings it back; clearing restores the model's values.
  ASSERT_TRUE(sim.set_status({{"watched", Json::array({"/w"})}}));
  EXPECT_EQ(status().find("watched")->dump(), R"(["/w"])");
  ASSERT_TRUE(sim.clear({"status"}));
  EXPECT_EQ(keys(status()), kStatusKeys);
}

TEST_F(SimTest, StateFieldsChangeTheModel) {
  // set_state changes the model itself, which then drives status, unlike the set_status overrides.
  ASSERT_TRUE(sim.set_state({{"definitions_version", 0u},
                             {"version", "2.0.0"},
                             {"last_scan", nullptr},
                             {"last_update_error", "no network"},
                             {"watched", Json::array()}}));
  Json st = status();
  EXPECT_EQ(st.find("definitions_version")->as_uint(), 0u);
  EXPECT_EQ(st.find("version")->as_string(), "2.0.0");
  EXPECT_TRUE(st.find("last_scan")->is_null());
  EXPECT_EQ(st.find("last_update_error")->as_string(), "no network");
  EXPECT_TRUE(st.find("watched")->as_array().empty());
  // A model-level pause can be resumed like a real one.
  ASSERT_TRUE(sim.set_state({{"paused_until", now_s() + 90}}));
  EXPECT_FALSE(status().find("paused_until")->is_null());
  call_ok(Json::object({{"cmd", "resume"}}));
  EXPECT_TRUE(status().find("paused_until")->is_null());
}

TEST_F(SimTest, ParallelConnectionsAreServedIndependently) {
  // The next four status requests get no answer, so those four connections stay held.
  ASSERT_TRUE(sim.never_answer({.cmd = "status", .times = 4}));
  std::vector<int> fds(4);
  for (int& fd : fds) {
    fd = connect_unix(sim.socket_path());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, "{\"cmd\":\"status\"}\n"));
  }
  std::vector<std::thread> workers;
  std::vector<std::string> replies(8);
  // Eight pending exchanges run at once and must all be answered while the four status connections
  // are still held.
  for (size_t i = 0; i < replies.size(); ++i)
    workers.emplace_back([&, i] { replies[i] = raw_exchange(sim.socket_path(), R"({"cmd":"pending"})").bytes; });
  for (auto& w : workers) w.join();
  for (const auto& r : replies) EXPECT_EQ(r, "{\"ok\":true,\"data\":[]}\n");
  auto held = [&] { return sim.order(Json::object({{"order", "ping"}}))->find("held")->as_uint(); };
  // Waits up to about 2.5 s for the service to count all four held connections.
  for (int i = 0; i < 500 && held() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(held(), 4u);
  ASSERT_TRUE(sim.release_held());
  for (int fd : fds) ::close(fd);
  // The 4 held status requests plus the 8 pending requests make 12 logged requests.
  EXPECT_EQ(sim.requests().size(), 12u);
}

}  // namespace
}  // namespace vond::sim
