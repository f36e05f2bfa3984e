/*
 * Asks the user for a file or folder through a native chooser and returns its local path, its URI,
 * or nothing. On the main thread the dialog runs modally and answers directly. From another thread
 * the work is posted to the loop and the dialog is shown without blocking. The caller then waits
 * on a promise that the response signal fulfils.
 */
#include "platform/gtk/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <future>

namespace vond::platform::gtk {

namespace {

// A local filename wins over a URI; any response other than ACCEPT gives no answer.
DialogAnswer answer_of(GtkFileChooserNative* chooser, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  if (gchar* file = gtk_file_chooser_get_filename(fc)) {
    PickedPath p{file};
    g_free(file);
    return p;
  }
  if (gchar* uri = gtk_file_chooser_get_uri(fc)) {
    PickedUrl u{uri};
    g_free(uri);
    return u;
  }
  return std::nullopt;
}

GtkFileChooserNative* make_chooser(bool folder, const std::string& title) {
  return gtk_file_chooser_native_new(title.c_str(), nullptr,
                                     folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                     nullptr, nullptr);
}

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(App& app) : app_(app) {}

  DialogAnswer pick(bool folder, const std::string& title) override {
    if (app_.on_main_thread()) {
      GtkFileChooserNative* chooser = make_chooser(folder, title);
      gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser));
      DialogAnswer a = answer_of(chooser, response);
      g_object_unref(chooser);
      return a;
    }
    auto answer = std::make_shared<std::promise<DialogAnswer>>();
    auto future = answer->get_future();
    bool posted = app_.post_to_main([folder, title, answer] {
      GtkFileChooserNative* chooser = make_chooser(folder, title);
      // This heap copy keeps the promise alive until the response, where it is deleted along with
      // the dialog's reference.
      auto* keep = new std::shared_ptr<std::promise<DialogAnswer>>(answer);
      g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                         auto* promise = static_cast<std::shared_ptr<std::promise<DialogAnswer>>*>(data);
                         (*promise)->set_value(answer_of(GTK_FILE_CHOOSER_NATIVE(dialog), response));
                         delete promise;
                         g_object_unref(dialog);
                       }),
                       keep);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
    // If the loop no longer takes tasks, no dialog is shown and the answer is empty.
    if (!posted) return std::nullopt;
    return future.get();
  }

 private:
  App& app_;
};

}  // namespace

std::unique_ptr<Dialogs> make_gtk_dialogs(App& app) { return std::make_unique<GtkDialogs>(app); }

}  // namespace vond::platform::gtk
