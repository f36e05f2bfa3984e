// The page's request reader: a request read and written reads back as the same request, and its
// text is written the same way again; writing fails only for a path that is not UTF-8.
#include "base/json.hpp"
#include "service/request.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace vond;
using namespace vond::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = parse_json(fuzz::as_text(data, size), JsonDuplicates::Keep);
  if (!value) return 0;
  auto request = request_from_json(*value);
  if (!request) {
    FUZZ_CHECK(!request.error().message.empty());
    FUZZ_CHECK(request.error().line == 0);
    return 0;
  }
  auto written = write_request(*request);
  if (!written) {
    FUZZ_CHECK(written.error() == "path contains invalid UTF-8 characters");
    return 0;
  }
  FUZZ_CHECK(written->find('\n') == std::string::npos);
  auto text = parse_json(*written, JsonDuplicates::Keep);
  FUZZ_CHECK(text.ok());
  auto again = request_from_json(*text);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *request);
  auto rewritten = write_request(*again);
  FUZZ_CHECK(rewritten.ok() && *rewritten == *written);
  return 0;
}
