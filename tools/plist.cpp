#include "tools/plist.hpp"

#include <new>

#include "base/error.hpp"
#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "tools/plist_readers.hpp"

namespace vond::tools {

using namespace plist_detail;

namespace {

Result<Plist, Fault> read_either(std::string_view bytes) {
  if (bytes.empty()) return err(Fault::Empty);
  if (bytes.size() > kMaxPlistBytes) return err(Fault::TooLarge);
  // A read that cannot get memory fails as that read; the caller's job goes on.
  try {
    return bytes.starts_with("bplist00") ? read_binary(bytes) : read_xml(bytes);
  } catch (const std::bad_alloc&) {
    return err(Fault::NoMemory);
  }
}

}  // namespace

Result<Plist, std::string> read_plist_bytes(std::string_view bytes) {
  auto read = read_either(bytes);
  if (!read) return err(fault_text(read.error()));
  return std::move(*read);
}

namespace {

// Why no bytes were read, as text.
std::string refusal_text(const ReadRefusal& refusal, const std::string& path) {
  switch (refusal.kind) {
    case ReadRefusal::Kind::System:
      return utf8_lossy(path) + ": " + os_error_text(refusal.os_code);
    case ReadRefusal::Kind::NotRegular:
    case ReadRefusal::Kind::Link:
      return utf8_lossy(path) + ": not a regular file";
    case ReadRefusal::Kind::TooLarge:
      break;
  }
  return fault_text(Fault::TooLarge);
}

// The bytes that `read` gives (or why none were), parsed. Whatever runs out of memory on the way,
// the text of a refusal included, fails as this read.
template <typename Read>
Result<Plist, std::string> read_and_parse(const Read& read, const std::string& path) {
  try {
    const Result<std::string, ReadRefusal> bytes = read();
    if (bytes) return read_plist_bytes(*bytes);
    return err(refusal_text(bytes.error(), path));
  } catch (const std::bad_alloc&) {
    return err(fault_text(Fault::NoMemory));
  }
}

}  // namespace

Result<Plist, std::string> read_plist_file(const std::string& path) {
  return read_and_parse([&] { return read_regular_file(path, kMaxPlistBytes); }, path);
}

Result<Plist, std::string> read_plist_at(int dir_fd, const std::string& name, const std::string& path) {
  return read_and_parse([&] { return read_regular_file_at(dir_fd, name, kMaxPlistBytes, Links::Refuse); }, path);
}

std::optional<PlistName> PlistName::of(const PlistText& text) {
  if (!text.exact || text.text.size() > kMaxPlistNameBytes) return std::nullopt;
  return PlistName(text.text);
}

std::optional<PlistString> plist_string(const Plist* v, size_t max_shown) {
  if (!v || v->kind() != Plist::Kind::Text) return std::nullopt;
  const PlistText& text = v->as_text();
  return PlistString{cut_text(text.text, max_shown), PlistName::of(text)};
}

ScopedPlistAllocationFailure::ScopedPlistAllocationFailure(Stage stage) { fail_allocations_from(stage); }
ScopedPlistAllocationFailure::~ScopedPlistAllocationFailure() { fail_allocations_from(std::nullopt); }

}  // namespace vond::tools
