#pragma once
// Property lists (XML and binary form) read into JSON values, for the tools that look at launchd
// jobs and application bundles.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vond::tools {

// Files larger than this are not read: no launchd job or Info.plist comes near it.
inline constexpr uint64_t kMaxPlistBytes = 1024 * 1024;
// What one read may produce, decided before anything is expanded. A binary list may name one
// object from many places, and each reference becomes a value of its own, so a small file can
// describe a huge tree. Values (keys included) are counted per reference: a large real Info.plist
// has a few thousand, a launchd job a few dozen; 32,768 leaves ten times the largest room and keeps
// the slowest accepted list (an XML dictionary of 16,384 keys, which the library inserts one by one
// with a lookup) within a few tens of milliseconds.
inline constexpr uint64_t kMaxPlistValues = 32 * 1024;
// And the bytes of text they make, per reference too: each string and key its UTF-8 size (three
// bytes a UTF-16 unit), each data its Base64 size, each date its 20 characters, plus
// kPlistValueOverhead a value. Real lists stay near their file size, at most kMaxPlistBytes.
inline constexpr uint64_t kMaxPlistOutputBytes = 4 * 1024 * 1024;
inline constexpr uint64_t kPlistValueOverhead = 64;

// The name of the one member of the object that stands for a string the list does not hold exactly
// (see read_plist_bytes). No key of a list can be it: keys holding NUL are refused.
inline constexpr std::string_view kNotExactText{"\0", 1};

// One property list in XML or binary form, as JSON:
//   dict -> object (keys in file order; a repeated key keeps its first place and its last value),
//   array -> array, string -> string, integer -> number (negative ones included), real -> number
//   (NaN and infinities, which JSON cannot hold, -> null), bool -> bool, date -> string
//   "YYYY-MM-DDTHH:MM:SSZ" (UTC, whole seconds), data -> string in standard Base64 with padding,
//   keyed-archive UID -> number.
// Text is read exactly or not at all, never repaired into another text. Keys and strings are valid
// UTF-8. A string that does not decode exactly (UTF-16 with an unpaired surrogate, 8-bit text with
// a byte that is not ASCII, XML text that is not UTF-8, names a surrogate by a character reference,
// or holds a carriage return, which XML reads as a line feed) becomes the object
// {kNotExactText: <the string as lossy text>}; plist_text tells it apart. A member whose key does
// not decode exactly is left out, so it can stand for no other key.
// Fails with "empty property list", "not a property list" (also XML with an entity or character
// reference that is not exactly one of XML's), "property list too large" (past kMaxPlistBytes, or a
// tree past kMaxPlistValues or kMaxPlistOutputBytes, decided before it is built),
// "property list nested too deeply" (more than 128 levels of dict/array), or
// "cannot parse the property list: <system error> (os error N)" when the read cannot get a thread
// or memory.
Result<Json, std::string> read_plist_bytes(std::string_view bytes);

// The property list in the file at path (symbolic links followed). Only regular files are read, so
// a FIFO or device named *.plist cannot block or be touched. Fails with the reasons above, or with
// "<path>: <system error> (os error N)" / "<path>: not a regular file" (path as lossy text).
Result<Json, std::string> read_plist_file(const std::string& path);

// The property list in the entry `name` (one file name) of the folder open at dir_fd, where a
// link is not followed: a link, like any other entry that is not a regular file, is
// "<path>: not a regular file". `path` only names the file in the texts above.
Result<Json, std::string> read_plist_at(int dir_fd, const std::string& name, const std::string& path);

// A string value of a list read above.
struct PlistText {
  std::string text;    // the exact text; lossy text, only for showing, when not exact
  bool exact = true;   // false: the file does not hold this text exactly, so it names nothing
};
// The string at v: none when v is null (a missing key) or a value of another kind.
std::optional<PlistText> plist_text(const Json* v);

// While one lives, reads get no memory from `stage` on (tests): Parse, the library's parse and
// everything after it (a read refused before that does not notice); Conversion, the conversion of
// what the library parsed, which then throws std::bad_alloc as an allocation would.
class ScopedPlistAllocationFailure {
 public:
  enum class Stage { Parse = 1, Conversion = 2 };
  explicit ScopedPlistAllocationFailure(Stage stage);
  ~ScopedPlistAllocationFailure();
  ScopedPlistAllocationFailure(const ScopedPlistAllocationFailure&) = delete;
  ScopedPlistAllocationFailure& operator=(const ScopedPlistAllocationFailure&) = delete;
};

}  // namespace vond::tools
