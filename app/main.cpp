// The program: registers the facilities and handlers, builds the application context once on a
// thread with an 8 MiB stack, hands over to a running copy or becomes it, and runs the event loop.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/instance_hand_over.hpp"
#include "app/own_stack.hpp"
#include "app/setup.hpp"
#include "base/error.hpp"
#include "frontend/manifest.hpp"
#include "platform/executable.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/login_item.hpp"
#include "platform/uncut_work.hpp"
#include "tray/startup.hpp"

namespace {

using vond::Result;
namespace gtk = vond::platform::gtk;
namespace frontend = vond::frontend;

constexpr size_t kContextStack = 8388608;

[[noreturn]] void stop(int status, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(status);
}

// The manifest turned into what the toolkit needs; fails when the entry page is not built in.
Result<gtk::AppSpec, std::string> build_context() {
  bool has_entry = false;
  for (const auto& f : frontend::compressed_page_files()) has_entry = has_entry || f.name == frontend::kEntry;
  if (!has_entry) return vond::err("the page " + std::string(frontend::kEntry) + " is not built into the program");

  gtk::AppSpec spec;
  spec.name = frontend::kProductName;
  spec.version = frontend::kVersion;
  spec.identifier = frontend::kIdentifier;
  const auto& w = frontend::kMainWindow;
  spec.window = gtk::WebWindowSpec{
      .label = std::string(w.label),
      .title = std::string(w.title),
      .width = w.width,
      .height = w.height,
      .min_width = w.min_width,
      .min_height = w.min_height,
      .visible = w.visible,
      .center = w.center,
      .resizable = w.resizable,
      .decorations = w.decorations,
      .focus = w.focus,
      .icon_rgba = std::string(frontend::window_icon_rgba()),
      .icon_size = static_cast<int>(frontend::kWindowIconSize),
  };
  spec.entry = frontend::kEntry;
  spec.content_security_policy = frontend::kContentSecurityPolicy;
  spec.page_file = frontend::page_file;
  spec.content_type = frontend::content_type_for;
  spec.commands = vond::app::invoke_handler;
  spec.on_window_event = vond::app::handle_window_event;
  return spec;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  bool automation = false;
  for (const auto& a : args) automation = automation || a == "--automation";

  // The application context, once, on its own thread with a large stack.
  auto context = vond::app::run_on_own_stack(kContextStack, build_context);
  if (!context) stop(101, "unable to create thread with 8MiB stack: " + vond::os_error_text(context.error()));
  if (!*context) stop(101, "failed to build the application context: " + context->error());
  gtk::AppSpec spec = std::move(*context).value();
  spec.automation = automation;

  // A running copy takes over before any window or tray icon exists.
  vond::app::InstanceHandOver hand_over(vond::app::claim_instance_socket(std::string(frontend::kIdentifier)));
  auto claimed = hand_over.claim(args);
  if (!claimed) stop(101, "nu pot porni aplicația Vond: " + claimed.error());
  if (*claimed == vond::app::InstanceHandOver::Claimed::handed_over) {
    std::fflush(nullptr);
    std::_Exit(0);
  }

  std::unique_ptr<vond::platform::LoginItem> login_item;
  if (auto exe = vond::platform::current_executable_path())
    login_item = vond::platform::make_xdg_autostart(std::string(frontend::kIdentifier),
                                                    std::string(frontend::kProductName), *exe, {"--background"});

  // Setup is given the application it runs in, so it uses nothing that is set after this point.
  spec.setup = [&](gtk::GtkApp& gtk_app) {
    vond::app::SetupEnv env;
    env.args = args;
    env.set_accessory_policy = [app = &gtk_app] { gtk::set_accessory_policy(*app); };
    env.tray_startup = vond::tray::tray_startup;
    env.login_item = login_item.get();
    return vond::app::setup(gtk::as_app(gtk_app), env);
  };

  auto built = gtk::build_gtk_app(std::move(spec), argc, argv);
  if (!built) stop(101, "nu pot porni aplicația Vond: " + built.error());
  gtk::GtkApp* app = *built;
  hand_over.attach(gtk::as_app(*app));

  int status = gtk::run_gtk_app(*app);
  // Nothing is cleaned up at exit beyond a tray picture folder made for this run alone (removed as
  // the loop ended), and the poll and menu threads are not waited for; but an uninstall or a move
  // to the Trash under way is let finish, and none begins after this.
  vond::platform::uncut_work_gate().close_and_wait();
  std::fflush(nullptr);
  if (const int signo = gtk::ending_signal(*app)) {
    // Ended by the signal, as it asked, only later.
    std::signal(signo, SIG_DFL);
    std::raise(signo);
  }
  std::_Exit(status);
}
