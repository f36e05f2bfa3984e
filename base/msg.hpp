#pragma once
// Msg: a catalog key with named text arguments, the way the service and the application pass
// texts that are translated only when shown.
#include <map>
#include <string>

#include "base/json.hpp"
#include "base/json_read.hpp"

namespace vond {

// Names to texts, iterated in ascending byte order of the name.
using ArgMap = std::map<std::string, std::string>;

struct Msg {
  std::string code;
  ArgMap args;
  friend bool operator==(const Msg&, const Msg&) = default;
};

// Reads {"code": ..., "args": {...}} (other members ignored, args optional) or [code] /
// [code, args]. Failures carry the reader's texts ("struct Msg", "missing field `code`", ...).
ReadResult<Msg> msg_from_json(const Json& v);

}  // namespace vond
