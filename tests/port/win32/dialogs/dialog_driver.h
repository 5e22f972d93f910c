// Drives the win32 port's modal windows from a second thread while the test's own thread runs
// them: a DialogResponder waits for a visible window of the test thread with a given title, then acts
// on it (a click, a key, typed text). If the window never shows, it closes every window of the
// test thread, so that a broken dialog fails the test instead of hanging it.
//
// Windows builds only. A DialogResponder is created on the thread that then opens the window; its
// action runs on the DialogResponder's own thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace lumo::win32_test {

// Sends and waits, but never forever: the window's thread may be stuck in a broken dialog.
inline LRESULT Send(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, 5000, &result);
  return static_cast<LRESULT>(result);
}

inline std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  Send(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  return text;
}

inline std::wstring ClassName(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return name;
}

// The top-level windows of `thread`, visible ones only when asked. (The enumeration callbacks are
// functions of their own: a lambda does not convert to a 32-bit CALLBACK pointer.)
struct ThreadWindowSearch {
  bool visible_only;
  std::vector<HWND> found;
};

inline BOOL CALLBACK CollectThreadWindow(HWND window, LPARAM data) {
  auto* s = reinterpret_cast<ThreadWindowSearch*>(data);
  if (!s->visible_only || IsWindowVisible(window)) s->found.push_back(window);
  return TRUE;
}

inline std::vector<HWND> ThreadWindows(DWORD thread, bool visible_only) {
  ThreadWindowSearch search{visible_only, {}};
  EnumThreadWindows(thread, CollectThreadWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline HWND FindThreadWindow(DWORD thread, const std::wstring& title) {
  for (HWND window : ThreadWindows(thread, true)) {
    if (WindowText(window) == title) return window;
  }
  return nullptr;
}

// The children of `parent` (at any depth) of class `window_class`, in z-order.
struct ChildWindowSearch {
  const wchar_t* window_class;
  std::vector<HWND> found;
};

inline BOOL CALLBACK CollectChildWindow(HWND window, LPARAM data) {
  auto* s = reinterpret_cast<ChildWindowSearch*>(data);
  if (_wcsicmp(ClassName(window).c_str(), s->window_class) == 0) s->found.push_back(window);
  return TRUE;
}

inline std::vector<HWND> Children(HWND parent, const wchar_t* window_class) {
  ChildWindowSearch search{window_class, {}};
  EnumChildWindows(parent, CollectChildWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline HWND FindButton(HWND dialog, const std::wstring& caption) {
  for (HWND button : Children(dialog, L"Button")) {
    if (WindowText(button) == caption) return button;
  }
  return nullptr;
}

// Clicks as the dialog sees a click: BN_CLICKED from the button, through the dialog's queue.
inline void Click(HWND button) {
  PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

// A key pressed and released in `window` (the dialog's message loop sees it as typed there).
inline void PressKey(HWND window, WORD key) {
  PostMessageW(window, WM_KEYDOWN, key, 1);
  PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

inline void Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

class DialogResponder {
 public:
  DialogResponder(std::wstring title, std::function<void(HWND)> action)
      : thread_id_(GetCurrentThreadId()),
        worker_(
            [this, title = std::move(title), action = std::move(action)] { Run(title, action); }) {}
  ~DialogResponder() { worker_.join(); }
  DialogResponder(const DialogResponder&) = delete;
  DialogResponder& operator=(const DialogResponder&) = delete;

  // Whether the window showed and the action ran; valid once the modal call returned.
  bool found() const { return found_; }

 private:
  void Run(const std::wstring& title, const std::function<void(HWND)>& action) {
    HWND window = nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (window == nullptr && std::chrono::steady_clock::now() < deadline) {
      window = FindThreadWindow(thread_id_, title);
      if (window == nullptr) Pause(20);
    }
    if (window != nullptr) {
      Pause(50);  // the dialog finishes showing and enters its loop
      found_ = true;
      action(window);
      // An action the dialog ignored must not leave it open for ever.
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (IsWindow(window) && std::chrono::steady_clock::now() < deadline) Pause(20);
      if (!IsWindow(window)) return;
    }
    for (int round = 0; round < 3; ++round) {
      for (HWND open : ThreadWindows(thread_id_, true)) {
        PostMessageW(open, WM_COMMAND, IDCANCEL, 0);
        PostMessageW(open, WM_CLOSE, 0, 0);
      }
      Pause(300);
    }
  }

  DWORD thread_id_;
  std::atomic<bool> found_{false};
  std::thread worker_;
};

// Runs the calling thread's messages for `milliseconds` (for windows that are not modal).
inline void PumpMessages(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  }
}

}  // namespace lumo::win32_test
