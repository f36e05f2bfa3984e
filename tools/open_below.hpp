#pragma once
// Opening a folder below a resolved root one component at a time, never following a link: a
// folder on the way that is swapped for a link after the caller's checks is not crossed.
#include <fcntl.h>

#include <string>

#include "base/file_io.hpp"
#include "base/result.hpp"

namespace vond::tools {

// Passing through a folder, or removing an entry of it, needs only the right to search it, not
// the right to list it.
#if defined(O_PATH)
inline constexpr int kSearchFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
inline constexpr int kSearchFolderFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int kSearchFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Whether the way from the base may pass a mount point.
enum class Mounts { Cross, Stay };

// Opens `real_path`, a resolved path at or below the resolved folder `real_base`, one component
// at a time from real_base without following any link, the last one with `flags` (the ones before
// only searched). With Mounts::Stay, each folder opened must lie on the mount of the one it was
// opened from (base/mounts.hpp), whatever was mounted on its name before or after the caller
// looked. Fails with the errno of the step that failed, ENOTDIR when the end is no folder, EXDEV
// when real_path does not lie at or below real_base or a folder on the way lies on another mount.
Result<UniqueFd, int> open_below(const std::string& real_base, const std::string& real_path, int flags,
                                 Mounts mounts = Mounts::Cross);

}  // namespace vond::tools
