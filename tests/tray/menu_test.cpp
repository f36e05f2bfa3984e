/*
 * Tests build_tray_menu, which runs on the main thread and returns the menu together with the
 * TrayMenu handles the refresh uses. The tests compare the top-level entries with kTopLevel by
 * order, kind, text and enabled state. They also check the pause and language submenus, the
 * language check marks set from the saved language, and which items the refresh keeps and in what
 * order. Finally, a creation failure at any item, or at the menu, must return an error naming it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "tests/tray/support/tray_fixture.hpp"
#include "tray/items.hpp"
#include "tray/menu.hpp"

namespace vond::tray::testing {
namespace {

using platform::FakeMenuItem;
using platform::MenuItemKind;

// The expected shape of one top-level entry.
struct Entry {
  const char* id;  // "" for a separator
  MenuItemKind kind;
  const char* key;  // catalog key of the text at build; "" for none
  bool enabled;
};

// The top-level entries in order.
const std::vector<Entry> kTopLevel = {
    {"status", MenuItemKind::Plain, "menu.connecting", false},
    {"defs", MenuItemKind::Plain, "", false},
    {"", MenuItemKind::Separator, "", true},
    {"open", MenuItemKind::Plain, "act.open", true},
    {"quarantine", MenuItemKind::Plain, "act.quarantine", true},
    {"journal", MenuItemKind::Plain, "act.journal", true},
    {"cleaner", MenuItemKind::Plain, "act.cleaner", true},
    {"", MenuItemKind::Separator, "", true},
    {"scan_downloads", MenuItemKind::Plain, "act.scan_downloads", true},
    {"scan_mail", MenuItemKind::Plain, "act.scan_mail", true},
    {"scan_file", MenuItemKind::Plain, "act.scan_file", true},
    {"scan_folder", MenuItemKind::Plain, "act.scan_folder", true},
    {"scan_full", MenuItemKind::Plain, "act.scan_full", true},
    {"", MenuItemKind::Separator, "", true},
    {"mail", MenuItemKind::Check, "act.mail_protection", true},
    {"pause", MenuItemKind::Submenu, "act.pause", true},
    {"resume", MenuItemKind::Plain, "act.resume", false},
    {"lang", MenuItemKind::Submenu, "act.language", true},
    {"update", MenuItemKind::Plain, "act.update", true},
    {"", MenuItemKind::Separator, "", true},
    {"quit", MenuItemKind::Plain, "act.quit", true},
};

// Fixture with helpers that build the menu and read it through the fake items.
class MenuBuild : public TrayTest {
 protected:
  // Builds the menu on the main thread in the current language.
  std::pair<platform::MenuPtr, TrayMenu> build() {
    // Starts as an error, so if the lambda never ran the result fails ok() rather than being read
    // unset.
    Result<std::pair<platform::MenuPtr, TrayMenu>, platform::TrayError> built =
        err(std::string("not run"));
    app.run_on_main([&] { built = build_tray_menu(app); });
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
  }
  // The static cast relies on every item having been made by the fake tray.
  static std::shared_ptr<FakeMenuItem> fake(const platform::MenuItemPtr& p) {
    return std::static_pointer_cast<FakeMenuItem>(p);
  }
  // The top-level entry with this id.
  static std::shared_ptr<FakeMenuItem> top(const platform::MenuPtr& menu, std::string_view id) {
    // Linear search of the top level only. A miss is recorded as a test failure.
    for (const auto& entry : menu->entries())
      if (entry->id() == id) return fake(entry);
    ADD_FAILURE() << "no top-level entry " << id;
    return nullptr;
  }
  // The check marks of the language submenu's items (automatic, then one per language), in order.
  static std::vector<bool> lang_marks(const platform::MenuPtr& menu) {
    // Counts only check items, so the separator after the automatic item is left out.
    std::vector<bool> marks;
    for (const auto& child : top(menu, "lang")->children())
      if (child->kind() == MenuItemKind::Check) marks.push_back(fake(child)->checked());
    return marks;
  }
  // The marks when only the item at position checked is checked.
  static std::vector<bool> only(size_t checked) {
    // One mark for the automatic item, then one per supported language. For example, only(0) marks
    // just the automatic item.
    std::vector<bool> marks(1 + i18n::kSupportedLangs.size(), false);
    marks.at(checked) = true;
    return marks;
  }
};

TEST_F(MenuBuild, TopLevelEntriesInOrderWithTextsAndStates) {
  auto [menu, handles] = build();
  ASSERT_EQ(menu->entries().size(), kTopLevel.size());
  for (size_t i = 0; i < kTopLevel.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& want = kTopLevel[i];
    auto got = fake(menu->entries()[i]);
    EXPECT_EQ(got->kind(), want.kind);
    EXPECT_EQ(got->id(), want.id);
    if (want.kind != MenuItemKind::Separator) {
      // An empty key means the text is expected to be empty at build time, as for defs.
      EXPECT_EQ(got->text(), *want.key ? i18n::t("en", want.key) : "");
      EXPECT_EQ(got->enabled(), want.enabled);
    }
  }
  EXPECT_FALSE(top(menu, "mail")->checked());
  // The texts are the catalog's, not keys that fell through.
  EXPECT_EQ(top(menu, "status")->text(), "Connecting…");
  EXPECT_EQ(top(menu, "quit")->text(), "Hide icon (protection stays on)");
}

// The set of pointers must hold as many entries as kTopLevel has separators (four), so no
// separator object is reused.
TEST_F(MenuBuild, SeparatorsAreSeparateObjects) {
  auto [menu, handles] = build();
  std::set<platform::MenuItemPtr> separators;
  for (const auto& entry : menu->entries())
    if (entry->kind() == MenuItemKind::Separator) separators.insert(entry);
  EXPECT_EQ(separators.size(), static_cast<size_t>(std::count_if(kTopLevel.begin(), kTopLevel.end(), [](const Entry& e) {
              return e.kind == MenuItemKind::Separator;
            })));
}

// Each pause item's text is the catalog key "act." followed by its id, such as act.pause_30.
TEST_F(MenuBuild, PauseSubmenuHoldsThreeEnabledItems) {
  auto [menu, handles] = build();
  const auto& children = top(menu, "pause")->children();
  const char* ids[] = {"pause_30", "pause_60", "pause_180"};
  ASSERT_EQ(children.size(), std::size(ids));
  for (size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_EQ(children[i]->id(), ids[i]);
    EXPECT_EQ(children[i]->kind(), MenuItemKind::Plain);
    EXPECT_EQ(fake(children[i])->text(), i18n::t("en", std::string("act.") + ids[i]));
    EXPECT_TRUE(fake(children[i])->enabled());
  }
}

// The automatic item comes first, then a separator, then one check item per supported language,
// ordered as in kSupportedLangs.
TEST_F(MenuBuild, LanguageSubmenuAutoSeparatorThenNativeNames) {
  auto [menu, handles] = build();
  const auto& children = top(menu, "lang")->children();
  ASSERT_EQ(children.size(), 2 + i18n::kSupportedLangs.size());
  EXPECT_EQ(children[0]->id(), "lang_auto");
  EXPECT_EQ(fake(children[0])->text(), i18n::t("en", "lang.auto"));
  EXPECT_EQ(children[1]->kind(), MenuItemKind::Separator);
  for (size_t i = 0; i < i18n::kSupportedLangs.size(); ++i) {
    const auto& row = i18n::kSupportedLangs[i];
    auto child = fake(children[i + 2]);
    EXPECT_EQ(child->kind(), MenuItemKind::Check);
    EXPECT_EQ(child->id(), "lang_" + std::string(row.code));
    EXPECT_EQ(child->text(), row.native_name);
    EXPECT_TRUE(child->enabled());
  }
}

// With no saved language, only the automatic item is checked.
TEST_F(MenuBuild, NothingSavedChecksAutoOnly) {
  auto [menu, handles] = build();
  EXPECT_EQ(lang_marks(menu), only(0));
}

// German's mark index is its position in kSupportedLangs plus 1, because the automatic item takes
// index 0.
TEST_F(MenuBuild, SavedGermanChecksGermanOnlyAndRendersGerman) {
  i18n::save_lang("de", {});
  auto [menu, handles] = build();
  const auto& langs = i18n::kSupportedLangs;
  const auto german = std::find_if(langs.begin(), langs.end(), [](const auto& row) { return row.code == "de"; });
  ASSERT_NE(german, langs.end());
  EXPECT_EQ(lang_marks(menu), only(1 + static_cast<size_t>(german - langs.begin())));
  EXPECT_EQ(top(menu, "status")->text(), i18n::t("de", "menu.connecting"));
  EXPECT_EQ(top(menu, "open")->text(), i18n::t("de", "act.open"));
  // Native names whatever the UI language.
  EXPECT_EQ(std::static_pointer_cast<platform::FakeMenu>(menu)->find("lang_en")->text(), "English");
}

// The refresh keeps the items whose rows declare what it shows, in the order it sets them.
TEST_F(MenuBuild, HandlesReferToTheBuiltItems) {
  // refreshed pairs each row with its handle, and every handle must be the very top-level item
  // with that row's id.
  auto [menu, h] = build();
  std::vector<std::string_view> ids;
  for (const auto& [row, handle] : h.refreshed) {
    ids.push_back(row->id);
    EXPECT_EQ(handle, top(menu, row->id)) << row->id;
  }
  EXPECT_EQ(ids, (std::vector<std::string_view>{"status", "defs", "resume", "pause", "quarantine", "scan_downloads",
                                                "scan_mail", "scan_file", "scan_folder", "scan_full", "mail"}));

  const auto& children = top(menu, "lang")->children();
  // lang_items starts with "auto", then each code. The children are offset by 2 because of the
  // automatic item and the separator.
  ASSERT_EQ(h.lang_items.size(), 1 + i18n::kSupportedLangs.size());
  EXPECT_EQ(h.lang_items[0].first, "auto");
  EXPECT_EQ(h.lang_items[0].second, children[0]);
  for (size_t i = 0; i < i18n::kSupportedLangs.size(); ++i) {
    EXPECT_EQ(h.lang_items[i + 1].first, i18n::kSupportedLangs[i].code);
    EXPECT_EQ(h.lang_items[i + 1].second, children[i + 2]);
  }
}

// Every item of the build must have been made on the main thread.
TEST_F(MenuBuild, MadeOnTheMainThread) {
  build();
  EXPECT_TRUE(tray.all_on_main());
}

// A facility error at any item ends the build with that error.
class MenuBuildFailure : public MenuBuild, public ::testing::WithParamInterface<const char*> {};

// Making the named item fail ends the build with "cannot create" and that id. The list includes
// submenu children and the submenus themselves.
TEST_P(MenuBuildFailure, ReturnsTheFirstError) {
  tray.fail_item(GetParam());
  Result<std::pair<platform::MenuPtr, TrayMenu>, platform::TrayError> built = err(std::string());
  app.run_on_main([&] { built = build_tray_menu(app); });
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "cannot create " + std::string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Items, MenuBuildFailure,
                         ::testing::Values("status", "defs", "quarantine", "scan_folder", "mail",
                                           "pause_180", "pause", "resume", "lang_auto", "lang_ru",
                                           "lang", "open", "update", "quit"));

// When creating the menu itself fails, the build returns a fixed message.
TEST_F(MenuBuild, MenuErrorIsReturned) {
  tray.fail_menu(true);
  Result<std::pair<platform::MenuPtr, TrayMenu>, platform::TrayError> built = err(std::string());
  app.run_on_main([&] { built = build_tray_menu(app); });
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "cannot create the menu");
}

}  // namespace
}  // namespace vond::tray::testing
