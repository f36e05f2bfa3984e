#pragma once
// Shared pieces of the fuzz harnesses: a check that stops the run with the failed condition, the
// input as text, and a scratch home folder for the readers that only read from files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Unlike assert, stays on in every build type; libFuzzer then keeps the input that broke it.
#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond);    \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace vond::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input split at its first NUL byte (the second part empty when there is none).
inline std::pair<std::string_view, std::string_view> split_at_nul(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return {text, {}};
  return {text.substr(0, nul), text.substr(nul + 1)};
}

// Lines split at '\n', a last line without one included.
inline std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return lines;
}

// A fresh folder under /tmp made once per process and pointed at by HOME; removed at exit.
const std::string& scratch_home();
// Creates the file and its folders, replacing what was there.
void put_file(const std::string& path, std::string_view bytes);
// Removes path and everything below it; a missing path is fine.
void remove_tree(const std::string& path);

}  // namespace vond::fuzz
