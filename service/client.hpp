#pragma once
// The socket client: one request, one connection, one reply line.
#include <functional>
#include <string>
#include <string_view>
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

// The longest reply line read, not counting its line feed: far above any real reply. A longer
// one is refused with the I/O error kReplyTooLong as soon as it passes the limit, unread to its end.
inline constexpr size_t kMaxReply = size_t{64} << 20;
inline constexpr std::string_view kReplyTooLong = "response from the daemon is longer than 64 MiB";
// The most values (the outermost one, members' values, array elements) a reply may hold; a reply
// with more is refused with kTooManyValues before it is read into memory.
inline constexpr size_t kMaxReplyValues = size_t{1} << 20;
inline constexpr std::string_view kTooManyValues = "response from the daemon holds more than 1048576 values";

// Sends the request and returns the reply's data (null when it has none). With no service
// listening (or only one run by another user) the error is the Msg "err.daemon_down".
// Blocking, no time-out, callable from any thread.
Result<Json, DaemonError> daemon_request(const Request& request);

// Which peer user ids (SO_PEERCRED) may act as the service: root and the current user. A test
// replaces the rule for the lifetime of a ScopedPeerCheck; guards nest, each restoring the rule
// before it. A refused peer counts as a candidate that did not connect. Not synchronised with
// running requests: install and drop a guard only while no request is in flight.
using PeerCheck = std::function<bool(unsigned uid)>;

class ScopedPeerCheck {
 public:
  explicit ScopedPeerCheck(PeerCheck check);
  ~ScopedPeerCheck();
  ScopedPeerCheck(const ScopedPeerCheck&) = delete;
  ScopedPeerCheck& operator=(const ScopedPeerCheck&) = delete;

 private:
  PeerCheck previous_;
};

}  // namespace vond::service
