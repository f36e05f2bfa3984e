#pragma once
// What the two property-list readers share: their faults, the memory they may take, and the
// building of a dictionary. Only tools/plist*.cpp include it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "tools/plist_value.hpp"

namespace vond::tools::plist_detail {

// Why a list is not read, for both readers.
enum class Fault { Empty, NotAList, TooLarge, TooDeep, NoMemory };

// "empty property list", "not a property list", "property list too large", "property list nested
// too deeply", "cannot parse the property list: Cannot allocate memory (os error 12)".
std::string fault_text(Fault fault);

// The readers (tools/plist_binary.cpp, tools/plist_xml.cpp), each given at most kMaxPlistBytes. An
// allocation that fails either ends as Fault::NoMemory or throws std::bad_alloc.
Result<Plist, Fault> read_binary(std::string_view bytes);
Result<Plist, Fault> read_xml(std::string_view bytes);

// The allocation seam of ScopedPlistAllocationFailure: parser_alloc and parser_realloc answer
// nullptr while the stage is Parse; built() throws std::bad_alloc while any stage is set, so every
// value a reader builds passes through it.
void fail_allocations_from(std::optional<PlistAllocationStage> stage);
void* parser_alloc(size_t size);
void* parser_realloc(void* block, size_t size);
void parser_free(void* block);
void built();

// A dictionary from its members in file order, a key possibly repeated: each key keeps its first
// place and takes its last value. Sorting, not hashing, finds the repeats, so no choice of keys
// makes it slower than n log n.
Plist::Dict merged_members(std::vector<Plist::Member> members);

}  // namespace vond::tools::plist_detail
