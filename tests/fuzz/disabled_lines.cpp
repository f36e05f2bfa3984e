// launchctl print-disabled output: each line through parse_disabled_line, and the whole text
// through launchctl_disabled with a fake launchctl. A pair comes exactly from a line holding "=>";
// its label is a trimmed, unquoted part of the line; the map has no more labels than lines.
#include "platform/fake/fake_runner.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tools/startup_items.hpp"

using namespace vond;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto lines = fuzz::lines_of(text);
  for (std::string_view line : lines) {
    auto pair = tools::parse_disabled_line(line);
    FUZZ_CHECK(pair.has_value() == (line.find("=>") != std::string_view::npos));
    if (!pair) continue;
    const std::string& label = pair->first;
    FUZZ_CHECK(line.find(label) != std::string_view::npos);
    FUZZ_CHECK(label.find("=>") == std::string::npos || line.find("=>") < line.find(label));
    if (!label.empty()) FUZZ_CHECK(label.front() != '"' && label.back() != '"');
  }
  platform::FakeRunner runner;
  platform::ScopedProgramRunner installed(runner);
  runner.answer_text("/bin/launchctl", std::string(text));
  const tools::DisabledMap map = tools::launchctl_disabled("gui/501");
  FUZZ_CHECK(map.size() <= lines.size());
  return 0;
}
