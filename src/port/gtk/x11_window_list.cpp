#include "port/gtk/x11_window_list.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace lumo::port {
namespace {

// The items of a window's property of `type` in format 32 (null when it has no such property),
// or its bytes in format 8; free with XFree.
unsigned char* GetProperty(Display* x, Window window, Atom property, Atom type, int format,
                           unsigned long* count) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long bytes_after = 0;
  unsigned char* data = nullptr;
  *count = 0;
  // The length is in 32-bit units: any caption or client list fits.
  if (XGetWindowProperty(x, window, property, 0, 0x7fffffff / 4, False, type, &actual_type,
                         &actual_format, count, &bytes_after, &data) != Success) {
    return nullptr;
  }
  if (data != nullptr && (actual_type != type || actual_format != format)) {
    XFree(data);
    data = nullptr;
    *count = 0;
  }
  return data;
}

// The window a property of type WINDOW names, or None.
Window WindowProperty(Display* x, Window window, Atom property) {
  unsigned long count = 0;
  unsigned char* data = GetProperty(x, window, property, XA_WINDOW, 32, &count);
  Window value = None;
  if (data != nullptr && count > 0) value = static_cast<Window>(reinterpret_cast<long*>(data)[0]);
  if (data != nullptr) XFree(data);
  return value;
}

// Whether an EWMH window manager runs: the root names a check window that names itself.
bool WindowManagerRuns(Display* x, Window root, Atom check) {
  const Window child = WindowProperty(x, root, check);
  return child != None && WindowProperty(x, child, check) == child;
}

std::string Caption(GdkDisplay* display, Display* x, Window window, Atom net_wm_name,
                    Atom utf8_string) {
  unsigned long count = 0;
  if (unsigned char* data = GetProperty(x, window, net_wm_name, utf8_string, 8, &count)) {
    gchar* valid =
        g_utf8_make_valid(reinterpret_cast<const gchar*>(data), static_cast<gssize>(count));
    std::string caption = valid;
    g_free(valid);
    XFree(data);
    return caption;
  }
  XTextProperty name{};
  if (XGetWMName(x, window, &name) == 0 || name.value == nullptr) return "";
  // Latin-1 (STRING), UTF-8 or compound text, each converted to UTF-8.
  gchar** list = nullptr;
  const gint parts = gdk_text_property_to_utf8_list_for_display(
      display, gdk_x11_xatom_to_atom_for_display(display, name.encoding), name.format, name.value,
      static_cast<gint>(name.nitems), &list);
  std::string caption;
  for (gint i = 0; i < parts; ++i) caption += list[i];
  g_strfreev(list);
  XFree(name.value);
  return caption;
}

}  // namespace

bool IsX11Display(GdkDisplay* display) { return display != nullptr && GDK_IS_X11_DISPLAY(display); }

std::optional<std::vector<std::string>> X11ClientListCaptions(GdkDisplay* display) {
  if (!IsX11Display(display)) return std::nullopt;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const Window root = DefaultRootWindow(x);
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom client_list = XInternAtom(x, "_NET_CLIENT_LIST", False);
  const Atom net_wm_name = XInternAtom(x, "_NET_WM_NAME", False);
  const Atom utf8_string = XInternAtom(x, "UTF8_STRING", False);

  // A window may be destroyed between the list and the reading of its name:
  // the X error that follows is expected, not fatal.
  gdk_x11_display_error_trap_push(display);
  std::optional<std::vector<std::string>> captions;
  if (WindowManagerRuns(x, root, check)) {
    unsigned long count = 0;
    if (unsigned char* data = GetProperty(x, root, client_list, XA_WINDOW, 32, &count)) {
      const long* windows = reinterpret_cast<const long*>(data);
      captions.emplace();
      for (unsigned long i = 0; i < count; ++i) {
        captions->push_back(
            Caption(display, x, static_cast<Window>(windows[i]), net_wm_name, utf8_string));
      }
      XFree(data);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return captions;
}

}  // namespace lumo::port
