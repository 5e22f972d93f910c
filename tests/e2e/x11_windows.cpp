// The shown windows of the X display found by their titles, for the end-to-end tests. Kept out
// of e2e_support.h: Xlib's macros (Status, None, True, ...) would clash with the project's names.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace lumo::testing {

std::vector<std::string> FindWindows(const std::string& pattern) {
  std::vector<std::string> found;
  // One connection for the life of the test process, not one a look: an X server started
  // without -noreset resets itself whenever its last client disconnects, and the app under test
  // connecting during that reset finds no display.
  static Display* const display = XOpenDisplay(nullptr);
  if (display == nullptr) return found;
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const std::regex wanted(pattern, std::regex::icase);  // as xdotool matches names
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const auto title_of = [&](Window window) -> std::optional<std::string> {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 4096, False, utf8, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && type == utf8) {
      std::string title(reinterpret_cast<char*>(data), count);
      XFree(data);
      return title;
    }
    if (data != nullptr) XFree(data);
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
      std::string title = name;
      XFree(name);
      return title;
    }
    return std::nullopt;
  };
  std::vector<Window> pending{DefaultRootWindow(display)};
  while (!pending.empty()) {
    const Window window = pending.back();
    pending.pop_back();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children != nullptr) {
      pending.insert(pending.end(), children, children + count);
      XFree(children);
    }
    XWindowAttributes attributes;
    if (window == DefaultRootWindow(display) || !XGetWindowAttributes(display, window, &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    const std::optional<std::string> title = title_of(window);
    if (title && std::regex_search(*title, wanted)) found.push_back(std::to_string(window));
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

namespace {

// The display of the property reads: one connection for the life of the test process.
Display* PropertyDisplay() {
  static Display* const display = XOpenDisplay(nullptr);
  return display;
}

// A property of 32-bit items (which Xlib hands over as longs), empty when the window has none.
std::vector<unsigned long> CardinalProperty(const std::string& window, const char* name) {
  std::vector<unsigned long> items;
  Display* display = PropertyDisplay();
  if (display == nullptr) return items;
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, std::stoul(window), XInternAtom(display, name, False), 0,
                         1L << 24, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  XSync(display, False);
  XSetErrorHandler(previous);
  return items;
}

}  // namespace

std::pair<std::string, std::string> WindowClass(const std::string& window) {
  std::pair<std::string, std::string> names;
  Display* display = PropertyDisplay();
  if (display == nullptr) return names;
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XClassHint hint{};
  if (XGetClassHint(display, std::stoul(window), &hint)) {
    if (hint.res_name != nullptr) names.first = hint.res_name;
    if (hint.res_class != nullptr) names.second = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return names;
}

std::vector<WindowIconPicture> WindowIcon(const std::string& window) {
  // Pictures one after the other: width, height, then width * height ARGB pixels.
  const std::vector<unsigned long> items = CardinalProperty(window, "_NET_WM_ICON");
  std::vector<WindowIconPicture> pictures;
  for (size_t at = 0; at + 2 <= items.size();) {
    const unsigned long width = items[at], height = items[at + 1];
    if (width * height > items.size() - at - 2) break;
    const unsigned long middle = items[at + 2 + (height / 2) * width + width / 2];
    pictures.push_back({width, height, static_cast<uint32_t>(middle)});
    at += 2 + width * height;
  }
  return pictures;
}

pid_t WindowProcess(const std::string& window) {
  const std::vector<unsigned long> pid = CardinalProperty(window, "_NET_WM_PID");
  return pid.empty() ? 0 : static_cast<pid_t>(pid[0]);
}

}  // namespace lumo::testing
