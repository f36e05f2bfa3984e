#pragma once
// The running program's own path.
#include <string>

#include "base/result.hpp"

namespace vond::platform {

// The path of the running executable (/proc/self/exe), or the errno of the failed lookup. When the
// file was replaced on disk while running (an update), the path it was started from.
Result<std::string, int> current_executable_path();

// The kernel's link text without the " (deleted)" it appends once the file was replaced.
std::string without_deleted_mark(std::string link_text);

}  // namespace vond::platform
