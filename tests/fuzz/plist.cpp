// Property lists, XML or (FUZZ_PLIST_BINARY: the input behind the "bplist00" magic) binary: a
// list read writes, in its JSON form, valid UTF-8 text that reads back as the same value; every
// text is valid UTF-8, a dictionary's keys are exact, distinct and hold no NUL, a name is at most
// kMaxPlistNameBytes and a few; and a failure is one of the reader's own texts.
#include <set>
#include <string>

#include "base/json.hpp"
#include "base/text.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/tools/support/plist_json.hpp"
#include "tools/plist.hpp"

using namespace vond;

namespace {

void check_values(const tools::Plist& v, int depth) {
  FUZZ_CHECK(depth <= tools::kMaxPlistDepth + 1);
  switch (v.kind()) {
    case tools::Plist::Kind::Text: {
      FUZZ_CHECK(is_valid_utf8(v.as_text().text));
      const auto text = tools::plist_string(&v);
      FUZZ_CHECK(text && text->shown.size() <= tools::kMaxPlistNameBytes + 3);
      FUZZ_CHECK(!text->name || (v.as_text().exact && text->name->text() == v.as_text().text &&
                                 text->shown == v.as_text().text));
      break;
    }
    case tools::Plist::Kind::Array:
      for (const tools::Plist& item : v.as_array()) check_values(item, depth + 1);
      break;
    case tools::Plist::Kind::Dict: {
      std::set<std::string> keys;
      for (const auto& [key, value] : v.as_dict()) {
        FUZZ_CHECK(is_valid_utf8(key));
        FUZZ_CHECK(key.find('\0') == std::string::npos);
        FUZZ_CHECK(keys.insert(key).second);
        FUZZ_CHECK(v.find(key) == &value);
        check_values(value, depth + 1);
      }
      break;
    }
    default:
      FUZZ_CHECK(!tools::plist_string(&v));
      break;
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
  const Json json = tools::test::plist_json(*read);
  const std::string text = json.dump();
  FUZZ_CHECK(is_valid_utf8(text));
  auto again = parse_json(text);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == json);
  return 0;
}
