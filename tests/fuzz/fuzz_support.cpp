#include "tests/fuzz/fuzz_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vond::fuzz {

namespace fs = std::filesystem;

const std::string& scratch_home() {
  static const std::string home = [] {
    std::string pattern = "/tmp/vond-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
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
