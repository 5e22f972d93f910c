// The X11 window manager's list of client windows and their captions.
//
// A window manager that follows the EWMH conventions publishes the top-level
// windows it manages, of every process, in the root window's _NET_CLIENT_LIST
// (in the order they were first mapped). Its presence is checked through
// _NET_SUPPORTING_WM_CHECK, so a list left behind by a window manager that has
// ended is not read. Captions are read as UTF-8 from _NET_WM_NAME, else from
// the ICCCM WM_NAME in whatever encoding it was stored. Windows that vanish
// while being read are passed over. Needs GTK started on an X11 display; UI
// thread only.
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <string>
#include <vector>

namespace lumo::port {

// The captions of the windows in the window manager's client list, in list
// order, blank ones included; nullopt when `display` is not an X11 display or
// no window manager publishes the list.
std::optional<std::vector<std::string>> X11ClientListCaptions(GdkDisplay* display);

// Whether `display` is an X11 display (false for null and for Wayland).
bool IsX11Display(GdkDisplay* display);

}  // namespace lumo::port
