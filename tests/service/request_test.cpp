/*
 * Checks the request codec. write_request must produce exact bytes for every command and scan
 * target, and request_from_json must read those bytes back to an equal Request. A coverage test
 * ties the write table to kRequests and kScanTargets, so every alternative has a case. The reading
 * cases cover the object form, the decision and target encodings and a positional array form. Each
 * compares either the canonical text written back from the result or the reader's exact error
 * text.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "service/request.hpp"
#include "tests/support/printable.hpp"

namespace vond::service {
namespace {

// ---------------------------------------------------------------------------------------------
// Writing: exact bytes, and every written request reads back as itself.

struct WriteCase {
  // Used as the test name suffix and as the printed label for the case.
  const char* name;
  // A std::variant over the req:: types; its index() selects the kRequests entry that the coverage
  // test marks.
  Request request;
  // Compact JSON with cmd as the first key and no line ending.
  const char* bytes;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class RequestWriting : public ::testing::TestWithParam<WriteCase> {};

// write_request returns the text or an error string, which is streamed as-is on failure.
TEST_P(RequestWriting, WritesExactBytes) {
  auto text = write_request(GetParam().request);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, GetParam().bytes);
}

// The written bytes hold no repeated keys, so the default duplicate handling of parse_json does
// not matter here.
TEST_P(RequestWriting, ReadsBackAsTheSameRequest) {
  auto parsed = parse_json(GetParam().bytes);
  ASSERT_TRUE(parsed.ok());
  auto back = request_from_json(*parsed);
  ASSERT_TRUE(back.ok()) << back.error().text();
  // Equality covers optional fields too, so a written null limit or a left-out label must read
  // back as unset.
  EXPECT_TRUE(*back == GetParam().request);
}

// Unset optionals are written in two ways: Events writes "limit":null, while SetOption and a Path
// without a label leave the key out. UINT64_MAX is written as all twenty digits, and an empty
// decide id is still written.
const WriteCase kWriteCases[] = {
    WriteCase{"status", req::Status{}, R"({"cmd":"status"})"},
    WriteCase{"events_20", req::Events{20}, R"({"cmd":"events","limit":20})"},
    WriteCase{"events_unset", req::Events{}, R"({"cmd":"events","limit":null})"},
    WriteCase{"events_max", req::Events{UINT64_MAX}, R"({"cmd":"events","limit":18446744073709551615})"},
    WriteCase{"pending", req::Pending{}, R"({"cmd":"pending"})"},
    WriteCase{"quarantine_list", req::QuarantineList{}, R"({"cmd":"quarantine_list"})"},
    WriteCase{"decide", req::Decide{"q-7", Decision::Delete}, R"({"cmd":"decide","id":"q-7","decision":"delete"})"},
    WriteCase{"decide_keep", req::Decide{"", Decision::Keep}, R"({"cmd":"decide","id":"","decision":"keep"})"},
    WriteCase{"decide_allow", req::Decide{"a", Decision::Allow}, R"({"cmd":"decide","id":"a","decision":"allow"})"},
    WriteCase{"scan", req::Scan{"/Users/ana/a b/ç.txt"}, R"({"cmd":"scan","path":"/Users/ana/a b/ç.txt"})"},
    WriteCase{"update_now", req::UpdateNow{}, R"({"cmd":"update_now"})"},
    WriteCase{"pause_30", req::Pause{30}, R"({"cmd":"pause","minutes":30})"},
    WriteCase{"pause_0", req::Pause{0}, R"({"cmd":"pause","minutes":0})"},
    WriteCase{"resume", req::Resume{}, R"({"cmd":"resume"})"},
    WriteCase{"scan_start_full", req::ScanStart{target::Full{}}, R"({"cmd":"scan_start","target":{"kind":"full"}})"},
    WriteCase{"scan_start_mail", req::ScanStart{target::Mail{}}, R"({"cmd":"scan_start","target":{"kind":"mail"}})"},
    WriteCase{"scan_start_path_label", req::ScanStart{target::Path{"/Users/ana/Downloads", "@target.downloads"}},
              R"({"cmd":"scan_start","target":{"kind":"path","path":"/Users/ana/Downloads","label":"@target.downloads"}})"},
    WriteCase{"scan_start_path_bare", req::ScanStart{target::Path{"/x", std::nullopt}},
              R"({"cmd":"scan_start","target":{"kind":"path","path":"/x"}})"},
    WriteCase{"scan_cancel", req::ScanCancel{}, R"({"cmd":"scan_cancel"})"},
    WriteCase{"mail_alerts", req::MailAlerts{}, R"({"cmd":"mail_alerts"})"},
    WriteCase{"mail_dismiss", req::MailDismiss{"m1"}, R"({"cmd":"mail_dismiss","id":"m1"})"},
    WriteCase{"set_option_unset", req::SetOption{}, R"({"cmd":"set_option"})"},
    WriteCase{"set_option_on", req::SetOption{true}, R"({"cmd":"set_option","mail_protection":true})"},
    WriteCase{"set_option_off", req::SetOption{false}, R"({"cmd":"set_option","mail_protection":false})"}};

// Both tests above run over every entry of kWriteCases, each named by its name field.
INSTANTIATE_TEST_SUITE_P(AllCommands, RequestWriting, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A request added to the table gets its exact bytes above, and so does a scan target.
TEST(RequestTable, EveryRequestAndTargetHasItsBytes) {
  // One flag per alternative of Request and of the scan target type, sized from the tables; each
  // case marks the alternative it holds through index().
  std::vector<bool> request_seen(kRequests.size), target_seen(kScanTargets.size);
  for (const auto& c : kWriteCases) {
    request_seen[c.request.index()] = true;
    // Only ScanStart carries a target, so only those cases count toward target_seen.
    if (const auto* start = std::get_if<req::ScanStart>(&c.request)) target_seen[start->target.index()] = true;
  }
  // names()[i] is printed for alternative i, so an alternative with no case is reported by name.
  for (size_t i = 0; i < kRequests.size; ++i) EXPECT_TRUE(request_seen[i]) << kRequests.names()[i];
  for (size_t i = 0; i < kScanTargets.size; ++i) EXPECT_TRUE(target_seen[i]) << kScanTargets.names()[i];
}

TEST(RequestWriter, SizesOfTheCommonRequests) {
  // value() assumes the write succeeds. Each size follows from the exact bytes: {"cmd":"status"}
  // is 16 characters.
  auto size = [](const Request& r) { return write_request(r).value().size(); };
  EXPECT_EQ(size(req::Status{}), 16u);
  EXPECT_EQ(size(req::Events{20}), 27u);
  // Two longer than Events{20} because null has four characters against the two of 20.
  EXPECT_EQ(size(req::Events{}), 29u);
  EXPECT_EQ(size(req::Pause{30}), 28u);
  EXPECT_EQ(size(req::SetOption{}), 20u);
  // The 45 characters include the nested target object {"kind":"full"} and its closing brace.
  EXPECT_EQ(size(req::ScanStart{target::Full{}}), 45u);
}

TEST(RequestWriter, EscapesOnlyWhatJsonRequires) {
  std::string id = "q\"\\/\n\t\b\f\r\x01\x1f\x7f\xc3\xa9";
  auto text = write_request(req::MailDismiss{id});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "{\"cmd\":\"mail_dismiss\",\"id\":\"q\\\"\\\\/\\n\\t\\b\\f\\r\\u0001\\u001f\x7f\xc3\xa9\"}");
  // Paths and labels use the same escaping; the raw string shows the quote and line feed written
  // as \" and \n.
  auto label = write_request(req::ScanStart{target::Path{"/a\"b", "x\ny"}});
  EXPECT_EQ(*label, R"({"cmd":"scan_start","target":{"kind":"path","path":"/a\"b","label":"x\ny"}})");
}

// A byte that is never valid in UTF-8 and a lead byte cut off at the end both fail, in a Scan path
// and in a ScanStart path target alike. No text is returned, only the fixed message.
TEST(RequestWriter, PathThatIsNotUtf8FailsTheWholeWrite) {
  for (const Request& r : {Request(req::Scan{"/bad\xff"}), Request(req::ScanStart{target::Path{"/x\xc3", "ok"}})}) {
    auto text = write_request(r);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "path contains invalid UTF-8 characters");
  }
}

// ---------------------------------------------------------------------------------------------
// Reading what the page sends.

// Every command name, in the order the reader lists them.
constexpr const char* kAllCommands =
    "`status`, `events`, `pending`, `quarantine_list`, `decide`, `scan`, `update_now`, `pause`, `resume`, "
    "`scan_start`, `scan_cancel`, `mail_alerts`, `mail_dismiss`, `set_option`";

// The unknown-command text for the name found.
std::string unknown_command(std::string_view found) {
  // Builds the reader's text for an unknown command, listing every name from kAllCommands in
  // order.
  return "unknown variant `" + std::string(found) + "`, expected one of " + kAllCommands;
}

struct ReadCase {
  const char* json;
  std::string result;  // the request written back, or the failure's text
  bool ok;
};
// Prints the input JSON through test::printable as the case label.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << test::printable(c.json); }

// A case that must read and then write back as `written`.
ReadCase reads(const char* json, const char* written) { return {json, written, true}; }
// A case that must fail with exactly `text`.
ReadCase fails(const char* json, std::string text) { return {json, std::move(text), false}; }

class RequestReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RequestReading, ReadsOrFailsWithTheReadersText) {
  const auto& c = GetParam();
  // Repeated keys are kept, so duplicate checks happen in request_from_json itself.
  auto parsed = parse_json(c.json, JsonDuplicates::Keep);
  ASSERT_TRUE(parsed.ok()) << c.json;
  auto r = request_from_json(*parsed);
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().text();
    // The request read is written again and compared, which makes key order and unknown keys
    // irrelevant to the expected text.
    EXPECT_EQ(write_request(*r).value(), c.result) << c.json;
  } else {
    ASSERT_FALSE(r.ok()) << c.json;
    // The value is already parsed: the text never carries a position.
    EXPECT_EQ(r.error().text(), c.result) << c.json;
  }
}

// The cmd key may appear anywhere, and unknown keys are ignored, even for commands with no fields.
// A missing limit reads as null, but a missing minutes fails. When cmd is repeated, the first
// value is checked before the repeat, so "bogus" is reported. Numbers beyond u64, or written with
// a fraction or exponent, read as floating point: 18446744073709551616 is reported as
// 18446744073709552000.0 and 1e2 as 100.0. Strings, null and numbers at top level fail as an
// internally tagged enum.
INSTANTIATE_TEST_SUITE_P(
    ObjectForm, RequestReading,
    ::testing::Values(
        reads(R"({"cmd":"status","anything":[1,2]})", R"({"cmd":"status"})"),
        reads(R"({"limit":5,"cmd":"events"})", R"({"cmd":"events","limit":5})"),
        reads(R"({"cmd":"events"})", R"({"cmd":"events","limit":null})"),
        reads(R"({"cmd":"events","limit":null})", R"({"cmd":"events","limit":null})"),
        reads(R"({"cmd":"set_option"})", R"({"cmd":"set_option"})"),
        reads(R"({"cmd":"set_option","mail_protection":null})", R"({"cmd":"set_option"})"),
        reads(R"({"cmd":"set_option","mail_protection":false})", R"({"cmd":"set_option","mail_protection":false})"),
        reads(R"({"cmd":"scan","path":"/Users/ana"})", R"({"cmd":"scan","path":"/Users/ana"})"),
        reads(R"({"cmd":"pause","minutes":18446744073709551615})", R"({"cmd":"pause","minutes":18446744073709551615})"),
        reads(R"({"decision":"keep","id":"x","cmd":"decide"})", R"({"cmd":"decide","id":"x","decision":"keep"})"),
        reads(R"({"cmd":"resume","minutes":"ignored","cmd2":1})", R"({"cmd":"resume"})"),
        fails(R"({})", "missing field `cmd`"),
        fails(R"({"limit":5})", "missing field `cmd`"),
        fails(R"({"cmd":"status","cmd":"status"})", "duplicate field `cmd`"),
        fails(R"({"cmd":"bogus","cmd":"status"})", unknown_command("bogus")),
        fails(R"({"cmd":"Status"})", unknown_command("Status")),
        fails(R"({"cmd":1})", "invalid type: integer `1`, expected variant identifier"),
        fails(R"({"cmd":null})", "invalid type: null, expected variant identifier"),
        fails(R"({"cmd":"pause"})", "missing field `minutes`"),
        fails(R"({"cmd":"decide","decision":"keep"})", "missing field `id`"),
        fails(R"({"cmd":"decide"})", "missing field `id`"),
        fails(R"({"cmd":"decide","id":"x"})", "missing field `decision`"),
        fails(R"({"cmd":"mail_dismiss"})", "missing field `id`"),
        fails(R"({"cmd":"scan"})", "missing field `path`"),
        fails(R"({"cmd":"scan_start"})", "missing field `target`"),
        fails(R"({"cmd":"pause","minutes":30,"minutes":60})", "duplicate field `minutes`"),
        // Fields are read in entry order: the first bad entry fails before the duplicate.
        fails(R"({"cmd":"pause","minutes":"x","minutes":60})",
              "invalid type: string \"x\", expected u64"),
        fails(R"({"cmd":"pause","minutes":"30"})", "invalid type: string \"30\", expected u64"),
        fails(R"({"cmd":"pause","minutes":1.0})", "invalid type: floating point `1.0`, expected u64"),
        fails(R"({"cmd":"pause","minutes":1e2})", "invalid type: floating point `100.0`, expected u64"),
        fails(R"({"cmd":"pause","minutes":-5})", "invalid value: integer `-5`, expected u64"),
        fails(R"({"cmd":"pause","minutes":18446744073709551616})",
              "invalid type: floating point `18446744073709552000.0`, expected u64"),
        fails(R"({"cmd":"pause","minutes":null})", "invalid type: null, expected u64"),
        fails(R"({"cmd":"events","limit":-1})", "invalid value: integer `-1`, expected u64"),
        fails(R"({"cmd":"events","limit":true})", "invalid type: boolean `true`, expected u64"),
        fails(R"({"cmd":"mail_dismiss","id":5})", "invalid type: integer `5`, expected a string"),
        fails(R"({"cmd":"scan","path":["/x"]})", "invalid type: sequence, expected path string"),
        fails(R"({"cmd":"set_option","mail_protection":"yes"})",
              "invalid type: string \"yes\", expected a boolean"),
        fails(R"("status")", "invalid type: string \"status\", expected internally tagged enum Request"),
        fails(R"(null)", "invalid type: null, expected internally tagged enum Request"),
        fails(R"(7)", "invalid type: integer `7`, expected internally tagged enum Request")));

// A decision is read from a case-sensitive name, an index from 0 to 2 in the order allow, delete,
// keep, or a map with a single key. An index past 2 reports the valid range, while a negative
// number or a boolean is a type error.
INSTANTIATE_TEST_SUITE_P(
    Decisions, RequestReading,
    ::testing::Values(
        reads(R"({"cmd":"decide","id":"a","decision":"allow"})", R"({"cmd":"decide","id":"a","decision":"allow"})"),
        reads(R"({"cmd":"decide","id":"a","decision":1})", R"({"cmd":"decide","id":"a","decision":"delete"})"),
        reads(R"({"cmd":"decide","id":"a","decision":2})", R"({"cmd":"decide","id":"a","decision":"keep"})"),
        reads(R"({"cmd":"decide","id":"a","decision":{"delete":null}})",
              R"({"cmd":"decide","id":"a","decision":"delete"})"),
        fails(R"({"cmd":"decide","id":"a","decision":"maybe"})",
              "unknown variant `maybe`, expected one of `allow`, `delete`, `keep`"),
        fails(R"({"cmd":"decide","id":"a","decision":"Allow"})",
              "unknown variant `Allow`, expected one of `allow`, `delete`, `keep`"),
        fails(R"({"cmd":"decide","id":"a","decision":3})",
              "invalid value: integer `3`, expected variant index 0 <= i < 3"),
        fails(R"({"cmd":"decide","id":"a","decision":{}})", "invalid value: map, expected map with a single key"),
        fails(R"({"cmd":"decide","id":"a","decision":{"allow":null,"keep":null}})",
              "invalid value: map, expected map with a single key"),
        fails(R"({"cmd":"decide","id":"a","decision":true})",
              "invalid type: boolean `true`, expected string or map"),
        fails(R"({"cmd":"decide","id":"a","decision":-1})", "invalid type: integer `-1`, expected string or map"),
        fails(R"({"cmd":"decide","id":"a","decision":null})", "invalid type: null, expected string or map")));

// Target kinds take names, or indexes 0 to 2 in the order path, mail, full. Fields a kind does not
// use are ignored, and a null label reads as none, but a null path fails. An array target is read
// by position starting from its kind, so an empty one reports a missing kind.
INSTANTIATE_TEST_SUITE_P(
    ScanTargets, RequestReading,
    ::testing::Values(
        reads(R"({"cmd":"scan_start","target":{"kind":"full"}})", R"({"cmd":"scan_start","target":{"kind":"full"}})"),
        reads(R"({"cmd":"scan_start","target":{"kind":"mail","path":"/x"}})",
              R"({"cmd":"scan_start","target":{"kind":"mail"}})"),
        reads(R"({"cmd":"scan_start","target":{"path":"/d","label":"@target.downloads","kind":"path","x":1}})",
              R"({"cmd":"scan_start","target":{"kind":"path","path":"/d","label":"@target.downloads"}})"),
        reads(R"({"cmd":"scan_start","target":{"kind":"path","path":"/d","label":null}})",
              R"({"cmd":"scan_start","target":{"kind":"path","path":"/d"}})"),
        reads(R"({"cmd":"scan_start","target":{"kind":0,"path":"/d"}})",
              R"({"cmd":"scan_start","target":{"kind":"path","path":"/d"}})"),
        reads(R"({"cmd":"scan_start","target":{"kind":1}})", R"({"cmd":"scan_start","target":{"kind":"mail"}})"),
        reads(R"({"cmd":"scan_start","target":{"kind":2}})", R"({"cmd":"scan_start","target":{"kind":"full"}})"),
        reads(R"({"cmd":"scan_start","target":["path","/d",null]})",
              R"({"cmd":"scan_start","target":{"kind":"path","path":"/d"}})"),
        fails(R"({"cmd":"scan_start","target":{"kind":3}})",
              "invalid value: integer `3`, expected variant index 0 <= i < 3"),
        fails(R"({"cmd":"scan_start","target":{"kind":"path","path":null}})",
              "invalid type: null, expected path string"),
        fails(R"({"cmd":"scan_start","target":{"kind":"path"}})", "missing field `path`"),
        fails(R"({"cmd":"scan_start","target":{"path":"/d"}})", "missing field `kind`"),
        fails(R"({"cmd":"scan_start","target":{"kind":"full","kind":"full"}})", "duplicate field `kind`"),
        fails(R"({"cmd":"scan_start","target":{"kind":"disk"}})",
              "unknown variant `disk`, expected one of `path`, `mail`, `full`"),
        fails(R"({"cmd":"scan_start","target":{"kind":-1}})", "invalid type: integer `-1`, expected variant identifier"),
        fails(R"({"cmd":"scan_start","target":{"kind":"path","path":"/d","label":5}})",
              "invalid type: integer `5`, expected a string"),
        fails(R"({"cmd":"scan_start","target":"full"})",
              "invalid type: string \"full\", expected internally tagged enum ScanTarget"),
        fails(R"({"cmd":"scan_start","target":null})", "invalid type: null, expected internally tagged enum ScanTarget"),
        fails(R"({"cmd":"scan_start","target":[]})", "missing field `kind`")));

// The array form puts the command name first and each field after it by position. Length errors
// count only the fields, so ["decide","x"] has length 1 against the 2 that Decide needs. Unlike
// the object form, events and pause must have their element present, though events may hold null
// there, while set_option may drop its optional flag. Extra elements fail as a sequence of the
// expected length.
INSTANTIATE_TEST_SUITE_P(
    ArrayForm, RequestReading,
    ::testing::Values(
        reads(R"(["status"])", R"({"cmd":"status"})"),
        reads(R"(["decide","x","allow"])", R"({"cmd":"decide","id":"x","decision":"allow"})"),
        reads(R"(["events",null])", R"({"cmd":"events","limit":null})"),
        reads(R"(["events",3])", R"({"cmd":"events","limit":3})"),
        reads(R"(["set_option"])", R"({"cmd":"set_option"})"),
        reads(R"(["set_option",true])", R"({"cmd":"set_option","mail_protection":true})"),
        reads(R"(["scan_start",{"kind":"full"}])", R"({"cmd":"scan_start","target":{"kind":"full"}})"),
        fails(R"([])", "missing field `cmd`"),
        fails(R"([1])", "invalid type: integer `1`, expected variant identifier"),
        fails(R"(["Status"])", unknown_command("Status")),
        fails(R"(["decide","x"])", "invalid length 1, expected struct variant Request::Decide with 2 elements"),
        fails(R"(["decide"])", "invalid length 0, expected struct variant Request::Decide with 2 elements"),
        fails(R"(["pause"])", "invalid length 0, expected struct variant Request::Pause with 1 element"),
        fails(R"(["events"])", "invalid length 0, expected struct variant Request::Events with 1 element"),
        // Names of more than one word in the length texts.
        fails(R"(["scan_start"])", "invalid length 0, expected struct variant Request::ScanStart with 1 element"),
        fails(R"(["mail_dismiss"])", "invalid length 0, expected struct variant Request::MailDismiss with 1 element"),
        fails(R"(["pause","30"])", "invalid type: string \"30\", expected u64"),
        fails(R"(["status",1])", "invalid length 1, expected 0 elements in sequence"),
        fails(R"(["pause",1,2])", "invalid length 2, expected 1 element in sequence"),
        fails(R"(["scan_start",["path"]])", "invalid length 0, expected struct variant ScanTarget::Path with 2 elements")));

// The input is built directly as a Json value rather than parsed. The message must list the names
// in the same order as kAllCommands.
TEST(RequestReader, UnknownCommandListsEveryNameInOrder) {
  auto r = request_from_json(Json::object({{"cmd", "nope"}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, unknown_command("nope"));
}

}  // namespace
}  // namespace vond::service
