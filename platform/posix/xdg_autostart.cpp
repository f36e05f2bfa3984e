/*
 * Writes and checks the user's freedesktop autostart entry for one program. The constructor builds
 * the whole "Exec=" line once, through desktop_exec_value, which quotes each argument with
 * quote_arg and then escapes the joined value with escape_string. is_enabled reads the entry and
 * reports whether it holds exactly that line. enable creates the autostart folder with its parents
 * and replaces the file with a fresh entry.
 */
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "base/error.hpp"
#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "platform/login_item.hpp"

namespace vond::platform {

namespace {

// Ours is a few hundred bytes; an entry edited by hand with every translation stays far below.
constexpr uint64_t kMaxEntryBytes = 64 * 1024;

// An empty argument is quoted so that it still counts as an argument; any space or shell-reserved
// character also forces quotes.
bool needs_quotes(std::string_view arg) {
  if (arg.empty()) return true;
  for (char c : arg)
    if (std::string_view(" \t\n\"'\\><~|&;$*?#`()").find(c) != std::string_view::npos) return true;
  return false;
}

// Inside quotes, a backslash goes before ", `, $ and \; then every % is doubled, quoted or not, so
// that it is not read as a field code. For example, a%b c becomes "a%%b c".
std::string quote_arg(std::string_view arg) {
  std::string out;
  if (needs_quotes(arg)) {
    out.push_back('"');
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('"');
  } else {
    out = arg;
  }
  std::string doubled;
  for (char c : out) {
    doubled.push_back(c);
    if (c == '%') doubled.push_back('%');
  }
  return doubled;
}

// Applied to the whole Exec value after quoting, so each backslash that quote_arg added is doubled
// too: a"b becomes "a\"b" and then "a\\"b".
std::string escape_string(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Parents are made first, each 0700; the recursion stops at an empty path or "/". stat follows
// links, and an existing entry that is not a folder fails with ENOTDIR.
Result<void, std::string> make_dirs(const std::string& dir) {
  if (dir.empty() || dir == "/") return {};
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return err(dir + ": " + os_error_text(ENOTDIR));
  }
  auto parent = make_dirs(std::string(path_parent(dir).value_or("")));
  if (!parent) return parent;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(dir + ": " + os_error_text(errno));
  return {};
}

class XdgAutostart final : public LoginItem {
 public:
  XdgAutostart(std::string identifier, std::string name, std::string program, std::vector<std::string> args)
      : identifier_(std::move(identifier)), name_(std::move(name)),
        exec_line_("Exec=" + desktop_exec_value(program, args)) {}

  Result<bool, std::string> is_enabled() override {
    auto path = entry_path();
    if (!path) return err(std::move(path).error());
    // Read on the main thread at start-up: a FIFO or device in its place is never opened, and a
    // file far larger than any entry is not read. Neither is ours, so enable() replaces it.
    auto data = read_regular_file(*path, kMaxEntryBytes);
    if (!data) {
      const ReadRefusal& refusal = data.error();
      // A refusal that is not a system error (not a regular file, or too large), a missing file
      // and a missing folder all count as not enabled.
      if (refusal.kind != ReadRefusal::Kind::System || refusal.os_code == ENOENT || refusal.os_code == ENOTDIR)
        return false;
      return err(*path + ": " + os_error_text(refusal.os_code));
    }
    size_t start = 0;
    const std::string& text = *data;
    // The <= also checks a last line that has no newline; when the text ends in a newline, it only
    // adds one empty line.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Only an exact match counts, so an entry with another program, other arguments or other
      // quoting reads as disabled.
      if (line == exec_line_) return true;
      start = end + 1;
    }
    return false;
  }

  Result<void, std::string> enable() override {
    auto path = entry_path();
    if (!path) return err(std::move(path).error());
    const std::string dir(path_parent(*path).value_or(""));
    auto made = make_dirs(dir);
    if (!made) return made;
    std::string content = "[Desktop Entry]\nType=Application\nName=" + escape_string(name_) + "\n" + exec_line_ +
                          "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    auto written = replace_file(*path, content);
    if (!written) return err(chain_text(written.error()));
    return {};
  }

 private:
  Result<std::string, std::string> entry_path() const {
    auto config = env_bytes("XDG_CONFIG_HOME");
    std::string base;
    // XDG_CONFIG_HOME is used only when it is set, non-empty and absolute; otherwise the entry
    // goes under $HOME/.config.
    if (config && !config->empty() && (*config)[0] == '/') {
      base = *config;
    } else {
      auto home = home_dir();
      if (!home) return err(std::string("no home folder for the autostart entry"));
      base = path_join(*home, ".config");
    }
    return path_join(path_join(base, "autostart"), identifier_ + ".desktop");
  }

  std::string identifier_;
  std::string name_;
  std::string exec_line_;
};

}  // namespace

std::string desktop_exec_value(const std::string& program, const std::vector<std::string>& args) {
  std::string value = quote_arg(program);
  for (const auto& a : args) {
    value.push_back(' ');
    value += quote_arg(a);
  }
  return escape_string(value);
}

std::unique_ptr<LoginItem> make_xdg_autostart(std::string identifier, std::string display_name,
                                              std::string program, std::vector<std::string> args) {
  return std::make_unique<XdgAutostart>(std::move(identifier), std::move(display_name), std::move(program),
                                        std::move(args));
}

}  // namespace vond::platform
