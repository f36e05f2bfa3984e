// Catalog loading: a catalog read from text reads the same from its written form, and a set of
// catalogs fails only with the failing row's name in front of the reader's message.
#include <array>

#include "base/json.hpp"
#include "i18n/i18n.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace vond;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto catalog = i18n::parse_catalog(text);
  const std::array<i18n::CatalogSource, 2> sources{{{"en", R"({"a": "b"})"}, {"de", text}}};
  auto all = i18n::build_catalogs(sources);
  if (!catalog) {
    FUZZ_CHECK(!all.ok());
    FUZZ_CHECK(all.error() == "locales/de.json: " + catalog.error());
    return 0;
  }
  FUZZ_CHECK(all.ok() && all->at("de") == *catalog);
  Json written = Json::object();
  for (const auto& [key, value] : *catalog) written.set(key, value);
  auto again = i18n::parse_catalog(written.dump_pretty());
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *catalog);
  return 0;
}
