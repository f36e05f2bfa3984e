/*
 * Tests how the tray turns service events into desktop notifications. take_new_events picks the
 * events of a reply that are newer than a remembered last id and moves that id. event_notification
 * maps one event to an optional title and body, with texts taken from the English catalog.
 * last_component gives the file name that a detection's body shows. The EventsStep fixture runs
 * the whole refresh against the simulated service. It checks that the first reply only records an
 * id, which requests are sent, and how bad, non-array, failed or withheld replies leave the
 * remembered id.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "tests/tray/support/tray_fixture.hpp"
#include "tray/events.hpp"

namespace vond::tray::testing {
namespace {

// Renders a catalog key in English, so expected texts follow the catalog instead of copying its
// wording.
std::string en(std::string_view key, ArgMap args = {}) { return i18n::t("en", key, args); }

// Builds a reply of events that carry only the given ids, in the given order. The order matters
// because the selection cases feed descending and unordered replies.
std::vector<service::Event> with_ids(std::vector<uint64_t> ids) {
  std::vector<service::Event> list;
  for (auto id : ids) {
    service::Event e;
    e.id = id;
    e.kind = "info";
    list.push_back(e);
  }
  return list;
}

// Keeps the selected events' ids in the order they were returned, so a case can compare the
// notification order directly.
std::vector<uint64_t> ids_of(const std::vector<service::Event>& list) {
  std::vector<uint64_t> ids;
  for (const auto& e : list) ids.push_back(e.id);
  return ids;
}

// One selection case. last is the remembered id before the call, with nullopt meaning never
// polled. reply holds the ids the service returned. notified holds the ids expected back, in
// order, and after is the value last must hold afterwards.
struct SelectCase {
  const char* name;
  std::optional<uint64_t> last;
  std::vector<uint64_t> reply;
  std::vector<uint64_t> notified;
  std::optional<uint64_t> after;
};

class NewEvents : public ::testing::TestWithParam<SelectCase> {};

// last is copied out of the parameter because take_new_events writes the new id back into it. The
// test checks both the returned selection and that written value.
TEST_P(NewEvents, SelectsAndMovesTheLastId) {
  auto last = GetParam().last;
  EXPECT_EQ(ids_of(take_new_events(with_ids(GetParam().reply), last)), GetParam().notified);
  EXPECT_EQ(last, GetParam().after);
}

// Worked cases. With no known id, a first reply of 7,9,8 notifies nothing and records 9, and an
// empty first reply records 0. With 9 known, 12,11,10,9 yields 10,11,12 and 10,12,11 yields
// 11,12,10: the reply is walked from its end and only ids above 9 are kept. The reply 3,2 notifies
// nothing but moves the id down to 3, and after 0 every event is new.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewEvents,
    ::testing::Values(SelectCase{"first_reply_only_records", std::nullopt, {7, 9, 8}, {}, 9},
                      SelectCase{"first_reply_empty", std::nullopt, {}, {}, 0},
                      SelectCase{"empty_keeps_known_id", 9, {}, {}, 9},
                      SelectCase{"newer_in_walking_order", 9, {12, 11, 10, 9}, {10, 11, 12}, 12},
                      SelectCase{"unordered_reply", 9, {10, 12, 11}, {11, 12, 10}, 12},
                      SelectCase{"restarted_journal_followed_down", 9, {3, 2}, {}, 3},
                      SelectCase{"after_zero_everything_is_new", 0, {2, 1}, {1, 2}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A minimal event with id 1 and the given kind. Its optional fields stay unset, so each case sets
// only what it tests.
service::Event event(std::string kind) {
  service::Event e;
  e.id = 1;
  e.kind = std::move(kind);
  return e;
}

// A nullopt note means the event must produce no notification at all.
struct NoteCase {
  const char* name;
  service::Event event;
  std::optional<Notification> note;
};

std::vector<NoteCase> note_cases() {
  std::vector<NoteCase> cases;
  // Builds a detection whose action, threat and path may each be absent, so the fallbacks get
  // covered.
  auto detection = [](std::optional<std::string> action, std::optional<std::string> threat,
                      std::optional<std::string> path) {
    auto e = event("detection");
    e.action = std::move(action);
    e.threat = std::move(threat);
    e.path = std::move(path);
    return e;
  };
  // A detection title is notif.detection, filled with the threat and the rendered text of the
  // action's key.
  auto title = [](const std::string& threat, const char* what_key) {
    return en("notif.detection", {{"threat", threat}, {"what", en(what_key)}});
  };
  // A missing threat falls back to the catalog's notif.threat text, and the body is the path's
  // last component.
  cases.push_back({"quarantined_without_threat", detection("quarantined", std::nullopt, "/Users/ana/Downloads/eicar.com"),
                   Notification{title(en("notif.threat"), "notif.quarantined"), "eicar.com"}});
  cases.push_back({"pending", detection("pending", "Trojan.X", "/a/b"),
                   Notification{title("Trojan.X", "notif.pending"), "b"}});
  cases.push_back({"failed", detection("failed", "T", "/a/b/"), Notification{title("T", "notif.failed"), "b"}});
  // Any action other than quarantined, pending, failed or mail_alert, or no action at all, uses
  // notif.alert. A missing path gives an empty body, as does "/" or a path ending in "..". A
  // trailing "/" or "." is skipped instead.
  cases.push_back({"other_action", detection("reported", "T", std::nullopt), Notification{title("T", "notif.alert"), ""}});
  cases.push_back({"no_action_empty_threat", detection(std::nullopt, "", "/"), Notification{title("", "notif.alert"), ""}});
  cases.push_back({"path_ending_in_dot_dot", detection("quarantined", "T", "/a/.."),
                   Notification{title("T", "notif.quarantined"), ""}});
  cases.push_back({"path_ending_in_dot", detection("quarantined", "T", "/a/b/."),
                   Notification{title("T", "notif.quarantined"), "b"}});
  {
    // For mail_alert the title's what text takes the client argument, and the body comes from the
    // from and subject arguments rather than from the path.
    auto e = detection("mail_alert", "Phish.Y", "/mail/x.eml");
    e.args = {{"client", "Mail"}, {"from", "eve@example.com"}, {"subject", "Invoice"}};
    cases.push_back({"mail_alert", e,
                     Notification{en("notif.detection", {{"threat", "Phish.Y"},
                                                          {"what", en("notif.mail_alert", {{"client", "Mail"}})}}),
                                  en("notif.mail_body", {{"from", "eve@example.com"}, {"subject", "Invoice"}})}});
  }
  {
    // With no threat and no arguments, the threat falls back to notif.threat and each missing
    // argument renders as an empty string.
    auto e = detection("mail_alert", std::nullopt, std::nullopt);
    cases.push_back({"mail_alert_without_args", e,
                     Notification{en("notif.detection", {{"threat", en("notif.threat")},
                                                          {"what", en("notif.mail_alert", {{"client", ""}})}}),
                                  en("notif.mail_body", {{"from", ""}, {"subject", ""}})}});
  }
  // Builds a scan event that has a code and arguments.
  auto scan = [](const char* code, ArgMap args) {
    auto e = event("scan");
    e.code = code;
    e.args = std::move(args);
    return e;
  };
  // A value starting with "@" is rendered as the catalog key after the "@", so "@target.downloads"
  // becomes the text of target.downloads.
  cases.push_back({"scan_started_label", scan("ev.scan_started", {{"target", "@target.downloads"}}),
                   Notification{"Vond", en("notif.scanning", {{"target", en("target.downloads")}})}});
  // A count n above zero gives scan_found. Zero gives the clean text with the file count, and the
  // singular "1 file" is checked word for word. "+2" reads as 2, while an unreadable n such as "x"
  // is treated as no threats, with files 7 shown.
  cases.push_back({"scan_done_found", scan("ev.scan_done", {{"n", "3"}, {"files", "10"}}),
                   Notification{en("notif.scan_done"), en("notif.scan_found", {{"n", "3"}})}});
  cases.push_back({"scan_done_clean_singular", scan("ev.scan_done", {{"n", "0"}, {"files", "1"}}),
                   Notification{en("notif.scan_done"), "No threats found (1 file scanned)."}});
  cases.push_back({"scan_done_plus_sign", scan("ev.scan_done", {{"n", "+2"}, {"files", "5"}}),
                   Notification{en("notif.scan_done"), en("notif.scan_found", {{"n", "2"}})}});
  cases.push_back({"scan_done_unreadable_n", scan("ev.scan_done", {{"n", "x"}, {"files", "7"}}),
                   Notification{en("notif.scan_done"), en("notif.scan_clean", {{"n", "7"}})}});
  cases.push_back({"scan_cancelled", scan("ev.scan_cancelled", {}), Notification{"Vond", en("notif.scan_cancelled")}});
  // Scan events with another code or with no code, and every other kind listed, produce no
  // notification.
  cases.push_back({"scan_other_code", scan("ev.scan_paused", {}), std::nullopt});
  cases.push_back({"scan_without_code", event("scan"), std::nullopt});
  for (const char* kind : {"mail", "update", "volume", "error", "info", "whatever"})
    cases.push_back({kind, event(kind), std::nullopt});
  return cases;
}

// The catalog cases and the literal-value cases below share this parameterised suite.
class EventNotification : public TrayTest, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(EventNotification, TitleAndBody) {
  // Compares the whole optional, so both the presence of a notification and its title and body are
  // checked.
  EXPECT_EQ(event_notification(GetParam().event), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(Events, EventNotification, ::testing::ValuesIn(note_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Event texts that hold placeholders of the other arguments are shown as they came.
std::vector<NoteCase> literal_cases() {
  // Each argument value is inserted once and never expanded again. A threat of "{what}" stays
  // literal even though the title template also has a what placeholder.
  std::vector<NoteCase> cases;
  auto mail = event("detection");
  mail.action = "mail_alert";
  mail.threat = "{what}";
  mail.args = {{"client", "{what}"}, {"from", "{subject}"}, {"subject", "{from}"}};
  cases.push_back({"mail_alert_values_name_each_other", mail,
                   Notification{"⚠ {what} — Found in an email — delete the message in {what}",
                                "From {subject}: “{from}”"}});
  auto detection = event("detection");
  detection.action = "quarantined";
  detection.threat = "{what}";
  detection.path = "/a/{threat}";
  // The path's last component "{threat}" is shown as is in the body, not replaced with the threat.
  cases.push_back({"threat_names_what", detection, Notification{"⚠ {what} — Moved to quarantine", "{threat}"}});
  auto started = event("scan");
  started.code = "ev.scan_started";
  started.args = {{"target", "{target}{target}"}};
  // "{target}{target}" has no "@", so it is inserted literally rather than looked up.
  cases.push_back({"target_names_itself", started, Notification{"Vond", "Scanning {target}{target}…"}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(LiteralValues, EventNotification, ::testing::ValuesIn(literal_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The sender holds 2000 copies of "{subject}", which is 18000 characters, and the subject is 2000
// characters. If inserted values were expanded again, the body would hold 2000 × 2000 = 4,000,000
// subject characters. The bound allows about 20032.
TEST_F(TrayTest, MailBodyGrowsOnlyByTheSenderAndSubject) {
  // A sender made of many "{subject}" and a long subject: the body holds each once.
  auto e = event("detection");
  e.action = "mail_alert";
  std::string from;
  // Nine characters per copy, so from ends at 18000 characters.
  for (int i = 0; i < 2000; ++i) from += "{subject}";
  const std::string subject(2000, 's');
  e.args = {{"from", from}, {"subject", subject}};
  auto note = event_notification(e);
  ASSERT_TRUE(note.has_value());
  // The size first: a failure must not print a text of megabytes.
  ASSERT_LE(note->body.size(), from.size() + subject.size() + 32);
  // Only after the size check passes is the full text compared, with each value appearing exactly
  // once.
  EXPECT_EQ(note->body, "From " + from + ": “" + subject + "”");
}

// The events step against the simulated service.
class EventsStep : public TrayTest {
 protected:
  // Each step test starts with the tray and the simulated service both running.
  void SetUp() override {
    TrayTest::SetUp();
    start_tray();
    start_sim();
  }
  // Adds a quarantined detection under a downloads folder and returns its id. If adding fails, it
  // records a failure and returns 0, so the test goes on without a usable id.
  uint64_t add_detection(const char* file) {
    auto id = sim->add_event(Json::object({{"kind", "detection"},
                                           {"code", "ev.detection"},
                                           {"threat", "EICAR-Test-File"},
                                           {"action", "quarantined"},
                                           {"path", std::string("/Users/ana/Downloads/") + file}}));
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : 0;
  }
};

// The first refresh only records an id. The new detection then notifies once, with the file name
// as the body. A further refresh with no new events adds nothing, because the remembered id now
// equals the detection's id.
TEST_F(EventsStep, PollerRecordsFirstThenNotifiesNewDetections) {
  std::optional<uint64_t> last;
  refresh(last);
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(notifier.notes().empty());

  const uint64_t id = add_detection("eicar.com");
  refresh(last);
  EXPECT_EQ(last, id);
  ASSERT_EQ(notifier.notes().size(), 1u);
  EXPECT_EQ(notifier.notes()[0].title, "⚠ EICAR-Test-File — Moved to quarantine");
  EXPECT_EQ(notifier.notes()[0].body, "eicar.com");

  refresh(last);
  EXPECT_EQ(notifier.notes().size(), 1u);
}

// Each call without a remembered id handles its reply as a first one. So the detection added
// between the two calls is recorded and never notified.
TEST_F(EventsStep, FreshIdsNeverNotify) {
  refresh();
  add_detection("a");
  refresh();
  EXPECT_TRUE(notifier.notes().empty());
}

// The request log is cleared first, so only this refresh's requests show: status, then events with
// a limit of 20.
TEST_F(EventsStep, RequestsLatestTwenty) {
  ASSERT_TRUE(sim->clear({"requests"}).ok());
  refresh();
  EXPECT_EQ(sim->requests(), (std::vector<std::string>{R"({"cmd":"status"})", R"({"cmd":"events","limit":20})"}));
}

// The second element lacks a message, so the whole reply is rejected. Even the valid
// cancelled-scan event is not notified, and last stays 1.
TEST_F(EventsStep, OneBadElementSuppressesTheWholeReply) {
  std::optional<uint64_t> last = 1;
  Json good = Json::object({{"id", 50}, {"time", 1}, {"kind", "scan"}, {"source", "s"}, {"message", "m"},
                            {"code", "ev.scan_cancelled"}});
  Json bad = Json::object({{"id", 51}, {"time", 1}, {"kind", "scan"}, {"source", "s"}});  // no message
  ASSERT_TRUE(sim->reply_data(Json::array({good, bad}), {"events"}).ok());
  refresh(last);
  EXPECT_TRUE(notifier.notes().empty());
  EXPECT_EQ(last, 1u);  // as for an empty list
}

// A reply that is an object instead of an array, and a reply that cannot be read, both count as an
// empty list. With no known id, that records 0, as for an empty first reply.
TEST_F(EventsStep, NonArrayOrFailedEventsCountAsEmpty) {
  std::optional<uint64_t> last;
  ASSERT_TRUE(sim->reply_data(Json::object(), {"events"}).ok());
  refresh(last);
  EXPECT_EQ(last, 0u);

  std::optional<uint64_t> other;
  ASSERT_TRUE(sim->reply_garbage({"events"}).ok());
  refresh(other);
  EXPECT_EQ(other, 0u);
}

// When status fails, the events request is never sent and the remembered id stays 3.
TEST_F(EventsStep, SkippedWhenTheStatusFails) {
  std::optional<uint64_t> last = 3;
  ASSERT_TRUE(sim->clear({"requests"}).ok());
  ASSERT_TRUE(sim->fail({"status"}, Json::object({{"code", "err.busy"}})).ok());
  refresh(last);
  EXPECT_EQ(last, 3u);
  EXPECT_EQ(sim->requests(), std::vector<std::string>{R"({"cmd":"status"})"});
}

// The status request fails for the next two refreshes while two detections are added, so nothing
// is notified and last keeps its first value. The third refresh sees both ids above that value and
// notifies them in order.
TEST_F(EventsStep, EventsDuringAnOutageAreNotifiedWhenTheServiceIsBack) {
  std::optional<uint64_t> last;
  refresh(last);
  ASSERT_TRUE(sim->fail({"status", 2}, Json::object({{"code", "err.busy"}})).ok());
  add_detection("one");
  refresh(last);
  add_detection("two");
  refresh(last);
  EXPECT_TRUE(notifier.notes().empty());
  refresh(last);
  ASSERT_EQ(notifier.notes().size(), 2u);
  EXPECT_EQ(notifier.notes()[0].body, "one");
  EXPECT_EQ(notifier.notes()[1].body, "two");
}

// The name a detection's body shows: trailing "/" and "." components ignored, nothing for "..".
TEST(LastComponent, NamesTheFileOrFolderThePathEndsIn) {
  // Repeated slashes and "." components are skipped. Bytes, spaces included, pass through
  // unchanged. An empty path, a bare "/" or "." and any path whose last real component is ".."
  // give "", so "a/../." yields "" and not "a".
  const std::pair<const char*, const char*> cases[] = {
      {"/Users/ana/eicar.com", "eicar.com"}, {"a", "a"}, {"a/b/", "b"}, {"a//b", "b"}, {"/a/b/.", "b"},
      {"a/./.", "a"}, {"./a", "a"}, {"x y/\xff z", "\xff z"}, {"", ""}, {"/", ""}, {"//", ""}, {".", ""},
      {"./", ""}, {"./.", ""}, {"..", ""}, {"/a/..", ""}, {"a/../", ""}, {"a/../.", ""}};
  // The streamed path names the input of a failing case.
  for (const auto& [path, name] : cases) EXPECT_EQ(last_component(path), name) << path;
}

}  // namespace
}  // namespace vond::tray::testing
