#include <limits>
#include <map>
#include <vector>

#include "i18n/i18n.hpp"

#include "base/text.hpp"

namespace vond::i18n {

namespace {

bool in_range(uint64_t v, uint64_t lo, uint64_t hi) { return v >= lo && v <= hi; }

std::optional<std::string_view> find_text(const Catalog& catalog, std::string_view key) {
  auto it = catalog.find(key);
  if (it == catalog.end()) return std::nullopt;
  return std::string_view(it->second);
}

// Where "{name}" of one argument stands in the template, and which argument fills it.
struct Fill {
  size_t size;
  size_t arg;
};

// True when [pos, pos + size) overlaps a stretch already taken (fills never overlap each other).
bool taken(const std::map<size_t, Fill>& fills, size_t pos, size_t size) {
  auto it = fills.lower_bound(pos + size);
  if (it == fills.begin()) return false;
  --it;
  return it->first + it->second.size > pos;
}

// Fills every "{name}" of the template with its argument. Occurrences are looked for in the
// template only, never in what a value brings in: a value holding "{other}" stays literal, so the
// text grows by the values it holds and no more. Names claim their occurrences in ascending order,
// each from left to right without overlapping; the text is then written in one left-to-right pass.
// A key that no catalog has is its own template and comes from outside: there each argument fills
// one occurrence at most, so the text is never larger than the key plus its arguments.
std::string fill_placeholders(const Catalogs& catalogs, std::string_view lang, std::string_view text,
                              const ArgMap& args, bool own_template) {
  std::map<size_t, Fill> fills;
  std::vector<const std::string*> values;
  std::string pattern;
  for (const auto& arg : args) {
    pattern.assign(1, '{');
    pattern.append(arg.first);
    pattern.push_back('}');
    for (size_t pos = text.find(pattern); pos != std::string_view::npos;) {
      if (taken(fills, pos, pattern.size())) {
        pos = text.find(pattern, pos + 1);
        continue;
      }
      if (values.empty() || values.back() != &arg.second) values.push_back(&arg.second);
      fills.emplace(pos, Fill{pattern.size(), values.size() - 1});
      if (own_template) break;
      pos = text.find(pattern, pos + pattern.size());
    }
  }
  if (fills.empty()) return std::string(text);

  // "@key" names a catalog text, rendered without arguments (one level at most).
  std::vector<std::string> replacements;
  replacements.reserve(values.size());
  for (const std::string* value : values) {
    if (!value->empty() && value->front() == '@') {
      replacements.push_back(t(catalogs, lang, std::string_view(*value).substr(1), {}));
    } else {
      replacements.push_back(*value);
    }
  }
  size_t size = text.size();
  for (const auto& entry : fills) size += replacements[entry.second.arg].size() - entry.second.size;
  std::string out;
  out.reserve(size);
  size_t from = 0;
  for (const auto& [pos, fill] : fills) {
    out.append(text, from, pos - from);
    out.append(replacements[fill.arg]);
    from = pos + fill.size;
  }
  out.append(text, from, std::string_view::npos);
  return out;
}

}  // namespace

std::string_view plural_category(std::string_view lang, uint64_t n) {
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  PluralRule rule = PluralRule::one;
  for (const SupportedLang& row : kSupportedLangs)
    if (row.code == lang) rule = row.plural;
  switch (rule) {
    case PluralRule::one:
      return n == 1 ? "one" : "other";
    case PluralRule::zero_one:
      return n <= 1 ? "one" : "other";
    case PluralRule::romanian:
      if (n == 1) return "one";
      if (n == 0 || in_range(mod100, 2, 19)) return "few";
      return "other";
    case PluralRule::east_slavic:
      if (mod10 == 1 && mod100 != 11) return "one";
      [[fallthrough]];
    case PluralRule::polish:
      if (n == 1) return "one";
      if (in_range(mod10, 2, 4) && !in_range(mod100, 12, 14)) return "few";
      return "many";
  }
  return "other";
}

std::optional<LangCode> normalize_lang(std::string_view tag) {
  std::string_view primary = tag.substr(0, tag.find_first_of("-._"));
  if (primary.size() != 2) return std::nullopt;
  char lower[2];
  for (size_t i = 0; i < 2; ++i) {
    char c = primary[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (LangCode code : kLangCodes) {
    if (code == std::string_view(lower, 2)) return code;
  }
  return std::nullopt;
}

std::optional<std::string_view> lookup(const Catalogs& catalogs, std::string_view lang,
                                       std::string_view key, const ArgMap& args) {
  auto cat_it = catalogs.find(lang);
  if (cat_it == catalogs.end()) return std::nullopt;
  const Catalog& catalog = cat_it->second;
  if (auto exact = find_text(catalog, key)) return exact;

  auto n_arg = args.find("n");
  if (n_arg == args.end()) return std::nullopt;
  auto n = parse_decimal_u64(n_arg->second);
  if (!n) return std::nullopt;

  std::string variant(key);
  variant.push_back('.');
  const size_t stem_size = variant.size();
  for (std::string_view suffix : {plural_category(lang, *n), std::string_view("other"),
                                  std::string_view("many")}) {
    variant.resize(stem_size);
    variant.append(suffix);
    if (auto text = find_text(catalog, variant)) return text;
  }
  return std::nullopt;
}

std::string t(const Catalogs& catalogs, std::string_view lang, std::string_view key,
              const ArgMap& args) {
  auto found = lookup(catalogs, lang, key, args);
  if (!found) found = lookup(catalogs, kEnglish, key, args);
  return fill_placeholders(catalogs, lang, found ? *found : key, args, !found);
}

std::optional<std::string_view> lookup(std::string_view lang, std::string_view key,
                                       const ArgMap& args) {
  return lookup(load_catalogs(), lang, key, args);
}

std::string t(std::string_view lang, std::string_view key, const ArgMap& args) {
  return t(load_catalogs(), lang, key, args);
}

}  // namespace vond::i18n
