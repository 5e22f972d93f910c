// The null port: a Platform with no desktop and no web view engine, built into every
// executable and chosen only on request (PortKind::kNull).
//
// Nothing here reaches outside the process. Entries that would need the desktop, the shell or
// the registry answer kNotSupported naming the port; dialogs answer as if closed at once, and
// their text goes to standard error so that a message is never lost. Its window keeps what it
// is told (title, size, state) and closes when asked, through its delegate's close query. Its
// engine never creates an environment (E_NOTIMPL), so a main window on this port reports that
// its web view cannot be created, closes, and the message loop ends. The environment is a
// private copy that starts empty: the process's own is left as it is.
//
// The message loop runs the posted tasks in order and returns once QuitMessageLoop is asked or
// no task is left: with no user and no engine nothing else could ever arrive. Any thread may
// post. UI thread only otherwise.
#pragma once

#include <memory>

#include "port/port.h"

namespace lumo::port {

// argv[0] is the executable path, argv[1..] the command-line arguments.
std::unique_ptr<Platform> CreateNullPlatform(int argc, char** argv);

}  // namespace lumo::port
