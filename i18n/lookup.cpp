#include <limits>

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

// Replaces every "{name}" in text by replacement() in one left-to-right pass; what is inserted
// is not searched again for the same name. replacement() runs only when the placeholder occurs.
template <class F>
void fill_placeholder(std::string& text, std::string_view name, F replacement) {
  std::string pattern;
  pattern.reserve(name.size() + 2);
  pattern.push_back('{');
  pattern.append(name);
  pattern.push_back('}');
  size_t pos = text.find(pattern);
  if (pos == std::string::npos) return;
  const std::string value = replacement();
  std::string out;
  out.reserve(text.size() + value.size());
  size_t from = 0;
  while (pos != std::string::npos) {
    out.append(text, from, pos - from);
    out.append(value);
    from = pos + pattern.size();
    pos = text.find(pattern, from);
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string_view plural_category(std::string_view lang, uint64_t n) {
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  if (lang == "ro") {
    if (n == 1) return "one";
    if (n == 0 || in_range(mod100, 2, 19)) return "few";
    return "other";
  }
  if (lang == "fr") return n <= 1 ? "one" : "other";
  if (lang == "pl") {
    if (n == 1) return "one";
    if (in_range(mod10, 2, 4) && !in_range(mod100, 12, 14)) return "few";
    return "many";
  }
  if (lang == "uk" || lang == "ru") {
    if (mod10 == 1 && mod100 != 11) return "one";
    if (in_range(mod10, 2, 4) && !in_range(mod100, 12, 14)) return "few";
    return "many";
  }
  return n == 1 ? "one" : "other";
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
  if (!found) found = lookup(catalogs, "en", key, args);
  std::string text(found ? *found : key);
  for (const auto& [name, value] : args) {
    fill_placeholder(text, name, [&]() -> std::string {
      // "@key" names a catalog text, rendered without arguments (one level at most).
      if (!value.empty() && value.front() == '@') {
        return t(catalogs, lang, std::string_view(value).substr(1), {});
      }
      return value;
    });
  }
  return text;
}

std::optional<std::string_view> lookup(std::string_view lang, std::string_view key,
                                       const ArgMap& args) {
  return lookup(load_catalogs(), lang, key, args);
}

std::string t(std::string_view lang, std::string_view key, const ArgMap& args) {
  return t(load_catalogs(), lang, key, args);
}

}  // namespace vond::i18n
