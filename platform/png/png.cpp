/*
 * Converts between RGBA pixel buffers and PNG bytes with libpng's simplified png_image API;
 * neither function keeps state, and failures return libpng's message.
 */
#include "platform/png.hpp"

#include <png.h>

#include <cstring>

namespace vond::platform {

Result<std::string, std::string> encode_png(const std::vector<uint8_t>& rgba, uint32_t width,
                                            uint32_t height) {
  if (width == 0 || height == 0 || rgba.size() != static_cast<size_t>(width) * height * 4)
    return err(std::string("picture size does not match its pixels"));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Called twice: with no buffer, libpng only stores the needed size in size. The second call
  // fills a string of that size, and size then gets the count of bytes written.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
    return err(std::string(image.message));
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
    return err(std::string(image.message));
  out.resize(size);
  return out;
}

Result<DecodedPng, std::string> decode_png(const std::string& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return err(std::string(image.message));
  // Setting format after the header is read asks libpng to convert any PNG to 8-bit RGBA, so
  // PNG_IMAGE_SIZE gives width × height × 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  DecodedPng out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return err(message);
  }
  return out;
}

}  // namespace vond::platform
