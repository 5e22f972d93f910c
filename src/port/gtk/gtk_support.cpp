#include "port/gtk/gtk_support.h"

#include <gtk/gtk.h>

#include <clocale>
#include <string>

#include "port/gtk/gtk_app_identity.h"

namespace lumo::port {

bool EnsureGtkStarted() {
  static const bool started = [] {
    // Not the real command line: it belongs to the application, and GTK must not take options
    // such as --display out of it. Only the application's window class goes in, as GTK's own
    // option, since GTK's start would otherwise replace it before naming its first window.
    std::string program = g_get_prgname() != nullptr ? g_get_prgname() : "lumo";
    std::string class_option = "--class=" + AppWindowClass();
    char* arguments[] = {program.data(), class_option.data(), nullptr};
    int argc = AppWindowClass().empty() ? 1 : 2;
    char** argv = arguments;
    if (!gtk_init_check(&argc, &argv)) return false;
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
