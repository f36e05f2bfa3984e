#pragma once
// One running copy: a later launch hands its arguments and working folder over to the running
// copy and exits before any window or tray icon exists; the running copy shows its main window.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/single_instance.hpp"

namespace vond::app {

// The single-instance facility: hands args and cwd over to a running copy, or makes this process
// the running copy, which calls on_hand_over for each later launch (platform::claim_single_instance).
using ClaimInstance = std::function<Result<platform::InstanceClaim, std::string>(
    const std::vector<std::string>& args, const std::string& cwd, platform::HandOver on_hand_over)>;

// The program's: the facility on the instance socket of identifier (platform::instance_socket_path).
ClaimInstance claim_instance_socket(std::string identifier);

class InstanceHandOver {
 public:
  enum class Claimed { running_copy, handed_over };

  explicit InstanceHandOver(ClaimInstance claim);
  InstanceHandOver(const InstanceHandOver&) = delete;
  InstanceHandOver& operator=(const InstanceHandOver&) = delete;

  // Hands args and this process's working folder (empty when it cannot be read) over to a running
  // copy, or makes this process the running copy; the facility's error as it is. Once, before
  // the application is built: on handed_over the caller exits with status 0.
  Result<Claimed, std::string> claim(const std::vector<std::string>& args);

  // The running copy's application now exists: a later launch that came while it was being built
  // shows its main window now, every later one at once (on_second_instance). Once.
  void attach(platform::App& app);

 private:
  void handed_to_us(const std::vector<std::string>& args, const std::string& cwd);

  ClaimInstance claim_;
  // One lock over the check and the store, so that no hand-over is lost between them.
  std::mutex mu_;
  platform::App* running_ = nullptr;
  bool show_when_ready_ = false;
  // Last, so that it ends first: its listener thread calls handed_to_us.
  std::unique_ptr<platform::SingleInstance> primary_;
};

}  // namespace vond::app
