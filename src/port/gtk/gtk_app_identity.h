// The gtk port's side of the application's identity on the desktop: the program name and class
// GTK gives the windows it opens (X11 WM_CLASS, the Wayland app id), and the icon list every
// GtkWindow without an icon of its own shows, the main window, the dialogs and the start-up
// windows alike. The tray icon shows the same list by default (gtk_tray.cpp reads it back with
// gtk_window_get_default_icon_list).
//
// None of this needs a display: the names and the list are kept by GLib and GTK until windows
// are opened. UI thread only.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

#include "port/port.h"
#include "util/status.h"

namespace lumo::port {

// The sizes the window icon is given in: what window switchers, task bars and title bars ask
// for, up to the large previews of a window switcher.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The icon drawn at each of kWindowIconSizes: each size from the picture that shows best at it,
// an SVG drawn at that size, a PNG scaled to it (kept in its proportions). Pictures that cannot
// be read are passed over; IOError naming the first reason when none can. The caller owns the
// pixbufs (g_object_unref each).
Status WindowIconPixbufs(const std::vector<IconPicture>& pictures, std::vector<GdkPixbuf*>* pixbufs);

// Applies the identity as AppIdentity (port/port.h) says.
Status ApplyAppIdentity(const AppIdentity& identity);

// The window class given, or "" before any: GTK's start sets a class of its own (the program
// name, capitalized) unless it is given this one (gtk_support.cpp).
const std::string& AppWindowClass();

}  // namespace lumo::port
