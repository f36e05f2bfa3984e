#pragma once
// Moving one ordinary file of the user to the Trash (the large-file list offers it per row), and
// the opening of an item's folder that every move to the Trash goes through.
#include <functional>
#include <string>

#include "base/file_io.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/scoped.hpp"

namespace vond::tools {

// The `trash_file` command: JSON null once the file was moved, else one error text.
// Refused with "refused: " + the path as received, before anything is moved, unless:
//   the home folder is an absolute path; the path holds no NUL byte, is absolute, lies below the
//   home folder and is not the home folder itself (component by component, so "home/" too), and
//   has no ".." component; its own metadata (links not followed) says regular file; and its
//   folder, with links resolved, still lies inside the resolved home folder (a linked folder
//   below home that leads elsewhere is refused).
// The file is then moved by a handle of its folder, opened link by link from the resolved home
// without following any: a folder swapped for a link after the checks cannot redirect the move,
// and such a folder, or a file that is no longer a regular file there, is refused the same way.
// Only the file looked at there may move: one whose name was given to another file by then is
// not moved (or put back). A failure of the move answers the Trash facility's own text.
Result<Json, std::string> trash_file(const std::string& path);

// Opens `real_folder` (resolved, at or below the resolved `real_root`) for moving an entry of it
// to the Trash: open_below, so no link on the way is crossed, not even one swapped in after the
// caller resolved the path. The errno of the step that failed.
Result<UniqueFd, int> open_item_folder(const std::string& real_root, const std::string& real_folder,
                                       const std::string& item_path);

// Tests: runs with the item's path after a command's checks passed and before open_item_folder
// opens its folder, so a test can swap a folder in that window. Installed with a
// ScopedBeforeTrashOpen.
struct BeforeTrashOpen {
  std::function<void(const std::string& item_path)> run;
};
using ScopedBeforeTrashOpen = ScopedFacility<BeforeTrashOpen>;

}  // namespace vond::tools
