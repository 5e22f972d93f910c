// The two windows start-up shows before the main window exists, on the gtk port:
// - the password prompt: a modal dialog with one masked box that closes with OK at the key release
//   after which the request's `accepts` approves the text; closing it otherwise answers Cancel;
// - the installer window: an 80 x 80 borderless, rounded square with an animated activity
//   indicator, centred on the screen, that refuses to close until its object is destroyed.
// GTK must be started. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "port/port.h"

namespace lumo::port {

ModalResult RunPasswordPrompt(const PasswordPromptSpec& request, GtkWindow* parent);

std::unique_ptr<InstallerWindow> OpenInstallerWindow(const InstallerWindowSpec& request);

}  // namespace lumo::port
