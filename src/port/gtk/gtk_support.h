// Shared pieces of the gtk port: the lazy, once-per-process start of GTK and
// the guard that keeps C++ exceptions from crossing a GTK signal handler.
// UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <exception>
#include <string>
#include <utility>

namespace lumo::port {

// Starts GTK on the first call (later calls answer the first result). False
// when no display can be opened; the caller then works without a user
// interface. Keeps the C library's numeric formatting at "C" so that GTK's
// set-up of the user's locale cannot change how portable code reads numbers.
bool EnsureGtkStarted();

// The position that centres `window` on the screen: GTK_WIN_POS_CENTER, which GTK resolves on
// the monitor under the pointer. A display without a pointer (a Wayland compositor with no seat)
// gets GTK_WIN_POS_NONE instead, since GTK would look the pointer up through a null seat and
// assert; on Wayland the compositor places the window either way.
GtkWindowPosition CenteredPosition(GtkWindow* window);

// Writes the failure of a signal handler to stderr; the handler then answers its fallback.
void ReportCallbackFailure(const char* where, const char* what) noexcept;

// Runs `body` for a GTK signal handler: an exception ends in a report on
// stderr and the handler's `fallback` answer, never in GTK's C frames.
template <typename R, typename F>
R CallGuarded(const char* where, R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    ReportCallbackFailure(where, e.what());
  } catch (...) {
    ReportCallbackFailure(where, "unknown exception");
  }
  return fallback;
}

template <typename F>
void CallGuarded(const char* where, F&& body) noexcept {
  CallGuarded(where, 0, [&] {
    std::forward<F>(body)();
    return 0;
  });
}

}  // namespace lumo::port
