/*
 * Simulates the service's request handling: answer takes one request line and a clock value in
 * milliseconds and returns a JSON reply object, either {"ok":true,"data":...} or
 * {"ok":false,"error":...,"error_msg":...}. Every call to answer or status first runs advance,
 * which settles time-driven state, ending an expired pause and moving the running scan forward, so
 * replies reflect the given time. The do_ handlers check request fields through field and the base
 * readers, change the pending, quarantine, alert and scan state, and record what happened with
 * journal. Event and error text comes from english_text, which fills a template chosen by code.
 * The set_ and add_ methods let the control side inject state; status overrides and drops set
 * there are applied to every status reply.
 */
#include "tests/sim/sim_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/json_read.hpp"
#include "base/paths.hpp"

namespace vond::sim {
namespace {

// The cmd names answer dispatches on, in the order used for the unknown-command text; keep it in
// step with the branches in answer.
constexpr std::array<std::string_view, 14> kCommands = {
    "status", "events",     "pending",     "quarantine_list", "decide",       "scan",        "update_now",
    "pause",  "resume",     "scan_start",  "scan_cancel",     "mail_alerts",  "mail_dismiss", "set_option"};
// Order matters: do_decide uses the matched index to pick its event code, so 0 allow, 1 delete, 2
// keep.
constexpr std::array<std::string_view, 3> kDecisions = {"allow", "delete", "keep"};
// Index 0 is a path target, 1 mail, 2 full; do_scan_start also accepts these indexes as unsigned
// numbers in place of the names.
constexpr std::array<std::string_view, 3> kTargetKinds = {"path", "mail", "full"};
// Scan detections cycle through these by detection number; add_pending uses the first as its
// default threat.
constexpr std::array<std::string_view, 3> kThreatNames = {"EICAR-Test-File", "Osx.Trojan.Generic",
                                                          "Js.Phishing.Kit"};
// Files a path target may list before the walk stops.
constexpr size_t kMaxWalk = 100000;

// English templates keyed by message code. A code that takes a count has two keys, ".one" and
// ".other", and english_text picks between them.
const std::map<std::string_view, std::string_view>& texts() {
  // Built once on first use; the string_views point at literals, so the map never dangles.
  static const std::map<std::string_view, std::string_view> t = {
      {"ev.detection", "{threat} in {path}"},
      {"ev.quarantine_failed", "{threat} in {path} — quarantine failed: {error}"},
      {"ev.mail_detection", "{threat} in an email from {from} (“{subject}”), attachment {attachment} — {path}"},
      {"ev.paused.one", "real-time protection paused for {n} minute"},
      {"ev.paused.other", "real-time protection paused for {n} minutes"},
      {"ev.resumed", "real-time protection resumed"},
      {"ev.pause_expired", "pause expired — protection is on again"},
      {"ev.allowed", "allowed and restored: {path}"},
      {"ev.deleted", "permanently deleted: {path}"},
      {"ev.kept", "kept in quarantine: {path}"},
      {"ev.update_busy", "an update is already running"},
      {"ev.update_failed", "update failed: {error}"},
      {"ev.defs_updated", "definitions updated {from} → {to}"},
      {"ev.ui_update_failed", "updating the Vond app failed: {error}"},
      {"ev.ui_updated", "Vond app updated {from} → {to}"},
      {"ev.app_updated", "Vond service updated {from} → {to}"},
      {"ev.up_to_date", "everything is up to date"},
      {"ev.started_service", "Vond {version} started (system service), definitions {defs}, data in {home}"},
      {"ev.started_user", "Vond {version} started (user), definitions {defs}, data in {home}"},
      {"ev.restarting", "restarting for the new version"},
      {"ev.volume_new", "new volume: {path} — full scan"},
      {"ev.volume_new_paused", "new volume: {path} — NOT scanned (protection paused)"},
      {"ev.volume_scanned.one", "scan finished: {path} — {n} threat"},
      {"ev.volume_scanned.other", "scan finished: {path} — {n} threats"},
      {"ev.volume_removed", "volume removed: {path}"},
      {"ev.watch_failed", "cannot watch {path}: {error}"},
      {"ev.watch_failed_fda", "cannot watch {path}: {error} (grant Full Disk Access in System Settings)"},
      {"ev.scan_started", "scan started: {target}"},
      {"ev.scan_done.one", "scan finished: {target} — files: {files}, {n} threat"},
      {"ev.scan_done.other", "scan finished: {target} — files: {files}, {n} threats"},
      {"ev.scan_cancelled", "scan stopped: {target}"},
      {"ev.mail_protection_on", "email protection turned on"},
      {"ev.mail_protection_off", "email protection turned off"},
      {"ev.mail_clients", "email clients found: {list}"},
      {"err.path_missing", "path does not exist: {path}"},
      {"err.not_in_quarantine", "not in quarantine: {id}"},
      {"err.scan_busy", "a scan is already running"},
      {"err.no_mail_clients", "no email client found"},
      {"err.alert_missing", "no such alert: {id}"},
      {"err.invalid_request", "invalid request: {error}"},
  };
  return t;
}

// The text with each {name} replaced by the string argument of that name; unknown names stay.
std::string fill(std::string_view text, const Json::Object& args) {
  // Takes the first member with this name whose value is a string; a non-string argument counts as
  // absent, so its placeholder stays in the text as written.
  auto lookup = [&](std::string_view name) -> const Json* {
    for (const auto& [k, v] : args)
      if (k == name && v.is_string()) return &v;
    return nullptr;
  };
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // Only an opening brace starts a placeholder, which runs to the next closing brace. For
    // "{threat} in {path}" with threat "X" and path "/a" the result is "X in /a". With an unknown
    // name or no closing brace, only the brace is copied and scanning resumes at the next
    // character.
    size_t close = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
    if (close != std::string_view::npos) {
      if (const Json* v = lookup(text.substr(i + 1, close - i - 1))) {
        out += v->as_string();
        i = close + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// The message object ({"code", "args"}) used as reply data, as error_msg and by update_reply_.
Json msg(std::string code, Json::Object args = {}) {
  return Json::object({{"code", std::move(code)}, {"args", Json(std::move(args))}});
}

// Truncates milliseconds to whole seconds; zero or negative gives 0, so 1999 gives 1 and -5 gives
// 0.
uint64_t secs(int64_t ms) { return ms <= 0 ? 0 : static_cast<uint64_t>(ms / 1000); }

// Zero-pads to at least four digits: 7 gives "0007", while 12345 stays as it is.
std::string pad4(uint64_t n) {
  std::string s = std::to_string(n);
  return s.size() < 4 ? std::string(4 - s.size(), '0') + s : s;
}

// Regular files under path (path itself when it is one), never following symbolic links.
std::vector<std::string> walk_files(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code ec;
  // symlink_status looks at the link itself, so a symbolic link given as path is not followed and
  // is returned as a single entry, like any other non-directory.
  auto st = fs::symlink_status(path, ec);
  if (ec) return files;
  if (!fs::is_directory(st)) {
    files.push_back(path);
    return files;
  }
  // Unreadable folders are skipped. The loop ends at the first error or once kMaxWalk names are
  // collected.
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
  while (!ec && it != end && files.size() < kMaxWalk) {
    // is_regular_file follows links, so the is_symlink test is what leaves out links that point to
    // regular files.
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path().string());
    it.increment(ec);
  }
  return files;
}

bool exists_no_follow(const std::string& path) {
  std::error_code ec;
  // True when anything exists at the path itself, including a dangling link; any lookup error
  // counts as absent.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

// A request field; *why gets the reader's text when it is missing (required) or unreadable.
template <class T, class F>
std::optional<T> field(const Json& req, std::string_view key, F read, bool required, std::string* why) {
  // A missing key gives nullopt and sets why only when required. An optional null also gives
  // nullopt with why left empty, so callers of optional fields test why.empty() to tell an error
  // from absence. why must not be null.
  const Json* v = req.find(key);
  if (!v || (!required && v->is_null())) {
    if (required) *why = missing_field(key).message;
    return std::nullopt;
  }
  auto r = read(*v);
  if (!r) {
    *why = r.error().message;
    return std::nullopt;
  }
  // The value is moved out of the reader's result into the optional.
  return std::optional<T>(std::move(r).value());
}

}  // namespace

// Tries the exact code first. A bare code such as "ev.paused" with n "5" falls back to
// "ev.paused.other", giving "real-time protection paused for 5 minutes". A code with no template
// at all is returned unchanged.
std::string english_text(std::string_view code, const Json::Object& args) {
  const auto& t = texts();
  auto it = t.find(code);
  if (it == t.end()) {
    std::string n;
    for (const auto& [k, v] : args)
      if (k == "n" && v.is_string()) n = v.as_string();
    // Only the string "1" selects ".one"; a missing or non-string n selects ".other".
    std::string plural = std::string(code) + (n == "1" ? ".one" : ".other");
    it = t.find(plural);
    if (it == t.end()) return std::string(code);
  }
  return fill(it->second, args);
}

// Seeds a plausible history relative to now_ms: started an hour ago, last update check 3000 s ago,
// mail scanned 10 minutes ago, last scan a day ago, plus a journal of startup, update, detection
// and volume events.
Model::Model(std::string home, int64_t now_ms) : home_(std::move(home)) {
  int64_t now_s = now_ms / 1000;
  started_ms_ = now_ms - 3600 * 1000;
  last_update_check_ = secs((now_s - 3000) * 1000);
  mail_last_scan_ = secs((now_s - 600) * 1000);
  last_scan_ = secs((now_s - 86400) * 1000);
  watched_ = {path_join(home_, "Downloads"), path_join(home_, "Desktop"), path_join(home_, "Documents"),
              "/Applications"};
  update_reply_ = msg("ev.up_to_date");

  // Timestamp in milliseconds for ago_s seconds before now, rounded down to a whole second.
  auto at = [&](int64_t ago_s) { return (now_s - ago_s) * 1000; };
  std::string defs = std::to_string(definitions_version_);
  journal("info", "service", "ev.started_service",
          {{"version", version_}, {"defs", defs}, {"home", "/Library/Application Support/Vond"}}, at(3600));
  journal("mail", "mail", "ev.mail_clients", {{"list", "Mail, Outlook"}}, at(3595));
  journal("update", "updater", "ev.defs_updated",
          {{"from", std::to_string(definitions_version_ - 1)}, {"to", defs}}, at(3000));
  // The seeded detection and the quarantine entry share one id, so a test can call decide on the
  // entry the journal mentions.
  std::string eicar = path_join(path_join(home_, "Downloads"), "eicar.com.txt");
  std::string qid = next_entry_id();
  journal("detection", "realtime", "ev.detection", {{"threat", "EICAR-Test-File"}, {"path", eicar}}, at(1800),
          {{"path", eicar}, {"threat", "EICAR-Test-File"}, {"action", "quarantined"}, {"quarantine_id", qid}});
  quarantine_.push_back({qid, "EICAR-Test-File", eicar, secs(at(1800))});
  // Volume events carry the path as a top-level field as well as in args.
  journal("volume", "volumes", "ev.volume_new", {{"path", "/Volumes/BACKUP"}}, at(900),
          {{"path", "/Volumes/BACKUP"}});
  journal("volume", "volumes", "ev.volume_scanned", {{"path", "/Volumes/BACKUP"}, {"n", "0"}}, at(840),
          {{"path", "/Volumes/BACKUP"}});
}

// Shares the next_entry_ counter with the default alert ids in add_alert, so "q" and "m" numbers
// come from one sequence.
std::string Model::next_entry_id() { return "q" + pad4(next_entry_++); }

// Takes the next event id and renders the message from code and args. Every optional key starts as
// null so each event has the same shape, and extra then overwrites any of them. Returns the id it
// used.
uint64_t Model::journal(std::string kind, std::string source, std::string code, Json::Object args, int64_t at_ms,
                        Json::Object extra) {
  uint64_t id = next_event_id_++;
  std::string message = english_text(code, args);
  Json e = Json::object({{"id", id},
                         {"time", secs(at_ms)},
                         {"kind", std::move(kind)},
                         {"source", std::move(source)},
                         {"message", std::move(message)},
                         {"code", std::move(code)},
                         {"args", Json(std::move(args))},
                         {"path", nullptr},
                         {"threat", nullptr},
                         {"action", nullptr},
                         {"mail", nullptr},
                         {"quarantine_id", nullptr}});
  // extra is consumed; its values are moved into the event.
  for (auto& [k, v] : extra) e.set(k, std::move(v));
  journal_.push_back(std::move(e));
  return id;
}

Json Model::ok(Json data) const { return Json::object({{"ok", true}, {"data", std::move(data)}}); }

// error holds the rendered English text, while error_msg holds the same message as code and args
// for clients that render it themselves.
Json Model::fail(std::string code, Json::Object args) const {
  std::string text = english_text(code, args);
  return Json::object({{"ok", false}, {"error", std::move(text)}, {"error_msg", msg(std::move(code), std::move(args))}});
}

// Wraps a reader's complaint in err.invalid_request, so its text ends up in the error argument.
Json Model::invalid(const std::string& why) const { return fail("err.invalid_request", {{"error", why}}); }

// Scan progress at now_ms. While the counting phase (count_ms) lasts, the default Progress is
// returned. After it, done grows by rate files per second up to total, and found is threats scaled
// by done/total. Example: total 100, rate 10, count_ms 500, threats 4. At 3500 ms elapsed, done =
// 3000*10/1000 = 30 and found = 30*4/100 = 1. By 10500 ms it is finished with finished_ms = start
// + 500 + 10000.
Model::Progress Model::progress(const Scan& s, int64_t now_ms) const {
  Progress p;
  int64_t elapsed = now_ms - s.started_ms;
  if (elapsed < static_cast<int64_t>(s.count_ms)) return p;
  p.total = s.total;
  double counted = static_cast<double>(elapsed - static_cast<int64_t>(s.count_ms)) * s.rate / 1000.0;
  // A rate of zero or less never moves done, so such a scan never finishes.
  p.done = s.rate <= 0 ? 0 : std::min<uint64_t>(s.total, static_cast<uint64_t>(counted));
  // The 128-bit product keeps done*threats exact before the division.
  p.found = s.total == 0 ? 0 : static_cast<uint64_t>(static_cast<unsigned __int128>(p.done) * s.threats / s.total);
  if (s.rate > 0 && p.done >= s.total) {
    p.finished = true;
    // The finish time comes from total and rate rather than from now_ms, so the recorded time does
    // not depend on when the model was next asked.
    p.finished_ms = s.started_ms + static_cast<int64_t>(s.count_ms) +
                    static_cast<int64_t>(std::ceil(static_cast<double>(s.total) * 1000.0 / s.rate));
  }
  return p;
}

// Path scans cycle through their walked files. Mail scans invent message file names. Other scans
// cycle through the fixed roots, so index 5 gives home/Documents/file-0005.dat.
std::string Model::scan_file(const Scan& s, uint64_t index) const {
  if (!s.files.empty()) return s.files[index % s.files.size()];
  if (s.kind == "mail")
    return path_join(home_, "Library/Mail/V10/INBOX.mbox/Messages/" + std::to_string(10000 + index) + ".emlx");
  static const std::array<std::string_view, 4> roots = {"/Applications", "Documents", "Library/Caches",
                                                        "/usr/local/lib"};
  std::string_view root = roots[index % roots.size()];
  std::string folder = root.front() == '/' ? std::string(root) : path_join(home_, root);
  return path_join(folder, "file-" + pad4(index) + ".dat");
}

Json Model::scan_json(const Scan& s, int64_t now_ms) const {
  Progress p = progress(s, now_ms);
  // The current file index is clamped to total-1, so a completed scan still shows its last file;
  // it is 0 when total is 0.
  uint64_t shown = p.total == 0 ? 0 : std::min(p.done, p.total - 1);
  return Json::object({{"target", s.target},
                       {"total", p.total},
                       {"done", p.done},
                       {"found", p.found},
                       {"current", scan_file(s, shown)},
                       {"started", secs(s.started_ms)}});
}

// Must run before any state is read. The pause-expired event is dated at the expiry time, not at
// now_ms. Each threat the scan has newly reached becomes a pending entry and a detection event. A
// finished scan adds its files to the counters and is cleared.
void Model::advance(int64_t now_ms) {
  if (paused_until_ && secs(now_ms) >= *paused_until_) {
    journal("info", "realtime", "ev.pause_expired", {}, static_cast<int64_t>(*paused_until_) * 1000);
    paused_until_.reset();
  }
  if (!scan_) return;
  Progress p = progress(*scan_, now_ms);
  while (scan_->reported < p.found) {
    uint64_t k = scan_->reported++;
    // Places the k-th threat at an even share of the files. With total 100 and threats 4, threat 0
    // lands at count 25, which is file index 24. threats is nonzero here, since found can only
    // exceed reported when threats is.
    uint64_t at = (k + 1) * scan_->total / scan_->threats;  // file count when it was found
    std::string file = scan_file(*scan_, at == 0 ? 0 : at - 1);
    std::string threat(kThreatNames[k % kThreatNames.size()]);
    std::string id = next_entry_id();
    pending_.push_back({id, threat, file, 0});
    ++threats_found_;
    journal("detection", "scanner", "ev.detection", {{"threat", threat}, {"path", file}}, now_ms,
            {{"path", file}, {"threat", threat}, {"action", "pending"}, {"quarantine_id", id}});
  }
  // By the time a scan finishes, done equals total, so p.found equals the scan's full threat
  // count.
  if (p.finished) {
    files_scanned_ += p.total;
    last_scan_ = secs(p.finished_ms);
    journal("scan", "scanner", "ev.scan_done",
            {{"target", scan_->target}, {"files", std::to_string(p.total)}, {"n", std::to_string(p.found)}},
            p.finished_ms);
    scan_.reset();
  }
}

// Built fresh on each call, then changed by the test's overrides and drops.
Json Model::status(int64_t now_ms) {
  advance(now_ms);
  Json::Array watched;
  for (const auto& w : watched_) watched.push_back(w);
  Json::Array clients;
  for (const auto& c : mail_clients_) clients.push_back(c);
  // uptime_secs rounds up: adding 999 before truncation makes 1001 ms read as 2 s.
  Json st = Json::object({
      {"version", version_},
      {"platform", "macos"},
      {"service", true},
      {"uptime_secs", secs(now_ms - started_ms_ + 999)},
      {"definitions_version", definitions_version_},
      {"hashes", hashes_},
      {"rules", rules_},
      {"domains", domains_},
      {"action", "ask"},
      {"watched", Json(std::move(watched))},
      {"files_scanned", files_scanned_},
      {"threats_found", threats_found_},
      {"quarantined", static_cast<uint64_t>(quarantine_.size())},
      {"pending", static_cast<uint64_t>(pending_.size())},
      {"last_update_check", last_update_check_},
      {"last_update_error", last_update_error_ ? Json(*last_update_error_) : Json()},
      {"paused_until", paused_until_ ? Json(*paused_until_) : Json()},
      {"mail", Json::object({{"enabled", mail_enabled_},
                             {"clients", Json(std::move(clients))},
                             {"messages", mail_messages_},
                             {"alerts", static_cast<uint64_t>(alerts_.size())},
                             {"last_scan", mail_last_scan_}})},
      {"scan", scan_ ? scan_json(*scan_, now_ms) : Json()},
      {"last_scan", last_scan_ ? Json(*last_scan_) : Json()},
  });
  // A key with a dot sets a member inside the object named before the first dot: "mail.enabled"
  // sets enabled in mail. It is ignored when that member is missing or not an object. A key
  // without a dot sets or adds a top-level member.
  for (const auto& [key, value] : overrides_) {
    size_t dot = key.find('.');
    if (dot == std::string::npos) {
      st.set(key, value);
    } else if (Json* outer = st.find(std::string_view(key).substr(0, dot)); outer && outer->is_object()) {
      outer->set(std::string_view(key).substr(dot + 1), value);
    }
  }
  // Drops run after overrides, so dropping a key hides it even when it is also overridden. Each
  // member with the name is removed.
  for (const auto& key : drops_) {
    size_t dot = key.find('.');
    Json* owner = &st;
    std::string_view name = key;
    if (dot != std::string::npos) {
      owner = st.find(std::string_view(key).substr(0, dot));
      name = std::string_view(key).substr(dot + 1);
      if (!owner || !owner->is_object()) continue;
    }
    std::erase_if(owner->as_object(), [&](const Json::Member& m) { return m.first == name; });
  }
  return st;
}

// Overrides keep their first insertion order, and setting a key again replaces its value in place.
void Model::set_status(const Json::Object& set, const std::vector<std::string>& drop) {
  // Named references, not a structured binding: the lambdas capture them (clang 14 cannot).
  for (const auto& member : set) {
    const std::string& key = member.first;
    const Json& value = member.second;
    auto it = std::find_if(overrides_.begin(), overrides_.end(), [&](const Json::Member& m) { return m.first == key; });
    if (it != overrides_.end()) it->second = value;
    else overrides_.emplace_back(key, value);
    // Setting a key cancels an earlier drop of the same key.
    std::erase(drops_, key);
  }
  // Dropped keys are recorded once each.
  for (const auto& key : drop)
    if (std::find(drops_.begin(), drops_.end(), key) == drops_.end()) drops_.push_back(key);
}

// Applies members in order and stops at the first bad one, returning "key: why". Fields applied
// before the bad one stay changed. Returns nullopt when every field was accepted.
std::optional<std::string> Model::set_fields(const Json::Object& fields) {
  for (const auto& member : fields) {
    const std::string& key = member.first;
    const Json& v = member.second;
    auto bad = [&](const std::string& why) { return std::optional<std::string>(key + ": " + why); };
    auto u64 = [&](uint64_t& out) -> std::optional<std::string> {
      auto r = read_u64(v);
      if (!r) return bad(r.error().message);
      out = *r;
      return std::nullopt;
    };
    auto opt_u64 = [&](std::optional<uint64_t>& out) -> std::optional<std::string> {
      // Null clears the field, so status reports it as null.
      if (v.is_null()) {
        out.reset();
        return std::nullopt;
      }
      uint64_t x = 0;
      if (auto e = u64(x)) return e;
      out = x;
      return std::nullopt;
    };
    auto list = [&](std::vector<std::string>& out) -> std::optional<std::string> {
      auto r = read_string_list(v);
      if (!r) return bad(r.error().message);
      out = *r;
      return std::nullopt;
    };
    std::optional<std::string> e;
    if (key == "version") {
      if (!v.is_string()) return bad("expected a string");
      version_ = v.as_string();
    } else if (key == "definitions_version") {
      e = u64(definitions_version_);
    } else if (key == "watched") {
      e = list(watched_);
    } else if (key == "files_scanned") {
      e = u64(files_scanned_);
    } else if (key == "threats_found") {
      e = u64(threats_found_);
    } else if (key == "last_update_check") {
      e = u64(last_update_check_);
    } else if (key == "last_update_error") {
      // last_update_error, paused_until and last_scan are the only fields that accept null.
      if (v.is_null()) last_update_error_.reset();
      else if (v.is_string()) last_update_error_ = v.as_string();
      else return bad("expected a string or null");
    } else if (key == "paused_until") {
      e = opt_u64(paused_until_);
    } else if (key == "mail_enabled") {
      if (!v.is_bool()) return bad("expected a boolean");
      mail_enabled_ = v.as_bool();
    } else if (key == "mail_clients") {
      e = list(mail_clients_);
    } else if (key == "mail_messages") {
      e = u64(mail_messages_);
    } else if (key == "last_scan") {
      e = opt_u64(last_scan_);
    } else {
      return bad("unknown field");
    }
    if (e) return e;
  }
  return std::nullopt;
}

void Model::clear_status_overrides() {
  overrides_.clear();
  drops_.clear();
}

// Returns the id of the event it appended.
uint64_t Model::add_event(const Json& order, int64_t now_ms) {
  // A raw event is appended exactly as given. Only an unsigned "id" inside it moves the numbering
  // to follow it; without one the numbering is unchanged and 0 is returned.
  if (const Json* raw = order.find("raw")) {
    uint64_t id = 0;
    if (const Json* i = raw->find("id"); i && i->kind() == Json::Kind::Uint) {
      id = i->as_uint();
      next_event_id_ = id + 1;
    }
    journal_.push_back(*raw);
    return id;
  }
  // An explicit id sets the numbering that later events continue from, downwards too, the way a
  // service with a fresh journal would.
  if (const Json* i = order.find("id"); i && i->kind() == Json::Kind::Uint) next_event_id_ = i->as_uint();
  auto text_of = [&](std::string_view key, std::string fallback) {
    const Json* v = order.find(key);
    return v && v->is_string() ? v->as_string() : fallback;
  };
  std::string code = text_of("code", "");
  Json::Object args;
  if (const Json* a = order.find("args"); a && a->is_object()) args = a->as_object();
  int64_t at = now_ms;
  // time is given in whole seconds and stored through journal as milliseconds; a missing or
  // non-unsigned time means now_ms.
  if (const Json* t = order.find("time"); t && t->kind() == Json::Kind::Uint)
    at = static_cast<int64_t>(t->as_uint()) * 1000;
  // journal renders the message from code and args. The lines after it replace what the order
  // overrides.
  uint64_t id = journal(text_of("kind", "info"), text_of("source", "sim"), code, args, at);
  Json& e = journal_.back();
  // An empty or missing code is stored as null, and the message defaults to "" unless the order
  // gives one.
  if (code.empty()) e.set("code", nullptr);
  if (const Json* m = order.find("message")) e.set("message", *m);
  else if (code.empty()) e.set("message", "");
  // Any of these keys present in the order replace the null defaults, whatever their type.
  for (std::string_view key : {"path", "threat", "action", "mail", "quarantine_id"})
    if (const Json* v = order.find(key)) e.set(key, *v);
  return id;
}

// Fills what the order leaves out: a new id from the shared counter, the first threat name, and a
// sample path in Downloads named after the id. Returns the id.
std::string Model::add_pending(const Json& order) {
  SimEntry e;
  const Json* id = order.find("id");
  e.id = id && id->is_string() ? id->as_string() : next_entry_id();
  const Json* threat = order.find("threat");
  e.threat = threat && threat->is_string() ? threat->as_string() : std::string(kThreatNames[0]);
  const Json* path = order.find("original_path");
  e.original_path = path && path->is_string() ? path->as_string()
                                              : path_join(path_join(home_, "Downloads"), "sample-" + e.id + ".bin");
  pending_.push_back(e);
  return e.id;
}

// Reuses add_pending for the defaults, then moves that entry from pending to quarantine.
// quarantined_at is in seconds and defaults to now.
std::string Model::add_quarantine(const Json& order, int64_t now_ms) {
  std::string id = add_pending(order);
  SimEntry e = pending_.back();
  pending_.pop_back();
  const Json* at = order.find("quarantined_at");
  e.quarantined_at = at && at->kind() == Json::Kind::Uint ? at->as_uint() : secs(now_ms);
  quarantine_.push_back(e);
  return id;
}

std::string Model::add_alert(const Json& order, int64_t now_ms) {
  SimAlert a;
  auto text_of = [&](std::string_view key, std::string fallback) {
    const Json* v = order.find(key);
    return v && v->is_string() ? v->as_string() : fallback;
  };
  // The fallback id is built before the lookup, so the shared entry counter advances even when the
  // order gives its own id.
  a.id = text_of("id", "m" + pad4(next_entry_++));
  const Json* t = order.find("time");
  a.time = t && t->kind() == Json::Kind::Uint ? t->as_uint() : secs(now_ms);
  a.threat = text_of("threat", "Html.Phishing.Invoice");
  a.client = text_of("client", mail_clients_.empty() ? "Mail" : mail_clients_.front());
  // The default path is numbered from the current alert count: 20000 for the first alert.
  a.path = text_of("path", path_join(home_, "Library/Mail/V10/INBOX.mbox/Messages/" + std::to_string(20000 + alerts_.size()) + ".emlx"));
  // A given mail value is stored as is, whatever its type; otherwise a fixed phishing-invoice
  // description is used.
  if (const Json* m = order.find("mail")) {
    a.mail = *m;
  } else {
    a.mail = Json::object({{"from", "billing@example.com"},
                           {"subject", "Invoice overdue"},
                           {"date", nullptr},
                           {"message_id", "<" + a.id + "@example.com>"},
                           {"attachment", "invoice.html"},
                           {"in_mailbox", true},
                           {"offset", nullptr}});
  }
  alerts_.push_back(a);
  return a.id;
}

// Parse, shape and cmd errors become err.invalid_request replies, carrying the base readers' texts
// in the error argument.
Json Model::answer(std::string_view line, int64_t now_ms) {
  advance(now_ms);
  auto parsed = parse_json(line);
  if (!parsed) return invalid(parsed.error().text());
  const Json& req = *parsed;
  if (!req.is_object()) return invalid(invalid_type(req, "internally tagged enum Request").message);
  const Json* cmd = req.find("cmd");
  if (!cmd) return invalid(missing_field("cmd").message);
  if (!cmd->is_string()) return invalid(invalid_type(*cmd, "variant identifier").message);
  const std::string& name = cmd->as_string();

  if (name == "status") return ok(status(now_ms));
  if (name == "events") return do_events(req);
  // Both lists share one entry shape; only quarantine entries carry quarantined_at.
  if (name == "pending" || name == "quarantine_list") {
    bool quarantine = name == "quarantine_list";
    Json::Array list;
    for (const auto& e : quarantine ? quarantine_ : pending_) {
      Json item = Json::object({{"id", e.id}, {"threat", e.threat}, {"original_path", e.original_path}});
      if (quarantine) item.set("quarantined_at", e.quarantined_at);
      list.push_back(std::move(item));
    }
    return ok(Json(std::move(list)));
  }
  if (name == "decide") return do_decide(req, now_ms);
  if (name == "scan") return do_scan(req);
  if (name == "update_now") return do_update(now_ms);
  if (name == "pause") return do_pause(req, now_ms);
  if (name == "resume") return do_resume(now_ms);
  if (name == "scan_start") return do_scan_start(req, now_ms);
  if (name == "scan_cancel") return do_scan_cancel(now_ms);
  if (name == "mail_alerts") {
    Json::Array list;
    for (const auto& a : alerts_)
      list.push_back(Json::object({{"id", a.id},
                                   {"time", a.time},
                                   {"threat", a.threat},
                                   {"client", a.client},
                                   {"path", a.path},
                                   {"mail", a.mail}}));
    return ok(Json(std::move(list)));
  }
  if (name == "mail_dismiss") return do_mail_dismiss(req);
  if (name == "set_option") return do_set_option(req, now_ms);
  return invalid(unknown_variant(name, kCommands).message);
}

// An optional unsigned limit caps the number of events returned; 0 returns an empty list, and no
// limit returns the whole journal.
Json Model::do_events(const Json& req) {
  std::string why;
  auto limit = field<uint64_t>(req, "limit", read_u64, false, &why);
  if (!why.empty()) return invalid(why);
  // Newest first, as the journal reads from its end.
  Json::Array list;
  for (auto it = journal_.rbegin(); it != journal_.rend(); ++it) {
    if (limit && list.size() >= *limit) break;
    list.push_back(*it);
  }
  return ok(Json(std::move(list)));
}

// Both id and a decision name are required; a bad field gives err.invalid_request before any
// lookup.
Json Model::do_decide(const Json& req, int64_t now_ms) {
  std::string why;
  auto id = field<std::string>(req, "id", read_string, true, &why);
  if (!id) return invalid(why);
  auto decision = field<size_t>(req, "decision", [](const Json& v) { return read_unit_variant(v, kDecisions, true); },
                                true, &why);
  if (!decision) return invalid(why);

  // Pending is searched before quarantine, so an id present in both is decided on its pending
  // entry.
  auto match = [&](const SimEntry& e) { return e.id == *id; };
  auto in_pending = std::find_if(pending_.begin(), pending_.end(), match);
  auto in_quarantine = std::find_if(quarantine_.begin(), quarantine_.end(), match);
  SimEntry entry;
  if (in_pending != pending_.end()) entry = *in_pending;
  else if (in_quarantine != quarantine_.end()) entry = *in_quarantine;
  else return fail("err.not_in_quarantine", {{"id", *id}});

  static constexpr std::array<std::string_view, 3> codes = {"ev.allowed", "ev.deleted", "ev.kept"};
  std::string code(codes[*decision]);
  // keep moves a pending entry into quarantine, dated now, and leaves an entry already in
  // quarantine where it is; allow and delete remove the entry from the list it was found in.
  if (*decision == 2) {
    if (in_pending != pending_.end()) {
      pending_.erase(in_pending);
      entry.quarantined_at = secs(now_ms);
      quarantine_.push_back(entry);
    }
  } else if (in_pending != pending_.end()) {
    pending_.erase(in_pending);
  } else {
    quarantine_.erase(in_quarantine);
  }
  Json::Object args{{"path", entry.original_path}};
  // The event and the reply carry the same code and path.
  journal("info", "quarantine", code, args, now_ms, {{"path", entry.original_path}, {"quarantine_id", entry.id}});
  return ok(msg(code, args));
}

// Scans synchronously: counts the regular files under path, adds them to files_scanned and always
// reports 0 threats.
Json Model::do_scan(const Json& req) {
  std::string why;
  auto path = field<std::string>(req, "path", read_path, true, &why);
  if (!path) return invalid(why);
  if (!exists_no_follow(*path)) return fail("err.path_missing", {{"path", *path}});
  uint64_t n = walk_files(*path).size();
  files_scanned_ += n;
  return ok(msg("ev.scan_done", {{"target", *path}, {"files", std::to_string(n)}, {"n", "0"}}));
}

// Records the Msg or each Msg of an array in update_reply_, then returns update_reply_ unchanged.
// Entries that are not objects or have no string code are skipped in the journal but still
// returned.
Json Model::do_update(int64_t now_ms) {
  last_update_check_ = secs(now_ms);
  auto record = [&](const Json& m) {
    const Json* code = m.find("code");
    if (!m.is_object() || !code || !code->is_string()) return;
    Json::Object args;
    if (const Json* a = m.find("args"); a && a->is_object()) args = a->as_object();
    // A failure sets last_update_error_ to its error argument, or "" without one; up_to_date and
    // defs_updated clear it.
    if (code->as_string() == "ev.update_failed") {
      last_update_error_ = "";
      for (const auto& [k, v] : args)
        if (k == "error" && v.is_string()) last_update_error_ = v.as_string();
    } else if (code->as_string() == "ev.up_to_date" || code->as_string() == "ev.defs_updated") {
      last_update_error_.reset();
    }
    // A "to" made only of digits, such as "1234", becomes the new definitions_version; any other
    // value leaves it unchanged.
    if (code->as_string() == "ev.defs_updated") {
      for (const auto& [k, v] : args)
        if (k == "to" && v.is_string() && !v.as_string().empty() &&
            std::all_of(v.as_string().begin(), v.as_string().end(), [](char c) { return c >= '0' && c <= '9'; }))
          definitions_version_ = std::stoull(v.as_string());
    }
    journal("update", "updater", code->as_string(), std::move(args), now_ms);
  };
  if (update_reply_.is_array()) {
    for (const auto& m : update_reply_.as_array()) record(m);
  } else {
    record(update_reply_);
  }
  return ok(update_reply_);
}

Json Model::do_pause(const Json& req, int64_t now_ms) {
  std::string why;
  auto minutes = field<uint64_t>(req, "minutes", read_u64, true, &why);
  if (!minutes) return invalid(why);
  uint64_t now_s = secs(now_ms);
  // The span is clamped so now_s + span cannot exceed UINT64_MAX. Ten minutes at now_s 1000 gives
  // paused_until 1600. Zero minutes gives paused_until = now, and the next advance ends the pause.
  uint64_t span = *minutes > (UINT64_MAX - now_s) / 60 ? UINT64_MAX - now_s : *minutes * 60;
  paused_until_ = now_s + span;
  journal("info", "realtime", "ev.paused", {{"n", std::to_string(*minutes)}}, now_ms);
  return ok(nullptr);
}

// The resumed event is journaled only when a pause was active; resuming while not paused still
// answers ok.
Json Model::do_resume(int64_t now_ms) {
  if (paused_until_) {
    paused_until_.reset();
    journal("info", "realtime", "ev.resumed", {}, now_ms);
  }
  return ok(nullptr);
}

// target must be an object whose kind is a name from kTargetKinds or its index.
Json Model::do_scan_start(const Json& req, int64_t now_ms) {
  const Json* target = req.find("target");
  if (!target) return invalid(missing_field("target").message);
  if (!target->is_object()) return invalid(invalid_type(*target, "internally tagged enum ScanTarget").message);
  const Json* kind_v = target->find("kind");
  if (!kind_v) return invalid(missing_field("kind").message);
  size_t kind = 0;
  if (kind_v->kind() == Json::Kind::Uint && kind_v->as_uint() < kTargetKinds.size()) {
    kind = kind_v->as_uint();
  } else if (kind_v->is_string()) {
    auto it = std::find(kTargetKinds.begin(), kTargetKinds.end(), kind_v->as_string());
    if (it == kTargetKinds.end()) return invalid(unknown_variant(kind_v->as_string(), kTargetKinds).message);
    kind = static_cast<size_t>(it - kTargetKinds.begin());
  } else {
    return invalid(invalid_type(*kind_v, "variant identifier").message);
  }

  Scan s;
  s.kind = std::string(kTargetKinds[kind]);
  std::string why;
  // A path target reads path and label before checking for a running scan, so malformed fields are
  // reported first. The target is the label when one is given.
  if (kind == 0) {
    auto path = field<std::string>(*target, "path", read_path, true, &why);
    if (!path) return invalid(why);
    auto label = field<std::string>(*target, "label", read_string, false, &why);
    if (!why.empty()) return invalid(why);
    if (scan_) return fail("err.scan_busy", {});
    if (!exists_no_follow(*path)) return fail("err.path_missing", {{"path", *path}});
    s.target = label ? *label : *path;
    s.files = walk_files(*path);
    s.total = s.files.size();
  } else {
    // Mail and full targets have fixed file counts, 120 and 4800, and a mail scan needs at least
    // one mail client.
    if (scan_) return fail("err.scan_busy", {});
    if (kind == 1 && mail_clients_.empty()) return fail("err.no_mail_clients", {});
    s.target = kind == 1 ? "@target.mail" : "@target.full";
    s.total = kind == 1 ? 120 : 4800;
  }
  // A configured file count replaces the total. A path scan keeps its walked list, so scan_file
  // cycles through those names.
  if (scan_config_.files) s.total = *scan_config_.files;
  // Threats are capped at the file count, so a scan cannot report more threats than it has files.
  s.threats = std::min(scan_config_.threats, s.total);
  s.started_ms = now_ms;
  // Rate and counting time are copied at start; later set_scan_config calls do not change a
  // running scan.
  s.rate = scan_config_.rate;
  s.count_ms = scan_config_.count_ms;
  Json::Object args{{"target", s.target}};
  scan_ = std::move(s);
  journal("scan", "scanner", "ev.scan_started", args, now_ms);
  return ok(msg("ev.scan_started", args));
}

// Files done so far still count towards files_scanned. Cancelling with no scan answers ok and
// journals nothing.
Json Model::do_scan_cancel(int64_t now_ms) {
  if (scan_) {
    files_scanned_ += progress(*scan_, now_ms).done;
    journal("scan", "scanner", "ev.scan_cancelled", {{"target", scan_->target}}, now_ms);
    scan_.reset();
  }
  return ok(nullptr);
}

Json Model::do_mail_dismiss(const Json& req) {
  std::string why;
  auto id = field<std::string>(req, "id", read_string, true, &why);
  if (!id) return invalid(why);
  // Only the first alert with the id is removed; an unknown id gives err.alert_missing.
  auto it = std::find_if(alerts_.begin(), alerts_.end(), [&](const SimAlert& a) { return a.id == *id; });
  if (it == alerts_.end()) return fail("err.alert_missing", {{"id", *id}});
  alerts_.erase(it);
  return ok(nullptr);
}

Json Model::do_set_option(const Json& req, int64_t now_ms) {
  std::string why;
  // mail_protection is optional: when absent or null nothing changes, and the reply reports the
  // current setting.
  auto on = field<bool>(req, "mail_protection", read_bool, false, &why);
  if (!why.empty()) return invalid(why);
  if (on) {
    // Turning protection on needs a mail client; turning it off is always allowed. Only a change
    // is journaled.
    if (*on && mail_clients_.empty()) return fail("err.no_mail_clients", {});
    if (*on != mail_enabled_) {
      mail_enabled_ = *on;
      journal("mail", "mail", *on ? "ev.mail_protection_on" : "ev.mail_protection_off", {}, now_ms);
    }
  }
  return ok(msg(mail_enabled_ ? "ev.mail_protection_on" : "ev.mail_protection_off"));
}

}  // namespace vond::sim
