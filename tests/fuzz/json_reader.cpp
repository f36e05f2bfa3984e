// The JSON reader in one duplicate mode (FUZZ_JSON_KEEP: Keep, else Merge): a value read back from
// its compact or pretty text is the same value, and writing it again gives the same text.
#include "base/json.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace vond;

#ifdef FUZZ_JSON_KEEP
constexpr JsonDuplicates kMode = JsonDuplicates::Keep;
#else
constexpr JsonDuplicates kMode = JsonDuplicates::Merge;
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto read = parse_json(fuzz::as_text(data, size), kMode);
  if (!read) {
    FUZZ_CHECK(!read.error().message.empty());
    FUZZ_CHECK(read.error().line >= 1);
    return 0;
  }
  const Json& value = *read;
  const std::string compact = value.dump();
  auto again = parse_json(compact, kMode);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == value);
  FUZZ_CHECK(again->dump() == compact);
  auto pretty = parse_json(value.dump_pretty(), kMode);
  FUZZ_CHECK(pretty.ok());
  FUZZ_CHECK(*pretty == value);
  return 0;
}
