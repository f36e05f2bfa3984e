/*
 * Checks that the service record readers turn JSON into Status, ScanProgress, MailStatus,
 * MailInfo, Event and Response values, or fail with an exact message. Inputs are parsed by a
 * helper that keeps repeated keys, so the readers themselves must reject duplicates. Status is
 * tested from one complete document, which each parameterized case changes by removing or
 * replacing a single key. The smaller records go through a shared table of readers, each of which
 * reduces its result to an error message. Response is read both from raw reply text, whose errors
 * carry a line and column, and from a Json value built in code.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <functional>

#include "base/json.hpp"
#include "service/records.hpp"
#include "tests/support/printable.hpp"

namespace vond::service {
namespace {

// Parses test input with repeated keys kept, so duplicate-key cases reach the record readers
// instead of being merged away. A parse failure is recorded as a non-fatal expectation and a
// default Json is returned, so the calling test still runs and then fails in the reader.
Json parse(std::string_view text) {
  auto r = parse_json(text, JsonDuplicates::Keep);
  // The error is only read when the parse failed; on success an empty string is streamed, which is
  // never shown because the expectation holds.
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().text());
  return r.ok() ? *r : Json();
}

// Sets every Status field, optional ones included. ReadsEveryField can therefore compare a whole
// record, and each StatusVariations case starts from a document that reads and only has to state
// the one key it changes.
constexpr const char* kFullStatus = R"({
  "version": "2.4.1", "platform": "macos-arm64", "service": true, "uptime_secs": 3600,
  "definitions_version": 20240611, "hashes": 120000, "rules": 850, "domains": 4400,
  "action": "quarantine", "watched": ["/Users/ana/Downloads", "/Applications"],
  "files_scanned": 9001, "threats_found": 3, "quarantined": 2, "pending": 1,
  "last_update_check": 1718000000, "last_update_error": "network down", "paused_until": 1718003600,
  "mail": {"enabled": true, "clients": ["Mail"], "messages": 40, "alerts": 2, "last_scan": 1717990000},
  "scan": {"target": "@target.downloads", "total": 200, "done": 50, "found": 1, "current": "/x/y", "started": 1717999000},
  "last_scan": 1717000000
})";

// Builds the expected Status field by field and compares with operator==, so any field the reader
// skips or misreads fails this single check.
TEST(StatusRecord, ReadsEveryField) {
  auto s = status_from_json(parse(kFullStatus));
  ASSERT_TRUE(s.ok()) << s.error().text();
  Status want;
  want.version = "2.4.1";
  want.platform = "macos-arm64";
  want.service = true;
  want.uptime_secs = 3600;
  want.definitions_version = 20240611;
  want.hashes = 120000;
  want.rules = 850;
  want.domains = 4400;
  want.action = DetectionAction::Quarantine;
  want.watched = {"/Users/ana/Downloads", "/Applications"};
  want.files_scanned = 9001;
  want.threats_found = 3;
  want.quarantined = 2;
  want.pending = 1;
  want.last_update_check = 1718000000;
  want.last_update_error = "network down";
  want.paused_until = 1718003600;
  // MailStatus and ScanProgress are filled by position. Their values follow the order of the JSON
  // keys in kFullStatus: enabled, clients, messages, alerts, last_scan for the mail part.
  want.mail = MailStatus{true, {"Mail"}, 40, 2, 1717990000};
  want.scan = ScanProgress{"@target.downloads", 200, 50, 1, "/x/y", 1717999000};
  want.last_scan = 1717000000;
  EXPECT_TRUE(*s == want);
}

// One change to the full status: a key removed (value nullptr) or replaced by a JSON text.
struct StatusCase {
  const char* key;
  // Replacement text goes through parse, so it must itself be valid JSON; a key that kFullStatus
  // lacks is appended rather than replaced.
  const char* value;
  const char* error;  // nullptr: reads, then `check` runs
  // Only called for cases that expect no error, and left empty in the failing ones.
  std::function<void(const Status&)> check;
};
// Gives each case a readable name in test output, such as "mail removed" or "scan=null", since the
// std::function member cannot be printed.
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.key << (c.value ? std::string("=") + c.value : std::string(" removed"));
}

class StatusVariations : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusVariations, ReadsOrFails) {
  const auto& c = GetParam();
  Json v = parse(kFullStatus);
  // Edits the parsed member list in place. It is an ordered list of key and value pairs, so a
  // replaced value stays where kFullStatus had its key.
  auto& members = v.as_object();
  if (c.value) {
    bool replaced = false;
    // Every member with the key is replaced; kFullStatus has no repeated keys, so this is one
    // member.
    for (auto& [k, val] : members)
      if (k == c.key) val = parse(c.value), replaced = true;
    // A key the document lacks, such as "surprise", lands at the end of the object, which shows
    // that the reader ignores keys it does not know.
    if (!replaced) members.emplace_back(c.key, parse(c.value));
  } else {
    // Removing erases every member under the key, which lets a case test a field that is missing
    // rather than null.
    std::erase_if(members, [&](const auto& m) { return m.first == c.key; });
  }
  auto s = status_from_json(v);
  if (c.error) {
    ASSERT_FALSE(s.ok()) << c.key;
    // Only the message is compared, not text(), so the expected strings here carry no line and
    // column.
    EXPECT_EQ(s.error().message, c.error);
  } else {
    ASSERT_TRUE(s.ok()) << c.key << ": " << s.error().text();
    c.check(*s);
  }
}

// Together the cases show which fields are required and which may be null or left out. Mail
// differs from scan: removing mail yields a default MailStatus, while null is rejected. Unsigned
// counters reject negatives, fractions and strings. Action takes a lower-case name or a map with
// exactly one key, and any other JSON type fails with "expected string or map".
INSTANTIATE_TEST_SUITE_P(
    Status, StatusVariations,
    ::testing::Values(
        StatusCase{"mail", nullptr, nullptr, [](const Status& s) { EXPECT_TRUE(s.mail == MailStatus{}); }},
        StatusCase{"mail", "null", "invalid type: null, expected struct MailStatus", {}},
        StatusCase{"mail", R"({"enabled":true,"clients":[],"messages":0,"alerts":0})", "missing field `last_scan`", {}},
        StatusCase{"watched", nullptr, "missing field `watched`", {}},
        StatusCase{"version", nullptr, "missing field `version`", {}},
        StatusCase{"last_update_check", nullptr, "missing field `last_update_check`", {}},
        StatusCase{"surprise", R"({"a":1})", nullptr, [](const Status& s) { EXPECT_EQ(s.version, "2.4.1"); }},
        StatusCase{"scan", "null", nullptr, [](const Status& s) { EXPECT_FALSE(s.scan); }},
        StatusCase{"scan", nullptr, nullptr, [](const Status& s) { EXPECT_FALSE(s.scan); }},
        StatusCase{"scan", R"({"target":"/a","total":0,"done":0,"found":0,"started":1})", "missing field `current`", {}},
        StatusCase{"paused_until", "null", nullptr, [](const Status& s) { EXPECT_FALSE(s.paused_until); }},
        StatusCase{"last_update_error", nullptr, nullptr, [](const Status& s) { EXPECT_FALSE(s.last_update_error); }},
        StatusCase{"last_scan", "null", nullptr, [](const Status& s) { EXPECT_FALSE(s.last_scan); }},
        StatusCase{"uptime_secs", "-1", "invalid value: integer `-1`, expected u64", {}},
        StatusCase{"hashes", "1.5", "invalid type: floating point `1.5`, expected u64", {}},
        StatusCase{"pending", "\"1\"", "invalid type: string \"1\", expected u64", {}},
        StatusCase{"paused_until", "-3", "invalid value: integer `-3`, expected u64", {}},
        StatusCase{"version", "3", "invalid type: integer `3`, expected a string", {}},
        StatusCase{"service", "\"yes\"", "invalid type: string \"yes\", expected a boolean", {}},
        StatusCase{"watched", R"(["/a",1])", "invalid type: integer `1`, expected path string", {}},
        StatusCase{"watched", R"("/a")", "invalid type: string \"/a\", expected a sequence", {}},
        StatusCase{"action", R"("ask")", nullptr, [](const Status& s) { EXPECT_EQ(s.action, DetectionAction::Ask); }},
        StatusCase{"action", R"({"alert":null})", nullptr,
                   [](const Status& s) { EXPECT_EQ(s.action, DetectionAction::Alert); }},
        StatusCase{"action", R"("delete")", "unknown variant `delete`, expected one of `alert`, `quarantine`, `ask`", {}},
        StatusCase{"action", R"({})", "invalid value: map, expected map with a single key", {}},
        StatusCase{"action", R"({"alert":null,"ask":null})", "invalid value: map, expected map with a single key", {}},
        StatusCase{"action", "1", "invalid type: integer `1`, expected string or map", {}},
        StatusCase{"action", "null", "invalid type: null, expected string or map", {}}));

// Both keys survive parsing. The reader reports the repeat before it would notice that every other
// required field is missing.
TEST(StatusRecord, RepeatedKeyFails) {
  auto s = status_from_json(parse(R"({"version":"1","version":"2"})"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "duplicate field `version`");
}

// The array form is read by position in field order, 20 elements in all: the eighth, 5, lands in
// domains, and the twentieth, 11, in last_scan.
TEST(StatusRecord, ArrayFormAndOtherValues) {
  auto full = status_from_json(parse(R"(["1","p",false,1,2,3,4,5,"alert",["/w"],6,7,8,9,10,null,null,
      {"enabled":false,"clients":[],"messages":0,"alerts":0,"last_scan":0},null,11])"));
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(full->domains, 5u);
  EXPECT_EQ(full->last_scan, 11u);
  // The required part alone is enough; the trailing optional and defaulted fields are left out.
  auto required = status_from_json(parse(R"(["1","p",false,1,2,3,4,5,"alert",["/w"],6,7,8,9,10])"));
  ASSERT_TRUE(required.ok()) << required.error().text();
  // With elements 16 to 20 gone, mail falls back to its default MailStatus, just as when the key
  // is removed from the object form.
  EXPECT_TRUE(required->mail == MailStatus{});

  // Three elements are fewer than the 15 required ones, yet the message names the full count of
  // 20.
  auto short_array = status_from_json(parse(R"(["1","p",false])"));
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.error().message, "invalid length 3, expected struct Status with 20 elements");
  // A string is neither an object nor an array, so the reader fails before looking at any field.
  auto text = status_from_json(parse(R"("ok")"));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message, "invalid type: string \"ok\", expected struct Status");
}

TEST(StatusRecord, ErrorsFromTextCarryThePosition) {
  auto s = status_from_json(parse("{\n  \"version\": 7\n}"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "invalid type: integer `7`, expected a string at line 2 column 14");
}

// The smaller records, each read on its own.
struct PartCase {
  const char* name;
  std::function<std::string(const Json&)> read;  // "" on success, else the error message
  // Parsed with the helper above, so repeated keys reach the reader, as the event_repeated case
  // needs.
  const char* json;
  const char* error;  // "" for success
};
void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

// Reduces any reader's result to one string, empty on success, so every case compares a single
// value whatever record type the reader returns.
template <class R>
std::string message_of(const R& r) {
  return r.ok() ? std::string() : r.error().message;
}

// Adapts a reader to the table's std::function type; the record itself is dropped, and only
// success or its message is checked.
std::string read_progress(const Json& v) { return message_of(scan_progress_from_json(v)); }
std::string read_mail_status(const Json& v) { return message_of(mail_status_from_json(v)); }
std::string read_mail_info(const Json& v) { return message_of(mail_info_from_json(v)); }
std::string read_event(const Json& v) { return message_of(event_from_json(v)); }

class RecordParts : public ::testing::TestWithParam<PartCase> {};

TEST_P(RecordParts, ReadsOrFails) {
  const auto& c = GetParam();
  // A success case expects "" and a failing one its message, both through this one comparison; the
  // input JSON is printed on mismatch.
  EXPECT_EQ(c.read(parse(c.json)), c.error) << c.json;
}

// Progress and mail info accept null. A mail info date is signed, so -5 reads, but offset is
// unsigned, and in_mailbox may be left out but not be null. Event args must map strings to
// strings, and an array-form event starts with its numeric id, so "[[]]" fails as u64. Test names
// come from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordParts,
    ::testing::Values(
        PartCase{"progress_null", read_progress, "null", ""},
        PartCase{"progress_array", read_progress, R"(["t",1,2,3,"c",4])", ""},
        PartCase{"progress_short", read_progress, R"(["t",1])",
                 "invalid length 2, expected struct ScanProgress with 6 elements"},
        PartCase{"progress_type", read_progress, "5", "invalid type: integer `5`, expected struct ScanProgress"},
        PartCase{"mail_status_short", read_mail_status, R"([true,[]])",
                 "invalid length 2, expected struct MailStatus with 5 elements"},
        PartCase{"mail_status_clients", read_mail_status,
                 R"({"enabled":true,"clients":[1],"messages":0,"alerts":0,"last_scan":0})",
                 "invalid type: integer `1`, expected a string"},
        PartCase{"mail_info_null", read_mail_info, "null", ""},
        PartCase{"mail_info_minimal", read_mail_info, R"({"from":"a","subject":"b"})", ""},
        PartCase{"mail_info_no_subject", read_mail_info, R"({"from":"a"})", "missing field `subject`"},
        PartCase{"mail_info_short", read_mail_info, R"(["a"])",
                 "invalid length 1, expected struct MailInfo with 7 elements"},
        PartCase{"mail_info_date_negative", read_mail_info, R"({"from":"a","subject":"b","date":-5})", ""},
        PartCase{"mail_info_date_float", read_mail_info, R"({"from":"a","subject":"b","date":1.5})",
                 "invalid type: floating point `1.5`, expected i64"},
        PartCase{"mail_info_offset_negative", read_mail_info, R"({"from":"a","subject":"b","offset":-1})",
                 "invalid value: integer `-1`, expected u64"},
        PartCase{"mail_info_in_mailbox_null", read_mail_info, R"({"from":"a","subject":"b","in_mailbox":null})",
                 "invalid type: null, expected a boolean"},
        PartCase{"mail_info_type", read_mail_info, R"("x")", "invalid type: string \"x\", expected struct MailInfo"},
        PartCase{"event_minimal", read_event, R"({"id":1,"time":2,"kind":"info","source":"s","message":"m"})", ""},
        PartCase{"event_args_number", read_event,
                 R"({"id":1,"time":2,"kind":"info","source":"s","message":"m","args":{"n":5}})",
                 "invalid type: integer `5`, expected a string"},
        PartCase{"event_args_null", read_event,
                 R"({"id":1,"time":2,"kind":"info","source":"s","message":"m","args":null})",
                 "invalid type: null, expected a map"},
        PartCase{"event_mail_null", read_event,
                 R"({"id":1,"time":2,"kind":"info","source":"s","message":"m","mail":null})", ""},
        PartCase{"event_id_negative", read_event, R"({"id":-1,"time":2,"kind":"info","source":"s","message":"m"})",
                 "invalid value: integer `-1`, expected u64"},
        PartCase{"event_time_fraction", read_event,
                 R"({"id":1,"time":2.5,"kind":"info","source":"s","message":"m"})",
                 "invalid type: floating point `2.5`, expected u64"},
        PartCase{"event_no_message", read_event, R"({"id":1,"time":2,"kind":"info","source":"s"})",
                 "missing field `message`"},
        PartCase{"event_short", read_event, R"([1,2,"info"])", "invalid length 3, expected struct Event with 12 elements"},
        PartCase{"event_type", read_event, "[[]]", "invalid type: sequence, expected u64"},
        PartCase{"event_path_type", read_event,
                 R"({"id":1,"time":2,"kind":"info","source":"s","message":"m","path":3})",
                 "invalid type: integer `3`, expected path string"},
        PartCase{"event_repeated", read_event,
                 R"({"id":1,"id":2,"time":2,"kind":"info","source":"s","message":"m"})", "duplicate field `id`"}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads an event with every field set. The expected args list from before threat, the reverse of
// the JSON, and the test still expects the two events to be equal.
TEST(EventRecord, ReadsEveryField) {
  auto e = event_from_json(parse(R"({"id":42,"time":1718000000,"kind":"detection","source":"mail",
      "message":"EICAR in mail","code":"ev.mail_detection","args":{"threat":"EICAR","from":"x@y"},
      "path":"/Users/ana/Library/Mail/1.emlx","threat":"EICAR","action":"mail_alert",
      "mail":{"from":"x@y","subject":"hi","date":-1,"message_id":"<1@y>","attachment":"a.zip",
              "in_mailbox":true,"offset":77},
      "quarantine_id":"q9"})"));
  ASSERT_TRUE(e.ok()) << e.error().text();
  Event want;
  want.id = 42;
  want.time = 1718000000;
  want.kind = "detection";
  want.source = "mail";
  want.message = "EICAR in mail";
  want.code = "ev.mail_detection";
  want.args = {{"from", "x@y"}, {"threat", "EICAR"}};
  want.path = "/Users/ana/Library/Mail/1.emlx";
  want.threat = "EICAR";
  want.action = "mail_alert";
  // Positional order is from, subject, date, message_id, attachment, in_mailbox, offset; date
  // holds -1 because it is signed.
  want.mail = MailInfo{"x@y", "hi", -1, "<1@y>", "a.zip", true, 77};
  want.quarantine_id = "q9";
  EXPECT_TRUE(*e == want);
}

TEST(EventRecord, DefaultsWhenLeftOut) {
  auto e = event_from_json(parse(R"({"id":1,"time":2,"kind":"info","source":"s","message":"m","mail":null})"));
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->args.empty());
  EXPECT_FALSE(e->mail);
  EXPECT_FALSE(e->code);
  // Keys may come in any order. Omitted date and offset become empty optionals, message_id and
  // attachment empty strings, and in_mailbox false.
  auto m = mail_info_from_json(parse(R"({"subject":"b","from":"a"})"));
  ASSERT_TRUE(m.ok());
  // The result wraps an optional record, because null is accepted, so reaching the MailInfo takes
  // two dereferences.
  EXPECT_TRUE(**m == (MailInfo{"a", "b", std::nullopt, "", "", false, std::nullopt}));
}

// ---------------------------------------------------------------------------------------------
// The reply line, read from its text.

struct ResponseCase {
  // The whole reply line, with any line ending, passed unchanged to response_from_text.
  const char* text;
  const char* error;  // nullptr: reads
};
// Printed through test::printable, since the text may hold line feeds, carriage returns and tabs.
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << test::printable(c.text); }

class ResponseText : public ::testing::TestWithParam<ResponseCase> {};

// Unlike the record readers above, errors read from reply text end in "at line L column C", so the
// full text() is compared.
TEST_P(ResponseText, FailsWithPositionedText) {
  const auto& c = GetParam();
  auto r = response_from_text(c.text);
  if (!c.error) {
    EXPECT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    return;
  }
  ASSERT_FALSE(r.ok()) << c.text;
  EXPECT_EQ(r.error().text(), c.error);
}

// Leading blanks and a trailing LF or CR LF are accepted, but anything else after the value fails.
// The column then points at the extra text's first character: in {"ok":true}{"ok":true} the second
// object starts at column 12. Empty text reports column 0 of its last line. error_msg may be an
// object with code and args, or an array holding the code and then the args.
INSTANTIATE_TEST_SUITE_P(
    Response, ResponseText,
    ::testing::Values(
        ResponseCase{"{\"ok\":true}", nullptr},
        ResponseCase{"{\"ok\":true}\r\n", nullptr},
        ResponseCase{" \t{\"ok\":false,\"error\":null,\"error_msg\":null}\n", nullptr},
        ResponseCase{"[true]", nullptr},
        ResponseCase{"[false,null,\"e\",[\"err.x\"]]", nullptr},
        ResponseCase{"", "EOF while parsing a value at line 1 column 0"},
        ResponseCase{"\n", "EOF while parsing a value at line 2 column 0"},
        ResponseCase{"{\"ok\":true}{\"ok\":true}", "trailing characters at line 1 column 12"},
        ResponseCase{"{\"ok\":true} x\n", "trailing characters at line 1 column 13"},
        ResponseCase{"not json", "expected ident at line 1 column 2"},
        ResponseCase{"{\"data\":1}", "missing field `ok` at line 1 column 10"},
        ResponseCase{"{\"ok\":\"yes\"}", "invalid type: string \"yes\", expected a boolean at line 1 column 11"},
        ResponseCase{"{\"ok\":true,\"ok\":false}", "duplicate field `ok` at line 1 column 21"},
        ResponseCase{"{\"ok\":false,\"error\":5}", "invalid type: integer `5`, expected a string at line 1 column 21"},
        ResponseCase{"{\"ok\":false,\"error_msg\":{\"code\":\"a\",\"code\":\"b\"}}",
                     "duplicate field `code` at line 1 column 46"},
        ResponseCase{"{\"ok\":false,\"error_msg\":{\"args\":{}}}", "missing field `code` at line 1 column 35"},
        ResponseCase{"{\"ok\":false,\"error_msg\":\"x\"}",
                     "invalid type: string \"x\", expected struct Msg at line 1 column 27"},
        // Read straight from the text, a message array ends after its arguments.
        ResponseCase{"{\"ok\":false,\"error_msg\":[\"err.x\",{},1]}", "trailing characters at line 1 column 37"},
        ResponseCase{"{\"ok\":false,\"error_msg\":[\"err.x\",5,1]}",
                     "invalid type: integer `5`, expected a map at line 1 column 34"},
        ResponseCase{"{\"ok\":false,\"error_msg\":[\"err.x\",{}]}", nullptr},
        ResponseCase{"[]", "invalid length 0, expected struct Response with 4 elements at line 1 column 2"},
        ResponseCase{"\"ok\"", "invalid type: string \"ok\", expected struct Response at line 1 column 4"},
        ResponseCase{"null", "invalid type: null, expected struct Response at line 1 column 4"}));

// Keys may come in any order. Data left out reads as a null value, and the error_msg args are
// looked up by key.
TEST(ResponseRecord, CarriesDataAndErrors) {
  auto r = response_from_text(R"({"error_msg":{"code":"err.path_missing","args":{"path":"/x"}},"ok":false,"error":"e"})");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->ok);
  EXPECT_TRUE(r->data.is_null());
  EXPECT_EQ(r->error, "e");
  ASSERT_TRUE(r->error_msg);
  EXPECT_EQ(r->error_msg->code, "err.path_missing");
  EXPECT_EQ(r->error_msg->args.at("path"), "/x");

  auto no_data = response_from_text(R"({"ok":true})");
  ASSERT_TRUE(no_data.ok());
  EXPECT_TRUE(no_data->data.is_null());
}

// Each key keeps the place where it first appeared but takes its last value, in nested objects and
// inside arrays alike: z stays first yet holds 4.
TEST(ResponseRecord, DataKeepsKeyOrderAndMergesRepeatedKeys) {
  auto r = response_from_text(
      R"({"ok":true,"data":{"z":1,"a":{"y":1,"b":2,"y":3},"m":[{"k":1,"k":2}],"z":4}})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->data.dump(), R"({"z":4,"a":{"y":3,"b":2},"m":[{"k":2}]})");

  // Large objects go through the hashed path.
  std::string big = R"({"ok":true,"data":{)";
  // Writes keys k0 to k39 plus a second k3, so 41 entries collapse to 40, and k3, still at index
  // 3, holds "last".
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += R"("k3":"last"}})";
  auto many = response_from_text(big);
  ASSERT_TRUE(many.ok());
  EXPECT_EQ(many->data.as_object().size(), 40u);
  EXPECT_EQ(many->data.as_object()[3].second.as_string(), "last");
}

// The input is built with Json::object and Json::array rather than parsed, so no text or position
// is involved.
TEST(ResponseRecord, ReadFromAValueToo) {
  auto r = response_from_json(Json::object({{"ok", true}, {"data", Json::array({1, 2})}}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->data.dump(), "[1,2]");
  // A parsed value has no text left over: a long message array is too long, not trailing.
  auto long_msg = response_from_json(parse(R"({"ok":false,"error_msg":["err.x",{},1]})"));
  ASSERT_FALSE(long_msg.ok());
  EXPECT_EQ(long_msg.error().message, "invalid length 3, expected fewer elements in array");
}

}  // namespace
}  // namespace vond::service
