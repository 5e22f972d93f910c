// Shared pieces of the gtk port: the lazy, once-per-process start of GTK, the
// port's name for its messages and the one converter of GLib errors to a Status.
// UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "port/callback_guard.h"
#include "util/status.h"

namespace lumo::port {

// Starts GTK on the first call (later calls answer the first result). False
// when no display can be opened; the caller then works without a user
// interface. Keeps the C library's numeric formatting at "C" so that GTK's
// set-up of the user's locale cannot change how portable code reads numbers.
bool EnsureGtkStarted();

// The position that centres `window` on the screen: GTK_WIN_POS_CENTER, which GTK resolves on
// the monitor under the pointer. A display without a pointer (a Wayland compositor with no seat)
// gets GTK_WIN_POS_NONE instead, since GTK would look the pointer up through a null seat and
// assert; on Wayland the compositor places the window either way.
GtkWindowPosition CenteredPosition(GtkWindow* window);

// The port's name in its messages and callback reports (CallGuarded, port/callback_guard.h).
inline constexpr char kGtkPort[] = "gtk";

// The Status of a failed GLib or GIO call: IOError "<context>: <the error's message>", the
// message alone for an empty context, with a D-Bus error's name prefix removed. Frees `error`;
// a null error (a call that failed without saying why) gives "unknown failure".
Status StatusFromGError(std::string_view context, GError* error);

}  // namespace lumo::port
