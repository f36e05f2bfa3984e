#pragma once
// The simulated service's state and its answers to the service requests. Not thread-safe: the
// server holds one lock around every call. Times are wall-clock milliseconds since 1970 passed in
// by the caller, so that a scan progresses and a pause expires with real time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace vond::sim {

// How background scans progress. A target's file count is `files` when set, else the number of
// files found under a path target, 120 for mail and 4800 for the whole computer.
struct ScanConfig {
  std::optional<uint64_t> files;
  double rate = 200;        // files per second; 0 keeps a scan running until cancelled
  uint64_t count_ms = 300;  // the first milliseconds of a scan report total 0 (still counting)
  uint64_t threats = 0;     // threats found per scan, spread over its files
};

struct SimEntry {
  std::string id;
  std::string threat;
  std::string original_path;
  uint64_t quarantined_at = 0;  // seconds; only written in the quarantine list
};

struct SimAlert {
  std::string id;
  uint64_t time = 0;
  std::string threat;
  std::string client;
  std::string path;
  Json mail;  // a MailInfo object
};

class Model {
 public:
  // home: the user's home folder the watched locations and sample paths are made from.
  Model(std::string home, int64_t now_ms);

  // The Response object for one request line ({"ok":...,"data":...} or ok false with
  // "error" and "error_msg" err.*). Applies the request to the state.
  Json answer(std::string_view line, int64_t now_ms);

  // Catches up with the clock: scan progress and its events, the end of a pause.
  void advance(int64_t now_ms);

  // The status as sent, with the test's overrides applied.
  Json status(int64_t now_ms);

  // Orders.
  // Members replace the status keys of the same name ("mail.enabled" reaches into an object);
  // keys not in the status are appended. Dropped keys are left out ("mail.clients" too).
  void set_status(const Json::Object& set, const std::vector<std::string>& drop);
  void clear_status_overrides();
  // Adds an event built from fields (kind, code, args, message, source, path, threat, action,
  // mail, quarantine_id, id, time) or, with `raw`, that value verbatim. Returns the id used.
  uint64_t add_event(const Json& order, int64_t now_ms);
  std::string add_pending(const Json& order);
  std::string add_quarantine(const Json& order, int64_t now_ms);
  std::string add_alert(const Json& order, int64_t now_ms);
  // Sets state fields by name: version, definitions_version, watched, files_scanned,
  // threats_found, last_update_check, last_update_error, paused_until, mail_enabled, mail_clients,
  // mail_messages, last_scan (null clears the optional ones). Returns the first unknown or
  // unreadable key's complaint, or nothing.
  std::optional<std::string> set_fields(const Json::Object& fields);
  void set_update_reply(Json reply) { update_reply_ = std::move(reply); }
  void set_scan_config(const ScanConfig& c) { scan_config_ = c; }
  const ScanConfig& scan_config() const { return scan_config_; }
  void clear_events() { journal_.clear(); }
  void clear_pending() { pending_.clear(); }
  void clear_quarantine() { quarantine_.clear(); }
  void clear_alerts() { alerts_.clear(); }

 private:
  struct Scan {
    std::string kind;    // "path", "mail" or "full"
    std::string target;  // label, path, or "@target.mail" / "@target.full"
    std::vector<std::string> files;  // names shown as `current`, cycled
    uint64_t total = 0;
    uint64_t threats = 0;
    uint64_t reported = 0;  // threats already turned into detections
    int64_t started_ms = 0;
    double rate = 0;
    uint64_t count_ms = 0;
  };
  struct Progress {
    uint64_t total = 0, done = 0, found = 0;
    bool finished = false;
    int64_t finished_ms = 0;
  };

  Json ok(Json data) const;
  Json fail(std::string code, Json::Object args) const;
  Json invalid(const std::string& why) const;

  Json do_events(const Json& req);
  Json do_decide(const Json& req, int64_t now_ms);
  Json do_scan(const Json& req);
  Json do_update(int64_t now_ms);
  Json do_pause(const Json& req, int64_t now_ms);
  Json do_resume(int64_t now_ms);
  Json do_scan_start(const Json& req, int64_t now_ms);
  Json do_scan_cancel(int64_t now_ms);
  Json do_mail_dismiss(const Json& req);
  Json do_set_option(const Json& req, int64_t now_ms);

  Progress progress(const Scan& s, int64_t now_ms) const;
  Json scan_json(const Scan& s, int64_t now_ms) const;
  std::string scan_file(const Scan& s, uint64_t index) const;
  uint64_t journal(std::string kind, std::string source, std::string code, Json::Object args,
                   int64_t at_ms, Json::Object extra = {});
  std::string next_entry_id();

  std::string home_;
  std::string version_ = "1.4.2";
  int64_t started_ms_ = 0;
  uint64_t definitions_version_ = 20250611;
  uint64_t hashes_ = 412873, rules_ = 1894, domains_ = 96211;
  std::vector<std::string> watched_;
  uint64_t files_scanned_ = 18342;
  uint64_t threats_found_ = 1;
  uint64_t last_update_check_ = 0;
  std::optional<std::string> last_update_error_;
  std::optional<uint64_t> paused_until_;
  bool mail_enabled_ = true;
  std::vector<std::string> mail_clients_{"Mail", "Outlook"};
  uint64_t mail_messages_ = 1532;
  uint64_t mail_last_scan_ = 0;
  std::optional<uint64_t> last_scan_;
  std::optional<Scan> scan_;
  ScanConfig scan_config_;

  std::vector<Json> journal_;  // oldest first
  uint64_t next_event_id_ = 1;
  std::vector<SimEntry> pending_;
  std::vector<SimEntry> quarantine_;
  std::vector<SimAlert> alerts_;
  uint64_t next_entry_ = 1;
  Json update_reply_;

  Json::Object overrides_;
  std::vector<std::string> drops_;
};

// The service's plain English text for an event code and its arguments (the code itself when
// the sim knows no text for it).
std::string english_text(std::string_view code, const Json::Object& args);

}  // namespace vond::sim
