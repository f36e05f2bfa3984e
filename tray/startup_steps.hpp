#pragma once
// The tray start-up with its poll thread start replaceable, so tests can run it without a thread
// that outlives them.
#include <functional>
#include <string>

#include "base/result.hpp"
#include "platform/app.hpp"

namespace vond::tray {

using PollStarter = std::function<void(platform::App&)>;

// tray_startup with start_poll in place of starting the detached poll thread.
Result<void, std::string> tray_startup_with(platform::App& app, const PollStarter& start_poll);

// Starts status_poll_loop on a detached thread with the default stack; stops the process with
// "failed to spawn thread" when it cannot be created.
void start_poll_thread(platform::App& app);

}  // namespace vond::tray
