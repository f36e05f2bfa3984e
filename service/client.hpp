#pragma once
// The socket client: one request, one connection, one reply line.
#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "service/request.hpp"

namespace vond::service {

// A failed exchange: a chain of Msg / text / I/O / context links (base/error.hpp).
using DaemonError = Error;

// The candidate socket paths in the order they are tried: VOND_HOME, user_data_dir(),
// "/Library/Application Support/Vond", each joined with "vond.sock", or the /tmp name
// "/tmp/vond-<fnv1a64 of the folder>.sock" when the joined path is 100 bytes or longer.
std::vector<std::string> socket_candidates();

// Sends the request and returns the reply's data (null when it has none). With no service
// listening (or only one run by another user) the error is the Msg "err.daemon_down".
// Blocking, no time-out, callable from any thread.
Result<Json, DaemonError> daemon_request(const Request& request);

// Which peer user ids (SO_PEERCRED) may act as the service: root and the current user, unless a
// test says otherwise. A refused peer counts as a candidate that did not connect. An empty check
// restores the default. Returns the previous check. Not synchronised with running requests: set
// it only while no request is in flight.
using PeerCheck = std::function<bool(unsigned uid)>;
PeerCheck set_peer_check(PeerCheck check);

}  // namespace vond::service
