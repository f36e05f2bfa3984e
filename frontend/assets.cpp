/*
 * Serves the page files and the window icon built into the program. page_file strips the leading
 * slash from a request path, finds the embedded file with exactly that name and Brotli-decodes it
 * whole through brotli_decode, afresh on each call. content_type_for picks the media type from the
 * path's ending alone.
 */
#include <brotli/decode.h>

#include <memory>

#include "frontend/manifest.hpp"

namespace vond::frontend {

std::span<const EmbeddedFile> window_icon_files();  // generated from icons/window_icon.rgba

std::string_view window_icon_rgba() { return window_icon_files()[0].bytes; }

Result<std::string, std::string> brotli_decode(std::string_view compressed) {
  // The deleter frees the decoder on every return path; the nullptr arguments select Brotli's
  // default allocator.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return err(std::string("out of memory"));
  std::string out;
  auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  size_t avail_in = compressed.size();
  // Each round decodes into this buffer and appends what was written, so a 40000-byte result
  // arrives in rounds of 16384, 16384 and 7232 bytes.
  uint8_t buf[16384];
  for (;;) {
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - avail_out);
    switch (rc) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Only one stream is accepted; bytes after its end, such as a second stream, fail the
        // whole file.
        if (avail_in != 0) return err(std::string("brotli: data after the end of the stream"));
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // All input was given at once, so a request for more means the stream is cut short.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return err(std::string("brotli: stream ends early"));
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return err(std::string("brotli: ") +
                   BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

Result<std::optional<std::string>, std::string> page_file(std::string_view request_path) {
  // An empty path or one without a leading slash is "no such file", not an error.
  if (request_path.empty() || request_path[0] != '/') return std::optional<std::string>();
  // The remainder must equal an embedded name exactly, so "/app.js?v=1" finds nothing.
  std::string_view name = request_path.substr(1);
  for (const auto& f : compressed_page_files()) {
    if (f.name != name) continue;
    auto decoded = brotli_decode(f.bytes);
    // A name that matches but fails to decode is an error, which the caller can tell apart from a
    // missing file.
    if (!decoded) return err(std::move(decoded).error());
    return std::optional<std::string>(std::move(decoded).value());
  }
  return std::optional<std::string>();
}

std::string_view content_type_for(std::string_view request_path) {
  // The suffix test is case-sensitive, so "/INDEX.HTML" gets application/octet-stream.
  auto ends = [&](std::string_view ext) {
    return request_path.size() >= ext.size() && request_path.substr(request_path.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace vond::frontend
