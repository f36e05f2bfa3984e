/*
 * Finds the running program's path from the /proc/self/exe link, dropping the mark Linux adds when
 * that file is gone.
 */
#include "platform/executable.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>

namespace vond::platform {

std::string without_deleted_mark(std::string link_text) {
  static const std::string mark = " (deleted)";
  // Only a longer text loses the mark: "/opt/v (deleted)" becomes "/opt/v", while " (deleted)"
  // alone stays.
  if (link_text.size() > mark.size() && link_text.compare(link_text.size() - mark.size(), mark.size(), mark) == 0)
    link_text.resize(link_text.size() - mark.size());
  return link_text;
}

Result<std::string, int> current_executable_path() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return err(errno);
  buf.resize(static_cast<size_t>(n));
  return without_deleted_mark(std::move(buf));
}

}  // namespace vond::platform
