// The Spotlight answer of the large-file finder, from a fake mdfind over a scratch home: the list
// holds at most LARGE_FILES_MAX files, largest first, each a line of the answer that may be
// reported; writing it never fails (the answer's text is UTF-8 by then). "{H}" in the input stands
// for the scratch home, whose name changes from run to run.
#include <fcntl.h>
#include <sys/stat.h>

#include "base/text.hpp"
#include "platform/fake/fake_runner.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tools/large_files.hpp"

using namespace vond;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& home = fuzz::scratch_home();
  for (const char* name : {"/a.mov", "/Movies/b.mov", "/Movies/c d.mkv", "/Library/x.bin", "/.hidden/y.bin",
                           "/Pictures/p.photoslibrary/z.bin", "/Documents/\xC3\xA9t\xC3\xA9.iso"})
  {
    fuzz::put_file(home + name, "data");
    // A fixed time: the list orders by it, and files made across a second's turn would order
    // differently from run to run.
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimensat(AT_FDCWD, (home + name).c_str(), times, 0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& home = fuzz::scratch_home();
  std::string input(fuzz::as_text(data, size));
  for (size_t at = input.find("{H}"); at != std::string::npos; at = input.find("{H}", at + home.size()))
    input.replace(at, 3, home);
  const auto [out, err] = fuzz::split_at_nul(input);
  platform::FakeRunner runner;
  platform::ScopedProgramRunner installed(runner);
  runner.answer_text("/usr/bin/mdfind", std::string(out), 0, std::string(err));
  auto answer = tools::large_files();
  FUZZ_CHECK(answer.ok());
  const Json::Array& files = answer->as_array();
  FUZZ_CHECK(files.size() <= tools::LARGE_FILES_MAX);
  // Each stream is decoded on its own, as the runner does.
  const std::string text = utf8_lossy(out) + utf8_lossy(err);
  uint64_t previous = UINT64_MAX;
  for (const Json& file : files) {
    const uint64_t bytes = file.find("bytes")->as_uint();
    FUZZ_CHECK(bytes <= previous);
    previous = bytes;
    const std::string& path = file.find("path")->as_string();
    FUZZ_CHECK(tools::include_in_large_files(home, path));
    FUZZ_CHECK(text.find(path) != std::string::npos);
  }
  return 0;
}
