// D-Bus calls of the gtk port, made over a connection of their own.
//
// Each call opens a new connection to the bus and closes it afterwards instead
// of sharing GIO's per-process bus singletons: the bus address is read from the
// environment at every call (DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS),
// and the facilities that use these calls (the file manager, ending the session)
// are rare enough that a connection each time costs nothing noticeable.
// Failures are answered as Status values whose message is the bus's own text,
// without GIO's remote-error prefix. Blocking; UI thread only, like every
// platform entry.
#pragma once

#include <gio/gio.h>

#include <string>

#include "util/status.h"

namespace lumo::port {

// An open bus connection; closed and released when destroyed.
class DbusConnection {
 public:
  DbusConnection() = default;
  ~DbusConnection();
  DbusConnection(const DbusConnection&) = delete;
  DbusConnection& operator=(const DbusConnection&) = delete;

  // Connects to the session or system bus named by the environment now.
  Status Open(GBusType bus);

  // Calls `method` and waits at most `timeout_ms`; *reply (may be null) receives the
  // answer's tuple, which the caller then owns. `parameters` is consumed when floating.
  Status Call(const char* destination, const char* object_path, const char* interface_name,
              const char* method, GVariant* parameters, const GVariantType* reply_type,
              int timeout_ms, GVariant** reply);

  // Whether a process owns `name` now, or the bus can start one that does.
  bool NameOwnedOrActivatable(const char* name, int timeout_ms);

 private:
  GDBusConnection* connection_ = nullptr;
};

}  // namespace lumo::port
