#pragma once
// The page's road to the service: the `daemon` command's job.
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vond::app {

// Reads the page's request, sends it, and answers the reply's data unchanged, or one error text:
// the reader's text for a bad request (nothing sent), else the failure rendered in the current
// UI language.
Result<Json, std::string> daemon_worker(Json request);

}  // namespace vond::app
