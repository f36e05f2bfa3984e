/*
 * Provides the plist readers with fault texts, allocation hooks for the parser, a switch that
 * makes reads fail for lack of memory, and merging of duplicate dictionary keys. One process-wide
 * atomic, failing, holds the stage set by fail_allocations_from. While Parse is set, parser_alloc
 * and parser_realloc return null. While any stage is set, built() throws std::bad_alloc, which the
 * readers turn into Fault::NoMemory. merged_members keeps each key once.
 */
#include "tools/plist_readers.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <numeric>

#include "base/error.hpp"

namespace vond::tools::plist_detail {

namespace {

// The stage whose allocations fail, as its value, or kNothing. (An atomic optional would need
// libatomic on some compilers.)
constexpr int kNothing = -1;
std::atomic<int> failing{kNothing};

bool parser_fails() {
  return failing.load(std::memory_order_relaxed) == static_cast<int>(PlistAllocationStage::Parse);
}

}  // namespace

std::string fault_text(Fault fault) {
  switch (fault) {
    case Fault::Empty: return "empty property list";
    case Fault::NotAList: return "not a property list";
    case Fault::TooLarge: return "property list too large";
    case Fault::TooDeep: return "property list nested too deeply";
    case Fault::NoMemory: break;
  }
  // Fault::NoMemory falls out of the switch to this text built from ENOMEM.
  return "cannot parse the property list: " + os_error_text(ENOMEM);
}

void* parser_alloc(size_t size) { return parser_fails() ? nullptr : std::malloc(size); }
void* parser_realloc(void* block, size_t size) { return parser_fails() ? nullptr : std::realloc(block, size); }
// Freeing is never blocked, so blocks obtained before the switch was set can still be released.
void parser_free(void* block) { std::free(block); }

void built() {
  // Any stage set, Parse included, makes every built value throw.
  if (failing.load(std::memory_order_relaxed) != kNothing) throw std::bad_alloc();
}

void fail_allocations_from(std::optional<PlistAllocationStage> stage) {
  failing.store(stage ? static_cast<int>(*stage) : kNothing);
}

// Each duplicated key keeps its first position and takes its last value. For example,
// [(A,1),(B,2),(A,3)] sorts to order [0,2,1], and the run for A moves 3 into member 0 and drops
// member 2, giving [(A,3),(B,2)].
Plist::Dict merged_members(std::vector<Plist::Member> members) {
  std::vector<size_t> order(members.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Equal keys stay in file order, so each run of one key goes from its first place to its last.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return members[a].first < members[b].first; });
  std::vector<bool> kept(members.size(), true);
  for (size_t run = 0; run < order.size();) {
    size_t end = run + 1;
    while (end < order.size() && members[order[end]].first == members[order[run]].first) ++end;
    if (end - run > 1) {
      // end - 1 > run here, so this never moves a value onto itself.
      members[order[run]].second = std::move(members[order[end - 1]].second);
      for (size_t i = run + 1; i < end; ++i) kept[order[i]] = false;
    }
    run = end;
  }
  Plist::Dict dict;
  dict.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i)
    if (kept[i]) dict.push_back(std::move(members[i]));
  return dict;
}

}  // namespace vond::tools::plist_detail
