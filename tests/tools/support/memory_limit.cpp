#include "memory_limit.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace vond::tools::testing {

namespace {

// This process's address space in bytes, as the kernel counts it against RLIMIT_AS.
uint64_t address_space_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// What earlier work freed would serve the work below without a new mapping, which is what a limit
// of address space catches: it is taken first, so that the outcome does not depend on what ran
// before in this process. Large blocks get mappings of their own, whatever size was freed before.
void take_free_heap() {
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  for (size_t size = 64 * 1024; size >= 32; size /= 2) {
    for (int held = 0; held < 1 << 16; ++held) {
      const size_t free_before = ::mallinfo2().fordblks;
      if (free_before < size || !std::malloc(size)) break;
      if (::mallinfo2().fordblks >= free_before) break;  // taken from new memory: none of that size is free
    }
  }
}

// The stack stays mapped once the call returns.
[[gnu::noinline]] void grow_stack() {
  volatile char stack[512 * 1024];
  for (size_t i = 0; i < sizeof stack; i += 4096) stack[i] = 1;
}

}  // namespace

int under_address_limit(uint64_t room, const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    grow_stack();
    take_free_heap();
    const rlimit limit{address_space_bytes() + room, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &limit);
    ::_exit(work());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vond::tools::testing
