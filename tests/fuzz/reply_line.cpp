// The reply line: whatever it accepts is JSON that the value reader reads to the same reply.
#include "base/json.hpp"
#include "service/records.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace vond;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto reply = service::response_from_text(text);
  if (!reply) {
    FUZZ_CHECK(!reply.error().message.empty());
    return 0;
  }
  auto value = parse_json(text);
  FUZZ_CHECK(value.ok());
  auto same = service::response_from_json(*value);
  FUZZ_CHECK(same.ok());
  FUZZ_CHECK(same->ok == reply->ok);
  FUZZ_CHECK(same->data == reply->data);
  FUZZ_CHECK(same->error == reply->error);
  FUZZ_CHECK(same->error_msg == reply->error_msg);
  return 0;
}
