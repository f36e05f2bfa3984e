// The `daemon` command end to end through the dispatcher, against the simulated service.
#include <gtest/gtest.h>

#include "i18n/i18n.hpp"
#include "support/app_fixture.hpp"
#include "tests/sim/sim_control.hpp"

namespace vond::app {
namespace {

class DaemonCommand : public testing::ShellTest {
 protected:
  void start_sim() {
    sim = std::make_unique<sim::SimService>();
    auto started = sim->start(dir.path() + "/service");
    ASSERT_TRUE(started.ok()) << started.error();
  }
  std::unique_ptr<sim::SimService> sim;
};

std::vector<std::string> keys_of(const Json& v) {
  std::vector<std::string> keys;
  for (const auto& [k, x] : v.as_object()) keys.push_back(k);
  return keys;
}

TEST_F(DaemonCommand, AnswersTheStatusWithTheServicesKeyOrder) {
  start_sim();
  ASSERT_TRUE(sim->set_status({{"zzz_first_added", Json(1)}}).ok());
  auto a = invoke("daemon", R"({"request":{"cmd":"status"}})");
  ASSERT_TRUE(a && a->ok) << a->text;
  auto direct = sim->call(Json::object({{"cmd", Json("status")}}));
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(keys_of(testing::json(a->text)), keys_of(*direct));
  EXPECT_EQ(keys_of(testing::json(a->text)).back(), "zzz_first_added");
  EXPECT_EQ(sim->requests().front(), R"({"cmd":"status"})");
}

TEST_F(DaemonCommand, ForwardsAScanRequestAsGiven) {
  start_sim();
  auto a = invoke("daemon", R"({"request":{"path":"/Users/ana/x.pdf","cmd":"scan"}})");
  ASSERT_TRUE(a);
  EXPECT_EQ(sim->requests(), std::vector<std::string>{R"({"cmd":"scan","path":"/Users/ana/x.pdf"})"});
}

TEST_F(DaemonCommand, UnknownCommandIsRefusedWithoutConnecting) {
  start_sim();
  auto a = invoke("daemon", R"({"request":{"cmd":"format_disk"}})");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text.rfind("unknown variant `format_disk`, expected one of `status`", 0), 0u) << a->text;
  EXPECT_TRUE(sim->requests().empty());
}

TEST_F(DaemonCommand, NoServiceInTheCurrentLanguage) {
  auto en = invoke("daemon", R"({"request":{"cmd":"status"}})");
  EXPECT_FALSE(en->ok);
  EXPECT_EQ(en->text, i18n::t("en", "err.daemon_down"));

  ASSERT_TRUE(invoke("set_lang", R"({"code":"de"})")->ok);
  auto de = invoke("daemon", R"({"request":{"cmd":"status"}})");
  EXPECT_FALSE(de->ok);
  EXPECT_EQ(de->text, i18n::t("de", "err.daemon_down"));
  EXPECT_NE(de->text, en->text);
  app.drain_main();
}

TEST_F(DaemonCommand, ServiceErrorsTranslated) {
  start_sim();
  ASSERT_TRUE(sim->fail({.cmd = "pause"}, Json::object({{"code", Json("err.daemon_down")}})).ok());
  ASSERT_TRUE(invoke("set_lang", R"({"code":"fr"})")->ok);
  auto a = invoke("daemon", R"({"request":{"cmd":"pause","minutes":30}})");
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, i18n::t("fr", "err.daemon_down"));
  app.drain_main();
}

}  // namespace
}  // namespace vond::app
