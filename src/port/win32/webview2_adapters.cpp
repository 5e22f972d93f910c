// The conversions between the runtime's COM values and ours, and the reading of what the
// runtime's event arguments carry.
#include "port/win32/webview2_adapters.h"

#include <shlwapi.h>

#include <string>

#include "port/os/win32_text.h"

namespace lumo::port::win32 {

namespace {

// The runtime's strings are wide; ours are UTF-8.
std::wstring Wide(const std::string& text) { return os::Widen(text); }

}  // namespace

// ---- Conversions ----------------------------------------------------------------------------

std::string Utf8(LPCWSTR text) { return text ? os::Narrow(text) : std::string(); }

::HRESULT MakeMemoryStream(const std::vector<uint8_t>& content, ComPtr<IStream>* stream) {
  // A null `stream` is refused before anything is allocated. Every failure path returns before the
  // assignment, so the caller's pointer changes on success alone.
  if (!stream) return E_POINTER;
  // SHCreateMemStream takes its length as a 32-bit UINT. Without this check a vector of 4 GiB + 5
  // bytes would be cast to a length of 5 and give a cut-off stream that looks valid.
  if (content.size() > UINT_MAX) return E_INVALIDARG;
  // SHCreateMemStream copies the bytes; an empty buffer gives an empty stream.
  static const BYTE kNothing = 0;
  // data() of an empty vector may be null, so the address of a static byte is passed with it. The
  // length is still 0, so that byte is not part of the stream.
  const BYTE* data = content.empty() ? &kNothing : content.data();
  IStream* made = SHCreateMemStream(data, static_cast<UINT>(content.size()));
  // SHCreateMemStream reports failure as a null pointer without an HRESULT, so one is supplied
  // here.
  if (!made) return E_OUTOFMEMORY;
  *stream = ComPtr<IStream>::Attach(made);
  return S_OK;
}

// ---- What events carry -----------------------------------------------------------------------

NavigationStart ReadNavigationStart(ICoreWebView2NavigationStartingEventArgs* args) {
  // The getters' results are dropped on purpose: GetString, GetBool and GetValue write their
  // target on success alone, so one failing getter does not spoil the other fields.
  NavigationStart navigation;
  GetString(&navigation.uri, [&](LPWSTR* text) { return args->get_Uri(text); });
  GetBool(&navigation.is_user_initiated, [&](BOOL* v) { return args->get_IsUserInitiated(v); });
  GetBool(&navigation.is_redirected, [&](BOOL* v) { return args->get_IsRedirected(v); });
  // UINT64 is spelled out because the lambda takes `auto*`: the compiler cannot deduce the
  // out-parameter's type from it. The field's own type is deduced, and GetValue casts between the
  // two.
  GetValue<UINT64>(&navigation.navigation_id,
                   [&](auto* v) { return args->get_NavigationId(v); });
  return navigation;
}

NavigationEnd ReadNavigationEnd(ICoreWebView2NavigationCompletedEventArgs* args) {
  NavigationEnd navigation;
  GetBool(&navigation.is_success, [&](BOOL* v) { return args->get_IsSuccess(v); });
  GetValue<COREWEBVIEW2_WEB_ERROR_STATUS>(&navigation.web_error_status,
                                          [&](auto* v) { return args->get_WebErrorStatus(v); });
  GetValue<UINT64>(&navigation.navigation_id,
                   [&](auto* v) { return args->get_NavigationId(v); });
  return navigation;
}

ResourceRequest ReadResourceRequest(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args) {
  ResourceRequest read;
  // Emptied first, so that a method the runtime does not give reads as "" and not as whatever a
  // new ResourceRequest holds.
  read.method.clear();
  ComPtr<ICoreWebView2WebResourceRequest> request;
  // A success code with a null request is treated like a failure. In both cases `header` is not
  // assigned and the URI keeps its default, while the context below is still read.
  if (SUCCEEDED(args->get_Request(request.put())) && request) {
    GetString(&read.uri, [&](LPWSTR* text) { return request->get_Uri(text); });
    GetString(&read.method, [&](LPWSTR* text) { return request->get_Method(text); });
    // A header the request lacks answers the runtime's error.
    read.header = [request](const std::string& name, std::string* value) -> port::HRESULT {
      // Nothing is cached: each lookup fetches the headers object again. The closure holds its own
      // reference to the request, so it also works after this function has returned.
      ComPtr<ICoreWebView2HttpRequestHeaders> headers;
      const ::HRESULT hr = request->get_Headers(headers.put());
      if (FAILED(hr)) return hr;
      if (!headers) return E_UNEXPECTED;
      // A named variable keeps the UTF-16 buffer alive while the inner lambda passes its c_str()
      // to GetHeader.
      const std::wstring wide_name = Wide(name);
      return GetString(value,
                       [&](LPWSTR* text) { return headers->GetHeader(wide_name.c_str(), text); });
    };
  }
  GetValue<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(
      &read.context, [&](auto* v) { return args->get_ResourceContext(v); });
  return read;
}

ScriptDialog ReadScriptDialog(ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  ScriptDialog dialog;
  GetString(&dialog.uri, [&](LPWSTR* text) { return args->get_Uri(text); });
  GetValue<COREWEBVIEW2_SCRIPT_DIALOG_KIND>(&dialog.kind,
                                            [&](auto* v) { return args->get_Kind(v); });
  GetString(&dialog.message, [&](LPWSTR* text) { return args->get_Message(text); });
  GetString(&dialog.default_text, [&](LPWSTR* text) { return args->get_DefaultText(text); });
  return dialog;
}

PermissionRequest ReadPermissionRequest(ICoreWebView2PermissionRequestedEventArgs* args) {
  PermissionRequest request;
  GetString(&request.uri, [&](LPWSTR* text) { return args->get_Uri(text); });
  GetValue<COREWEBVIEW2_PERMISSION_KIND>(&request.kind,
                                         [&](auto* v) { return args->get_PermissionKind(v); });
  GetBool(&request.is_user_initiated, [&](BOOL* v) { return args->get_IsUserInitiated(v); });
  return request;
}

WebMessage ReadWebMessage(ComPtr<ICoreWebView2WebMessageReceivedEventArgs> args) {
  WebMessage message;
  GetString(&message.source, [&](LPWSTR* text) { return args->get_Source(text); });
  // Both closures copy the ComPtr, so each keeps the event arguments alive for as long as the
  // message is kept.
  message.json = [args](std::string* json) -> port::HRESULT {
    return GetString(json, [&](LPWSTR* text) { return args->get_WebMessageAsJson(text); });
  };
  message.text = [args](std::string* text) -> port::HRESULT {
    // The runtime answers an error when the page posted something other than a string, so a
    // failure here is an ordinary outcome. For a posted object `json` works and `text` fails.
    return GetString(text, [&](LPWSTR* value) { return args->TryGetWebMessageAsString(value); });
  };
  return message;
}

std::optional<KeyPress> ReadKeyPress(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  KeyPress key;
  // Here the results do count. The first getter that fails ends the chain, and the half-filled key
  // is dropped instead of being reported with, say, a default virtual key.
  if (FAILED(GetValue<COREWEBVIEW2_KEY_EVENT_KIND>(
          &key.kind, [&](auto* v) { return args->get_KeyEventKind(v); })) ||
      FAILED(GetValue<UINT>(&key.virtual_key, [&](auto* v) { return args->get_VirtualKey(v); })) ||
      FAILED(GetValue<INT>(&key.lparam, [&](auto* v) { return args->get_KeyEventLParam(v); }))) {
    return std::nullopt;
  }
  return key;
}

}  // namespace lumo::port::win32
