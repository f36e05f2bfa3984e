/*
 * Tests present_status, which turns an optional service status and the current time into
 * everything the tray shows. That covers the status line, tooltip, icon state, second line,
 * quarantine and full-scan texts, scan percent and which items may be clicked. The status rules
 * form an ordered list: no status, paused, pending, ok, then scanning. The first rule that matches
 * decides the line, tooltip and icon. time_left_text formats the remaining pause, and every
 * expected string is built through the English catalogue.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "i18n/i18n.hpp"
#include "tests/tray/support/tray_fixture.hpp"
#include "tray/presentation.hpp"

namespace vond::tray::testing {
namespace {

// A fixed clock, so that pause deadlines are exact offsets from now.
constexpr uint64_t kNow = 1'750'000'000;

// English catalogue lookup with named arguments; expectations are built with it so they follow the
// catalogue's wording.
std::string en(std::string_view key, ArgMap args = {}) { return i18n::t("en", key, args); }

// status is a factory, so each test run builds its own fresh status.
struct RuleCase {
  const char* name;
  std::function<std::optional<service::Status>()> status;
  std::string line;
  std::string tooltip;
  IconState state;
};

// Progress of a full-target scan with the given total and done, started at kNow; found is 0 and
// the current path is "/x".
service::ScanProgress scan(uint64_t total, uint64_t done) {
  return {"@target.full", total, done, 0, "/x", kNow};
}

std::vector<RuleCase> rule_cases() {
  const std::string ok_line = en("menu.status_ok");
  // 90 seconds of pause remain, which minutes rounded up show as "2 min".
  auto paused = [] {
    auto s = plain_status();
    s.paused_until = kNow + 90;
    return s;
  };
  // Case names carry the rule letter a–e. b_paused_beats_pending shows that a pause wins even with
  // pending items and a running scan.
  return {
      {"a_no_status", [] { return std::nullopt; }, en("menu.status_off"), en("menu.tooltip_off"), IconState::Off},
      {"b_paused", [=] { return std::optional(paused()); },
       en("menu.status_paused", {{"left", en("time.min", {{"n", "2"}})}}),
       en("menu.tooltip", {{"text", en("menu.status_paused", {{"left", en("time.min", {{"n", "2"}})}})}}),
       IconState::Paused},
      {"b_paused_beats_pending",
       [=] {
         auto s = paused();
         s.pending = 3;
         s.scan = scan(10, 5);
         return std::optional(s);
       },
       en("menu.status_paused", {{"left", en("time.min", {{"n", "2"}})}}),
       en("menu.tooltip", {{"text", en("menu.status_paused", {{"left", en("time.min", {{"n", "2"}})}})}}),
       IconState::Paused},
      {"c_pending",
       [] {
         auto s = plain_status();
         s.pending = 1;
         return std::optional(s);
       },
       en("menu.status_pending", {{"n", "1"}}), en("menu.tooltip", {{"text", en("menu.status_pending", {{"n", "1"}})}}),
       IconState::Attention},
      {"c_mail_alerts_only",
       [] {
         auto s = plain_status();
         // Mail alerts alone count as pending items and raise the Attention icon.
         s.mail.alerts = 2;
         return std::optional(s);
       },
       en("menu.status_pending", {{"n", "2"}}), en("menu.tooltip", {{"text", en("menu.status_pending", {{"n", "2"}})}}),
       IconState::Attention},
      {"c_sum_beats_scan",
       [] {
         auto s = plain_status();
         s.pending = 2;
         // Pending 2 plus mail alerts 3 gives "5", and this rule is checked before scanning.
         s.mail.alerts = 3;
         s.scan = scan(10, 5);
         return std::optional(s);
       },
       en("menu.status_pending", {{"n", "5"}}), en("menu.tooltip", {{"text", en("menu.status_pending", {{"n", "5"}})}}),
       IconState::Attention},
      {"d_ok", [] { return std::optional(plain_status()); }, ok_line, en("menu.tooltip_ok"), IconState::Ok},
      {"e_scanning",
       [] {
         auto s = plain_status();
         // 50 of 200 gives 25 %; scanning keeps the Ok icon and moves only the line and tooltip.
         s.scan = scan(200, 50);
         return std::optional(s);
       },
       en("menu.status_scanning", {{"percent", "25"}}),
       en("menu.tooltip", {{"text", en("menu.status_scanning", {{"percent", "25"}})}}), IconState::Ok},
  };
}

class StatusRules : public TrayTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(StatusRules, FirstMatchingRuleWins) {
  const auto& c = GetParam();
  const auto p = present_status(c.status(), kNow);
  EXPECT_EQ(p.line, c.line);
  EXPECT_EQ(p.tooltip, c.tooltip);
  EXPECT_EQ(p.state, c.state);
}

INSTANTIATE_TEST_SUITE_P(Rules, StatusRules, ::testing::ValuesIn(rule_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The values the menu rows show, beside the line: the second line, the texts of quarantine and the
// full scan, and what may be clicked.
struct MenuCase {
  // One menu case: the second line, the quarantine and full-scan texts, and five flags for
  // connection, pause, mail mark and what may be clicked.
  const char* name;
  std::function<std::optional<service::Status>()> status;
  std::string defs_line;
  std::string quarantine_text;
  std::string scan_full_text;
  bool connected, paused, can_pause, can_scan, mail_checked;
};
// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const MenuCase& c) { return os << c.name; }

std::vector<MenuCase> menu_cases() {
  const std::string defs = en("menu.defs_line", {{"version", "20250611"}, {"files", "18342"}});
  const std::string quarantine = en("act.quarantine");
  const std::string full = en("act.scan_full");
  // Turns a change to a Status into a factory that applies it to a fresh plain_status each time.
  auto with = [](auto change) {
    return [change] {
      auto s = plain_status();
      change(s);
      return std::optional(s);
    };
  };
  return {
      {"off", [] { return std::nullopt; }, en("menu.start_hint"), quarantine, full, false, false, false, false, false},
      {"idle", with([](service::Status&) {}), defs, quarantine, full, true, false, true, true, false},
      {"quarantined_mail_on", with([](service::Status& s) {
         s.quarantined = 3;
         s.mail.enabled = true;
       }),
       defs, en("act.quarantine_n", {{"n", "3"}}), full, true, false, true, true, true},
      {"paused", with([](service::Status& s) { s.paused_until = kNow + 90; }), defs, quarantine, full, true, true,
       false, true, false},
      {"scanning", with([](service::Status& s) { s.scan = scan(200, 50); }), defs, quarantine,
       en("act.scan_stop", {{"percent", "25"}}), true, false, true, false, false},
      {"paused_while_scanning", with([](service::Status& s) {
         s.paused_until = kNow + 90;
         s.scan = scan(10, 5);
       }),
       defs, quarantine, en("act.scan_stop", {{"percent", "50"}}), true, true, false, false, false},
  };
}

class MenuRules : public TrayTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuRules, FollowTheStatus) {
  const auto& c = GetParam();
  const auto p = present_status(c.status(), kNow);
  EXPECT_EQ(p.defs_line, c.defs_line);
  EXPECT_EQ(p.quarantine_text, c.quarantine_text);
  EXPECT_EQ(p.scan_full_text, c.scan_full_text);
  EXPECT_EQ(p.connected, c.connected);
  EXPECT_EQ(p.paused, c.paused);
  EXPECT_EQ(p.can_pause, c.can_pause);
  EXPECT_EQ(p.can_scan, c.can_scan);
  EXPECT_EQ(p.mail_checked, c.mail_checked);
}

INSTANTIATE_TEST_SUITE_P(Rules, MenuRules, ::testing::ValuesIn(menu_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayTest, PausedLineReadsInEnglish) {
  auto s = plain_status();
  s.paused_until = kNow + 90;
  const auto p = present_status(s, kNow);
  // The literal English text guards the catalogue wording itself, not only the key.
  EXPECT_EQ(p.line, "⏸ Protection paused — 2 min left");
  EXPECT_EQ(p.tooltip, "Vond — ⏸ Protection paused — 2 min left");
}

struct TimeLeftCase {
  const char* name;
  // May be negative, for a pause that has already ended.
  int64_t secs_left;  // paused_until − now
  std::string text;
};

class TimeLeft : public TrayTest, public ::testing::WithParamInterface<TimeLeftCase> {};

TEST_P(TimeLeft, RoundsUpToMinutesAndShowsHoursFromSixty) {
  const auto& c = GetParam();
  // The offset is added in signed arithmetic before the conversion, so -500 yields a deadline 500
  // seconds before kNow.
  EXPECT_EQ(time_left_text(static_cast<uint64_t>(static_cast<int64_t>(kNow) + c.secs_left), kNow), c.text);
}

// Seconds round up to whole minutes: 1 s gives "1 min" and 90 s gives "2 min". Zero or past
// deadlines show "0 min". Exactly 59 min stays in minutes, but 59 min 1 s rounds to 60 and
// switches to "1h 00m". Minutes are zero-padded, and hours go past 24.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLeft,
    ::testing::Values(TimeLeftCase{"ninety_seconds", 90, "2 min"}, TimeLeftCase{"exactly_now", 0, "0 min"},
                      TimeLeftCase{"past", -500, "0 min"}, TimeLeftCase{"one_second", 1, "1 min"},
                      TimeLeftCase{"fifty_nine_minutes", 59 * 60, "59 min"},
                      TimeLeftCase{"just_over_fifty_nine", 59 * 60 + 1, "1h 00m"},
                      TimeLeftCase{"sixty_one_minutes", 61 * 60, "1h 01m"},
                      TimeLeftCase{"twenty_five_hours", 25 * 3600, "25h 00m"},
                      TimeLeftCase{"ten_past", 2 * 3600 + 10 * 60, "2h 10m"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PercentCase {
  const char* name;
  uint64_t total, done, percent;
};

class ScanPercent : public TrayTest, public ::testing::WithParamInterface<PercentCase> {};

TEST_P(ScanPercent, RoundedDownAndCappedAt99) {
  auto s = plain_status();
  s.scan = scan(GetParam().total, GetParam().done);
  const auto p = present_status(s, kNow);
  EXPECT_EQ(p.percent, GetParam().percent);
  // The status line must carry the same percent that present_status reports.
  EXPECT_EQ(p.line, en("menu.status_scanning", {{"percent", std::to_string(GetParam().percent)}}));
}

// A zero total shows 0 even with files done. 2 of 3 gives 66, rounded down. done ≥ total is capped
// at 99, so a scan in progress never shows 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanPercent,
    ::testing::Values(PercentCase{"counting", 0, 0, 0}, PercentCase{"counting_with_done", 0, 7, 0},
                      PercentCase{"quarter", 200, 50, 25}, PercentCase{"rounds_down", 3, 2, 66},
                      PercentCase{"done_equals_total", 10, 10, 99}, PercentCase{"done_above_total", 10, 25, 99},
                      // done × 100 does not fit in 64 bits; the percentage must not wrap.
                      PercentCase{"huge", UINT64_MAX, UINT64_MAX / 2, 49}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vond::tray::testing
