/*
 * Runs a single-window WebKitGTK application. GtkApp builds a web context whose custom scheme
 * serves page bytes from the spec's callbacks. On the loop's first pass it creates one window with
 * a web view, then routes string messages from the bridge world to the spec's command handler and
 * answers each with a string reply. Other threads reach the GTK loop through post_to_main, which
 * queues closures as idle sources until run sets quitting_ after gtk_main returns. Signal handlers
 * confine navigation, responses, popups, permissions and file choosers. SIGTERM, SIGINT and SIGHUP
 * end the loop the way request_exit does, and the first of them is recorded.
 */
#include "platform/gtk/gtk_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "base/json.hpp"
#include "platform/dialogs.hpp"
#include "platform/executable.hpp"
#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/notifier.hpp"
#include "platform/tray.hpp"

namespace vond::platform::gtk {

namespace {

// emit places the result directly as a script argument, so even payload_json reaches the page as a
// string, not as a parsed object.
std::string json_quoted(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

// The request URI without its fragment.
std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

// substr(0, n) clamps to the length of s, so a string shorter than the prefix just compares
// unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Every answer, failures included, is a value for the bridge script (see bridge_reply).
void reply_to_call(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
  JSCValue* v = jsc_value_new_string(js, text.c_str());  // the reply text holds no NUL
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

}  // namespace

class GtkApp;

// Pairs a label with a GTK toplevel and its web view without owning either; create_window keeps
// the window alive with its own reference. hide only hides the widget and reports success.
class WebWindow final : public Window {
 public:
  WebWindow(std::string label, GtkWidget* window, WebKitWebView* view)
      : label_(std::move(label)), window_(window), view_(view) {}
  const std::string& label() const override { return label_; }
  bool hide() override {
    gtk_widget_hide(window_);
    return true;
  }
  GtkWidget* widget() const { return window_; }
  WebKitWebView* view() const { return view_; }

 private:
  std::string label_;
  GtkWidget* window_;
  WebKitWebView* view_;
};

class GtkApp final : public App {
 public:
  explicit GtkApp(AppSpec spec) : spec_(std::move(spec)), main_thread_(std::this_thread::get_id()) {
    entry_uri_ = std::string(kOrigin) + spec_.entry;
    make_context();
    tray_ = make_appindicator_tray(*this);
    notifier_ = make_libnotify_notifier();
    dialogs_ = make_gtk_dialogs(*this);
  }

  // --- App
  bool post_to_main(std::function<void()> task) override {
    {
      // Once run has left gtk_main, tasks are refused with false rather than queued for a loop
      // that will not run them again.
      std::lock_guard lock(mu_);
      if (quitting_) return false;
    }
    // GLib carries only a raw pointer, so the closure is boxed on the heap; the destroy notify
    // deletes it when the source is removed.
    auto* boxed = new std::function<void()>(std::move(task));
    // g_idle_add_full may be called from any thread; the source attaches to the default main
    // context, which gtk_main runs, and fires once.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
  }

  // On the main thread the task runs inline, because waiting for the loop from inside it would
  // never return. Elsewhere the caller blocks until the posted task has run; if posting is
  // refused, the task is dropped and the call returns at once.
  void run_on_main(std::function<void()> task) override {
    if (on_main_thread()) {
      task();
      return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    if (!post_to_main([task = std::move(task), done] {
          task();
          done->set_value();
        }))
      return;
    future.wait();
  }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  // Posted even from the main thread, so it runs on a later loop pass. It finds the window only
  // when spec_.window.label is "main"; otherwise, or before create_window, nothing happens.
  void show_main_window() override {
    (void)post_to_main([this] {
      WebWindow* w = find_window("main");
      if (!w) return;
      GtkWindow* win = GTK_WINDOW(w->widget());
      gtk_widget_show(w->widget());
      gtk_window_deiconify(win);
      gtk_window_present(win);
    });
  }

  // Builds a call such as vondNativeEvent("ready","{\"n\":1}") and evaluates it in kBridgeWorld of
  // every window, ignoring results. It fails only when the loop no longer takes tasks.
  Result<void, std::string> emit(std::string_view event, std::string_view payload_json) override {
    std::string script = "vondNativeEvent(" + json_quoted(event) + "," + json_quoted(payload_json) + ")";
    if (!post_to_main([this, script = std::move(script)] {
          for (auto& w : windows_)
            webkit_web_view_evaluate_javascript(w->view(), script.c_str(), static_cast<gssize>(script.size()),
                                                kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
        }))
      return err(std::string("the event loop is not running"));
    return {};
  }

  bool request_exit(int status) override {
    // The status is stored before quitting so run returns it; false means the loop had already
    // ended.
    return post_to_main([this, status] {
      exit_status_ = status;
      gtk_main_quit();
    });
  }

  Result<std::string, int> executable_path() const override { return current_executable_path(); }

  TrayFacility& tray() override { return *tray_; }
  Notifier& notifier() override { return *notifier_; }
  Dialogs& dialogs() override { return *dialogs_; }

  // --- Running
  int run() {
    // Asked to end by a signal, the program leaves its loop and ends as it would by quitting.
    for (Ending& e : endings_) {
      // The signal callback receives only the Ending, so each one gets its back pointer first;
      // endings_ is a member array, so these addresses stay valid.
      e.app = this;
      g_unix_signal_add(e.signo, &GtkApp::on_ending_signal, &e);
    }
    // At high priority this fires before default-priority idle tasks queued earlier, so the window
    // exists and setup has run before them.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
          static_cast<GtkApp*>(self)->on_loop_ready();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    {
      std::lock_guard lock(mu_);
      // From here post_to_main refuses work, so emit reports an error and run_on_main returns
      // instead of waiting.
      quitting_ = true;
    }
    end_appindicator_tray(*tray_);
    // Stays 0 when a signal, not request_exit, ended the loop.
    return exit_status_;
  }

  int ending_signal() const { return ending_signal_; }

  // Takes effect only once the window labelled "main" exists, i.e. from setup onward.
  void set_accessory() {
    if (WebWindow* w = find_window("main")) gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w->widget()), TRUE);
    if (WebWindow* w = find_window("main")) gtk_window_set_skip_pager_hint(GTK_WINDOW(w->widget()), TRUE);
  }

 private:
  // Linear search; the first window with the label wins.
  WebWindow* find_window(std::string_view label) {
    for (auto& w : windows_)
      if (w->label() == label) return w.get();
    return nullptr;
  }

  void make_context() {
    // Per-app storage under the XDG user data and cache directories, named by the identifier.
    std::string data_dir = std::string(g_get_user_data_dir()) + "/" + spec_.identifier;
    std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + spec_.identifier;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the manager, so the local one is dropped.
    g_object_unref(data);
    // serve receives this app as its user data; marking the scheme secure lets the page count as a
    // secure context.
    webkit_web_context_register_uri_scheme(context_, std::string(kScheme).c_str(), &GtkApp::serve, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_),
                                                          std::string(kScheme).c_str());
    // Automation is enabled only when the spec asks for it.
    if (spec_.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkApp::on_automation_started), this);
    }
  }

  // The window comes first so setup can find it. On failure, fflush(nullptr) flushes every stream
  // because _Exit runs no destructors, atexit handlers or stream flushing.
  void on_loop_ready() {
    create_window();
    if (!spec_.setup) return;
    auto ok = spec_.setup(*this);
    if (!ok) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ok.error().c_str());
      std::fflush(nullptr);
      std::_Exit(101);
    }
  }

  void create_window() {
    const WebWindowSpec& ws = spec_.window;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The detailed signal name matches only messages for kHandlerName, which is registered with
    // replies in the isolated kBridgeWorld.
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                     G_CALLBACK(&GtkApp::on_call), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, kBridgeWorld);
    // Both scripts go into the top frame only, at document start, and only on URIs matching
    // kOrigin followed by anything. The bridge script runs in its own world and the page script in
    // the page's world.
    std::string allow_pattern = std::string(kOrigin) + "*";
    const char* allow[] = {allow_pattern.c_str(), nullptr};
    WebKitUserScript* bridge = webkit_user_script_new_for_world(
        kBridgeWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kBridgeWorld, allow, nullptr);
    WebKitUserScript* page = webkit_user_script_new(kPageWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_content_manager_add_script(content, page);
    // The content manager keeps its own references to the added scripts.
    webkit_user_script_unref(bridge);
    webkit_user_script_unref(page);

    // The web context and content manager must be given at construction; the content manager is
    // then held by the view.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              content, "is-controlled-by-automation",
                                              spec_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    // Drawn on the CPU: the page is a few flat panels, and a GL context (in software where no GPU
    // is usable) costs both processes memory, the first paint time and a rasteriser on each change.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), this);
    // These handlers need no app state, so they get no user data.
    g_signal_connect(view, "create", G_CALLBACK(&GtkApp::on_create), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(&GtkApp::on_permission_request), nullptr);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(&GtkApp::on_run_file_chooser), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(&GtkApp::on_view_close), this);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), ws.title.c_str());
    // Sizes are computed from the screen before the window is first shown.
    const WindowSizes sizes = window_sizes(window, ws);
    gtk_window_set_default_size(GTK_WINDOW(window), sizes.initial.width, sizes.initial.height);
    set_minimum(window, sizes.minimum);
    gtk_window_set_resizable(GTK_WINDOW(window), ws.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), ws.decorations);
    gtk_window_set_accept_focus(GTK_WINDOW(window), ws.focus);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), ws.focus);
    if (ws.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // An icon is set only when the buffer is exactly icon_size squared times 4 bytes, e.g. 4096
    // bytes for 32; any other length leaves the window without an icon.
    if (ws.icon_size > 0 && ws.icon_rgba.size() == static_cast<size_t>(ws.icon_size) * ws.icon_size * 4) {
      GBytes* bytes = g_bytes_new(ws.icon_rgba.data(), ws.icon_rgba.size());
      GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, ws.icon_size, ws.icon_size,
                                                  ws.icon_size * 4);
      gtk_window_set_icon(GTK_WINDOW(window), icon);
      g_object_unref(icon);
      g_bytes_unref(bytes);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    g_object_ref_sink(window);  // the window lives until the process ends

    // Registered before the page loads so on_call and the delete handler can find the window.
    windows_.push_back(std::make_unique<WebWindow>(ws.label, window, view));
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkApp::on_delete_event), this);
    // The text scale can change while the program runs (the desktop's large-text switch).
    g_signal_connect(gtk_widget_get_screen(window), "notify::resolution", G_CALLBACK(&GtkApp::on_resolution), this);
    // Loading starts after all handlers are connected; a hidden window waits for show_main_window.
    webkit_web_view_load_uri(view, entry_uri_.c_str());
    if (ws.visible) gtk_widget_show(window);
  }

  // The window's sizes at the desktop's text scale, the screen's font resolution over 96 dpi (as
  // GDK_DPI_SCALE or the XSETTINGS Xft/DPI set it), by which WebKit zooms the page.
  WindowSizes window_sizes(GtkWidget* window, const WebWindowSpec& ws) const {
    // At 120 dpi the scale is 1.25; a non-positive resolution means none is set and gives scale 1.
    const double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(window));
    std::optional<Size> work_area;
    GdkDisplay* display = gtk_widget_get_display(window);
    // Falls back to the first monitor; with no monitor, work_area stays empty.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      work_area = Size{area.width, area.height};
    }
    return text_scaled_sizes({ws.width, ws.height}, {ws.min_width, ws.min_height}, dpi > 0 ? dpi / 96 : 1, work_area);
  }

  // Sets only the minimum-size hint.
  static void set_minimum(GtkWidget* window, Size minimum) {
    GdkGeometry hints{};
    hints.min_width = minimum.width;
    hints.min_height = minimum.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  bool is_own_page(WebKitWebView* view) const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && without_fragment(uri) == entry_uri_;
  }

  // --- Signal handlers
  static void serve(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* path_c = webkit_uri_scheme_request_get_path(request);
    std::string path = path_c ? path_c : "";
    // Every response, errors included, carries the content-security policy and nosniff. The body
    // is copied into GBytes, and the local references are dropped once the request is finished.
    auto respond = [&](int status, const char* reason, std::string body, std::string_view type) {
      gsize size = body.size();
      GBytes* bytes = g_bytes_new(body.data(), size);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
      std::string content_type(type);
      webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Type", content_type.c_str());
      soup_message_headers_append(headers, "Content-Security-Policy", self->spec_.content_security_policy.c_str());
      soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
      webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
      // Set after the headers, which would otherwise replace it.
      webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(stream);
      g_bytes_unref(bytes);
    };
    if (!starts_with(uri, kOrigin)) return respond(404, "Not Found", {}, "text/plain");
    // Without a page_file, every path is treated as missing and gets 404.
    auto file = self->spec_.page_file ? self->spec_.page_file(path) : Result<std::optional<std::string>, std::string>(std::nullopt);
    // The error text of page_file becomes the 500 body.
    if (!file) return respond(500, "Internal Server Error", file.error(), "text/plain; charset=utf-8");
    if (!*file) return respond(404, "Not Found", {}, "text/plain");
    respond(200, "OK", std::move(**file), self->spec_.content_type ? self->spec_.content_type(path) : "application/octet-stream");
  }

  // Navigation stays on the entry page of the app's own origin: links, scripts, dropped files
  // and new windows are refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    // Navigation is allowed only to the entry page, with any fragment; new windows are refused; a
    // response is used only when it comes from the origin and WebKit can display its MIME type, so
    // nothing else is loaded or downloaded. Other decision types go to WebKit's default.
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && without_fragment(uri) == self->entry_uri_)
          webkit_policy_decision_use(decision);
        else
          webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        const char* uri = webkit_uri_response_get_uri(response);
        if (uri && starts_with(uri, kOrigin) &&
            webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
          webkit_policy_decision_use(decision);
        else
          webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

  static gboolean on_ending_signal(gpointer data) {
    auto* e = static_cast<Ending*>(data);
    // Only the first signal is kept; the source stays installed, so a repeated signal quits again.
    if (!e->app->ending_signal_) e->app->ending_signal_ = e->signo;
    gtk_main_quit();
    return G_SOURCE_CONTINUE;
  }

  // Returning no view means no popup window is made.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
  }

  // File inputs in the page never open a dialog.
  static gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }

  // The page cannot close the window; under automation the end of the session ends the program.
  static void on_view_close(WebKitWebView*, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    // Outside automation the page's close request does nothing.
    if (self->spec_.automation) self->request_exit(0);
  }

  // A new text scale gives the window a new minimum; a window smaller than that is made as large.
  static void on_resolution(GdkScreen*, GParamSpec*, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    // Each window gets the minimum from spec_.window, recomputed at the new resolution.
    for (auto& w : self->windows_) set_minimum(w->widget(), self->window_sizes(w->widget(), self->spec_.window).minimum);
  }

  // The event goes by reference so the spec's handler can set close_prevented; TRUE keeps the
  // window, and FALSE lets GTK's default close proceed.
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    for (auto& w : self->windows_) {
      if (w->widget() != widget) continue;
      WindowEvent event{WindowEvent::Kind::CloseRequested};
      if (self->spec_.on_window_event) self->spec_.on_window_event(*w, event);
      return event.close_prevented ? TRUE : FALSE;
    }
    return FALSE;
  }

  static gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    // Only the first window's page is checked, whichever view sent the message.
    WebWindow* window = self->windows_.empty() ? nullptr : self->windows_.front().get();
    // The handler lives in the bridge world of the top frame only; check the page as well.
    JSCContext* context = jsc_value_get_context(value);
    if (!window || !self->is_own_page(window->view())) {
      reply_to_call(reply, context, bridge_reply(err(std::string("refused: not the application's page"))));
      return TRUE;
    }
    if (!jsc_value_is_string(value)) {
      reply_to_call(reply, context, bridge_reply(err(std::string("malformed command call"))));
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    // A message looks like {"cmd":"name","args":{...}} or carries "bytes" instead of "args"; a
    // null text parses as "" and is rejected below.
    auto parsed = parse_json(text ? text : "");
    g_free(text);
    const Json* cmd = parsed ? parsed->find("cmd") : nullptr;
    if (!cmd || !cmd->is_string()) {
      reply_to_call(reply, context, bridge_reply(err(std::string("malformed command call"))));
      return TRUE;
    }
    std::variant<Json, BytesPayload> payload;
    if (const Json* bytes = parsed->find("bytes"); bytes && bytes->is_array()) {
      BytesPayload raw;
      for (const Json& b : bytes->as_array())
        raw.bytes.push_back(static_cast<char>(b.kind() == Json::Kind::Uint ? b.as_uint() & 0xff : 0));
      payload = std::move(raw);
    } else if (const Json* args = parsed->find("args")) {
      payload = *args;
    } else {
      payload = Json::object();
    }

    // The reply and context are referenced because the answer may come later, from another thread;
    // deliver releases both.
    webkit_script_message_reply_ref(reply);
    JSCContext* js = JSC_CONTEXT(g_object_ref(context));
    CommandCall call(cmd->as_string(), std::move(payload), [self, reply, js](CommandAnswer answer) {
      // The value's text was written once, where the answer comes from (a job's thread for a
      // job), and is taken over whole: nothing is written again here or on the main thread.
      auto deliver = [reply, js, text = bridge_reply(std::move(answer))]() {
        reply_to_call(reply, js, text);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      };
      // Answered in place on the main thread; from other threads the answer is posted to the loop.
      if (self->on_main_thread())
        deliver();
      else
        (void)self->post_to_main(std::move(deliver));
    });
    bool handled = self->spec_.commands && self->spec_.commands(call, *self);
    // e.g. "Command foo not found". Returning TRUE tells WebKit this handler owns the reply.
    if (!handled) call.answer(err("Command " + call.name() + " not found"));
    return TRUE;
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    // A session gets the existing first view, not a new one.
    if (self->windows_.empty()) return nullptr;
    return self->windows_.front()->view();
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    auto* self = static_cast<GtkApp*>(self_ptr);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->spec_.name.c_str());
    // "1.2.3" gives 1, 2, 3; "2.5" gives 2, 5, 0; a part without digits gives 0; parts after the
    // third are ignored.
    guint64 parts[3] = {0, 0, 0};
    std::string_view v = self->spec_.version;
    for (int i = 0; i < 3 && !v.empty(); ++i) {
      size_t dot = v.find('.');
      std::string part(v.substr(0, dot));
      parts[i] = g_ascii_strtoull(part.c_str(), nullptr, 10);
      v = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
    }
    webkit_application_info_set_version(info, parts[0], parts[1], parts[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkApp::on_create_web_view), self);
  }

  AppSpec spec_;
  std::thread::id main_thread_;
  std::string entry_uri_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<WebWindow>> windows_;
  std::unique_ptr<TrayFacility> tray_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<Dialogs> dialogs_;
  // Guards quitting_, which post_to_main reads from any thread.
  std::mutex mu_;
  bool quitting_ = false;
  int exit_status_ = 0;
  struct Ending {
    int signo;
    GtkApp* app = nullptr;
  };
  std::array<Ending, 3> endings_{{{SIGTERM}, {SIGINT}, {SIGHUP}}};
  int ending_signal_ = 0;  // main thread
};

Result<GtkApp*, std::string> build_gtk_app(AppSpec spec, int& argc, char**& argv) {
  // gtk_init_check may strip toolkit options from argc and argv, hence the references. The message
  // names the --display value or DISPLAY, or is left empty.
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = gdk_get_display_arg_name();
    if (!display) display = g_getenv("DISPLAY");
    return err("cannot open display: " + std::string(display ? display : ""));
  }
  g_set_application_name(spec.name.c_str());
  return new GtkApp(std::move(spec));  // never destroyed: threads may use it until exit
}

// These wrappers expose GtkApp to callers that see only its declaration.
int run_gtk_app(GtkApp& app) { return app.run(); }

int ending_signal(const GtkApp& app) { return app.ending_signal(); }

void set_accessory_policy(GtkApp& app) { app.set_accessory(); }

App& as_app(GtkApp& app) { return app; }

}  // namespace vond::platform::gtk
