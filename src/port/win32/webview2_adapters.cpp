// The engine seam's event arguments, requests, responses and deferrals over the runtime's COM
// objects: one COM call per seam call, strings converted and freed, values mapped by number.
#include "port/win32/webview2_adapters.h"

#include <shlwapi.h>

#include <string>

#include "port/os/win32_text.h"

namespace lumo::port::win32 {

namespace {

// The runtime's strings are wide; ours are UTF-8.
std::wstring Wide(const std::string& text) { return os::Widen(text); }

// Calls `call(Com*)`, a runtime getter of a number or an enumeration, and gives the value
// converted to T when it succeeds.
template <typename Com, typename T, typename Call>
port::HRESULT GetValue(T* out, Call&& call) {
  if (!out) return E_POINTER;
  Com value{};
  const ::HRESULT hr = call(&value);
  if (SUCCEEDED(hr)) *out = static_cast<T>(value);
  return hr;
}

}  // namespace

// ---- Conversions ----------------------------------------------------------------------------

std::string Utf8(LPCWSTR text) { return text ? os::Narrow(text) : std::string(); }

::HRESULT MakeMemoryStream(const std::vector<uint8_t>& content, ComPtr<IStream>* stream) {
  if (!stream) return E_POINTER;
  if (content.size() > UINT_MAX) return E_INVALIDARG;
  // SHCreateMemStream copies the bytes; an empty buffer gives an empty stream.
  static const BYTE kNothing = 0;
  const BYTE* data = content.empty() ? &kNothing : content.data();
  IStream* made = SHCreateMemStream(data, static_cast<UINT>(content.size()));
  if (!made) return E_OUTOFMEMORY;
  *stream = ComPtr<IStream>::Attach(made);
  return S_OK;
}

::HRESULT ReadWholeStream(IStream* stream, std::vector<uint8_t>* content) {
  if (!content) return E_POINTER;
  content->clear();
  if (!stream) return S_OK;  // a response without content has none to read
  LARGE_INTEGER zero = {};
  ULARGE_INTEGER position = {};
  ::HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &position);
  if (FAILED(hr)) return hr;
  hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  STATSTG stat = {};
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart < (1ULL << 31)) {
    content->reserve(static_cast<size_t>(stat.cbSize.QuadPart));
  }
  BYTE buffer[64 * 1024];
  while (true) {
    ULONG read = 0;
    hr = stream->Read(buffer, sizeof(buffer), &read);
    if (FAILED(hr)) break;
    content->insert(content->end(), buffer, buffer + read);
    if (hr == S_FALSE || read == 0) {
      hr = S_OK;
      break;
    }
  }
  LARGE_INTEGER back = {};
  back.QuadPart = static_cast<LONGLONG>(position.QuadPart);
  const ::HRESULT restored = stream->Seek(back, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) content->clear();
  return FAILED(hr) ? hr : restored;
}

// ---- Requests, responses, deferrals ---------------------------------------------------------

port::HRESULT ComWebResourceRequest::get_Uri(std::string* uri) {
  return GetString(uri, [&](LPWSTR* text) { return request_->get_Uri(text); });
}

port::HRESULT ComWebResourceRequest::get_Method(std::string* method) {
  return GetString(method, [&](LPWSTR* text) { return request_->get_Method(text); });
}

port::HRESULT ComWebResourceRequest::GetHeader(const std::string& name, std::string* value) {
  if (!value) return E_POINTER;
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  ::HRESULT hr = request_->get_Headers(headers.put());
  if (FAILED(hr)) return hr;
  if (!headers) return E_UNEXPECTED;
  const std::wstring wide_name = Wide(name);
  return GetString(value,
                   [&](LPWSTR* text) { return headers->GetHeader(wide_name.c_str(), text); });
}

port::HRESULT ComWebResourceResponse::get_StatusCode(int* status) {
  if (!status) return E_POINTER;
  return response_->get_StatusCode(status);
}

port::HRESULT ComWebResourceResponse::get_ReasonPhrase(std::string* reason) {
  return GetString(reason, [&](LPWSTR* text) { return response_->get_ReasonPhrase(text); });
}

port::HRESULT ComWebResourceResponse::get_Headers(std::string* headers) {
  if (!headers) return E_POINTER;
  headers->clear();
  ComPtr<ICoreWebView2HttpResponseHeaders> collection;
  ::HRESULT hr = response_->get_Headers(collection.put());
  if (FAILED(hr)) return hr;
  if (!collection) return S_OK;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  hr = collection->GetIterator(iterator.put());
  if (FAILED(hr)) return hr;
  if (!iterator) return E_UNEXPECTED;
  std::string joined;
  BOOL has_current = FALSE;
  hr = iterator->get_HasCurrentHeader(&has_current);
  while (SUCCEEDED(hr) && has_current) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    hr = iterator->GetCurrentHeader(&name, &value);
    if (SUCCEEDED(hr)) {
      if (!joined.empty()) joined += "\r\n";
      joined += Utf8(name) + ": " + Utf8(value);
    }
    if (name) CoTaskMemFree(name);
    if (value) CoTaskMemFree(value);
    if (FAILED(hr)) break;
    BOOL has_next = FALSE;
    hr = iterator->MoveNext(&has_next);
    has_current = has_next;
  }
  if (SUCCEEDED(hr)) *headers = std::move(joined);
  return hr;
}

port::HRESULT ComWebResourceResponse::get_Content(std::vector<uint8_t>* content) {
  if (!content) return E_POINTER;
  ComPtr<IStream> stream;
  const ::HRESULT hr = response_->get_Content(stream.put());
  if (FAILED(hr)) return hr;
  return ReadWholeStream(stream.get(), content);
}

ComDeferral::~ComDeferral() { Complete(); }

port::HRESULT ComDeferral::Complete() {
  if (!deferral_) return kE_INVALID_STATE;
  ComPtr<ICoreWebView2Deferral> deferral = std::move(deferral_);
  return deferral->Complete();
}

// ---- Event arguments ------------------------------------------------------------------------

port::HRESULT ComNavigationStartingArgs::get_Uri(std::string* uri) {
  return GetString(uri, [&](LPWSTR* text) { return args_->get_Uri(text); });
}
port::HRESULT ComNavigationStartingArgs::get_IsUserInitiated(bool* value) {
  return GetBool(value, [&](BOOL* v) { return args_->get_IsUserInitiated(v); });
}
port::HRESULT ComNavigationStartingArgs::get_IsRedirected(bool* value) {
  return GetBool(value, [&](BOOL* v) { return args_->get_IsRedirected(v); });
}
port::HRESULT ComNavigationStartingArgs::get_NavigationId(uint64_t* id) {
  return GetValue<UINT64>(id, [&](auto* v) { return args_->get_NavigationId(v); });
}
port::HRESULT ComNavigationStartingArgs::put_Cancel(bool cancel) {
  return args_->put_Cancel(cancel ? TRUE : FALSE);
}

port::HRESULT ComNavigationCompletedArgs::get_IsSuccess(bool* value) {
  return GetBool(value, [&](BOOL* v) { return args_->get_IsSuccess(v); });
}
port::HRESULT ComNavigationCompletedArgs::get_WebErrorStatus(int32_t* status) {
  return GetValue<COREWEBVIEW2_WEB_ERROR_STATUS>(
      status, [&](auto* v) { return args_->get_WebErrorStatus(v); });
}
port::HRESULT ComNavigationCompletedArgs::get_NavigationId(uint64_t* id) {
  return GetValue<UINT64>(id, [&](auto* v) { return args_->get_NavigationId(v); });
}

port::HRESULT ComSourceChangedArgs::get_IsNewDocument(bool* value) {
  return GetBool(value, [&](BOOL* v) { return args_->get_IsNewDocument(v); });
}

port::HRESULT ComContentLoadingArgs::get_IsErrorPage(bool* value) {
  return GetBool(value, [&](BOOL* v) { return args_->get_IsErrorPage(v); });
}
port::HRESULT ComContentLoadingArgs::get_NavigationId(uint64_t* id) {
  return GetValue<UINT64>(id, [&](auto* v) { return args_->get_NavigationId(v); });
}

port::HRESULT ComNewWindowRequestedArgs::get_Uri(std::string* uri) {
  return GetString(uri, [&](LPWSTR* text) { return args_->get_Uri(text); });
}
port::HRESULT ComNewWindowRequestedArgs::get_IsUserInitiated(bool* value) {
  return GetBool(value, [&](BOOL* v) { return args_->get_IsUserInitiated(v); });
}
port::HRESULT ComNewWindowRequestedArgs::put_Handled(bool handled) {
  return args_->put_Handled(handled ? TRUE : FALSE);
}

port::HRESULT ComWebResourceRequestedArgs::get_Request(
    std::shared_ptr<WebResourceRequest>* request) {
  if (!request) return E_POINTER;
  ComPtr<ICoreWebView2WebResourceRequest> com_request;
  const ::HRESULT hr = args_->get_Request(com_request.put());
  if (FAILED(hr)) return hr;
  if (!com_request) return E_UNEXPECTED;
  *request = std::make_shared<ComWebResourceRequest>(std::move(com_request));
  return hr;
}

port::HRESULT ComWebResourceRequestedArgs::get_ResourceContext(ResourceContext* context) {
  return GetValue<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(
      context, [&](auto* v) { return args_->get_ResourceContext(v); });
}

port::HRESULT ComWebResourceRequestedArgs::put_Response(
    std::shared_ptr<WebResourceResponse> response) {
  if (!response) return args_->put_Response(nullptr);
  if (auto* ours = dynamic_cast<ComWebResourceResponse*>(response.get())) {
    return args_->put_Response(ours->com());
  }
  // Made elsewhere: copied into a response of the runtime.
  if (!environment_) return E_INVALIDARG;
  int status = 0;
  std::string reason;
  std::string headers;
  std::vector<uint8_t> content;
  port::HRESULT hr = response->get_StatusCode(&status);
  if (Succeeded(hr)) hr = response->get_ReasonPhrase(&reason);
  if (Succeeded(hr)) hr = response->get_Headers(&headers);
  if (Succeeded(hr)) hr = response->TakeContent(&content);
  if (!Succeeded(hr)) return hr;
  ComPtr<IStream> stream;
  hr = MakeMemoryStream(content, &stream);
  if (!Succeeded(hr)) return hr;
  ComPtr<ICoreWebView2WebResourceResponse> made;
  hr = environment_->CreateWebResourceResponse(stream.get(), status, Wide(reason).c_str(),
                                               Wide(headers).c_str(), made.put());
  if (!Succeeded(hr)) return hr;
  return args_->put_Response(made.get());
}

port::HRESULT ComWebResourceRequestedArgs::GetDeferral(std::shared_ptr<Deferral>* deferral) {
  if (!deferral) return E_POINTER;
  ComPtr<ICoreWebView2Deferral> com_deferral;
  const ::HRESULT hr = args_->GetDeferral(com_deferral.put());
  if (FAILED(hr)) return hr;
  if (!com_deferral) return E_UNEXPECTED;
  *deferral = std::make_shared<ComDeferral>(std::move(com_deferral));
  return hr;
}

port::HRESULT ComScriptDialogOpeningArgs::get_Uri(std::string* uri) {
  return GetString(uri, [&](LPWSTR* text) { return args_->get_Uri(text); });
}
port::HRESULT ComScriptDialogOpeningArgs::get_Kind(ScriptDialogKind* kind) {
  return GetValue<COREWEBVIEW2_SCRIPT_DIALOG_KIND>(kind,
                                                   [&](auto* v) { return args_->get_Kind(v); });
}
port::HRESULT ComScriptDialogOpeningArgs::get_Message(std::string* message) {
  return GetString(message, [&](LPWSTR* text) { return args_->get_Message(text); });
}
port::HRESULT ComScriptDialogOpeningArgs::get_DefaultText(std::string* text) {
  return GetString(text, [&](LPWSTR* out) { return args_->get_DefaultText(out); });
}
port::HRESULT ComScriptDialogOpeningArgs::put_ResultText(const std::string& text) {
  return args_->put_ResultText(Wide(text).c_str());
}
port::HRESULT ComScriptDialogOpeningArgs::Accept() { return args_->Accept(); }

port::HRESULT ComPermissionRequestedArgs::get_Uri(std::string* uri) {
  return GetString(uri, [&](LPWSTR* text) { return args_->get_Uri(text); });
}
port::HRESULT ComPermissionRequestedArgs::get_PermissionKind(PermissionKind* kind) {
  return GetValue<COREWEBVIEW2_PERMISSION_KIND>(
      kind, [&](auto* v) { return args_->get_PermissionKind(v); });
}
port::HRESULT ComPermissionRequestedArgs::get_IsUserInitiated(bool* value) {
  return GetBool(value, [&](BOOL* v) { return args_->get_IsUserInitiated(v); });
}
port::HRESULT ComPermissionRequestedArgs::put_State(PermissionState state) {
  return args_->put_State(static_cast<COREWEBVIEW2_PERMISSION_STATE>(state));
}

port::HRESULT ComProcessFailedArgs::get_ProcessFailedKind(ProcessFailedKind* kind) {
  return GetValue<COREWEBVIEW2_PROCESS_FAILED_KIND>(
      kind, [&](auto* v) { return args_->get_ProcessFailedKind(v); });
}

port::HRESULT ComWebMessageReceivedArgs::get_Source(std::string* source) {
  return GetString(source, [&](LPWSTR* text) { return args_->get_Source(text); });
}
port::HRESULT ComWebMessageReceivedArgs::get_WebMessageAsJson(std::string* json) {
  return GetString(json, [&](LPWSTR* text) { return args_->get_WebMessageAsJson(text); });
}
port::HRESULT ComWebMessageReceivedArgs::TryGetWebMessageAsString(std::string* text) {
  return GetString(text, [&](LPWSTR* out) { return args_->TryGetWebMessageAsString(out); });
}

port::HRESULT ComMoveFocusRequestedArgs::get_Reason(MoveFocusReason* reason) {
  return GetValue<COREWEBVIEW2_MOVE_FOCUS_REASON>(reason,
                                                  [&](auto* v) { return args_->get_Reason(v); });
}
port::HRESULT ComMoveFocusRequestedArgs::put_Handled(bool handled) {
  return args_->put_Handled(handled ? TRUE : FALSE);
}

port::HRESULT ComAcceleratorKeyPressedArgs::get_KeyEventKind(KeyEventKind* kind) {
  return GetValue<COREWEBVIEW2_KEY_EVENT_KIND>(kind,
                                               [&](auto* v) { return args_->get_KeyEventKind(v); });
}
port::HRESULT ComAcceleratorKeyPressedArgs::get_VirtualKey(uint32_t* key) {
  return GetValue<UINT>(key, [&](auto* v) { return args_->get_VirtualKey(v); });
}
port::HRESULT ComAcceleratorKeyPressedArgs::get_KeyEventLParam(int32_t* lparam) {
  return GetValue<INT>(lparam, [&](auto* v) { return args_->get_KeyEventLParam(v); });
}
port::HRESULT ComAcceleratorKeyPressedArgs::put_Handled(bool handled) {
  return args_->put_Handled(handled ? TRUE : FALSE);
}

port::HRESULT ComDevToolsProtocolEventReceivedArgs::get_ParameterObjectAsJson(std::string* json) {
  return GetString(json, [&](LPWSTR* text) { return args_->get_ParameterObjectAsJson(text); });
}

// ---- DevTools receiver ----------------------------------------------------------------------

port::HRESULT ComDevToolsProtocolEventReceiver::add_DevToolsProtocolEventReceived(
    EventHandler<DevToolsProtocolEventReceivedEventArgs> handler, EventToken* token) {
  return AddEvent<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>(
      std::move(handler), token,
      [&](ICoreWebView2DevToolsProtocolEventReceivedEventHandler* h, EventRegistrationToken* t) {
        return receiver_->add_DevToolsProtocolEventReceived(h, t);
      });
}

port::HRESULT ComDevToolsProtocolEventReceiver::remove_DevToolsProtocolEventReceived(
    EventToken token) {
  return receiver_->remove_DevToolsProtocolEventReceived(EventRegistrationToken{token});
}

}  // namespace lumo::port::win32
