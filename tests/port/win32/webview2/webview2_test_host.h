// What the tests of this folder share as hosts of the stand-in loader: scoped environment
// variables (the stand-in reads them), a message pump with a time limit, string helpers, and the
// completion handlers of environment and controller creation, written with MakeCallback as the
// browser control writes them. Test code; the thread that runs the test.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <functional>
#include <string>

#include "port/win32/com_callback.h"
#include "port/win32/com_ptr.h"
#include "port/win32/webview2_api.h"
#include "test_support.h"

namespace lumo::port::win32::webview2_test {

// The stand-in reads its instructions from environment variables of this process.
using ScopedVariable = lumo::testing::ScopedEnv;

// Runs this thread's message loop until `done` holds or `limit_ms` (five seconds) pass.
inline bool PumpUntil(const std::function<bool()>& done, DWORD limit_ms = 5000) {
  DWORD start = GetTickCount();
  while (!done()) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) break;
    if (GetTickCount() - start > limit_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// Gives queued messages a chance to run, to show that something did not happen.
inline void PumpBriefly(DWORD milliseconds = 200) {
  DWORD start = GetTickCount();
  PumpUntil([&] { return GetTickCount() - start > milliseconds; });
}

// The tests' strings are ASCII.
inline std::string Ascii(const wchar_t* text) {
  std::string result;
  for (const wchar_t* c = text; c && *c; ++c) result += static_cast<char>(*c);
  return result;
}

// An out-string of the runtime, copied and freed as the port does.
inline std::string TakeString(LPWSTR text) {
  std::string result = Ascii(text);
  CoTaskMemFree(text);
  return result;
}

inline bool Loaded(const char* module_name) { return GetModuleHandleA(module_name) != nullptr; }

// What an environment completion handler was given.
struct EnvironmentCompletion {
  bool done = false;
  HRESULT result = E_PENDING;
  ComPtr<ICoreWebView2Environment> environment;
};

inline ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> EnvironmentHandler(
    EnvironmentCompletion* completion) {
  return MakeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [completion](HRESULT result, ICoreWebView2Environment* environment) {
        completion->done = true;
        completion->result = result;
        completion->environment = ComPtr<ICoreWebView2Environment>(environment);
        return S_OK;
      });
}

struct ControllerCompletion {
  bool done = false;
  HRESULT result = E_PENDING;
  ComPtr<ICoreWebView2Controller> controller;
};

inline ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> ControllerHandler(
    ControllerCompletion* completion) {
  return MakeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [completion](HRESULT result, ICoreWebView2Controller* controller) {
        completion->done = true;
        completion->result = result;
        completion->controller = ComPtr<ICoreWebView2Controller>(controller);
        return S_OK;
      });
}

}  // namespace lumo::port::win32::webview2_test
