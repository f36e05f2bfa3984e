#pragma once
// What the two property-list readers share: their failure texts, the memory they may take, and the
// building of a dictionary. Only tools/plist*.cpp include it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "tools/plist_value.hpp"

namespace vond::tools::plist_detail {

inline constexpr std::string_view kTooLarge = "property list too large";
inline constexpr std::string_view kNotAList = "not a property list";
inline constexpr std::string_view kTooDeep = "property list nested too deeply";

// "cannot parse the property list: Cannot allocate memory (os error 12)".
std::string out_of_memory();

// The readers (tools/plist_binary.cpp, tools/plist_xml.cpp), each given at most kMaxPlistBytes. A
// failure is one of the texts above, and an allocation that fails either ends as out_of_memory()
// or throws std::bad_alloc.
Result<Plist, std::string> read_binary(std::string_view bytes);
Result<Plist, std::string> read_xml(std::string_view bytes);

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
