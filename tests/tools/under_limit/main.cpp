// Tool work under a limit of memory, in a process of its own, so that nothing earlier work left
// (freed blocks, the arenas of other threads) serves it without new address space:
//   tools_under_limit <room bytes> read <file>   the property list in the file, its bytes read first
//   tools_under_limit <room bytes> file <file>   the property list in the file, read by read_plist_file
//   tools_under_limit <room bytes> apps_list     the command, HOME and VOND_SYSTEM_ROOT as set
// The limit is this process's address space, once it is ready to work, plus the room. Exit
// status: 0 read (apps_list: answered with one row that has an identifier), 1 the read's
// out-of-memory error, the parse's or the file read's (apps_list: one row without one), 2 any other
// answer, 3 the command ran out of memory outside the reader (a job's pool answers that as the
// job's failure).
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "tools/apps.hpp"
#include "tools/plist.hpp"

namespace {

// This process's address space in bytes, as the kernel counts it against RLIMIT_AS.
unsigned long long address_space_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// The stack the work needs stays mapped once the call returns, so its growth is not what the
// limit catches.
[[gnu::noinline]] void grow_stack() {
  volatile char stack[512 * 1024];
  for (size_t i = 0; i < sizeof stack; i += 4096) stack[i] = 1;
}

void limit_to(unsigned long long room) {
  grow_stack();
  const rlimit limit{address_space_bytes() + room, RLIM_INFINITY};
  ::setrlimit(RLIMIT_AS, &limit);
}

const std::string kNoMemory = "cannot parse the property list: Cannot allocate memory (os error 12)";

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc >= 3 ? argv[2] : "";
  if (argc == 4 && what == "read") {
    std::ifstream in(argv[3], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    limit_to(std::strtoull(argv[1], nullptr, 10));
    auto r = vond::tools::read_plist_bytes(bytes);
    return r.ok() ? 0 : r.error() == kNoMemory ? 1 : 2;
  }
  if (argc == 4 && what == "file") {
    const std::string path = argv[3];
    const std::string no_memory_reading = path + ": Cannot allocate memory (os error 12)";
    limit_to(std::strtoull(argv[1], nullptr, 10));
    auto r = vond::tools::read_plist_file(path);
    return r.ok() ? 0 : r.error() == kNoMemory || r.error() == no_memory_reading ? 1 : 2;
  }
  if (argc == 3 && what == "apps_list") {
    limit_to(std::strtoull(argv[1], nullptr, 10));
    try {
      auto r = vond::tools::apps_list();
      if (!r || r->as_array().size() != 1) return 2;
      return r->as_array()[0].find("bundle_id")->is_null() ? 1 : 0;
    } catch (const std::bad_alloc&) {
      return 3;
    }
  }
  return 64;
}
