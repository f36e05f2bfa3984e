#pragma once
// The open dialog facility on GtkFileChooserNative.
#include <memory>

#include "platform/app.hpp"
#include "platform/dialogs.hpp"

namespace vond::platform::gtk {

// Dialogs shown on the main thread (through app) while the calling thread waits. Called on the
// main thread itself, the dialog runs modally there.
std::unique_ptr<Dialogs> make_gtk_dialogs(App& app);

}  // namespace vond::platform::gtk
