// Visual styles in the gtk port: a palette becomes one GTK CSS style sheet, installed on the
// default screen at application priority, so that every window of the process (main window,
// its menu bar, menus, dialogs, client-side title bars) is drawn in it at once. Removing it
// gives the system's theme back. A palette marked dark also asks the theme for its dark
// variant, for the parts the sheet does not name. The page inside the web view keeps its own
// look: a style dresses the window around it, not the application's content.
//
// The provider installed is owned here, one per process. GTK must be startable (a display);
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "port/port.h"
#include "util/status.h"

namespace lumo::port {

// The CSS style sheet of `palette` (GTK 3 syntax).
std::string GtkStyleSheet(const StylePalette& palette);

// The problems GTK's CSS parser reports for `css`, one text each (section and message); empty
// when the sheet is clean. Needs GTK started.
std::vector<std::string> GtkStyleSheetErrors(const std::string& css);

// Installs the style sheet of `palette` in place of the one installed before; null removes it
// and restores the theme's own variant. A failure leaves the previous look in place.
Status ApplyGtkStyle(const StylePalette* palette);

}  // namespace lumo::port
