/*
 * Turns a port kind into a platform object by calling that port's own create function; build
 * macros decide which ports can be reached.
 */
#include "port/null/null_platform.h"
#include "port/port.h"
#ifdef LUMO_HAVE_GTK
#include "port/gtk/gtk_platform.h"
#endif
#ifdef LUMO_HAVE_WIN32
#include "port/win32/win32_platform.h"
#endif

namespace lumo::port {

std::unique_ptr<Platform> CreatePlatform(PortKind kind, int argc, char** argv) {
  switch (kind) {
    case PortKind::kNull:
      return CreateNullPlatform(argc, argv);
#ifdef LUMO_HAVE_GTK
    // Both guarded blocks claim kDefault, so defining both macros would not compile.
    case PortKind::kDefault:
    case PortKind::kGtk:
      return CreateGtkPlatform(argc, argv);
#endif
#ifdef LUMO_HAVE_WIN32
    case PortKind::kDefault:
    case PortKind::kWin32:
      return CreateWin32Platform(argc, argv);
#endif
    default:
      return nullptr;  // not built into this executable
  }
}

}  // namespace lumo::port
