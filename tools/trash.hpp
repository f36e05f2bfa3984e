#pragma once
// Moving one ordinary file of the user to the Trash (the large-file list offers it per row).
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vond::tools {

// The `trash_file` command: JSON null once the file was moved, else one error text.
// Refused with "refused: " + the path as received, before anything is moved, unless:
//   the home folder is an absolute path; the path holds no NUL byte, is absolute, lies below the
//   home folder and is not the home folder itself (component by component, so "home/" too), and
//   has no ".." component; its own metadata (links not followed) says regular file; and its
//   folder, with links resolved, still lies inside the resolved home folder (a linked folder
//   below home that leads elsewhere is refused).
// A failure of the move answers the Trash facility's own text.
Result<Json, std::string> trash_file(const std::string& path);

}  // namespace vond::tools
