#pragma once
// The security advisor's checks of macOS settings, each answered by one system program.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vond::tools {

// Runs the program with its one argument: none when it cannot be started; otherwise whether its
// lower-cased output contains any of `texts` (lower-case already). The exit status is not looked at.
std::optional<bool> run_security_check(const std::string& program, const std::string& argument,
                                       std::span<const std::string_view> texts);

// The `security_checks` command: [{id, ok, fix}] for "firewall", "filevault", "gatekeeper", "sip"
// and "autoupdate" in that order, the programs run one after another; `ok` is null for a program
// that cannot be started, `fix` a System Settings link (null for "sip"). Never fails.
Result<Json, std::string> security_checks();

}  // namespace vond::tools
