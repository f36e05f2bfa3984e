#pragma once
// PNG bytes from RGBA pixels (libpng), for the tray icon facility and for looking at pictures
// painted in tests. Writing them to a file is replace_file's job (base/file_io.hpp).
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vond::platform {

// The PNG bytes of a width × height RGBA picture (4 bytes per pixel, alpha not premultiplied,
// rows top to bottom). Fails when the sizes do not match the buffer or the encoder fails.
Result<std::string, std::string> encode_png(const std::vector<uint8_t>& rgba, uint32_t width,
                                            uint32_t height);

// Decodes PNG bytes into RGBA (tests read back what they wrote).
struct DecodedPng {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};
Result<DecodedPng, std::string> decode_png(const std::string& bytes);

}  // namespace vond::platform
