#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "base/json.hpp"
#include "base/paths.hpp"
#include "i18n/i18n.hpp"
#include "platform/preferred_languages.hpp"

namespace vond::i18n {

namespace {

std::shared_mutex current_mu;
LangCode current = kLangCodes[1];  // "en" until the language is first applied

// Two saves at the same moment (the page and a tray click) would otherwise interleave their
// files and their apply steps.
std::mutex save_mu;

std::string ui_json_path() { return path_join(user_data_dir(), "ui.json"); }

std::optional<std::string> read_whole_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// ui.json as a JSON value, when it can be read, is UTF-8 and parses.
std::optional<Json> read_ui_document() {
  auto bytes = read_whole_file(ui_json_path());
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto doc = parse_json(*bytes);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Replaces the file at path with bytes so that a reader sees either the old or the new content,
// never a partial one: the bytes go to a temporary file beside it, which is then renamed over
// it. A new file gets 0666 less the creation mask; an existing one keeps its permission bits,
// and one we may not write stays as it is. On failure the old file is left untouched.
bool replace_file(const std::string& path, std::string_view bytes) {
  std::string target = path;
  // A symbolic link stays a link: write where it points.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;

  std::string temp_name(".");
  temp_name.append(path_file_name(target));
  temp_name.append(".").append(std::to_string(::getpid())).append(".tmp");
  const std::string temp = path_join(path_parent(target), temp_name);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  int fd = ::open(temp.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Left behind by an earlier run of this process id that did not finish.
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), flags, 0666);
  }
  if (fd < 0) return false;
  bool ok = true;
  if (exists) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
  ok = ok && write_all(fd, bytes) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::optional<LangCode> first_preferred_language() {
  auto tags = platform::preferred_languages();
  if (!tags) return std::nullopt;
  for (const std::string& tag : *tags) {
    // A tag that is empty or not UTF-8 ends the search.
    if (tag.empty() || !is_valid_utf8(tag)) return std::nullopt;
    if (auto code = normalize_lang(tag)) return code;
  }
  return std::nullopt;
}

}  // namespace

std::optional<LangCode> saved_lang() {
  auto doc = read_ui_document();
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json* lang = doc->find("lang");
  if (!lang || !lang->is_string()) return std::nullopt;
  return normalize_lang(lang->as_string());
}

void save_lang(std::optional<std::string_view> choice) {
  std::lock_guard lock(save_mu);
  auto read = read_ui_document();
  Json doc = read && read->is_object() ? std::move(*read) : Json::object();

  std::optional<LangCode> code = choice ? normalize_lang(*choice) : std::nullopt;
  doc.set("lang", Json(code ? *code : std::string_view("auto")));

  std::error_code ignored;
  std::filesystem::create_directories(user_data_dir(), ignored);
  // A failed write is not reported; the language is applied all the same.
  replace_file(ui_json_path(), doc.dump_pretty());
  apply_lang();
}

void apply_lang() {
  std::optional<LangCode> lang = saved_lang();
  if (!lang) {
    if (auto env = env_bytes("VOND_LANG"); env && is_valid_utf8(*env)) lang = normalize_lang(*env);
  }
  if (!lang) lang = first_preferred_language();
  const LangCode chosen = lang.value_or(kLangCodes[1]);
  std::unique_lock lock(current_mu);
  current = chosen;
}

LangCode current_lang() {
  std::shared_lock lock(current_mu);
  return current;
}

std::string tr(std::string_view key, std::initializer_list<std::pair<std::string_view, TrArg>> pairs) {
  ArgMap args;
  for (const auto& [name, value] : pairs) args.insert_or_assign(std::string(name), value.text);
  return t(current_lang(), key, args);
}

}  // namespace vond::i18n
