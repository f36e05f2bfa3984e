// `t` with arguments over the built-in catalogs. Input: the language on the first line, the key on
// the second, then one argument per line as name=value. The text never grows by more than what
// its arguments bring: a catalog template by its placeholders' values (an "@key" value counting as
// that key's text), a key that no catalog holds by each value once.
#include <algorithm>

#include "i18n/i18n.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace vond;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto lines = fuzz::lines_of(fuzz::as_text(data, size));
  if (lines.size() < 2) return 0;
  const std::string_view lang = lines[0], key = lines[1];
  ArgMap args;
  for (size_t i = 2; i < lines.size(); ++i) {
    const size_t eq = lines[i].find('=');
    if (eq == std::string_view::npos) continue;
    args.insert_or_assign(std::string(lines[i].substr(0, eq)), std::string(lines[i].substr(eq + 1)));
  }
  const i18n::Catalogs& catalogs = i18n::load_catalogs();
  const std::string out = i18n::t(catalogs, lang, key, args);

  // What one value may bring in; an "@key" value is that key's text without arguments.
  size_t largest = 0, total = 0;
  for (const auto& [name, value] : args) {
    size_t brought = value.size();
    if (!value.empty() && value.front() == '@') {
      const std::string inner = i18n::t(catalogs, lang, std::string_view(value).substr(1));
      brought = inner.size();
      // Rendered without arguments: at most one level, so the inner text is a template or a key.
      auto own = i18n::lookup(catalogs, lang, std::string_view(value).substr(1), {});
      if (!own) own = i18n::lookup(catalogs, "en", std::string_view(value).substr(1), {});
      FUZZ_CHECK(inner == (own ? std::string(*own) : value.substr(1)));
    }
    largest = std::max(largest, brought);
    total += brought;
  }
  auto found = i18n::lookup(catalogs, lang, key, args);
  if (!found) found = i18n::lookup(catalogs, "en", key, args);
  if (found) {
    const size_t placeholders = static_cast<size_t>(std::count(found->begin(), found->end(), '{'));
    FUZZ_CHECK(out.size() <= found->size() + placeholders * largest);
  } else {
    FUZZ_CHECK(out.size() <= key.size() + total);
  }
  return 0;
}
