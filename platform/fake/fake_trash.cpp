/*
 * Records each item handed to move_to_trash_at, with the device and inode of its open folder, and
 * answers with kItemReplacedText when the expected item id no longer matches, else with the
 * injected failure, if any.
 */
#include "platform/fake/fake_trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace vond::platform {

void FakeTrash::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  failure_ = std::move(text);
}

std::vector<std::string> FakeTrash::paths() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& m : moves_) out.push_back(m.path);
  return out;
}

std::vector<FakeTrash::Move> FakeTrash::moves() const {
  std::lock_guard lock(mu_);
  return moves_;
}

Result<void, std::string> FakeTrash::move_to_trash_at(int dir_fd, const std::string& name,
                                                      const std::string& original_path,
                                                      std::optional<ItemId> expected) {
  struct stat st {};
  // A failed fstat records the folder as device 0, inode 0.
  const bool known = ::fstat(dir_fd, &st) == 0;
  struct stat item {};
  // Replaced when an expected id was given and the name is gone or names another item; with
  // AT_SYMLINK_NOFOLLOW a symlink is compared by itself, not by its target.
  const bool replaced = expected && (::fstatat(dir_fd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0 ||
                                     *expected != ItemId{item.st_dev, item.st_ino});
  std::lock_guard lock(mu_);
  // The move is recorded before either failure, so paths and moves list failed items too.
  moves_.push_back({original_path, name, known ? st.st_dev : 0, known ? st.st_ino : 0});
  // Replacement is checked before the injected failure, so it wins when both apply.
  if (replaced) return err(std::string(kItemReplacedText));
  if (failure_) return err(*failure_);
  return {};
}

}  // namespace vond::platform
