/*
 * Starts, scripts and tears down a vond-sim child process for tests. start spawns the program with
 * the chosen folder and this process's pid, then polls the control socket with ping until the
 * child reports its own pid. Every scripting method (behave, fail, add_event and the rest) builds
 * a JSON order and sends it over the control socket through order, while ask and call talk to the
 * service socket as a client would. pid_ and folder_ are shared by all of them: stop needs pid_,
 * and every path and order depends on folder_, so start must succeed before orders work.
 */
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/error.hpp"
#include "base/paths.hpp"
#include "tests/sim/sim_control.hpp"
#include "tests/sim/sim_wire.hpp"

// Passed to posix_spawn so the child inherits HOME, VOND_HOME and the rest of the test
// environment.
extern char** environ;

namespace vond::sim {
namespace {

using Clock = std::chrono::steady_clock;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Describes a waitpid status for error messages; "ended" covers any status that is neither an exit
// nor a signal.
std::string exit_text(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

// An empty binary defers to VOND_SIM when start runs.
SimService::SimService(std::string binary) : binary_(std::move(binary)) {}

// Stops the child before removing its sockets, log and any folder created here.
SimService::~SimService() {
  stop();
  remove_files();
}

// All three paths derive from folder_, so they only mean something after start set it.
std::string SimService::socket_path() const { return service_socket_path(folder_); }
std::string SimService::control_path() const { return control_socket_path(folder_); }
std::string SimService::log_path() const { return requests_log_path(folder_); }

SimResult SimService::start(std::string folder, std::vector<std::string> extra) {
  if (running()) return err(std::string("the sim is already running"));
  std::string binary = binary_;
  if (binary.empty()) binary = env_bytes("VOND_SIM").value_or("");
  if (binary.empty()) return err(std::string("VOND_SIM is not set and no vond-sim program was given"));

  // Moving to a different folder cleans up the previous one first; restarting on the same folder
  // keeps made_folder_, so a folder made earlier is still removed later.
  if (!folder_.empty() && folder != folder_) remove_files();
  // An empty folder gets a fresh unique temp folder that this object owns and removes.
  if (folder.empty()) {
    std::string pattern = path_join(temp_dir(), "vond-sim-XXXXXX");
    // mkdtemp rewrites the XXXXXX in place, hence pattern.data().
    if (!::mkdtemp(pattern.data())) return err("cannot create a folder from " + pattern + ": " + os_error_text(errno));
    folder = pattern;
    made_folder_ = true;
  } else {
    struct stat st{};
    // A missing folder is created with its parents and becomes owned; an existing folder other
    // than the current one is not owned, so only known files are removed from it later.
    if (::stat(folder.c_str(), &st) != 0) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec) return err("cannot create " + folder + ": " + ec.message());
      made_folder_ = true;
    } else if (folder != folder_) {
      made_folder_ = false;
    }
  }
  folder_ = folder;

  // argv points into the strings held by args, which must outlive the spawn call.
  std::vector<std::string> args = {binary, "--home", folder_, "--parent", std::to_string(::getpid())};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno.
  if (int e = ::posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv.data(), environ); e != 0)
    return err("cannot start " + binary + ": " + os_error_text(e));
  pid_ = pid;

  auto deadline = Clock::now() + std::chrono::seconds(10);
  Json ping = Json::object({{"order", "ping"}});
  for (;;) {
    int status = 0;
    // If the child exits before answering, the wait ends at once with its exit status instead of
    // running out the 10 s.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      forget_folder();
      return err("vond-sim " + exit_text(status) + " before it listened");
    }
    // Only our own child counts: another sim may still listen on the same folder.
    if (auto answer = order(ping)) {
      const Json* pid = answer->find("pid");
      // The ping answer must carry this child's pid as an unsigned number; any other answer keeps
      // the loop polling every 5 ms.
      if (pid && pid->kind() == Json::Kind::Uint && pid->as_uint() == static_cast<uint64_t>(pid_)) return {};
    }
    // The control path is read before forget_folder clears folder_, which the path is built from.
    if (Clock::now() > deadline) {
      stop();
      std::string path = control_path();
      forget_folder();
      return err("vond-sim did not answer on " + path + " within 10 s");
    }
    sleep_ms(5);
  }
}

// Sends SIGTERM and polls for up to 5 s, then sends SIGKILL and blocks until the child is reaped;
// a waitpid error other than EINTR also ends the wait.
void SimService::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    sleep_ms(2);
  }
  pid_ = -1;
}

// Used when start fails; unlike remove_files it leaves sockets and log in place, removing only a
// folder made here.
void SimService::forget_folder() {
  // The files there may belong to another sim; only a folder made here goes.
  std::error_code ec;
  if (made_folder_) std::filesystem::remove_all(folder_, ec);
  folder_.clear();
  made_folder_ = false;
}

// An owned folder is removed whole; otherwise only the two sockets and the request log are
// removed, leaving anything else there.
void SimService::remove_files() {
  if (folder_.empty()) return;
  std::error_code ec;
  // Sockets that a killed sim could not remove, and ones moved to /tmp.
  std::filesystem::remove(socket_path(), ec);
  std::filesystem::remove(control_path(), ec);
  if (made_folder_) {
    std::filesystem::remove_all(folder_, ec);
  } else {
    std::filesystem::remove(log_path(), ec);
  }
  folder_.clear();
  made_folder_ = false;
}

// Each LF-terminated line of the log is one request; a missing log gives no lines and a last line
// without LF is dropped.
std::vector<std::string> SimService::requests() const {
  std::vector<std::string> lines;
  std::ifstream in(log_path(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  size_t start = 0;
  for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(text.substr(start, lf - start));
  return lines;
}

Result<std::string, std::string> SimService::ask(std::string_view line) const { return exchange(socket_path(), line); }

// Success needs "ok" to be boolean true; otherwise the whole reply line, minus its LF, becomes the
// error. A missing "data" gives a null Json.
Result<Json, std::string> SimService::call(const Json& request) const {
  auto r = ask(request.dump());
  if (!r) return err(r.error());
  auto reply = parse_json(*r);
  if (!reply) return err("unreadable reply " + *r + ": " + reply.error().text());
  const Json* ok = reply->find("ok");
  if (!ok || !ok->is_bool() || !ok->as_bool()) {
    std::string line = *r;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return err(line);
  }
  const Json* data = reply->find("data");
  return data ? *data : Json();
}

// Refuses before start; on failure the answer's "error" string is preferred, falling back to the
// raw answer.
Result<Json, std::string> SimService::order(const Json& order) const {
  if (folder_.empty()) return err(std::string("the sim was not started"));
  auto r = exchange(control_path(), order.dump());
  if (!r) return err(r.error());
  auto answer = parse_json(*r);
  if (!answer) return err("unreadable control answer " + *r + ": " + answer.error().text());
  const Json* ok = answer->find("ok");
  if (!ok || !ok->is_bool() || !ok->as_bool()) {
    const Json* why = answer->find("error");
    return err(why && why->is_string() ? why->as_string() : *r);
  }
  const Json* data = answer->find("data");
  return data ? *data : Json();
}

// The behaviour's fields are copied first, so cmd and times from the Match are filled in only
// where the behaviour did not set them.
SimResult SimService::behave(const Json& behaviour, const Match& m) const {
  Json o = Json::object({{"order", "behave"}});
  if (behaviour.is_object())
    for (const auto& [k, v] : behaviour.as_object()) o.set(k, v);
  if (!m.cmd.empty() && !o.find("cmd")) o.set("cmd", m.cmd);
  if (!o.find("times")) o.set("times", m.times);
  auto r = order(o);
  if (!r) return err(r.error());
  return {};
}

// Builds {"kind": kind} plus the extra fields, then sends it through behave.
SimResult SimService::behave_kind(std::string_view kind, const Match& m, Json::Object extra) const {
  Json b = Json::object({{"kind", kind}});
  for (auto& [k, v] : extra) b.set(k, std::move(v));
  return behave(b, m);
}

namespace {
// Two lowercase hex digits per byte, high nibble first, so raw bytes, even ones that are not
// UTF-8, travel inside JSON; a byte of 10 becomes "0a".
std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
}  // namespace

SimResult SimService::reply_raw(std::string_view bytes, const Match& m) const {
  return behave_kind("raw", m, {{"hex", to_hex(bytes)}});
}
SimResult SimService::reply_garbage(const Match& m) const { return behave_kind("garbage", m); }
SimResult SimService::reply_not_utf8(const Match& m) const { return behave_kind("not_utf8", m); }
SimResult SimService::close_without_answer(const Match& m) const { return behave_kind("close", m); }
SimResult SimService::reset_connection(const Match& m) const { return behave_kind("reset", m); }
SimResult SimService::never_answer(const Match& m) const { return behave_kind("silent", m); }
// release takes no fields and no Match.
SimResult SimService::release_held() const {
  auto r = order(Json::object({{"order", "release"}}));
  if (!r) return err(r.error());
  return {};
}
SimResult SimService::reply_huge(uint64_t pad_bytes, const Match& m) const {
  return behave_kind("huge", m, {{"size", pad_bytes}});
}
SimResult SimService::reply_then(std::string_view after, const Match& m) const {
  return behave_kind("trailing", m, {{"hex", to_hex(after)}});
}
SimResult SimService::reply_crlf(const Match& m) const { return behave_kind("crlf", m); }
SimResult SimService::reply_without_newline(const Match& m) const { return behave_kind("no_newline", m); }
SimResult SimService::reply_data(const Json& data, const Match& m) const {
  return behave_kind("reply", m, {{"data", data}});
}
// error and error_msg are each sent only when given, so a case can test one, both or neither.
SimResult SimService::fail(const Match& m, std::optional<Json> error_msg, std::optional<Json> error) const {
  Json::Object extra;
  if (error) extra.emplace_back("error", std::move(*error));
  if (error_msg) extra.emplace_back("error_msg", std::move(*error_msg));
  return behave_kind("fail", m, std::move(extra));
}
// A normal reply, held back by delay_ms.
SimResult SimService::delay(uint64_t ms, const Match& m) const {
  return behave_kind("normal", m, {{"delay_ms", ms}});
}

// Each name in what is sent as a string in a JSON array.
SimResult SimService::clear(std::vector<std::string> what) const {
  Json::Array items;
  for (auto& w : what) items.push_back(std::move(w));
  auto r = order(Json::object({{"order", "clear"}, {"what", Json(std::move(items))}}));
  if (!r) return err(r.error());
  return {};
}

// Sets fields and drops keys in a single order.
SimResult SimService::set_status(const Json::Object& set, const std::vector<std::string>& drop) const {
  Json::Array d;
  for (const auto& k : drop) d.push_back(k);
  auto r = order(Json::object({{"order", "status_set"}, {"set", Json(set)}, {"drop", Json(std::move(d))}}));
  if (!r) return err(r.error());
  return {};
}

SimResult SimService::set_state(const Json::Object& fields) const {
  auto r = order(Json::object({{"order", "state_set"}, {"set", Json(fields)}}));
  if (!r) return err(r.error());
  return {};
}

namespace {
// Merges an object's fields into the order; fields that are not an object are ignored.
Json with_order(std::string_view name, const Json& fields) {
  Json o = Json::object({{"order", name}});
  if (fields.is_object())
    for (const auto& [k, v] : fields.as_object()) o.set(k, v);
  return o;
}
// Pending, quarantine and alert ids are strings; an answer without a string id is an error.
Result<std::string, std::string> text_id(Result<Json, std::string> r) {
  if (!r) return err(r.error());
  const Json* id = r->find("id");
  if (!id || !id->is_string()) return err(std::string("no id in the answer"));
  return id->as_string();
}
}  // namespace

Result<uint64_t, std::string> SimService::add_event(const Json& event) const {
  auto r = order(with_order("event_add", event));
  if (!r) return err(r.error());
  const Json* id = r->find("id");
  // Event ids are unsigned integers, unlike the string ids above.
  if (!id || id->kind() != Json::Kind::Uint) return err(std::string("no id in the answer"));
  return id->as_uint();
}

Result<std::string, std::string> SimService::add_pending(const Json& entry) const {
  return text_id(order(with_order("pending_add", entry)));
}
Result<std::string, std::string> SimService::add_quarantine(const Json& entry) const {
  return text_id(order(with_order("quarantine_add", entry)));
}
Result<std::string, std::string> SimService::add_alert(const Json& alert) const {
  return text_id(order(with_order("alert_add", alert)));
}

SimResult SimService::set_update_reply(const Json& reply) const {
  auto r = order(Json::object({{"order", "update_reply"}, {"reply", reply}}));
  if (!r) return err(r.error());
  return {};
}

SimResult SimService::configure_scan(std::optional<uint64_t> files, double rate, uint64_t count_ms,
                                     uint64_t threats) const {
  // A missing file count is sent as JSON null.
  auto r = order(Json::object({{"order", "scan_config"},
                               {"files", files ? Json(*files) : Json()},
                               {"rate", rate},
                               {"count_ms", count_ms},
                               {"threats", threats}}));
  if (!r) return err(r.error());
  return {};
}

}  // namespace vond::sim
