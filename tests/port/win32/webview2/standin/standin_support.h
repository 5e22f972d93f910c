// What every fake object of the stand-in WebView2 loader shares: completions posted to the
// calling thread's message queue, the settings read from the environment, out-strings, event
// registrations with tokens.
//
// Like the real runtime, the stand-in's objects belong to the thread that created the
// environment: completions and events run from that thread's message loop, never inside the call
// that started them. The queue is a message-only window per thread, destroyed when the library is
// unloaded (DestroyQueueWindows, from DllMain); tasks still queued then are dropped, and so
// are delayed tasks whose timer has not fired.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "port/win32/com_object.h"
#include "port/win32/com_ptr.h"
#include "port/win32/webview2_api.h"

namespace lumo::webview2_standin {

using namespace ::lumo::port::win32;  // NOLINT(google-build-using-namespace): the API's names

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): what the runtime answers once a controller is closed.
inline constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x8007139F);
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): no runtime installed.
inline constexpr HRESULT kNoRuntime = static_cast<HRESULT>(0x80070002);
// E_BOUNDS: an iterator read past its end.
inline constexpr HRESULT kOutOfBounds = static_cast<HRESULT>(0x8000000B);
// HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE): a parent that is not a window.
inline constexpr HRESULT kInvalidWindow = static_cast<HRESULT>(0x80070578);

// Runs `task` later on the calling thread, from its message loop. False (and `task` dropped)
// when the message could not be posted.
bool PostToCurrentThread(std::function<void()> task);
// The same, no sooner than `milliseconds` from now (a timer of the queue window).
bool PostDelayedToCurrentThread(unsigned milliseconds, std::function<void()> task);
// Runs `task` on the thread `thread_id` (which has made a queue window already) from its
// message loop; callable from any thread.
bool PostToThread(DWORD thread_id, std::function<void()> task);
// Destroys the calling thread's queue window and the window class (library unload).
void DestroyQueueWindows();

// An environment variable of this process, of any length; "" when unset.
std::wstring ReadVariable(const wchar_t* name);

// The settings of standin_config.h, read now.
std::wstring BrowserVersion();
bool NoRuntimeInstalled();
HRESULT EnvironmentResult();  // S_OK when unset
HRESULT ControllerResult();   // S_OK when unset

// Hands out a CoTaskMemAlloc copy of `text`, as the runtime's getters do.
HRESULT CopyOut(const std::wstring& text, LPWSTR* out);

// A token no other registration of this process has.
EventRegistrationToken NextToken();

// The registrations of one event, in registration order.
template <typename Handler>
class EventSlot {
 public:
  HRESULT Add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_INVALIDARG;
    *token = NextToken();
    entries_.emplace_back(token->value, ComPtr<Handler>(handler));
    return S_OK;
  }
  // Removing a token that is not registered (any more) does nothing.
  HRESULT Remove(EventRegistrationToken token) {
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // A copy, so that a handler may add or remove registrations while the event is raised.
  std::vector<ComPtr<Handler>> Handlers() const {
    std::vector<ComPtr<Handler>> handlers;
    for (const auto& entry : entries_) handlers.push_back(entry.second);
    return handlers;
  }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<int64_t, ComPtr<Handler>>> entries_;
};

}  // namespace lumo::webview2_standin
