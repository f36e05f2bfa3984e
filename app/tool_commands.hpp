#pragma once
// The eleven tool commands' jobs: the tools' results as JSON, their failures as error chains.
#include "app/dispatcher.hpp"

namespace vond::app {

// Fills the tool jobs of commands.
void add_tool_commands(Commands& commands);

}  // namespace vond::app
