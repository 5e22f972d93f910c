// The gtk port: Lumo's platform on Linux, over GTK 3 (WebKitGTK for the engine).
//
// CreateGtkPlatform makes the Platform object of the process; the caller owns
// it. GTK itself starts lazily, once, at the first entry that needs a display
// (a dialog, a window, the message loop), so that the entries without a user
// interface (environment, folders, the instance lock) work on a machine
// without one, and a start without a display reports on stderr instead of
// failing. All entries are called on the user-interface thread only.
#pragma once

#include <memory>

#include "port/port.h"

namespace lumo::port {

// `argv` must stay valid for the life of the returned platform.
std::unique_ptr<Platform> CreateGtkPlatform(int argc, char** argv);

}  // namespace lumo::port
