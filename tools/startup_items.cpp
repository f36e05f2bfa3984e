#include "tools/startup_items.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/error.hpp"
#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "tools/open_below.hpp"
#include "tools/plist.hpp"
#include "tools/roots.hpp"
#include "tools/text.hpp"

namespace vond::tools {

namespace {

constexpr const char* kLaunchctl = "/bin/launchctl";
constexpr const char* kCodesign = "/usr/bin/codesign";
constexpr const char* kId = "/usr/bin/id";

// Lines end at a line feed; a carriage return right before it goes with it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

size_t char_count(std::string_view text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool program_exists(const std::string& program) {
  if (program.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(program.c_str(), &st) == 0;
}

bool runs_script(std::string_view program) {
  const std::string name = utf8_lossy(path_file_name(program).value_or(""));
  for (std::string_view interpreter : SCRIPT_INTERPRETERS) {
    if (name == interpreter) return true;
    if (name.starts_with(interpreter) && std::string_view(name).substr(interpreter.size()).starts_with("3."))
      return true;
  }
  return false;
}

bool unusual_arguments(const LaunchPlist& plist) {
  for (size_t i = 1; i < plist.program_arguments.size(); ++i) {
    const std::string& arg = plist.program_arguments[i].shown;
    if (!arg.empty() && arg.front() == '/' && is_unusual_location(arg)) return true;
  }
  return false;
}

// What launchctl said when a step failed, or why it could not be started (the system's text).
std::string launchctl_failure(const char* step, const Result<CommandOutput, int>& ran) {
  return std::string("launchctl ") + step + ": " +
         (ran ? std::string(trim_white_space(ran->text)) : os_error_text(ran.error()));
}

// The command line shown: every argument joined with a space when there are two or more, else the
// program; cut past kMaxShownCommandLineBytes, which bounds the reply.
Json shown_command_line(const LaunchPlist& plist) {
  if (plist.program_arguments.size() >= 2) {
    std::string line;
    for (size_t i = 0; i < plist.program_arguments.size() && line.size() <= kMaxShownCommandLineBytes; ++i) {
      if (i > 0) line += ' ';
      line += plist.program_arguments[i].shown;
    }
    return Json(cut_text(line, kMaxShownCommandLineBytes));
  }
  if (plist.program) return Json(plist.program->shown);
  return Json(nullptr);
}

Json item_json(const std::string& label, const std::string& path, Json program, const StartupSource& source,
               bool enabled, Json signer, Json suspicious, bool can_toggle) {
  Json item = Json::object();
  item.set("label", label);
  item.set("source", utf8_lossy(path));
  item.set("program", std::move(program));
  item.set("scope", source.scope);
  item.set("enabled", enabled);
  item.set("signer", std::move(signer));
  item.set("suspicious", std::move(suspicious));
  item.set("can_toggle", can_toggle);
  return item;
}

Json startup_item(const std::string& path, const LaunchPlist& plist, const StartupSource& source,
                  const DisabledMap& user_disabled, const DisabledMap& system_disabled) {
  const DisabledMap& disabled_map = source.system_domain ? system_disabled : user_disabled;
  // A label that is no name would find another job's state.
  const auto found = plist.label.name ? disabled_map.find(plist.label.name->text()) : disabled_map.end();
  const bool disabled = found != disabled_map.end() ? found->second : plist.disabled;

  Json signer(nullptr);
  Json suspicious = Json::array();
  if (plist.program) {
    const std::string& program = plist.program->shown;
    // A program that is no name cannot be looked up, and is never handed to codesign.
    const auto& name = plist.program->name;
    if (!name || !program_exists(name->text())) {
      suspicious.push_back("missing");
    } else if (auto signed_by = code_signer(name->text())) {
      signer = Json(std::move(*signed_by));
    } else {
      suspicious.push_back("unsigned");
    }
    if (is_unusual_location(program) || unusual_arguments(plist)) suspicious.push_back("location");
    if (runs_script(program)) suspicious.push_back("script");
  }
  // The checks use the resolved program; the user sees the command line.
  return item_json(plist.label.shown, path, shown_command_line(plist), source, !disabled, std::move(signer),
                   std::move(suspicious), source.scope == "user");
}

// A file of the folders that cannot be read as a job: listed under its stem, marked as unread and
// never switched.
Json unreadable_item(const std::string& path, const StartupSource& source) {
  const auto name = path_file_name(path);
  return item_json(name ? utf8_lossy(file_stem(*name)) : std::string(), path, Json(nullptr), source, true,
                   Json(nullptr), Json::array({"unreadable"}), false);
}

// The label a list without Label takes: its file's stem, a name when the file name is UTF-8.
PlistString stem_label(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name) return {};
  const std::string_view stem = file_stem(*name);
  return PlistString{utf8_lossy(stem), PlistName::of(PlistText{std::string(stem), is_valid_utf8(stem)})};
}

// What read_launch_plist takes from a parsed list; path gives the label when the list has none.
std::optional<LaunchPlist> launch_plist_of(const Plist& root, std::string_view path) {
  if (!root.is_dict()) return std::nullopt;
  LaunchPlist plist;
  if (auto label = plist_string(root.find("Label")))
    plist.label = std::move(*label);
  else
    plist.label = stem_label(path);
  if (const Plist* args = root.find("ProgramArguments"); args && args->is_array())
    for (const Plist& arg : args->as_array())
      if (auto text = plist_string(&arg, kMaxShownCommandLineBytes)) plist.program_arguments.push_back(std::move(*text));
  if (auto program = plist_string(root.find("Program"), kMaxShownCommandLineBytes))
    plist.program = std::move(*program);
  else if (!plist.program_arguments.empty())
    plist.program = plist.program_arguments.front();
  if (const Plist* disabled = root.find("Disabled"); disabled && disabled->kind() == Plist::Kind::Bool)
    plist.disabled = disabled->as_bool();
  return plist;
}

constexpr const char* kNotUserAgent = "only user LaunchAgents can be changed";

// Why a job file cannot be switched: it is not really in the user's folder (a link on the way), or
// it cannot be read as a job.
enum class Unswitchable { NotUserAgent, Unreadable };

Unswitchable unswitchable_for(int e) {
  // A link on the way ends the walk with ELOOP, or ENOTDIR where a folder is opened: a link is no
  // folder.
  return e == ELOOP || e == ENOTDIR ? Unswitchable::NotUserAgent : Unswitchable::Unreadable;
}

// The folder of a source, opened from the resolved home (or system root) without following any
// link on the way.
Result<UniqueFd, int> open_source_folder(const StartupSource& source, const std::string& home) {
  auto base = resolve_path(source.below_home ? home : system_root());
  if (!base) return err(base.error());
  std::string_view folder = source.folder;
  while (folder.starts_with('/')) folder.remove_prefix(1);
  return open_below(*base, path_join(*base, folder), kSearchFolderFlags);
}

// The bytes of the job file `name` in the folder of `source`: a regular file only, reached without
// following a link, neither a linked folder on the way nor a linked file; a FIFO or device is never
// opened. One larger than any property list read is unreadable.
Result<std::string, Unswitchable> read_job_file(const StartupSource& source, const std::string& home,
                                                const std::string& name) {
  auto folder = open_source_folder(source, home);
  if (!folder) return err(unswitchable_for(folder.error()));
  auto bytes = read_regular_file_at(folder->get(), name, kMaxPlistBytes, Links::Refuse);
  if (bytes) return std::move(*bytes);
  switch (bytes.error().kind) {
    case ReadRefusal::Kind::Link:
      return err(Unswitchable::NotUserAgent);
    case ReadRefusal::Kind::System:
      return err(unswitchable_for(bytes.error().os_code));
    case ReadRefusal::Kind::NotRegular:
    case ReadRefusal::Kind::TooLarge:
      break;
  }
  return err(Unswitchable::Unreadable);
}

// launchctl names a job "domain/label": an empty label, or one holding a "/", names a domain or
// another job, and one holding a NUL reaches launchctl cut short.
bool switchable_label(std::string_view label) {
  return !label.empty() && label.find('\0') == std::string_view::npos && label.find('/') == std::string_view::npos;
}

}  // namespace

std::string startup_source_folder(const StartupSource& source, const std::string& home) {
  return source.below_home ? path_join(home, source.folder) : system_path(source.folder);
}

std::optional<LaunchPlist> read_launch_plist(const std::string& path) {
  auto root = read_plist_file(path);
  if (!root) return std::nullopt;
  return launch_plist_of(*root, path);
}

Result<std::vector<std::string>, std::string> list_plist_files(const std::string& folder) {
  auto names = folder_names(folder);
  if (!names) return err(utf8_lossy(folder) + ": " + os_error_text(names.error()));
  std::vector<std::string> paths;
  for (const auto& name : *names)
    if (file_extension(name) == std::optional<std::string_view>("plist")) paths.push_back(path_join(folder, name));
  return paths;
}

std::string current_uid() {
  if (auto ran = run_command(kId, {"-u"}); ran && ran->success) {
    const std::string_view text = trim_white_space(ran->text);
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // (uid_t)-1 is no user; anything larger is not a uid at all.
    if (auto uid = digits ? parse_decimal_u64(text) : std::nullopt; uid && *uid < UINT32_MAX)
      return std::to_string(*uid);
  }
  return std::to_string(::getuid());
}

std::optional<std::pair<std::string, bool>> parse_disabled_line(std::string_view line) {
  line = trim_white_space(line);
  const size_t arrow = line.find("=>");
  if (arrow == std::string_view::npos) return std::nullopt;
  std::string_view label = trim_white_space(line.substr(0, arrow));
  while (label.starts_with('"')) label.remove_prefix(1);
  while (label.ends_with('"')) label.remove_suffix(1);
  const std::string_view value = trim_white_space(line.substr(arrow + 2));
  return std::pair<std::string, bool>(std::string(label), value == "true" || value == "disabled");
}

DisabledMap launchctl_disabled(const std::string& domain) {
  DisabledMap map;
  auto ran = run_command(kLaunchctl, {"print-disabled", domain});
  if (!ran) return map;
  std::vector<std::pair<std::string, bool>> pairs;
  for (std::string_view line : split_lines(ran->text))
    if (auto pair = parse_disabled_line(line)) pairs.push_back(std::move(*pair));
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [label, disabled] : pairs) map.insert_or_assign(std::move(label), disabled);
  return map;
}

bool is_unusual_location(std::string_view path) {
  const std::string lower = lower_for_ascii_match(path);
  for (std::string_view prefix : UNUSUAL_LOCATION_PREFIXES)
    if (std::string_view(lower).starts_with(prefix)) return true;
  for (std::string_view part : path_components(path))
    if (part != "." && part != ".." && part.starts_with('.')) return true;
  return false;
}

std::optional<std::string> code_signer(const std::string& program) {
  auto ran = run_command(kCodesign, {"-dv", "--verbose=2", program});
  if (!ran) return std::nullopt;
  const std::string& text = ran->text;
  if (text.find("not signed") != std::string::npos) return std::nullopt;
  constexpr std::string_view kAuthority = "Authority=";
  for (std::string_view line : split_lines(text)) {
    if (!line.starts_with(kAuthority)) continue;
    const std::string_view name = line.substr(kAuthority.size());
    if (char_count(name) >= 16 && name.ends_with("Software Signing") &&
        text.find("Authority=Apple Root CA") != std::string::npos)
      return std::string("Apple");
    return std::string(name);
  }
  return std::nullopt;
}

Result<Json, std::string> startup_list() {
  const std::string home = user_roots().home;
  const std::string uid = current_uid();
  const DisabledMap user_disabled = launchctl_disabled("gui/" + uid);
  const DisabledMap system_disabled = launchctl_disabled("system");

  Json items = Json::array();
  for (const StartupSource& source : STARTUP_SOURCES) {
    auto paths = list_plist_files(startup_source_folder(source, home));
    if (!paths) continue;
    std::stable_sort(paths->begin(), paths->end(),
                     [](const std::string& a, const std::string& b) { return path_less(a, b); });
    for (const std::string& path : *paths) {
      auto plist = read_launch_plist(path);
      items.push_back(plist ? startup_item(path, *plist, source, user_disabled, system_disabled)
                            : unreadable_item(path, source));
    }
  }
  return items;
}

Result<Json, std::string> startup_toggle(const std::string& source, bool enable) {
  const StartupSource& user_agents = STARTUP_SOURCES[0];
  const std::string home = user_roots().home;
  const auto parent = path_parent(source);
  if (!parent || path_components(*parent) != path_components(startup_source_folder(user_agents, home)))
    return err(std::string(kNotUserAgent));

  // launchctl is handed the path as text: a name that is not UTF-8 would reach it as another name.
  const std::string cannot_read = "cannot read " + utf8_lossy(source);
  if (!is_valid_utf8(source)) return err(cannot_read);
  // The name the path ends with: "x.plist/" and "x.plist/." name a folder, and a NUL would cut it.
  const bool names_folder = source.ends_with('/') || source.ends_with("/.");
  const auto name = names_folder ? std::nullopt : path_file_name(source);
  if (!name || !is_entry_name(*name)) return err(cannot_read);

  // The job is read where launchd of this user finds it, never through a link.
  auto bytes = read_job_file(user_agents, home, std::string(*name));
  if (!bytes) return err(bytes.error() == Unswitchable::NotUserAgent ? std::string(kNotUserAgent) : cannot_read);
  auto root = read_plist_bytes(*bytes);
  auto plist = root ? launch_plist_of(*root, source) : std::nullopt;
  if (!plist) return err(cannot_read);
  const auto& label = plist->label.name;
  if (!label || !switchable_label(label->text())) return err("invalid label in " + source);

  const std::string domain = "gui/" + current_uid();
  const std::string target = domain + "/" + label->text();
  if (enable) {
    auto enabled = run_program(kLaunchctl, {"enable", target});
    if (!enabled || !enabled->success) return err(launchctl_failure("enable", enabled));
    (void)run_command(kLaunchctl, {"bootstrap", domain, source});
    return Json(nullptr);
  }
  (void)run_command(kLaunchctl, {"bootout", domain, source});
  auto disabled = run_program(kLaunchctl, {"disable", target});
  if (!disabled || !disabled->success) return err(launchctl_failure("disable", disabled));
  return Json(nullptr);
}

}  // namespace vond::tools
