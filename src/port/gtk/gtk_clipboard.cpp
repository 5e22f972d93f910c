#include "port/gtk/gtk_clipboard.h"

#include <gtk/gtk.h>

#include "port/gtk/gtk_support.h"

namespace lumo::port {
namespace {

GtkClipboard* Clipboard() {
  if (!EnsureGtkStarted()) return nullptr;
  return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
}

Status NoDisplay() {
  return Status::IOError(std::string(kGtkPort) + ": no display, so no clipboard");
}

}  // namespace

Status ReadGtkClipboardText(std::string* text) {
  text->clear();
  GtkClipboard* clipboard = Clipboard();
  if (clipboard == nullptr) return NoDisplay();
  // Null when the clipboard holds nothing that converts to text.
  if (gchar* found = gtk_clipboard_wait_for_text(clipboard)) {
    *text = found;
    g_free(found);
  }
  return Status::Ok();
}

Status WriteGtkClipboardText(const std::string& text) {
  GtkClipboard* clipboard = Clipboard();
  if (clipboard == nullptr) return NoDisplay();
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Every target may be kept by a clipboard manager when the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return Status::Ok();
}

}  // namespace lumo::port
