// The captions of the desktop's top-level windows on the gtk port.
//
// On X11 with a window manager these are the captions of every process's
// windows the window manager lists (x11_window_list.h). Where no window
// manager publishes such a list, and on Wayland, where no client may see
// another's windows, they are the titles of this process's own top-level
// GtkWindows, shown or hidden, so the main window's caption is always there.
// On Wayland the result is then a "not supported" status (the list of other
// programs' windows cannot be had) with our own captions filled in; on X11 it
// is ok. Captions that are blank after trimming are left out; the others are
// kept as they are. Without a display the list is empty. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "util/status.h"

namespace lumo::port {

Status ListTopLevelCaptions(std::vector<std::string>* captions);

}  // namespace lumo::port
