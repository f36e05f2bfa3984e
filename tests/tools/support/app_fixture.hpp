#pragma once
// Fixtures for the installed-applications tests: bundles with XML or binary Info.plist files, a
// pgrep that matches its pattern as the real one does, and a Trash that refuses chosen paths.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake/fake_runner.hpp"
#include "platform/trash.hpp"

namespace vond::tools::testing {

using PlistStrings = std::vector<std::pair<std::string, std::string>>;

// A property list whose root dictionary holds these strings, in this order.
std::string xml_plist(const PlistStrings& strings);
std::string binary_plist(const PlistStrings& strings);
// The same document in binary form, written by the library itself (empty when it is no plist).
std::string binary_of_xml(const std::string& xml);

enum class PlistForm { Xml, Binary };

// An application bundle: Contents/Info.plist with the identifier and version that are given, and
// an executable of `executable_bytes` bytes in Contents/MacOS.
void make_bundle(const std::string& path, std::optional<std::string> bundle_id,
                 std::optional<std::string> version = std::nullopt, PlistForm form = PlistForm::Xml,
                 size_t executable_bytes = 100);

// The program /usr/bin/pgrep -f as it behaves while these command lines run: its second argument
// is an extended regular expression searched in each line; status 0 with a process id when one
// matches, 1 when none does, 2 when the pattern does not compile or the arguments are not "-f" and
// a pattern.
platform::FakeRunner::Handler pgrep_over(std::vector<std::string> running);

// Records the original path of every item handed over; fails for the paths given to refuse(),
// moves nothing.
class SelectiveTrash final : public platform::Trash {
 public:
  void refuse(const std::string& path, std::string text);
  std::vector<std::string> paths() const;
  Result<void, std::string> move_to_trash_at(int dir_fd, const std::string& name,
                                             const std::string& original_path) override;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> refused_;
  std::vector<std::string> paths_;
};

}  // namespace vond::tools::testing
