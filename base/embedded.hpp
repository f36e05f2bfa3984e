#pragma once
// A file whose bytes were built into the program (see vond_embed in cmake/Vond.cmake).
#include <cstddef>
#include <span>
#include <string_view>

namespace vond {

struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};

}  // namespace vond
