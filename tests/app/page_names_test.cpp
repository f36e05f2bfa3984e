// Every name the page sends is one the program answers: each command it invokes (by name, or
// through the tools page's list) is a row of the command table, and each request it relays through
// `daemon` is a service request. Read from the page's modules, so that a misspelt name fails here
// rather than as an error in the running page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "service/request.hpp"

namespace vond::app {
namespace {

namespace fs = std::filesystem;

struct PageNames {
  std::set<std::string> commands;  // invoke('name') and the tools page's list
  std::set<std::string> requests;  // call('name'), relayed through `daemon`
  std::vector<std::string> unread;  // "file:line: text" of a call whose name is no literal
  bool tool_list = false;           // the tools page's TOOL_COMMANDS was found
};

// The names one module sends, by line.
void read_module(const std::string& file, const std::string& text, PageNames& out) {
  // A call of the page's own helpers, not a method of the same name (.invoke, .call).
  static const std::regex invoke_re(R"((^|[^.\w$])invoke\(\s*([^,)]*))");
  static const std::regex call_re(R"((^|[^.\w$])call\(\s*([^,)]*))");
  static const std::regex literal_re(R"('([a-z0-9_]+)')");
  static const std::regex tool_list_re(R"(TOOL_COMMANDS\s*=\s*\{([^}]*)\})");

  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string where = file + ":" + std::to_string(number) + ": ";
    std::smatch m;
    if (std::regex_search(line, m, tool_list_re)) {
      out.tool_list = true;
      const std::string values = m[1];
      for (std::sregex_iterator it(values.begin(), values.end(), literal_re), end; it != end; ++it)
        out.commands.insert((*it)[1]);
    }
    for (std::sregex_iterator it(line.begin(), line.end(), invoke_re), end; it != end; ++it) {
      const std::string arg = (*it)[2];
      std::smatch name;
      if (std::regex_match(arg, name, literal_re)) {
        out.commands.insert(name[1]);
      } else if (arg != "TOOL_COMMANDS[name]") {
        out.unread.push_back(where + line);
      }
    }
    for (std::sregex_iterator it(line.begin(), line.end(), call_re), end; it != end; ++it) {
      const std::string arg = (*it)[2];
      std::smatch name;
      if (std::regex_match(arg, name, literal_re)) {
        out.requests.insert(name[1]);
      } else if (line.find("function call(") == std::string::npos) {
        out.unread.push_back(where + line);
      }
    }
  }
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

PageNames read_page() {
  PageNames names;
  std::vector<fs::path> modules;
  for (const auto& entry : fs::directory_iterator(fs::path(VOND_SOURCE_DIR) / "frontend" / "js"))
    if (entry.path().extension() == ".js") modules.push_back(entry.path());
  std::sort(modules.begin(), modules.end());
  for (const auto& m : modules) read_module("frontend/js/" + m.filename().string(), read_text(m), names);
  return names;
}

// The names the program does not answer: commands without a row, requests without a variant.
std::vector<std::string> unknown(const PageNames& names) {
  std::vector<std::string> out;
  const CommandTable& table = page_commands();
  for (const auto& c : names.commands)
    if (!find_command(table, c)) out.push_back("command " + c);
  const auto requests = service::kRequests.names();
  for (const auto& r : names.requests)
    if (std::find(requests.begin(), requests.end(), r) == requests.end()) out.push_back("request " + r);
  return out;
}

TEST(PageNames, EveryCommandAndRequestThePageSendsIsAnswered) {
  const PageNames names = read_page();
  EXPECT_EQ(names.unread, std::vector<std::string>{});
  ASSERT_TRUE(names.tool_list) << "frontend/js/tools.js: TOOL_COMMANDS not found";
  // The reader found the page's calls at all: the first ones the page makes.
  EXPECT_TRUE(names.commands.contains("i18n"));
  EXPECT_TRUE(names.commands.contains("daemon"));
  EXPECT_TRUE(names.commands.contains("startup_list"));  // from the tools page's list
  EXPECT_TRUE(names.requests.contains("status"));
  EXPECT_EQ(unknown(names), std::vector<std::string>{});
}

TEST(PageNames, AMisspeltNameOrOneThatCannotBeReadFails) {
  PageNames names;
  read_module("view.js",
              "const invoke = (cmd, args) => window.vond.invoke(cmd, args || {});\n"
              "function call(cmd, fields) {\n"
              "  return invoke('daemon', { request: Object.assign({ cmd }, fields) });\n"
              "}\n"
              "  const TOOL_COMMANDS = { startup: 'startup_list', apps: 'app_list' };\n"
              "  await invoke('clean_itemz', { id });\n"
              "  await invoke(TOOL_COMMANDS[name]);\n"
              "  await invoke(someName);\n"
              "  await call('scan_stop'); d.get.call(this); x.invoke(y);\n",
              names);
  EXPECT_EQ(names.commands, (std::set<std::string>{"app_list", "clean_itemz", "daemon", "startup_list"}));
  EXPECT_EQ(names.requests, std::set<std::string>{"scan_stop"});
  EXPECT_EQ(names.unread, std::vector<std::string>{"view.js:8:   await invoke(someName);"});
  EXPECT_EQ(unknown(names), (std::vector<std::string>{"command app_list", "command clean_itemz", "request scan_stop"}));
}

}  // namespace
}  // namespace vond::app
