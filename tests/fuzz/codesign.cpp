// codesign -dv output read for the signer: none when it says "not signed" or names no authority,
// else "Apple" or the rest of one "Authority=" line.
#include "base/text.hpp"
#include "platform/fake/fake_runner.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tools/startup_items.hpp"

using namespace vond;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [out, err] = fuzz::split_at_nul(fuzz::as_text(data, size));
  platform::FakeRunner runner;
  platform::ScopedProgramRunner installed(runner);
  runner.answer_text("/usr/bin/codesign", std::string(out), 1, std::string(err));
  const auto signer = tools::code_signer("/usr/bin/true");
  // Each stream is decoded on its own, as the runner does.
  const std::string text = utf8_lossy(out) + utf8_lossy(err);
  if (!signer) return 0;
  FUZZ_CHECK(text.find("not signed") == std::string::npos);
  FUZZ_CHECK(signer->find('\n') == std::string::npos);
  // "Apple" also comes from an authority line of just that name.
  FUZZ_CHECK(text.find("Authority=" + *signer) != std::string::npos ||
             (*signer == "Apple" && text.find("Authority=Apple Root CA") != std::string::npos));
  return 0;
}
