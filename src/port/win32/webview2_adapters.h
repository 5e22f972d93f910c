// The small pieces of the WebView2 engine (webview2_engine.cpp): the conversions between the
// runtime's COM world and ours (UTF-8 strings and the runtime's UTF-16 out-strings freed with
// CoTaskMemFree, bool and BOOL, numbers and enumerations, vectors and IStreams), and the reading
// of what an event's arguments carry into the values the engine's client is given.
//
// Windows builds only. The runtime's objects belong to the user-interface thread, and so does
// what is read here.
#pragma once

// The COM declarations come before the engine seam: once port/engine.h is seen, an unqualified
// HRESULT inside namespace lumo::port means the seam's own alias (int32_t), not the Windows
// type (long) the runtime's interfaces are declared with. The static_assert below keeps watch.
#include "port/win32/com_callback.h"
#include "port/win32/com_object.h"
#include "port/win32/com_ptr.h"
#include "port/win32/webview2_api.h"

#include <windows.h>

#include <objidl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "port/engine.h"

namespace lumo::port::win32 {

static_assert(std::is_same_v<decltype(std::declval<ICoreWebView2&>().Reload()), ::HRESULT>,
              "webview2_api.h must be included before port/engine.h");

// ---- Conversions ----------------------------------------------------------------------------

// Calls `call(LPWSTR*)`, a runtime getter of an out-string, and gives its text in UTF-8 when it
// succeeds; the runtime's string is freed in every case.
template <typename Call>
port::HRESULT GetString(std::string* out, Call&& call);
// Calls `call(BOOL*)` and gives the value as a bool when it succeeds.
template <typename Call>
port::HRESULT GetBool(bool* out, Call&& call);
// Calls `call(Com*)`, a runtime getter of a number or an enumeration, and gives the value
// converted to T when it succeeds.
template <typename Com, typename T, typename Call>
port::HRESULT GetValue(T* out, Call&& call);

// A UTF-8 copy of a runtime string (null gives "").
std::string Utf8(LPCWSTR text);

// An in-memory stream holding a copy of `content`, positioned at its start.
::HRESULT MakeMemoryStream(const std::vector<uint8_t>& content, ComPtr<IStream>* stream);

// ---- What events carry -----------------------------------------------------------------------
// Each reads what the client is told; a value the runtime will not give stays at its default.

NavigationStart ReadNavigationStart(ICoreWebView2NavigationStartingEventArgs* args);
NavigationEnd ReadNavigationEnd(ICoreWebView2NavigationCompletedEventArgs* args);
// The request's URI, method and context; its headers are read when asked for, from `args`.
ResourceRequest ReadResourceRequest(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args);
ScriptDialog ReadScriptDialog(ICoreWebView2ScriptDialogOpeningEventArgs* args);
PermissionRequest ReadPermissionRequest(ICoreWebView2PermissionRequestedEventArgs* args);
// The message is converted when asked for, from `args`.
WebMessage ReadWebMessage(ComPtr<ICoreWebView2WebMessageReceivedEventArgs> args);
// Null when the key's data cannot be read: such a key is not reported.
std::optional<KeyPress> ReadKeyPress(ICoreWebView2AcceleratorKeyPressedEventArgs* args);

// ---- Template definitions -------------------------------------------------------------------

template <typename Call>
port::HRESULT GetString(std::string* out, Call&& call) {
  if (!out) return E_POINTER;
  LPWSTR text = nullptr;
  const ::HRESULT hr = call(&text);
  if (SUCCEEDED(hr)) *out = Utf8(text);
  if (text) CoTaskMemFree(text);
  return hr;
}

template <typename Call>
port::HRESULT GetBool(bool* out, Call&& call) {
  if (!out) return E_POINTER;
  BOOL value = FALSE;
  const ::HRESULT hr = call(&value);
  if (SUCCEEDED(hr)) *out = value != FALSE;
  return hr;
}

template <typename Com, typename T, typename Call>
port::HRESULT GetValue(T* out, Call&& call) {
  if (!out) return E_POINTER;
  Com value{};
  const ::HRESULT hr = call(&value);
  if (SUCCEEDED(hr)) *out = static_cast<T>(value);
  return hr;
}

}  // namespace lumo::port::win32
