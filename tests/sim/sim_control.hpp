#pragma once
// SimService: starts the vond-sim program for a test and scripts it over its control socket.
//
//   vond::sim::SimService sim;                  // program from $VOND_SIM
//   ASSERT_TRUE(sim.start(home));               // listens at home/vond.sock
//   setenv("VOND_HOME", home.c_str(), 1);
//   sim.never_answer({.cmd = "events"});        // the next events request gets no answer
//   ... exercise the application ...
//   EXPECT_EQ(sim.requests()[0], R"({"cmd":"status"})");
//
// The destructor stops the process and removes what start created. The sim also ends by itself
// when the process that started it is gone, so a crashed test leaves nothing running.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vond::sim {

// Which connections a scripted behaviour serves: the first `times` requests whose cmd is `cmd`
// (any request when empty); times 0 keeps it for every matching request until cleared.
// Behaviours are matched in the order they were queued.
struct Match {
  std::string cmd;
  uint64_t times = 1;
};

using SimResult = Result<void, std::string>;

class SimService {
 public:
  // binary: the vond-sim program; empty means the environment variable VOND_SIM.
  explicit SimService(std::string binary = {});
  ~SimService();
  SimService(const SimService&) = delete;
  SimService& operator=(const SimService&) = delete;

  // Starts the sim with folder as its home (its VOND_HOME): vond.sock, control.sock and
  // requests.log live there (sockets move to /tmp when the path would be too long, as the
  // client expects). The folder is created when missing; an empty folder means a new temporary
  // one. extra: further vond-sim options ("--scan-rate", "1000", ...). Returns once both sockets
  // accept, or fails when the program cannot start, exits, or does not answer within 10 s.
  SimResult start(std::string folder = {}, std::vector<std::string> extra = {});
  // Ends the process (SIGTERM, then SIGKILL after 5 s) and waits for it. The files stay until
  // the destructor, so requests() still works.
  void stop();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  const std::string& folder() const { return folder_; }
  std::string socket_path() const;
  std::string control_path() const;
  std::string log_path() const;

  // Every request line the sim received so far, exact bytes without the line feed, oldest first.
  std::vector<std::string> requests() const;

  // One raw exchange on the service socket: sends line plus a line feed and returns every byte
  // the sim sent until it closed. Blocks while the sim holds the connection.
  Result<std::string, std::string> ask(std::string_view line) const;
  // Sends the request and returns the reply's data, or the reply line itself as the error when
  // ok is not true.
  Result<Json, std::string> call(const Json& request) const;

  // Sends one control order ({"order": ..., ...}) and returns its data, or the sim's complaint.
  Result<Json, std::string> order(const Json& order) const;

  // Scripted connections. Each applies to the next connection(s) that match m.
  SimResult behave(const Json& behaviour, const Match& m = {}) const;  // {"kind": ..., options}
  SimResult reply_raw(std::string_view bytes, const Match& m = {}) const;  // exactly these bytes
  SimResult reply_garbage(const Match& m = {}) const;                    // "garbage\n"
  SimResult reply_not_utf8(const Match& m = {}) const;                   // a reply with bytes FF FE
  SimResult close_without_answer(const Match& m = {}) const;             // reads, then closes
  SimResult reset_connection(const Match& m = {}) const;                 // closes with the request unread
  SimResult never_answer(const Match& m = {}) const;                     // holds the connection open
  SimResult release_held() const;                                        // closes every held one
  SimResult reply_huge(uint64_t pad_bytes = 2u << 20, const Match& m = {}) const;  // + "pad" member
  SimResult reply_then(std::string_view after, const Match& m = {}) const;  // own reply, LF, after
  SimResult reply_crlf(const Match& m = {}) const;                           // own reply + CR LF
  SimResult reply_without_newline(const Match& m = {}) const;                // own reply, no LF
  SimResult reply_data(const Json& data, const Match& m = {}) const;         // {"ok":true,"data":data}
  // {"ok":false} plus "error" and "error_msg" when given (in that order).
  SimResult fail(const Match& m, std::optional<Json> error_msg, std::optional<Json> error = {}) const;
  SimResult delay(uint64_t ms, const Match& m = {}) const;  // own reply after ms
  // Clears queued behaviours and status overrides, or the items named: behaviours, status,
  // events, pending, quarantine, alerts, requests (empties the log).
  SimResult clear(std::vector<std::string> what = {"behaviours", "status"}) const;

  // State.
  // Status keys to replace ("mail.enabled" reaches into mail) or to leave out, on every status.
  SimResult set_status(const Json::Object& set, const std::vector<std::string>& drop = {}) const;
  // The model's own fields (paused_until, mail_clients, definitions_version, ...; README.md).
  SimResult set_state(const Json::Object& fields) const;
  // Appends a journal entry (kind, code, args, message, source, path, threat, action, mail,
  // quarantine_id, time, id) or {"raw": event} verbatim; returns its id.
  Result<uint64_t, std::string> add_event(const Json& event) const;
  Result<std::string, std::string> add_pending(const Json& entry = Json::object()) const;
  Result<std::string, std::string> add_quarantine(const Json& entry = Json::object()) const;
  Result<std::string, std::string> add_alert(const Json& alert = Json::object()) const;
  // What update_now answers from now on: a Msg, an array of Msgs, a string, anything.
  SimResult set_update_reply(const Json& reply) const;
  // Scan speed: files per target (none: the target's own count), files per second (0: never
  // ends), the initial counting time, threats per scan.
  SimResult configure_scan(std::optional<uint64_t> files, double rate, uint64_t count_ms = 0,
                           uint64_t threats = 0) const;

 private:
  SimResult behave_kind(std::string_view kind, const Match& m, Json::Object extra = {}) const;
  void remove_files();
  void forget_folder();

  std::string binary_;
  std::string folder_;
  bool made_folder_ = false;
  pid_t pid_ = -1;
};

}  // namespace vond::sim
