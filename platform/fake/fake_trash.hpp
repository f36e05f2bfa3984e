#pragma once
// A move-to-Trash facility for tests: records every item it is handed and touches nothing.
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/trash.hpp"

namespace vond::platform {

class FakeTrash final : public Trash {
 public:
  // One item handed over: its recorded path, its name, and the folder the handle had open.
  struct Move {
    std::string path;
    std::string name;
    dev_t folder_device = 0;
    ino_t folder_inode = 0;
  };

  // Later moves fail with this text (none: they succeed).
  void fail_with(std::optional<std::string> text);
  // The original path of every item handed over, moved or not.
  std::vector<std::string> paths() const;
  std::vector<Move> moves() const;

  // With `expected`, an entry that is another item fails with kItemReplacedText, as the real
  // facility does.
  Result<void, std::string> move_to_trash_at(int dir_fd, const std::string& name, const std::string& original_path,
                                             std::optional<ItemId> expected) override;

 private:
  mutable std::mutex mu_;
  std::vector<Move> moves_;
  std::optional<std::string> failure_;
};

}  // namespace vond::platform
