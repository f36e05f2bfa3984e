#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/embedded.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"
#include "i18n/i18n.hpp"

namespace vond::i18n {

// Generated from locales/<code>.json by the build, in the order of kLangCodes.
std::span<const EmbeddedFile> embedded_catalogs();

std::span<const CatalogSource> catalog_sources() {
  static const std::array<CatalogSource, kLangCodes.size()> rows = [] {
    std::array<CatalogSource, kLangCodes.size()> out{};
    auto files = embedded_catalogs();
    for (size_t i = 0; i < out.size(); ++i) {
      out[i].code = kLangCodes[i];
      // The build embeds exactly these files in this order; a mismatch is a build fault.
      if (i >= files.size() || files[i].name != kLangCodes[i]) {
        std::fprintf(stderr, "embedded catalogs do not match the language list\n");
        std::abort();
      }
      out[i].json = files[i].bytes;
    }
    return out;
  }();
  return rows;
}

Result<Catalog, std::string> parse_catalog(std::string_view json) {
  // Duplicates are kept by the reader and resolved here, last text winning.
  auto doc = parse_json(json, JsonDuplicates::Keep);
  if (!doc) return err(doc.error().text());
  if (!doc->is_object()) return err(invalid_type(*doc, "a map").text());
  Catalog catalog;
  for (auto& [key, value] : doc->as_object()) {
    if (!value.is_string()) return err(invalid_type(value, "a string").text());
    catalog.insert_or_assign(key, std::move(value.as_string()));
  }
  return catalog;
}

Result<Catalogs, std::string> build_catalogs(std::span<const CatalogSource> sources) {
  Catalogs catalogs;
  for (const auto& row : sources) {
    auto catalog = parse_catalog(row.json);
    if (!catalog) {
      return err("locales/" + std::string(row.code) + ".json: " + catalog.error());
    }
    catalogs.insert_or_assign(row.code, std::move(*catalog));
  }
  return catalogs;
}

Catalogs build_catalogs_or_stop(std::span<const CatalogSource> sources) {
  auto built = build_catalogs(sources);
  if (!built) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    std::fflush(stderr);
    // Other threads may be running; leave without static destructors.
    std::_Exit(101);
  }
  return std::move(*built);
}

const Catalogs& load_catalogs() {
  static std::once_flag once;
  static Catalogs catalogs;
  std::call_once(once, [] { catalogs = build_catalogs_or_stop(catalog_sources()); });
  return catalogs;
}

}  // namespace vond::i18n
