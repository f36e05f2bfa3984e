#pragma once
// Texts in the UI languages: catalogs built into the program, lookup with plural variants and
// fallbacks, placeholder filling, language tags, messages and error chains rendered for the user.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "base/msg.hpp"
#include "base/result.hpp"

namespace vond::i18n {

// How a language picks the plural variant of a count n (the suffixes its catalog uses):
//   one          n == 1 "one", else "other"
//   zero_one     n <= 1 "one", else "other"
//   romanian     n == 1 "one"; 0 and n % 100 in 2..19 "few"; else "other"
//   polish       n == 1 "one"; n % 10 in 2..4 but not n % 100 in 12..14 "few"; else "many"
//   east_slavic  n % 10 == 1 but not n % 100 == 11 "one"; the rest as polish
enum class PluralRule { one, zero_one, romanian, polish, east_slavic };

struct SupportedLang {
  std::string_view code;
  std::string_view native_name;  // "Română", "English", ...
  PluralRule plural;
};
// The UI languages in menu order: the rows of i18n/languages.json, the one place a language is
// added (with its catalog locales/<code>.json).
inline constexpr auto kSupportedLangs = std::to_array<SupportedLang>({
#include "i18n/languages.inc"
});

// A language's code; always a view of the static text in kLangCodes, valid for the whole run.
using LangCode = std::string_view;

inline constexpr auto kLangCodes = [] {
  std::array<std::string_view, kSupportedLangs.size()> codes{};
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = kSupportedLangs[i].code;
  return codes;
}();

// The static text of a code that has a row; a code without one does not build.
consteval LangCode lang_code(std::string_view code) {
  for (LangCode row : kLangCodes) {
    if (row == code) return row;
  }
  throw "no row of i18n/languages.json has this code";
}
// The language every lookup falls back to, and the UI language until one is applied.
inline constexpr LangCode kEnglish = lang_code("en");

// key -> text, iterated in ascending byte order of the key.
using Catalog = std::map<std::string, std::string, std::less<>>;
using Catalogs = std::map<LangCode, Catalog>;

// One catalog's JSON text as built into the program.
struct CatalogSource {
  LangCode code;
  std::string_view json;
};
// The embedded catalogs in the order of kLangCodes.
std::span<const CatalogSource> catalog_sources();

// Reads a catalog: one JSON object whose values are all strings, surrounded by white space at
// most; a key given twice keeps its last text. Fails with the reader's message, which ends with
// " at line L column C".
Result<Catalog, std::string> parse_catalog(std::string_view json);
// Parses every row in order; the first row that fails gives "locales/<code>.json: <message>".
Result<Catalogs, std::string> build_catalogs(std::span<const CatalogSource> sources);

// build_catalogs, or on failure its message and a line feed on standard error and the end of the
// process with status 101: there is no partial set of texts.
Catalogs build_catalogs_or_stop(std::span<const CatalogSource> sources);
// build_catalogs_or_stop(catalog_sources()) on first use, once, whichever thread asks first (the
// others wait); the same map after.
const Catalogs& load_catalogs();

// One language only: the exact key, else its plural variant chosen by args["n"]. No fallback,
// no placeholder filling.
std::optional<std::string_view> lookup(std::string_view lang, std::string_view key, const ArgMap& args);
// The text in lang, else in "en", else the key; placeholders filled, "@key" values translated.
std::string t(std::string_view lang, std::string_view key, const ArgMap& args = {});
// The same two over given catalogs; the ones above use load_catalogs().
std::optional<std::string_view> lookup(const Catalogs& catalogs, std::string_view lang,
                                       std::string_view key, const ArgMap& args);
std::string t(const Catalogs& catalogs, std::string_view lang, std::string_view key,
              const ArgMap& args = {});
// "one", "few", "many" or "other".
std::string_view plural_category(std::string_view lang, uint64_t n);
// The supported code of a tag such as "EN_us.UTF-8" or "de-AT"; none for other tags.
std::optional<LangCode> normalize_lang(std::string_view tag);

// t("en", code, args).
std::string english_text(const Msg& msg);
// Each link of the chain rendered (Msg links translated in lang), joined by ": ".
std::string error_text(LangCode lang, const Error& error);

// --- The UI language (ui.json in user_data_dir(), VOND_LANG, the system's preferred languages).

// The system's preferred language tags, most preferred first, as raw bytes (they may be empty or
// not UTF-8); none when the system gives no list. The caller reads them from the desktop
// (platform::preferred_languages()); this layer only weighs them.
using PreferredLangs = std::optional<std::vector<std::string>>;

// The saved choice, read afresh from ui.json; none for "auto" or a missing or foreign file.
std::optional<LangCode> saved_lang();
// Stores the choice (none or an unsupported tag: "auto") in ui.json, keeping its other members,
// then apply_lang(preferred). Failures to write are silent.
void save_lang(std::optional<std::string_view> choice, const PreferredLangs& preferred);
// Recomputes the current language: saved choice, VOND_LANG, the first supported tag of the
// preferred list (an empty or non-UTF-8 tag ends the search), "en".
void apply_lang(const PreferredLangs& preferred);
// "en" until apply_lang() first runs.
LangCode current_lang();

// A value for tr(): texts unchanged, integers in decimal.
struct TrArg {
  std::string text;
  TrArg(std::string_view s) : text(s) {}
  TrArg(const std::string& s) : text(s) {}
  TrArg(const char* s) : text(s) {}
  template <class I>
    requires std::is_integral_v<I>
  TrArg(I i) : text(std::to_string(i)) {}
};
// t(current_lang(), key, pairs); a name given twice takes its last value.
std::string tr(std::string_view key,
               std::initializer_list<std::pair<std::string_view, TrArg>> pairs = {});

}  // namespace vond::i18n
