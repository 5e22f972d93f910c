#include "port/gtk/gtk_support.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>

namespace lumo::port {

bool EnsureGtkStarted() {
  static const bool started = [] {
    // No argv: the command line belongs to the application, and GTK must not
    // take options such as --display out of it.
    if (!gtk_init_check(nullptr, nullptr)) return false;
    std::setlocale(LC_NUMERIC, "C");
    return true;
  }();
  return started;
}

void ReportCallbackFailure(const char* where, const char* what) noexcept {
  std::fprintf(stderr, "gtk: %s failed: %s\n", where, what);
}

}  // namespace lumo::port
