// The guard the ports put around every call from the platform's C frames into portable code: a
// GTK signal handler, a window procedure, a posted task, a system enumeration callback. An
// exception must never unwind through those frames, so it stops here, is reported on stderr as
// "<port>: <where> failed: <what>", and the callback answers its fallback.
// Header only, no state; any thread (the report is one write to stderr).
#pragma once

#include <cstdio>
#include <exception>
#include <utility>

namespace lumo::port {

// Runs `body` and answers its result; an exception answers `fallback` after the report. `port`
// names the port ("gtk", "win32") and `where` the callback ("the tray icon's click report").
template <typename R, typename F>
R CallGuarded(const char* port, const char* where, R fallback, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s failed: %s\n", port, where, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: %s failed: unknown exception\n", port, where);
  }
  return fallback;
}

// The same for a callback that answers nothing.
template <typename F>
void CallGuarded(const char* port, const char* where, F&& body) noexcept {
  CallGuarded(port, where, 0, [&] {
    std::forward<F>(body)();
    return 0;
  });
}

}  // namespace lumo::port
