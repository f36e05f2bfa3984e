/*
 * Builds fixtures for app-bundle tests: Info.plist bodies in XML, binary and UTF-16 forms,
 * hand-assembled binary plist objects, fake bundles on disk, a fake pgrep handler and a trash
 * double that can refuse chosen paths. Tests usually pick a plist encoding, pass it to
 * make_bundle, run the uninstall or details tools through AppsTest, and compare the rendered
 * one-line strings. AppsTest installs the fake runner and trash for its lifetime and points HOME
 * at its own folder. shown swaps the fixture's folders for $R, $H and $O so expected strings stay
 * independent of the temporary tree.
 */
#include "app_fixture.hpp"

#include <plist/plist.h>
#include <regex.h>

#include <algorithm>

#include "tool_fixture.hpp"
#include "tools/apps.hpp"

namespace vond::tools::testing {

namespace {

// Escapes only the characters that matter inside element text, since the output is used solely
// between key and string tags.
std::string xml_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out.push_back(c);
  }
  return out;
}

}  // namespace

std::string xml_plist(const PlistStrings& strings) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, value] : strings)
    out += "\t<key>" + xml_escaped(key) + "</key>\n\t<string>" + xml_escaped(value) + "</string>\n";
  // CFBundlePackageType is always appended after the caller's pairs.
  out += "\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n</dict>\n</plist>\n";
  return out;
}

std::string binary_of_xml(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  // A parse failure yields an empty string, not a partial plist.
  if (!root) return {};
  char* bin = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bin, &length);
  std::string out(bin, length);
  plist_to_bin_free(bin);
  plist_free(root);
  return out;
}

std::string binary_plist(const PlistStrings& strings) {
  plist_t dict = plist_new_dict();
  // Setting an existing key replaces it, so the APPL entry set next overrides any caller-supplied
  // CFBundlePackageType.
  for (const auto& [key, value] : strings) plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
  plist_dict_set_item(dict, "CFBundlePackageType", plist_new_string("APPL"));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &bytes, &length);
  std::string out(bytes, length);
  plist_to_bin_free(bytes);
  plist_free(dict);
  return out;
}

// Wraps pre-encoded objects in a minimal binary plist whose object 0 is the top. Each offset-table
// entry is one byte, so all objects must start within the first 256 bytes.
std::string binary_of(const std::vector<std::string>& objects) {
  std::string data = "bplist00", table;
  for (const std::string& object : objects) {
    table += static_cast<char>(data.size());
    data += object;
  }
  const size_t table_at = data.size();
  data += table;
  // Trailer: six unused bytes, one-byte offset and reference sizes, then object count, top object
  // index and offset-table position as 8-byte big-endian values.
  data += std::string(6, '\0');
  data += "\x01\x01";  // offset and reference sizes
  for (uint64_t v : {uint64_t{objects.size()}, uint64_t{0}, uint64_t{table_at}})
    for (int i = 7; i >= 0; --i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
  return data;
}

std::string text_object(const std::string& text, bool utf16) {
  // The high nibble marks an ASCII or UTF-16 string and the low nibble holds the length; for
  // example, "abc" gives 0x53 followed by abc.
  const char kind = utf16 ? '\x60' : '\x50';
  std::string out = text.size() < 15 ? std::string(1, static_cast<char>(kind | text.size()))
                                      : std::string{static_cast<char>(kind | 0x0F), '\x10', static_cast<char>(text.size())};
  for (char c : text) {
    // A zero high byte turns each ASCII char into a big-endian UTF-16 unit.
    if (utf16) out += '\0';
    out += c;
  }
  return out;
}

std::string utf16_bytes(std::string_view utf8, bool big_endian) {
  std::string out;
  auto unit = [&](uint32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The leading byte gives the sequence length, and 0x7F >> n keeps its payload bits (0x1F for
    // two bytes, 0x07 for four). Input is expected to be well-formed UTF-8.
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<size_t>(n);
    // Code points above the BMP become surrogate pairs: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D then 0xDE00.
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string utf16_xml(std::string xml, bool big_endian) {
  const std::string declared = "encoding=\"UTF-8\"";
  if (const size_t at = xml.find(declared); at != std::string::npos) xml.replace(at, declared.size(), "encoding=\"UTF-16\"");
  // The byte-order mark matches the chosen endianness.
  return (big_endian ? "\xFE\xFF" : "\xFF\xFE") + utf16_bytes(xml, big_endian);
}

// Writes the given units unchecked, high byte first, so tests can embed sequences that utf16_bytes
// would never produce.
std::string utf16_object(const std::u16string& units) {
  std::string out = units.size() < 15 ? std::string(1, static_cast<char>(0x60 | units.size()))
                                       : std::string{'\x6F', '\x10', static_cast<char>(units.size())};
  for (char16_t u : units) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}

void make_bundle(const std::string& path, std::optional<std::string> bundle_id, std::optional<std::string> version,
                 PlistForm form, size_t executable_bytes) {
  PlistStrings strings;
  if (bundle_id) strings.emplace_back("CFBundleIdentifier", *bundle_id);
  if (version) strings.emplace_back("CFBundleShortVersionString", *version);
  // An absent id or version leaves its key out of the plist entirely.
  write_file(path + "/Contents/Info.plist", form == PlistForm::Xml ? xml_plist(strings) : binary_plist(strings));
  write_file(path + "/Contents/MacOS/app", std::string(executable_bytes, 'x'));
}

platform::FakeRunner::Handler pgrep_over(std::vector<std::string> running) {
  return [running = std::move(running)](const std::vector<std::string>& args) -> Result<platform::ProgramOutput, int> {
    platform::ProgramOutput out;
    out.exit_status = 2;
    // Only the "-f pattern" form is understood; anything else, or a pattern that fails to compile,
    // gets status 2.
    if (args.size() != 2 || args[0] != "-f") return out;
    regex_t re;
    if (::regcomp(&re, args[1].c_str(), REG_EXTENDED | REG_NOSUB) != 0) return out;
    // The pattern matches anywhere in a running command line, as with POSIX extended regex search.
    const bool found = std::any_of(running.begin(), running.end(), [&](const std::string& line) {
      return ::regexec(&re, line.c_str(), 0, nullptr, 0) == 0;
    });
    ::regfree(&re);
    out.exit_status = found ? 0 : 1;
    out.success = found;
    // A match reports a single PID line with status 0; no match gives status 1 and no output.
    if (found) out.out = "4242\n";
    return out;
  };
}

void SelectiveTrash::refuse(const std::string& path, std::string text) {
  std::lock_guard lock(mu_);
  refused_[path] = std::move(text);
}

std::vector<std::string> SelectiveTrash::paths() const {
  std::lock_guard lock(mu_);
  return paths_;
}

Result<void, std::string> SelectiveTrash::move_to_trash_at(int, const std::string&, const std::string& original_path,
                                                           std::optional<platform::ItemId>) {
  std::lock_guard lock(mu_);
  // Every attempt is recorded before the refusal check, so refused paths still appear in paths().
  paths_.push_back(original_path);
  if (auto it = refused_.find(original_path); it != refused_.end()) return err(it->second);
  return {};
}

AppsTest::AppsTest()
    : root(tree / "r\xC3\xA4\xC3\xA4t"),
      home(tree / "h\xC3\xB4me"),
      outside(tree / "outside"),
      scoped_root(root),
      home_env("HOME", home) {
  scoped_runner.emplace(runner);
  scoped_trash.emplace(trash);
  make_dirs(sys_apps());
  make_dirs(user_apps());
  make_dirs(outside);
}

const std::string& AppsTest::use_freedesktop_trash() {
  // The scoped trash is released first so the freedesktop trash takes over.
  scoped_trash.reset();
  return freedesktop.emplace().path();
}

std::string AppsTest::shown(const std::string& path) const {
  for (const auto& [folder, name] : {std::pair{root, "$R"}, std::pair{home, "$H"}, std::pair{outside, "$O"}})
    if (path.starts_with(folder + "/")) return name + path.substr(folder.size());
  return path;
}

std::string AppsTest::uninstall(const std::string& path) const {
  auto r = app_uninstall(path);
  if (!r.ok()) return "error: " + r.error();
  std::string out = "trashed";
  // Renders "trashed", then each trashed path, then " failed path (reason)" for each [path,
  // reason] pair.
  for (const auto& t : r->find("trashed")->as_array()) out += " " + shown(t.as_string());
  for (const auto& f : r->find("failed")->as_array())
    out += " failed " + shown(f.as_array()[0].as_string()) + " (" + f.as_array()[1].as_string() + ")";
  return out;
}

std::string AppsTest::details(const std::string& path) const {
  auto r = app_details(path);
  if (!r.ok()) return "error: " + r.error();
  std::string out = "leftovers";
  for (const auto& l : r->find("leftovers")->as_array()) out += " " + shown(l.as_string());
  return out;
}

}  // namespace vond::tools::testing
