// Finding the runtime's dialogs from a test under Wine: the test and the runtime share one
// wineserver, so the runtime's top-level windows are the test's to find, read and answer.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "port/os/win32_text.h"

namespace lumo::wine_test {

inline std::string WindowText(HWND window) {
  wchar_t text[1024] = {};
  const int n = GetWindowTextW(window, text, 1024);
  return os::Narrow(std::wstring(text, n > 0 ? n : 0));
}

struct FoundDialog {
  std::string caption;
  HWND window = nullptr;
  std::vector<std::string> texts;     // of its child windows (the message, the buttons)
  std::vector<HWND> children;
};

inline BOOL CALLBACK CollectChildText(HWND child, LPARAM param) {
  auto* found = reinterpret_cast<FoundDialog*>(param);
  found->texts.push_back(WindowText(child));
  found->children.push_back(child);
  return TRUE;
}

inline BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<FoundDialog*>(param);
  if (!IsWindowVisible(window) || WindowText(window) != found->caption) return TRUE;
  found->window = window;
  EnumChildWindows(window, CollectChildText, param);
  return FALSE;
}

// A visible top-level window captioned `caption`, with its children's texts. (The callbacks are
// functions: a lambda does not convert to a 32-bit CALLBACK pointer.)
inline FoundDialog FindDialog(const std::string& caption) {
  FoundDialog found;
  found.caption = caption;
  EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Waits up to `seconds` for a dialog captioned `caption`; its window is null when none came.
inline FoundDialog WaitForDialog(const std::string& caption, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  FoundDialog dialog;
  while (std::chrono::steady_clock::now() < deadline) {
    dialog = FindDialog(caption);
    if (dialog.window != nullptr) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return dialog;
}

inline bool Says(const FoundDialog& dialog, const std::string& text) {
  for (const std::string& t : dialog.texts) {
    if (t == text) return true;
  }
  return false;
}

// Presses the dialog's button whose caption is `caption`; false when it has none.
inline bool PressButton(const FoundDialog& dialog, const std::string& caption) {
  for (size_t i = 0; i < dialog.children.size(); ++i) {
    if (dialog.texts[i] == caption) {
      PostMessageW(dialog.children[i], BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

// Waits up to `seconds` for `window` to be gone.
inline bool WaitGone(HWND window, int seconds = 10) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (!IsWindow(window)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !IsWindow(window);
}

}  // namespace lumo::wine_test
