#pragma once
// Launch at login: one per-user entry that starts the application with fixed arguments.
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vond::platform {

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // Whether the entry is registered (present and ours); an error when that cannot be told.
  virtual Result<bool, std::string> is_enabled() = 0;
  // Registers the entry, replacing whatever stands in its place (atomically; an entry that is a
  // link to a regular file stays a link, and that file is replaced; a FIFO, device or a link to
  // one is replaced itself, never opened or written through).
  virtual Result<void, std::string> enable() = 0;
};

// An XDG autostart entry: <config>/autostart/<identifier>.desktop, where <config> is
// XDG_CONFIG_HOME when it is an absolute path, else HOME/.config. Its Exec line runs program with
// args, quoted as desktop entries require. It counts as registered when the file holds exactly
// the Exec line this object would write (so an entry for another program path is replaced). The
// entry is read as a regular file of at most 64 KiB, links followed: a FIFO, device, folder or
// larger file there is not opened or not read, and counts as not registered.
std::unique_ptr<LoginItem> make_xdg_autostart(std::string identifier, std::string display_name,
                                              std::string program, std::vector<std::string> args);

// The Exec value for program and args: each argument that needs it double-quoted (with ", `, $
// and \ escaped), "%" doubled, then escaped as a desktop entry string (\ as \\, line breaks and
// tabs as \n \r \t).
std::string desktop_exec_value(const std::string& program, const std::vector<std::string>& args);

}  // namespace vond::platform
