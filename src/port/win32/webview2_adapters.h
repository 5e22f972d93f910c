// The small pieces of the WebView2 engine (webview2_engine.cpp): the engine seam's event
// arguments, requests, responses, deferrals and DevTools receivers over the runtime's COM
// objects, the COM handler objects that carry the seam's std::function handlers to the runtime,
// and the conversions between the two worlds (UTF-8 strings and the runtime's UTF-16 out-strings
// freed with CoTaskMemFree, bool and BOOL, vectors and IStreams).
//
// An adapter holds one counted reference to its COM object, so it stays usable as long as
// someone keeps the shared_ptr (a handler that answers later keeps the arguments and their
// deferral). Every seam call is one COM call whose HRESULT it answers; nothing is cached. The
// handler objects catch what a seam handler throws (com_callback.h): no exception crosses back
// into the runtime.
//
// Windows builds only. The runtime's objects belong to the user-interface thread, and so do
// these adapters.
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

// A UTF-8 copy of a runtime string (null gives "").
std::string Utf8(LPCWSTR text);

// An in-memory stream holding a copy of `content`, positioned at its start.
::HRESULT MakeMemoryStream(const std::vector<uint8_t>& content, ComPtr<IStream>* stream);
// Everything `stream` holds, from its start; the stream's position is left where it was.
::HRESULT ReadWholeStream(IStream* stream, std::vector<uint8_t>* content);

// ---- Requests, responses, deferrals ---------------------------------------------------------

class ComWebResourceRequest final : public WebResourceRequest {
 public:
  explicit ComWebResourceRequest(ComPtr<ICoreWebView2WebResourceRequest> request)
      : request_(std::move(request)) {}
  port::HRESULT get_Uri(std::string* uri) override;
  port::HRESULT get_Method(std::string* method) override;
  // The runtime's answer for a header the request lacks passes through (an error).
  port::HRESULT GetHeader(const std::string& name, std::string* value) override;

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
};

// A response the environment made; put_Response hands its COM object back to the runtime.
class ComWebResourceResponse final : public WebResourceResponse {
 public:
  explicit ComWebResourceResponse(ComPtr<ICoreWebView2WebResourceResponse> response)
      : response_(std::move(response)) {}
  port::HRESULT get_StatusCode(int* status) override;
  port::HRESULT get_ReasonPhrase(std::string* reason) override;
  // Every header in the runtime's order, "Name: value" lines joined by CR LF.
  port::HRESULT get_Headers(std::string* headers) override;
  // The content stream's bytes; reading leaves the stream where the runtime will read it.
  port::HRESULT get_Content(std::vector<uint8_t>* content) override;

  ICoreWebView2WebResourceResponse* com() const { return response_.get(); }

 private:
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

// Completes the runtime's deferral once: at Complete, or when the last reference goes.
class ComDeferral final : public Deferral {
 public:
  explicit ComDeferral(ComPtr<ICoreWebView2Deferral> deferral) : deferral_(std::move(deferral)) {}
  ~ComDeferral() override;
  ComDeferral(const ComDeferral&) = delete;
  ComDeferral& operator=(const ComDeferral&) = delete;
  // A second call answers kE_INVALID_STATE and does not reach the runtime.
  port::HRESULT Complete() override;

 private:
  ComPtr<ICoreWebView2Deferral> deferral_;
};

// ---- Event arguments ------------------------------------------------------------------------

class ComNavigationStartingArgs final : public NavigationStartingEventArgs {
 public:
  explicit ComNavigationStartingArgs(ComPtr<ICoreWebView2NavigationStartingEventArgs> args)
      : args_(std::move(args)) {}
  port::HRESULT get_Uri(std::string* uri) override;
  port::HRESULT get_IsUserInitiated(bool* value) override;
  port::HRESULT get_IsRedirected(bool* value) override;
  port::HRESULT get_NavigationId(uint64_t* id) override;
  port::HRESULT put_Cancel(bool cancel) override;

 private:
  ComPtr<ICoreWebView2NavigationStartingEventArgs> args_;
};

class ComNavigationCompletedArgs final : public NavigationCompletedEventArgs {
 public:
  explicit ComNavigationCompletedArgs(ComPtr<ICoreWebView2NavigationCompletedEventArgs> args)
      : args_(std::move(args)) {}
  port::HRESULT get_IsSuccess(bool* value) override;
  port::HRESULT get_WebErrorStatus(int32_t* status) override;
  port::HRESULT get_NavigationId(uint64_t* id) override;

 private:
  ComPtr<ICoreWebView2NavigationCompletedEventArgs> args_;
};

class ComSourceChangedArgs final : public SourceChangedEventArgs {
 public:
  explicit ComSourceChangedArgs(ComPtr<ICoreWebView2SourceChangedEventArgs> args)
      : args_(std::move(args)) {}
  port::HRESULT get_IsNewDocument(bool* value) override;

 private:
  ComPtr<ICoreWebView2SourceChangedEventArgs> args_;
};

class ComContentLoadingArgs final : public ContentLoadingEventArgs {
 public:
  explicit ComContentLoadingArgs(ComPtr<ICoreWebView2ContentLoadingEventArgs> args)
      : args_(std::move(args)) {}
  port::HRESULT get_IsErrorPage(bool* value) override;
  port::HRESULT get_NavigationId(uint64_t* id) override;

 private:
  ComPtr<ICoreWebView2ContentLoadingEventArgs> args_;
};

class ComNewWindowRequestedArgs final : public NewWindowRequestedEventArgs {
 public:
  explicit ComNewWindowRequestedArgs(ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args)
      : args_(std::move(args)) {}
  port::HRESULT get_Uri(std::string* uri) override;
  port::HRESULT get_IsUserInitiated(bool* value) override;
  port::HRESULT put_Handled(bool handled) override;

 private:
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args_;
};

class ComWebResourceRequestedArgs final : public WebResourceRequestedEventArgs {
 public:
  // `environment` (may be null) makes a COM response out of a response this engine did not make.
  ComWebResourceRequestedArgs(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args,
                              ComPtr<ICoreWebView2Environment> environment)
      : args_(std::move(args)), environment_(std::move(environment)) {}
  port::HRESULT get_Request(std::shared_ptr<WebResourceRequest>* request) override;
  port::HRESULT get_ResourceContext(ResourceContext* context) override;
  // A response of ComWebResourceResponse goes to the runtime as it is; any other is copied into
  // a new one of the environment (its content taken); null clears the response.
  port::HRESULT put_Response(std::shared_ptr<WebResourceResponse> response) override;
  port::HRESULT GetDeferral(std::shared_ptr<Deferral>* deferral) override;

 private:
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args_;
  ComPtr<ICoreWebView2Environment> environment_;
};

class ComScriptDialogOpeningArgs final : public ScriptDialogOpeningEventArgs {
 public:
  explicit ComScriptDialogOpeningArgs(ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> args)
      : args_(std::move(args)) {}
  port::HRESULT get_Uri(std::string* uri) override;
  port::HRESULT get_Kind(ScriptDialogKind* kind) override;
  port::HRESULT get_Message(std::string* message) override;
  port::HRESULT get_DefaultText(std::string* text) override;
  port::HRESULT put_ResultText(const std::string& text) override;
  port::HRESULT Accept() override;

 private:
  ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> args_;
};

class ComPermissionRequestedArgs final : public PermissionRequestedEventArgs {
 public:
  explicit ComPermissionRequestedArgs(ComPtr<ICoreWebView2PermissionRequestedEventArgs> args)
      : args_(std::move(args)) {}
  port::HRESULT get_Uri(std::string* uri) override;
  port::HRESULT get_PermissionKind(PermissionKind* kind) override;
  port::HRESULT get_IsUserInitiated(bool* value) override;
  port::HRESULT put_State(PermissionState state) override;

 private:
  ComPtr<ICoreWebView2PermissionRequestedEventArgs> args_;
};

class ComProcessFailedArgs final : public ProcessFailedEventArgs {
 public:
  explicit ComProcessFailedArgs(ComPtr<ICoreWebView2ProcessFailedEventArgs> args)
      : args_(std::move(args)) {}
  // Kinds added by later runtimes pass through by value.
  port::HRESULT get_ProcessFailedKind(ProcessFailedKind* kind) override;

 private:
  ComPtr<ICoreWebView2ProcessFailedEventArgs> args_;
};

class ComWebMessageReceivedArgs final : public WebMessageReceivedEventArgs {
 public:
  explicit ComWebMessageReceivedArgs(ComPtr<ICoreWebView2WebMessageReceivedEventArgs> args)
      : args_(std::move(args)) {}
  port::HRESULT get_Source(std::string* source) override;
  port::HRESULT get_WebMessageAsJson(std::string* json) override;
  port::HRESULT TryGetWebMessageAsString(std::string* text) override;

 private:
  ComPtr<ICoreWebView2WebMessageReceivedEventArgs> args_;
};

class ComMoveFocusRequestedArgs final : public MoveFocusRequestedEventArgs {
 public:
  explicit ComMoveFocusRequestedArgs(ComPtr<ICoreWebView2MoveFocusRequestedEventArgs> args)
      : args_(std::move(args)) {}
  port::HRESULT get_Reason(MoveFocusReason* reason) override;
  port::HRESULT put_Handled(bool handled) override;

 private:
  ComPtr<ICoreWebView2MoveFocusRequestedEventArgs> args_;
};

class ComAcceleratorKeyPressedArgs final : public AcceleratorKeyPressedEventArgs {
 public:
  explicit ComAcceleratorKeyPressedArgs(ComPtr<ICoreWebView2AcceleratorKeyPressedEventArgs> args)
      : args_(std::move(args)) {}
  port::HRESULT get_KeyEventKind(KeyEventKind* kind) override;
  port::HRESULT get_VirtualKey(uint32_t* key) override;
  port::HRESULT get_KeyEventLParam(int32_t* lparam) override;
  port::HRESULT put_Handled(bool handled) override;

 private:
  ComPtr<ICoreWebView2AcceleratorKeyPressedEventArgs> args_;
};

class ComDevToolsProtocolEventReceivedArgs final : public DevToolsProtocolEventReceivedEventArgs {
 public:
  explicit ComDevToolsProtocolEventReceivedArgs(
      ComPtr<ICoreWebView2DevToolsProtocolEventReceivedEventArgs> args)
      : args_(std::move(args)) {}
  port::HRESULT get_ParameterObjectAsJson(std::string* json) override;

 private:
  ComPtr<ICoreWebView2DevToolsProtocolEventReceivedEventArgs> args_;
};

// ---- Handler objects ------------------------------------------------------------------------

// The adapter of each COM event-argument interface.
template <typename ComArgs>
struct ArgsAdapter;
template <>
struct ArgsAdapter<ICoreWebView2NavigationStartingEventArgs> {
  using type = ComNavigationStartingArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2NavigationCompletedEventArgs> {
  using type = ComNavigationCompletedArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2SourceChangedEventArgs> {
  using type = ComSourceChangedArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2ContentLoadingEventArgs> {
  using type = ComContentLoadingArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2NewWindowRequestedEventArgs> {
  using type = ComNewWindowRequestedArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2WebResourceRequestedEventArgs> {
  using type = ComWebResourceRequestedArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2ScriptDialogOpeningEventArgs> {
  using type = ComScriptDialogOpeningArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2PermissionRequestedEventArgs> {
  using type = ComPermissionRequestedArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2ProcessFailedEventArgs> {
  using type = ComProcessFailedArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2WebMessageReceivedEventArgs> {
  using type = ComWebMessageReceivedArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2MoveFocusRequestedEventArgs> {
  using type = ComMoveFocusRequestedArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2AcceleratorKeyPressedEventArgs> {
  using type = ComAcceleratorKeyPressedArgs;
};
template <>
struct ArgsAdapter<ICoreWebView2DevToolsProtocolEventReceivedEventArgs> {
  using type = ComDevToolsProtocolEventReceivedArgs;
};

// A COM event handler (Invoke(sender, args)) that wraps the runtime's arguments in their adapter
// and calls `handler` with it. `extra` goes to the adapter's constructor after the arguments.
// Invoke answers E_POINTER for null arguments, without calling `handler`.
template <typename ComHandler, typename SeamArgs, typename... Extra>
ComPtr<ComHandler> MakeEventHandler(EventHandler<SeamArgs> handler, Extra... extra) {
  return MakeCallback<ComHandler>(
      [handler = std::move(handler), extra...](auto* sender, auto* args) -> ::HRESULT {
        (void)sender;
        if (!args) return E_POINTER;
        using ComArgs = std::remove_pointer_t<decltype(args)>;
        using Adapter = typename ArgsAdapter<ComArgs>::type;
        const std::shared_ptr<SeamArgs> wrapped =
            std::make_shared<Adapter>(ComPtr<ComArgs>(args), extra...);
        handler(wrapped);
        return S_OK;
      });
}

// A COM event handler for a notification without arguments of its own.
template <typename ComHandler>
ComPtr<ComHandler> MakeNotifyHandler(NotifyHandler handler) {
  return MakeCallback<ComHandler>(
      [handler = std::move(handler)](auto* sender, IUnknown* args) -> ::HRESULT {
        (void)sender;
        (void)args;
        handler();
        return S_OK;
      });
}

// Registers `handler` through a runtime add_X call, `add(ComHandler*, EventRegistrationToken*)`,
// and gives its token.
template <typename ComHandler, typename Add>
port::HRESULT Register(const ComPtr<ComHandler>& handler, EventToken* token, Add&& add) {
  if (!token) return E_POINTER;
  EventRegistrationToken registration{0};
  const ::HRESULT hr = add(handler.get(), &registration);
  if (SUCCEEDED(hr)) *token = registration.value;
  return hr;
}

// add_X of an event with arguments: an empty seam handler is refused with E_INVALIDARG.
template <typename ComHandler, typename SeamArgs, typename Add, typename... Extra>
port::HRESULT AddEvent(EventHandler<SeamArgs> handler, EventToken* token, Add&& add,
                       Extra... extra) {
  if (!handler) return E_INVALIDARG;
  return Register(MakeEventHandler<ComHandler>(std::move(handler), extra...), token, add);
}

// add_X of a notification.
template <typename ComHandler, typename Add>
port::HRESULT AddNotify(NotifyHandler handler, EventToken* token, Add&& add) {
  if (!handler) return E_INVALIDARG;
  return Register(MakeNotifyHandler<ComHandler>(std::move(handler)), token, add);
}

class ComDevToolsProtocolEventReceiver final : public DevToolsProtocolEventReceiver {
 public:
  explicit ComDevToolsProtocolEventReceiver(
      ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver)
      : receiver_(std::move(receiver)) {}
  port::HRESULT add_DevToolsProtocolEventReceived(
      EventHandler<DevToolsProtocolEventReceivedEventArgs> handler, EventToken* token) override;
  port::HRESULT remove_DevToolsProtocolEventReceived(EventToken token) override;

 private:
  ComPtr<ICoreWebView2DevToolsProtocolEventReceiver> receiver_;
};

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

}  // namespace lumo::port::win32
