// Messages: a message read from either form reads the same from the other form written out.
#include "base/json.hpp"
#include "base/msg.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace vond;

// Input that is not valid JSON is skipped, but JSON that msg_from_json rejects must still come
// with a non-empty message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = parse_json(fuzz::as_text(data, size), JsonDuplicates::Keep);
  if (!value) return 0;
  auto msg = msg_from_json(*value);
  if (!msg) {
    FUZZ_CHECK(!msg.error().message.empty());
    return 0;
  }
  // The message read is rebuilt in both forms it accepts: an object with "args" and "code", and an
  // array of code then args. Each form is written, parsed again and read back, and must equal the
  // original message.
  Json args = Json::object();
  for (const auto& [name, text] : msg->args) args.set(name, text);
  Json as_object = Json::object({{"args", args}, {"code", msg->code}});
  Json as_array = Json::array({msg->code, args});
  for (const Json& form : {as_object, as_array}) {
    auto text = parse_json(form.dump(), JsonDuplicates::Keep);
    FUZZ_CHECK(text.ok());
    auto back = msg_from_json(*text);
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(*back == *msg);
  }
  return 0;
}
