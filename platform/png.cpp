/*
 * Encodes RGBA pixels as PNG and decodes PNG back through libpng's simplified png_image API. It
 * also writes bytes to a file through a temporary file that is then renamed over it. Each codec
 * call fills a zeroed png_image and returns libpng's own message on failure.
 */
#include "platform/png.hpp"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.hpp"

namespace vond::platform {

Result<std::string, std::string> encode_png(const std::vector<uint8_t>& rgba, uint32_t width,
                                            uint32_t height) {
  // The widened product must equal the buffer size: a 2 × 3 picture needs exactly 24 bytes.
  if (width == 0 || height == 0 || rgba.size() != static_cast<size_t>(width) * height * 4)
    return err(std::string("picture size does not match its pixels"));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Without a buffer, libpng only stores the encoded size in size; the second call fills a string
  // of that length.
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

Result<void, std::string> write_file_atomically(const std::string& path, const std::string& bytes) {
  // The temporary file sits beside path, so rename replaces path in one step on the same file
  // system and readers never see a half-written file.
  std::string tmp = path + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return err(os_error_text(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as EIO, so the loop cannot spin.
    if (n <= 0) {
      int e = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(tmp.c_str());
      return err(os_error_text(e));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return err(os_error_text(e));
  }
  return {};
}

}  // namespace vond::platform
