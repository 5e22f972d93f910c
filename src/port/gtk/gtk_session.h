// Ending the session on the gtk port: systemd-logind over the system bus.
//
// Power-off and reboot ask logind's Manager (PowerOff, Reboot, without an
// interactive authorization prompt). Log-off terminates the login session of
// this process: the one named by XDG_SESSION_ID when set, else the one logind
// finds for our process id, else logind's "auto" session (the caller's, or the
// user's graphical session). The system bus is the one the environment names
// at the time of the call (DBUS_SYSTEM_BUS_ADDRESS, else the system's), so a
// private bus can stand in for it. A refusal answers a failed Status with
// logind's message. Blocking; UI thread only.
#pragma once

#include "port/port.h"
#include "util/status.h"

namespace lumo::port {

Status EndLoginSession(SessionAction action);

}  // namespace lumo::port
