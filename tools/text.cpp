/*
 * Lower-cases UTF-8 text in two ways. lower_for_ascii_match rewrites only A-Z and two multi-byte
 * sequences, copying every other byte. lower_full decodes each well-formed sequence, maps it
 * through the sorted run table kLowerRuns, and handles U+0130 and capital sigma apart. For sigma
 * it walks outwards over the case-ignorable and cased range tables. Bytes that do not decode are
 * copied one at a time.
 */
#include "tools/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/text.hpp"

namespace vond::tools {

namespace {

// Lowers every stride-th code point from first through last by adding delta: {0x100, 0x105, 1, 2}
// maps 0x100 to 0x101 and leaves 0x101 as it is.
struct LowerRun {
  uint32_t first;
  uint32_t last;
  int32_t delta;
  uint32_t stride;
};

struct CodeRange {
  uint32_t first;
  uint32_t last;
};

#include "tools/lower_table.inc"

// The ranges must be sorted by first and must not overlap. upper_bound finds the first range
// starting after cp, so only the range before it can hold cp.
template <size_t N>
bool in_ranges(const CodeRange (&ranges)[N], uint32_t cp) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                             [](uint32_t c, const CodeRange& r) { return c < r.first; });
  return it != std::begin(ranges) && cp <= std::prev(it)->last;
}

uint32_t simple_lower(uint32_t cp) {
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                             [](uint32_t c, const LowerRun& r) { return c < r.first; });
  if (it == std::begin(kLowerRuns)) return cp;
  const LowerRun& r = *std::prev(it);
  // A code point inside the run but off its stride keeps its value. stride must not be zero.
  if (cp > r.last || (cp - r.first) % r.stride != 0) return cp;
  return static_cast<uint32_t>(static_cast<int64_t>(cp) + r.delta);
}

struct Decoded {
  uint32_t cp;
  size_t len;
};

// One well-formed UTF-8 sequence at text[i], or none.
std::optional<Decoded> decode_at(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return Decoded{c, 1};
  size_t len;
  uint32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  // Lead bytes C0, C1 and F5 and above are rejected, and so are second-byte limits for overlong
  // forms, surrogates (ED) and values past U+10FFFF (F4).
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return std::nullopt;
  }
  if (text.size() - i < len) return std::nullopt;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char t = b(k);
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return std::nullopt;
    cp = (cp << 6) | (t & 0x3F);
  }
  return Decoded{cp, len};
}

// The code point that ends just before `end`, or none when the bytes there are not UTF-8.
std::optional<Decoded> decode_before(std::string_view text, size_t end) {
  // Steps back over at most three continuation bytes to a lead byte. Cutting the text at end keeps
  // decode_at from reading past it. A sequence whose length differs from that distance is stray
  // and gives none.
  for (size_t len = 1; len <= 4 && len <= end; ++len) {
    const unsigned char c = static_cast<unsigned char>(text[end - len]);
    if ((c & 0xC0) == 0x80) continue;
    auto d = decode_at(text.substr(0, end), end - len);
    if (d && d->len == len) return d;
    return std::nullopt;
  }
  return std::nullopt;
}

constexpr uint32_t kCapitalSigma = 0x3A3;

// Whether the first character that is not case-ignorable, walking from the sigma outwards, is a
// cased one. Bytes that are not UTF-8 end the walk as an uncased character would.
bool cased_before(std::string_view text, size_t at) {
  while (at > 0) {
    auto d = decode_before(text, at);
    if (!d) return false;
    if (!in_ranges(kCaseIgnorableRanges, d->cp)) return in_ranges(kCasedRanges, d->cp);
    at -= d->len;
  }
  return false;
}

bool cased_after(std::string_view text, size_t at) {
  while (at < text.size()) {
    auto d = decode_at(text, at);
    if (!d) return false;
    if (!in_ranges(kCaseIgnorableRanges, d->cp)) return in_ranges(kCasedRanges, d->cp);
    at += d->len;
  }
  return false;
}

}  // namespace

std::string lower_for_ascii_match(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
      out.push_back('k');
      i += 2;
    } else if (text.substr(i, 2) == "\xC4\xB0") {
      out += "i\xCC\x87";
      i += 1;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string lower_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto d = decode_at(text, i);
    if (!d) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    if (d->cp == 0x130) {
      out += "i\xCC\x87";
    } else if (d->cp == kCapitalSigma) {
      // The sigma is final only with a cased letter before it and none after it: in "ΟΔΟΣ" the
      // last sigma has cased letters before and nothing after, so it becomes U+03C2.
      const bool final = cased_before(text, i) && !cased_after(text, i + d->len);
      append_utf8(out, final ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, simple_lower(d->cp));
    }
    i += d->len;
  }
  return out;
}

}  // namespace vond::tools
