#pragma once
// The program's page commands: the one table of them, with the bodies the program runs.
#include "app/dispatcher.hpp"

namespace vond::app {

// One row per command, immediate ones first. Tests copy it and swap bodies.
const CommandTable& page_commands();

// dispatch with the program's table and the shared pool: the handler the bridge is given.
bool invoke_handler(const platform::CommandCall& call, platform::App& app);

}  // namespace vond::app
