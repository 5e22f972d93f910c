// Helpers of the win32 window tests: a message pump with a time limit, recording delegates for
// windows, menus, the tray and notifications, and a small PNG picture. Windows builds only; the
// tests run on one thread, which owns every window they create.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "port/port.h"

namespace lumo::port::win32::testing {

// Dispatches the thread's messages until `done` answers true or `timeout_ms` have passed;
// answers `done()` at the end.
inline bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 2000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// Dispatches the thread's messages for `ms` milliseconds.
inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

class RecordingWindowDelegate : public WindowDelegate {
 public:
  bool OnCloseQuery() override {
    ++close_queries;
    return allow_close;
  }
  void OnClosed() override { ++closed; }
  void OnStateChanged(WindowState state) override { states.push_back(state); }
  void OnResized(int width, int height) override { sizes.emplace_back(width, height); }

  bool allow_close = false;
  int close_queries = 0;
  int closed = 0;
  std::vector<WindowState> states;
  std::vector<std::pair<int, int>> sizes;
};

class RecordingTrayDelegate : public TrayDelegate, public NotificationDelegate {
 public:
  void OnMenuItemClicked(int id) override { menu_ids.push_back(id); }
  void OnTrayIconClicked() override { ++icon_clicks; }
  void OnNotificationClicked(const std::string& name) override { notifications.push_back(name); }

  std::vector<int> menu_ids;
  int icon_clicks = 0;
  std::vector<std::string> notifications;
};

// A 4 × 2 PNG of opaque red pixels.
inline std::string RedPng() {
  static const unsigned char kBytes[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00"
      "\x00\x02\x08\x06\x00\x00\x00\x7f\xa8\x7d\x63\x00\x00\x00\x12\x49\x44\x41\x54\x78\x9c\x63"
      "\xf8\xcf\xc0\xf0\x1f\x19\x33\xa0\x0b\x00\x00\x0f\x21\x0f\xf1\x04\x37\xc6\x9f\x00\x00\x00"
      "\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  return std::string(reinterpret_cast<const char*>(kBytes), sizeof(kBytes) - 1);
}

}  // namespace lumo::port::win32::testing
