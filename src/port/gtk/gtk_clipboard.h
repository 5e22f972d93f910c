// The clipboard of the gtk port: GTK's CLIPBOARD selection (the one Ctrl+C and Ctrl+V use, not
// the primary selection of a mouse highlight), as text.
//
// Text put there stays ours until another program takes the clipboard; it is offered to the
// desktop's clipboard manager, where one runs, when the message loop ends, so that it outlives
// the program. Reading waits for the clipboard's owner in a nested main loop, in which other
// events (web messages included) are handled. GTK must be startable. UI thread only.
#pragma once

#include <string>

#include "util/status.h"

namespace lumo::port {

// The clipboard's text; "" and ok when it holds none. Fails without a display.
Status ReadGtkClipboardText(std::string* text);

// Makes `text` the clipboard's content. Fails without a display.
Status WriteGtkClipboardText(const std::string& text);

}  // namespace lumo::port
