// The file dialogs of the gtk port: GTK's own file chooser dialog, for open,
// save and folder selection, run modally in a nested main loop.
//
// The port translates the dialog request as a Windows user would expect it to
// behave: filter patterns ("*.png;*.jpg") match names without regard to case,
// "*.*" matches every name (with or without a dot), and the save dialog adds
// the default extension to a chosen name that has none. GTK must be started.
// UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "port/port.h"
#include "util/status.h"

namespace lumo::port {

// Shows the dialog `request` describes, above `parent` when given. OK answers
// the chosen path in *paths (one entry, no trailing slash for a folder; every
// chosen file for an open dialog asked for several); cancelling or closing the
// dialog answers an empty list. Both are ok.
Status RunFileDialog(const FileDialogSpec& request, GtkWindow* parent,
                     std::vector<std::string>* paths);

// A new filter named `filter.name` holding each of its ";"-separated patterns
// (blank ones skipped). The caller owns the floating reference.
GtkFileFilter* NewFileFilter(const FileFilter& filter);

}  // namespace lumo::port
