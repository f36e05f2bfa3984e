#pragma once
// Binary property lists built by hand, for the lists the library would never write: hostile shares
// of one object, sizes past the reader's limits. Header only, so the benchmarks use it too.
#include <cstdint>
#include <string>
#include <vector>

namespace vond::tools::test {

// v as `bytes` big-endian bytes.
inline void append_be(std::string& s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A binary list of these encoded objects (object 0 the root) with four-byte offsets and two-byte
// references, so objects may be large and many.
inline std::string wide_binary(const std::vector<std::string>& objects) {
  std::string b = "bplist00";
  std::vector<uint64_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(b.size());
    b += o;
  }
  const uint64_t table = b.size();
  for (uint64_t o : offsets) append_be(b, o, 4);
  b += std::string(6, '\0') + "\x04\x02";
  append_be(b, objects.size(), 8);
  append_be(b, 0, 8);
  append_be(b, table, 8);
  return b;
}

// An object marker of kind (0x4 data, 0x5 8-bit text, 0x6 UTF-16 text, 0xA array) and length:
// inline below 15, else followed by an eight-byte integer object.
inline std::string marker(uint8_t kind, uint64_t length) {
  if (length < 15) return std::string(1, static_cast<char>(kind << 4 | length));
  std::string m{static_cast<char>(kind << 4 | 0x0F), '\x13'};
  append_be(m, length, 8);
  return m;
}

// An array naming the next level `first` times, then arrays naming the next twice, `levels` arrays
// in all, ending at `leaf`.
inline std::string shared_levels(int first, int levels, const std::string& leaf) {
  std::vector<std::string> objects;
  for (int i = 0; i < levels; ++i) {
    const int n = i == 0 ? first : 2;
    std::string array = marker(0xA, n);
    for (int k = 0; k < n; ++k) append_be(array, static_cast<uint64_t>(i + 1), 2);
    objects.push_back(array);
  }
  objects.push_back(leaf);
  return wide_binary(objects);
}

}  // namespace vond::tools::test
