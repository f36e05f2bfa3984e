#pragma once
// A move-to-Trash facility for tests: records every path it is handed and touches nothing.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/trash.hpp"

namespace vond::platform {

class FakeTrash final : public Trash {
 public:
  // Later moves fail with this text (none: they succeed).
  void fail_with(std::optional<std::string> text);
  // Every path handed over, moved or not.
  std::vector<std::string> paths() const;

  Result<void, std::string> move_to_trash(const std::string& path) override;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> paths_;
  std::optional<std::string> failure_;
};

}  // namespace vond::platform
