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

GtkWindowPosition CenteredPosition(GtkWindow* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  if (seat == nullptr || gdk_seat_get_pointer(seat) == nullptr) return GTK_WIN_POS_NONE;
  return GTK_WIN_POS_CENTER;
}

void ReportCallbackFailure(const char* where, const char* what) noexcept {
  std::fprintf(stderr, "gtk: %s failed: %s\n", where, what);
}

}  // namespace lumo::port
