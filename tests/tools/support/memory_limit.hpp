#pragma once
// Work run under a limit of memory, in a child process of its own.
#include <cstdint>
#include <functional>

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

// How `work` ends in a forked child whose address space may grow by `room` bytes past what it
// holds: its exit code, or 128 plus the signal that ended it. The stack the work needs is grown
// and the memory earlier work freed is taken before the limit is set, so that the limit catches
// what the work itself asks for, whatever ran before.
int under_address_limit(uint64_t room, const std::function<int()>& work);

}  // namespace vond::tools::testing
