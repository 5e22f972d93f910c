#include "port/gtk/gtk_support.h"

#include <gtk/gtk.h>

#include <clocale>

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

Status StatusFromGError(std::string_view context, GError* error) {
  std::string message(context);
  if (!message.empty()) message += ": ";
  if (error == nullptr) return Status::IOError(message + "unknown failure");
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  message += error->message;
  g_error_free(error);
  return Status::IOError(message);
}

}  // namespace lumo::port
