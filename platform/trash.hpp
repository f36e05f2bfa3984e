#pragma once
// The move-to-Trash facility: moves one file, folder or link into the user's Trash. The item is
// named by an open handle of its folder and its name there, never by a path, so a folder on the
// way that is swapped for a link after the caller's checks cannot redirect the move. Tests swap
// the process-wide facility for a recording fake (platform/fake/fake_trash.hpp).
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/scoped.hpp"

namespace vond::platform {

// Which file or folder an entry is: its file system and its number there.
struct ItemId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const ItemId&, const ItemId&) = default;
};

// The move failed because the name led to another item than the one expected; nothing moved.
inline constexpr std::string_view kItemReplacedText =
    "the item was replaced by another while it was being moved; nothing was moved";

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the entry `name` of the folder open as `dir_fd` (a final link moves as the link, a
  // folder whole) into the Trash of the mount that folder lies on: the home Trash for its own
  // mount, $topdir/.Trash-$uid at the top of any other; `original_path` is only written into the
  // Trash's record of where it came from. On failure the facility's own error text.
  // With `expected`, only that item may end up moved: when the entry is another one, nothing
  // moves, and when what was moved turns out, looked at in the Trash, to be another one (the
  // name was given to it in between), it is put back under its name and its record removed;
  // both fail with kItemReplacedText. When the name was taken again meanwhile by the expected
  // item, the two are exchanged, so the expected item is in the Trash and the move succeeds;
  // taken by a third item, the other one is put back beside it under a free name ("stem 2.ext",
  // "stem 3.ext", ..., then a number drawn at random), and the text names it. Nothing is replaced
  // on the way. Only when a rename back fails otherwise than on a taken name (the folder gone,
  // for instance) does it stay in the Trash with its record, and the text says so.
  virtual Result<void, std::string> move_to_trash_at(int dir_fd, const std::string& name,
                                                     const std::string& original_path,
                                                     std::optional<ItemId> expected) = 0;
};

// The facility in use: the freedesktop Trash (posix/trash.cpp) unless a test installed another.
Trash& trash();

// Installs a facility for the lifetime of this object (tests), restoring the previous one after.
using ScopedTrash = ScopedFacility<Trash>;

// How often the real facility tries to put another item back under its name or exchange it with
// the expected item there before it puts it beside, under the first free of this many names (the
// name itself first), and past them under a number drawn at random. Bounds what a process
// renaming in a loop can make it do.
inline constexpr int kPutBackRounds = 4;
inline constexpr int kPutBackNames = 100;

// Tests: the real facility runs `run` once the item's record is written, just before the rename,
// and `after` just after a rename that worked, before what moved is looked at. When that was
// another item, each round of putting it back runs `put_back` before what holds its name is
// looked at, and `put_back_act` between that look and the rename or exchange that follows. So a
// test can change the tree in those windows. Installed with a ScopedTrashRenameHook.
struct TrashRenameHook {
  std::function<void()> run;
  std::function<void()> after = {};
  std::function<void()> put_back = {};
  std::function<void()> put_back_act = {};
};
using ScopedTrashRenameHook = ScopedFacility<TrashRenameHook>;

}  // namespace vond::platform
