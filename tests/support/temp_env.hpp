#pragma once
// Scoped test surroundings shared by every test folder: a temporary folder and an environment
// variable, both put back as they were at the end of the scope.
#include <optional>
#include <string>

namespace vond::test_support {

// A fresh folder under /tmp (short enough for socket paths), removed with its contents at the
// end, also where a test left parts of it unreadable.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vond-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sets (or with none, unsets) an environment variable and restores it at the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace vond::test_support
