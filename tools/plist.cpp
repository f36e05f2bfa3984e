#include "tools/plist.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/file_io.hpp"
#include "base/paths.hpp"

namespace vond::tools {

namespace {

constexpr int kMaxDepth = 128;
// Seconds from 1970-01-01 to 2001-01-01, where property-list dates count from.
constexpr int64_t kPlistEpoch = 978307200;
// The library parses and frees recursively, one frame per nesting level; a plain thread's stack
// is not enough for the deepest input that fits in kMaxPlistBytes.
constexpr size_t kParseStack = 256u * 1024 * 1024;

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(v >> shift) & 63];
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string date_text(int32_t seconds_since_2001) {
  const time_t t = static_cast<time_t>(kPlistEpoch + seconds_since_2001);
  struct tm parts {};
  if (!::gmtime_r(&t, &parts)) return {};
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(buf, n);
}

struct Converter {
  bool too_deep = false;

  Json convert(plist_t node, int depth) {
    switch (plist_get_node_type(node)) {
      case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return Json(v != 0);
      }
      case PLIST_UINT: {
        // Integers are kept as 64 bits; negative ones arrive in two's complement.
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return Json(static_cast<int64_t>(v));
      }
      case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return Json(v);
      }
      case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return std::isfinite(v) ? Json(v) : Json(nullptr);
      }
      case PLIST_STRING:
      case PLIST_KEY: {
        uint64_t length = 0;
        const char* p = plist_get_string_ptr(node, &length);
        return Json(utf8_lossy(p ? std::string_view(p, length) : std::string_view()));
      }
      case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return Json(date_text(sec));
      }
      case PLIST_DATA: {
        uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        return Json(base64(p ? std::string_view(p, length) : std::string_view()));
      }
      case PLIST_ARRAY: {
        if (depth >= kMaxDepth) return fail();
        Json::Array items;
        const uint32_t n = plist_array_get_size(node);
        items.reserve(n);
        for (uint32_t i = 0; i < n && !too_deep; ++i)
          items.push_back(convert(plist_array_get_item(node, i), depth + 1));
        return Json(std::move(items));
      }
      case PLIST_DICT: {
        if (depth >= kMaxDepth) return fail();
        Json::Object members;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it && !too_deep) {
          char* key = nullptr;
          plist_t value = nullptr;
          plist_dict_next_item(node, it, &key, &value);
          if (!value) {
            std::free(key);
            break;
          }
          std::string name = utf8_lossy(key ? std::string_view(key) : std::string_view());
          std::free(key);
          members.emplace_back(std::move(name), convert(value, depth + 1));
        }
        std::free(it);
        return Json(std::move(members));
      }
      default:
        return Json(nullptr);
    }
  }

  Json fail() {
    too_deep = true;
    return Json(nullptr);
  }
};

struct ParseJob {
  std::string_view bytes;
  Result<Json, std::string> result = err(std::string("not a property list"));
};

void parse_now(ParseJob& job) {
  plist_t root = nullptr;
  plist_from_memory(job.bytes.data(), static_cast<uint32_t>(job.bytes.size()), &root);
  if (!root) return;
  Converter converter;
  Json value = converter.convert(root, 0);
  plist_free(root);
  if (converter.too_deep)
    job.result = err(std::string("property list nested too deeply"));
  else
    job.result = std::move(value);
}

void* parse_thread(void* arg) {
  parse_now(*static_cast<ParseJob*>(arg));
  return nullptr;
}

std::string os_error(const std::string& path, int e) {
  return utf8_lossy(path) + ": " + std::strerror(e) + " (os error " + std::to_string(e) + ")";
}

}  // namespace

Result<Json, std::string> read_plist_bytes(std::string_view bytes) {
  if (bytes.empty()) return err(std::string("empty property list"));
  if (bytes.size() > kMaxPlistBytes) return err(std::string("property list too large"));
  ParseJob job{bytes};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kParseStack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, parse_thread, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) return err("cannot parse the property list: " + std::string(std::strerror(started)) +
                               " (os error " + std::to_string(started) + ")");
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

Result<Json, std::string> read_plist_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return err(os_error(path, ENOENT));
  // Looked at before opening: opening a FIFO would wait for a writer, a device could act on it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err(os_error(path, errno));
  if (!S_ISREG(st.st_mode)) return err(utf8_lossy(path) + ": not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return err(os_error(path, errno));
  std::string bytes;
  std::string failure;
  if (::fstat(fd, &st) != 0) {
    failure = os_error(path, errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = utf8_lossy(path) + ": not a regular file";
  } else {
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = os_error(path, errno);
        break;
      }
      if (n == 0) break;
      bytes.append(buf, static_cast<size_t>(n));
      // The file may grow while it is read; stop as soon as it is past the limit.
      if (bytes.size() > kMaxPlistBytes) {
        failure = "property list too large";
        break;
      }
    }
  }
  close_fd(fd);
  if (!failure.empty()) return err(std::move(failure));
  return read_plist_bytes(bytes);
}

}  // namespace vond::tools
