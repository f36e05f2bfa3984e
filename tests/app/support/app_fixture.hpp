#pragma once
// Shell tests: a FakeApp with fake dialogs, HOME and VOND_HOME in a fresh temporary folder, the
// UI language reset to English, and calls of the page commands that wait for their answer.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/blocking_pool.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "platform/command_call.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_dialogs.hpp"
#include "platform/fake/fake_runner.hpp"
#include "tests/support/temp_env.hpp"

namespace vond::app::testing {

using test_support::ScopedEnv;
using test_support::TempDir;

// One answered call: the JSON text of the value, or the error text.
struct Answer {
  bool ok = false;
  std::string text;
  // The thread that answered.
  std::thread::id thread;
};

// Dispatches the call and waits up to 10 s for its answer; none when the dispatcher did not take
// it (the bridge would then answer "Command <name> not found").
std::optional<Answer> call(platform::App& app, const CommandTable& table, BlockingPool& pool, std::string name,
                           std::variant<Json, platform::BytesPayload> args);

Json json(std::string_view text);

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A call through the program's own command table.
  std::optional<Answer> invoke(std::string name, std::string_view args_json = "{}");
  // Writes HOME/Library/Application Support/Vond/ui.json.
  void write_ui_json(std::string_view content);

  TempDir dir;
  std::string home = dir.path() + "/home";
  ScopedEnv home_env{"HOME", home};
  ScopedEnv vond_home{"VOND_HOME", dir.path() + "/service"};
  ScopedEnv lang_env{"VOND_LANG", std::string("en")};
  platform::FakeApp app;
  platform::FakeDialogs dialogs;
  platform::FakeRunner runner;
  platform::ScopedProgramRunner scoped_runner{runner};
  BlockingPool pool;
};

}  // namespace vond::app::testing
