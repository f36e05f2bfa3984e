#pragma once
// Property lists (XML and binary form), read into values of their own, for the tools that look at
// launchd jobs and application bundles.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "tools/plist_value.hpp"

namespace vond::tools {

// Files larger than this are not read: no launchd job or Info.plist comes near it.
inline constexpr uint64_t kMaxPlistBytes = 1024 * 1024;
// What one read may produce, decided before anything is expanded. A binary list may name one
// object from many places, and each reference becomes a value of its own, so a small file can
// describe a huge tree. Values (keys included) are counted per reference: a large real Info.plist
// has a few thousand, a launchd job a few dozen; 32,768 leaves ten times the largest room.
inline constexpr uint64_t kMaxPlistValues = 32 * 1024;
// And the bytes of text they make, per reference too: each string and key the UTF-8 bytes it
// makes (8-bit text that is not ASCII as its lossy text, three bytes a UTF-16 unit), each data its
// Base64 size, each date its 20 characters, plus kPlistValueOverhead a value. Real lists stay near
// their file size, at most kMaxPlistBytes.
inline constexpr uint64_t kMaxPlistOutputBytes = 4 * 1024 * 1024;
inline constexpr uint64_t kPlistValueOverhead = 64;
// Levels of dictionaries and arrays a list may nest.
inline constexpr int kMaxPlistDepth = 128;
// A string longer than this names nothing (see plist_text): no identifier, label or path of a
// real list comes near it (a path of the system is at most 1,024 bytes).
inline constexpr size_t kMaxPlistNameBytes = 1024;

// One property list in XML form (UTF-8, with or without a byte-order mark, or UTF-16 with one;
// the encodings XML names) or binary form.
// Fails with "empty property list", "not a property list" (also XML that is not well-formed, that
// declares an entity or names one it does not declare, that declares another encoding than its
// byte-order mark tells, or that is no property list; a binary dictionary key holding NUL, and a
// binary integer or UID of more than 8 bytes whose value does not fit in 64 bits), "property list
// too large" (past kMaxPlistBytes, or a tree past
// kMaxPlistValues or kMaxPlistOutputBytes, for the binary form decided before it is built),
// "property list nested too deeply" (more than kMaxPlistDepth levels of dict/array), or
// "cannot parse the property list: <system error> (os error N)" when the read cannot get memory.
Result<Plist, std::string> read_plist_bytes(std::string_view bytes);

// The property list in the file at path (symbolic links followed). Only regular files are read, so
// a FIFO or device named *.plist cannot block or be touched. Fails with the reasons above, or with
// "<path>: <system error> (os error N)" / "<path>: not a regular file" (path as lossy text).
Result<Plist, std::string> read_plist_file(const std::string& path);

// The property list in the entry `name` (one file name) of the folder open at dir_fd, where a
// link is not followed: a link, like any other entry that is not a regular file, is
// "<path>: not a regular file". `path` only names the file in the texts above.
Result<Plist, std::string> read_plist_at(int dir_fd, const std::string& name, const std::string& path);

// Text of a list that may name something (a file, a job, a leftover). Only text the file holds
// exactly, of at most kMaxPlistNameBytes, becomes one, so text shown lossily or cut can never be
// taken for a name, whoever reads a new key.
class PlistName {
 public:
  // The text when it is exact and no longer than kMaxPlistNameBytes; none otherwise.
  static std::optional<PlistName> of(const PlistText& text);
  const std::string& text() const { return text_; }
  friend bool operator==(const PlistName&, const PlistName&) = default;

 private:
  explicit PlistName(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A string of a list as the tools take it: the text to show, and the name it gives, if any.
struct PlistString {
  // Lossy where the file does not hold it exactly; past its limit cut at a character's start, with
  // "…" after it.
  std::string shown;
  std::optional<PlistName> name;
};

// The string at v: none when v is null (a missing key) or a value of another kind. Shown up to
// max_shown bytes; a name only when PlistName::of gives one.
std::optional<PlistString> plist_string(const Plist* v, size_t max_shown = kMaxPlistNameBytes);

// While one lives, reads get no memory from `stage` on (tests).
class ScopedPlistAllocationFailure {
 public:
  using Stage = PlistAllocationStage;
  explicit ScopedPlistAllocationFailure(Stage stage);
  ~ScopedPlistAllocationFailure();
  ScopedPlistAllocationFailure(const ScopedPlistAllocationFailure&) = delete;
  ScopedPlistAllocationFailure& operator=(const ScopedPlistAllocationFailure&) = delete;
};

}  // namespace vond::tools
