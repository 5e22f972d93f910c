// What the gtk port's display tests share: whether a display is there, and a
// started gtk platform for a test.
#pragma once

#include <gdk/gdk.h>

#include <cstdlib>
#include <memory>

#include "port/gtk/gtk_platform.h"

namespace lumo::port::testing {

inline bool HasDisplay() {
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

// A gtk platform with GTK started; the caller checks gdk_display_get_default().
inline std::unique_ptr<Platform> StartGtkPlatform() {
  static char program[] = "lumo-gtk-test";
  static char* argv[] = {program, nullptr};
  std::unique_ptr<Platform> platform = CreateGtkPlatform(1, argv);
  platform->ProcessPendingEvents();  // starts GTK
  return platform;
}

}  // namespace lumo::port::testing
