#include "platform/fake/fake_trash.hpp"

namespace vond::platform {

void FakeTrash::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mu_);
  failure_ = std::move(text);
}

std::vector<std::string> FakeTrash::paths() const {
  std::lock_guard lock(mu_);
  return paths_;
}

Result<void, std::string> FakeTrash::move_to_trash(const std::string& path) {
  std::lock_guard lock(mu_);
  paths_.push_back(path);
  if (failure_) return err(*failure_);
  return {};
}

}  // namespace vond::platform
