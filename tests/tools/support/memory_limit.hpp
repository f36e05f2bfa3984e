#pragma once
// Tool work run under a limit of memory, in a process of its own (tests/tools/under_limit).
#include <cstdint>
#include <string>
#include <vector>

namespace vond::tools::testing {

// Whether this build runs under a sanitizer, which reserves address space of its own: a limit of
// address space means nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// How `tools_under_limit <room> <args...>` ends: its exit code (see its main.cpp), or 128 plus the
// signal that ended it.
int under_address_limit(uint64_t room, const std::vector<std::string>& args);

}  // namespace vond::tools::testing
