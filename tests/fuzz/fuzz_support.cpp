#include "tests/fuzz/fuzz_support.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vond::fuzz {

namespace fs = std::filesystem;

const std::string& scratch_home() {
  static const std::string home = [] {
    // The same name every run: the readers look at the home's characters, and libFuzzer copies
    // what they compare into new inputs, so a name that changed would change the run. A second
    // process of the same harness (a fork-mode child) takes a name of its own.
    std::string pattern = "/tmp/vond-fuzz-" + std::string(program_invocation_short_name);
    const int lock = ::open((pattern + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) pattern += "-" + std::to_string(::getpid());
    remove_tree(pattern);  // left by a process that was killed
    if (::mkdir(pattern.c_str(), 0700) != 0) std::abort();
    ::setenv("HOME", pattern.c_str(), 1);
    static std::string removed_at_exit;
    removed_at_exit = pattern;
    std::atexit([] { remove_tree(removed_at_exit); });
    return pattern;
  }();
  return home;
}

void put_file(const std::string& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace vond::fuzz
