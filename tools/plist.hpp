#pragma once
// Property lists (XML and binary form) read into JSON values, for the tools that look at launchd
// jobs and application bundles.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vond::tools {

// Files larger than this are not read: no launchd job or Info.plist comes near it, and the parser
// below needs memory and stack in proportion to the input.
inline constexpr uint64_t kMaxPlistBytes = 1024 * 1024;
// A binary list may name one object from many places, and each reference becomes a node of its
// own: lists whose tree would hold more nodes than this are not read either.
inline constexpr uint64_t kMaxPlistNodes = 1024 * 1024;

// One property list in XML or binary form, as JSON:
//   dict -> object (keys in file order; a repeated key keeps its first place and its last value),
//   array -> array, string -> string, integer -> number (negative ones included), real -> number
//   (NaN and infinities, which JSON cannot hold, -> null), bool -> bool, date -> string
//   "YYYY-MM-DDTHH:MM:SSZ" (UTC, whole seconds), data -> string in standard Base64 with padding,
//   keyed-archive UID -> number.
// Keys and strings are UTF-8, invalid sequences replaced by U+FFFD.
// Fails with "empty property list", "not a property list", "property list too large" (also for a
// binary list whose shared references would expand past kMaxPlistNodes) or
// "property list nested too deeply" (more than 128 levels of dict/array).
Result<Json, std::string> read_plist_bytes(std::string_view bytes);

// The property list in the file at path (symbolic links followed). Only regular files are read, so
// a FIFO or device named *.plist cannot block or be touched. Fails with the reasons above, or with
// "<path>: <system error> (os error N)" / "<path>: not a regular file" (path as lossy text).
Result<Json, std::string> read_plist_file(const std::string& path);

// The property list in the entry `name` (one file name) of the folder open at dir_fd, where a
// link is not followed: a link, like any other entry that is not a regular file, is
// "<path>: not a regular file". `path` only names the file in the texts above.
Result<Json, std::string> read_plist_at(int dir_fd, const std::string& name, const std::string& path);

}  // namespace vond::tools
