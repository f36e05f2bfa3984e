// Property lists, XML or (FUZZ_PLIST_BINARY: the input behind the "bplist00" magic) binary: a
// list read into JSON writes text that reads back as the same value, and a failure is one of the
// reader's own texts.
#include <string>

#include "base/json.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tools/plist.hpp"

using namespace vond;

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
  auto again = parse_json(read->dump());
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *read);
  return 0;
}
