/*
 * Helpers for shell tests: call dispatches one command whose answer callback fills a promise, then
 * waits for it; json parses test JSON, keeping duplicate keys; ShellTest creates the temporary
 * HOME before each test and removes its Library folder afterwards. invoke combines call and json
 * over the program's own page commands.
 */
#include "app_fixture.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "base/paths.hpp"
#include "i18n/i18n.hpp"

namespace vond::app::testing {


std::optional<Answer> call(platform::App& app, const CommandTable& table, BlockingPool& pool, std::string name,
                           std::variant<Json, platform::BytesPayload> args) {
  // Held by shared_ptr in the callback, so the promise outlives this call even when the answer
  // comes after the timeout below.
  auto answered = std::make_shared<std::promise<Answer>>();
  auto future = answered->get_future();
  platform::CommandCall c(std::move(name), std::move(args), [answered](platform::CommandAnswer a) {
    Answer out;
    out.ok = a.ok();
    out.text = a.ok() ? a->json : a.error();
    out.thread = std::this_thread::get_id();
    answered->set_value(std::move(out));
  });
  // False means the table did not take the command, so no answer will ever come and waiting is
  // skipped.
  if (!dispatch(c, app, table, pool)) return std::nullopt;
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within 10 s";
    // A timeout gives a failed Answer with placeholder text and a default thread id.
    return Answer{false, "<no answer>", {}};
  }
  return future.get();
}

Json json(std::string_view text) {
  auto parsed = parse_json(text, JsonDuplicates::Keep);
  if (!parsed) {
    ADD_FAILURE() << "bad test JSON: " << text;
    // An empty Json stands for bad text; the test is already marked failed.
    return Json();
  }
  return std::move(parsed).value();
}

void ShellTest::SetUp() {
  std::filesystem::create_directories(home);
  app.set_dialogs(&dialogs);
  i18n::apply_lang({});
}

void ShellTest::TearDown() {
  // VOND_LANG is "en" only while TearDown runs, so the language reset below does not follow a
  // value a test left behind.
  ScopedEnv en("VOND_LANG", std::string("en"));
  std::error_code ec;
  std::filesystem::remove_all(home + "/Library", ec);
  i18n::apply_lang({});
}

std::optional<Answer> ShellTest::invoke(std::string name, std::string_view args_json) {
  return call(app, page_commands(), pool, std::move(name), json(args_json));
}

void ShellTest::write_ui_json(std::string_view content) {
  std::string folder = home + "/Library/Application Support/Vond";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/ui.json") << content;
}

}  // namespace vond::app::testing
