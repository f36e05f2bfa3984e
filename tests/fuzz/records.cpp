// One record reader of the service's answers (FUZZ_RECORD_STATUS, FUZZ_RECORD_EVENT, else the
// parts: scan progress, mail status, mail info, detection action, reply value, chosen by the first
// byte). A record read from a value reads the same from that value's written text.
#include "base/json.hpp"
#include "service/records.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace vond;
using namespace vond::service;

namespace {

template <class Read>
void check_read(const Json& value, Read read) {
  auto first = read(value);
  if (!first) {
    FUZZ_CHECK(!first.error().message.empty());
    return;
  }
  auto text = parse_json(value.dump(), JsonDuplicates::Keep);
  FUZZ_CHECK(text.ok());
  auto second = read(*text);
  FUZZ_CHECK(second.ok());
  FUZZ_CHECK(*second == *first);
}

#if !defined(FUZZ_RECORD_STATUS) && !defined(FUZZ_RECORD_EVENT)
bool same_response(const Response& a, const Response& b) {
  return a.ok == b.ok && a.data == b.data && a.error == b.error && a.error_msg == b.error_msg;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::as_text(data, size);
#if !defined(FUZZ_RECORD_STATUS) && !defined(FUZZ_RECORD_EVENT)
  if (text.empty()) return 0;
  const unsigned char which = static_cast<unsigned char>(text.front()) % 5;
  text.remove_prefix(1);
#endif
  auto value = parse_json(text, JsonDuplicates::Keep);
  if (!value) return 0;
#if defined(FUZZ_RECORD_STATUS)
  check_read(*value, status_from_json);
#elif defined(FUZZ_RECORD_EVENT)
  check_read(*value, event_from_json);
#else
  switch (which) {
    case 0: check_read(*value, scan_progress_from_json); break;
    case 1: check_read(*value, mail_status_from_json); break;
    case 2: check_read(*value, mail_info_from_json); break;
    case 3: check_read(*value, detection_action_from_json); break;
    default: {
      auto first = response_from_json(*value);
      if (!first) break;
      auto again = parse_json(value->dump(), JsonDuplicates::Keep);
      FUZZ_CHECK(again.ok());
      auto second = response_from_json(*again);
      FUZZ_CHECK(second.ok() && same_response(*first, *second));
    }
  }
#endif
  return 0;
}
