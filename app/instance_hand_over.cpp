/*
 * Decides at launch whether this process becomes the single running copy or passes its arguments
 * and working folder to one already running. claim runs the facility once. In the running copy,
 * each later launch arrives through handed_to_us. Before attach supplies the application, it only
 * records that the main window must be shown. After attach, it forwards the launch to the
 * application.
 */
#include "app/instance_hand_over.hpp"

#include <unistd.h>

#include <cstdlib>

#include "app/setup.hpp"

namespace vond::app {

namespace {

std::string working_folder() {
  std::string cwd;
  // getcwd with a null buffer and size 0 allocates the text, which is freed here; when it fails
  // the folder stays empty.
  if (char* c = ::getcwd(nullptr, 0)) {
    cwd = c;
    std::free(c);
  }
  return cwd;
}

}  // namespace

ClaimInstance claim_instance_socket(std::string identifier) {
  return [identifier = std::move(identifier)](const std::vector<std::string>& args, const std::string& cwd,
                                              platform::HandOver on_hand_over) {
    return platform::claim_single_instance(platform::instance_socket_path(identifier), args, cwd,
                                           std::move(on_hand_over));
  };
}

InstanceHandOver::InstanceHandOver(ClaimInstance claim) : claim_(std::move(claim)) {}

Result<InstanceHandOver::Claimed, std::string> InstanceHandOver::claim(const std::vector<std::string>& args) {
  auto claimed = claim_(args, working_folder(), [this](std::vector<std::string> later_args, std::string later_cwd) {
    handed_to_us(later_args, later_cwd);
  });
  if (!claimed) return err(std::move(claimed).error());
  if (claimed->handed_over) return Claimed::handed_over;
  // Only the running copy keeps the facility's handle, for the object's whole life.
  primary_ = std::move(claimed->primary);
  return Claimed::running_copy;
}

void InstanceHandOver::handed_to_us(const std::vector<std::string>& args, const std::string& cwd) {
  std::lock_guard lock(mu_);
  // Any number of hand-overs before attach collapse into one flag, so the window is shown once
  // when the application arrives.
  if (running_)
    on_second_instance(*running_, args, cwd);
  else
    show_when_ready_ = true;
}

void InstanceHandOver::attach(platform::App& app) {
  std::lock_guard lock(mu_);
  running_ = &app;
  if (show_when_ready_) show_main_window(app);
}

}  // namespace vond::app
