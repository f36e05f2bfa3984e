// Property lists, XML or (FUZZ_PLIST_BINARY: the input behind the "bplist00" magic) binary: a
// list read into JSON writes valid UTF-8 text that reads back as the same value, a string value is
// exact text or marked as not exact, and a failure is one of the reader's own texts.
#include <string>

#include "base/json.hpp"
#include "base/paths.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tools/plist.hpp"

using namespace vond;

namespace {

// Every string of the value is text a page can be given; every object is a dictionary whose keys
// are text without NUL, or the mark of a string that is not exact.
void check_values(const Json& v, int depth) {
  FUZZ_CHECK(depth <= 130);
  if (v.is_string()) {
    FUZZ_CHECK(is_valid_utf8(v.as_string()));
  } else if (v.is_array()) {
    for (const Json& item : v.as_array()) check_values(item, depth + 1);
  } else if (v.is_object()) {
    const auto text = tools::plist_text(&v);
    if (text) FUZZ_CHECK(!text->exact);
    for (const auto& [key, value] : v.as_object()) {
      FUZZ_CHECK(is_valid_utf8(key));
      FUZZ_CHECK(text || key.find('\0') == std::string::npos);
      check_values(value, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(fuzz::as_text(data, size));
#ifdef FUZZ_PLIST_BINARY
  if (!bytes.starts_with("bplist00")) bytes.insert(0, "bplist00");
#endif
  auto read = tools::read_plist_bytes(bytes);
  if (!read) {
    const std::string& e = read.error();
    FUZZ_CHECK(e == "empty property list" || e == "not a property list" || e == "property list too large" ||
               e == "property list nested too deeply");
    return 0;
  }
  check_values(*read, 0);
  const std::string text = read->dump();
  FUZZ_CHECK(is_valid_utf8(text));
  auto again = parse_json(text);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *read);
  return 0;
}
