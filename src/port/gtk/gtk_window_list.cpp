#include "port/gtk/gtk_window_list.h"

#include <gtk/gtk.h>

#include <optional>

#include "port/gtk/gtk_support.h"
#include "port/gtk/x11_window_list.h"
#include "port/port.h"

namespace lumo::port {
namespace {

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// Titles of our own top-level windows; menus, tooltips and other popups are not top-level.
std::vector<std::string> OwnWindowTitles() {
  std::vector<std::string> titles;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
    if (const gchar* title = gtk_window_get_title(window)) titles.emplace_back(title);
  }
  g_list_free(windows);
  return titles;
}

}  // namespace

Status ListTopLevelCaptions(std::vector<std::string>* captions) {
  captions->clear();
  if (!EnsureGtkStarted()) return Status::Ok();  // no display: no windows
  GdkDisplay* display = gdk_display_get_default();
  std::optional<std::vector<std::string>> listed = X11ClientListCaptions(display);
  std::vector<std::string> all = listed ? std::move(*listed) : OwnWindowTitles();
  for (std::string& caption : all) {
    if (!IsBlank(caption)) captions->push_back(std::move(caption));
  }
  // Wayland lets no client see another's windows: the list holds only ours, and says so.
  if (!IsX11Display(display)) {
    return NotSupported("gtk", "listing other programs' windows on a Wayland display");
  }
  return Status::Ok();
}

}  // namespace lumo::port
