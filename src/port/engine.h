// The web view engine seam: what the browser control needs from the engine of
// a port (WebView2 on win32, WebKitGTK on gtk, none on null; the tests use a
// scripted fake).
//
// It mirrors the subset of the WebView2 object model the control uses, so the
// win32 port maps it one to one and the control's behaviour (creation states,
// last error codes, event registrations with tokens) is the same on every
// port: an environment creates a controller for a parent window; the
// controller hosts a web view; the web view has settings. Every call answers
// an HRESULT; events are registered with add_X (handler, token) and removed
// with remove_X (token).
//
// Objects are shared: the engine and the control each hold a shared_ptr.
// Event-argument objects are valid only while their handler runs, unless the
// handler keeps its own shared_ptr. Completion and event handlers run on the
// user-interface thread, one at a time, never inside the call that started
// them (ExecuteScript completes later, not before it returns).
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/status.h"

namespace lumo::port {

using HRESULT = int32_t;
// "1" in this environment variable lets a WebDriver client drive the window (start-up and the
// gtk engine read it; startup/automation.h tells what each engine does with it).
inline constexpr char kAutomationVariable[] = "LUMO_AUTOMATION";

inline constexpr HRESULT kS_OK = 0;
inline constexpr HRESULT kE_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT kE_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT kE_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT kE_ABORT = static_cast<HRESULT>(0x80004004);
inline constexpr HRESULT kE_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): a call the object's state does not allow.
inline constexpr HRESULT kE_INVALID_STATE = static_cast<HRESULT>(0x8007139F);
inline bool Succeeded(HRESULT hr) { return hr >= 0; }

using EventToken = int64_t;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Values of the engine's enumerations, numbered as WebView2 numbers them.
enum class ResourceContext : int32_t { kAll = 0, kDocument = 1, kStylesheet = 2, kImage = 3,
                                       kMedia = 4, kFont = 5, kScript = 6, kXhr = 7, kFetch = 8,
                                       kOther = 16 };
enum class PermissionKind : int32_t { kUnknown = 0, kMicrophone = 1, kCamera = 2,
                                      kGeolocation = 3, kNotifications = 4, kOtherSensors = 5,
                                      kClipboardRead = 6 };
enum class PermissionState : int32_t { kDefault = 0, kAllow = 1, kDeny = 2 };
enum class ProcessFailedKind : int32_t { kBrowserProcessExited = 0, kRenderProcessExited = 1,
                                         kRenderProcessUnresponsive = 2 };
enum class MoveFocusReason : int32_t { kProgrammatic = 0, kNext = 1, kPrevious = 2 };
enum class KeyEventKind : int32_t { kKeyDown = 0, kKeyUp = 1, kSystemKeyDown = 2,
                                    kSystemKeyUp = 3 };
enum class PreviewImageFormat : int32_t { kPng = 0, kJpeg = 1 };
enum class ScriptDialogKind : int32_t { kAlert = 0, kConfirm = 1, kPrompt = 2, kBeforeUnload = 3 };

// ---- Event arguments -------------------------------------------------------------------------

class NavigationStartingEventArgs {
 public:
  virtual ~NavigationStartingEventArgs() = default;
  virtual HRESULT get_Uri(std::string* uri) = 0;
  virtual HRESULT get_IsUserInitiated(bool* value) = 0;
  virtual HRESULT get_IsRedirected(bool* value) = 0;
  virtual HRESULT get_NavigationId(uint64_t* id) = 0;
  virtual HRESULT put_Cancel(bool cancel) = 0;
};

class NavigationCompletedEventArgs {
 public:
  virtual ~NavigationCompletedEventArgs() = default;
  virtual HRESULT get_IsSuccess(bool* value) = 0;
  virtual HRESULT get_WebErrorStatus(int32_t* status) = 0;
  virtual HRESULT get_NavigationId(uint64_t* id) = 0;
};

class SourceChangedEventArgs {
 public:
  virtual ~SourceChangedEventArgs() = default;
  virtual HRESULT get_IsNewDocument(bool* value) = 0;
};

class ContentLoadingEventArgs {
 public:
  virtual ~ContentLoadingEventArgs() = default;
  virtual HRESULT get_IsErrorPage(bool* value) = 0;
  virtual HRESULT get_NavigationId(uint64_t* id) = 0;
};

class NewWindowRequestedEventArgs {
 public:
  virtual ~NewWindowRequestedEventArgs() = default;
  virtual HRESULT get_Uri(std::string* uri) = 0;
  virtual HRESULT get_IsUserInitiated(bool* value) = 0;
  // Handled: the engine opens no window of its own.
  virtual HRESULT put_Handled(bool handled) = 0;
};

// A request of the page, as the resource filter sees it.
class WebResourceRequest {
 public:
  virtual ~WebResourceRequest() = default;
  virtual HRESULT get_Uri(std::string* uri) = 0;
  virtual HRESULT get_Method(std::string* method) = 0;
  virtual HRESULT GetHeader(const std::string& name, std::string* value) = 0;
};

// An answer made with Environment::CreateWebResourceResponse.
class WebResourceResponse {
 public:
  virtual ~WebResourceResponse() = default;
  virtual HRESULT get_StatusCode(int* status) = 0;
  virtual HRESULT get_ReasonPhrase(std::string* reason) = 0;
  virtual HRESULT get_Headers(std::string* headers) = 0;  // "Name: value" lines, CR LF separated
  virtual HRESULT get_Content(std::vector<uint8_t>* content) = 0;
  // The body for the one request it answers: an engine moves it out instead
  // of copying a large file; the default copies.
  virtual HRESULT TakeContent(std::vector<uint8_t>* content) { return get_Content(content); }
};

// A handler's promise to finish its answer after it returns: the engine reads the event's
// arguments only once Complete is called. Dropping a deferral without calling it completes it.
// UI thread only.
class Deferral {
 public:
  virtual ~Deferral() = default;
  virtual HRESULT Complete() = 0;
};

class WebResourceRequestedEventArgs {
 public:
  virtual ~WebResourceRequestedEventArgs() = default;
  virtual HRESULT get_Request(std::shared_ptr<WebResourceRequest>* request) = 0;
  virtual HRESULT get_ResourceContext(ResourceContext* context) = 0;
  // A request left without a response goes on to the network (or fails, for the app's scheme).
  virtual HRESULT put_Response(std::shared_ptr<WebResourceResponse> response) = 0;
  // Lets the handler answer later (reading a file on another thread, say): put_Response stays
  // allowed until the deferral completes. An engine that cannot wait answers E_NOTIMPL, and
  // the handler answers at once.
  virtual HRESULT GetDeferral(std::shared_ptr<Deferral>* deferral) {
    (void)deferral;
    return kE_NOTIMPL;
  }
};

class ScriptDialogOpeningEventArgs {
 public:
  virtual ~ScriptDialogOpeningEventArgs() = default;
  virtual HRESULT get_Uri(std::string* uri) = 0;
  virtual HRESULT get_Kind(ScriptDialogKind* kind) = 0;
  virtual HRESULT get_Message(std::string* message) = 0;
  virtual HRESULT get_DefaultText(std::string* text) = 0;
  virtual HRESULT put_ResultText(const std::string& text) = 0;
  virtual HRESULT Accept() = 0;
};

class PermissionRequestedEventArgs {
 public:
  virtual ~PermissionRequestedEventArgs() = default;
  virtual HRESULT get_Uri(std::string* uri) = 0;
  virtual HRESULT get_PermissionKind(PermissionKind* kind) = 0;
  virtual HRESULT get_IsUserInitiated(bool* value) = 0;
  virtual HRESULT put_State(PermissionState state) = 0;
};

class ProcessFailedEventArgs {
 public:
  virtual ~ProcessFailedEventArgs() = default;
  virtual HRESULT get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

class WebMessageReceivedEventArgs {
 public:
  virtual ~WebMessageReceivedEventArgs() = default;
  // The URI of the document that posted the message.
  virtual HRESULT get_Source(std::string* source) = 0;
  // The message as JSON text, whatever value was posted.
  virtual HRESULT get_WebMessageAsJson(std::string* json) = 0;
  // The message when the page posted a string; E_INVALIDARG for any other value.
  virtual HRESULT TryGetWebMessageAsString(std::string* text) = 0;
};

class MoveFocusRequestedEventArgs {
 public:
  virtual ~MoveFocusRequestedEventArgs() = default;
  virtual HRESULT get_Reason(MoveFocusReason* reason) = 0;
  virtual HRESULT put_Handled(bool handled) = 0;
};

class AcceleratorKeyPressedEventArgs {
 public:
  virtual ~AcceleratorKeyPressedEventArgs() = default;
  virtual HRESULT get_KeyEventKind(KeyEventKind* kind) = 0;
  virtual HRESULT get_VirtualKey(uint32_t* key) = 0;      // Windows virtual-key code
  virtual HRESULT get_KeyEventLParam(int32_t* lparam) = 0;  // Win32 key-message layout
  virtual HRESULT put_Handled(bool handled) = 0;
};

class DevToolsProtocolEventReceivedEventArgs {
 public:
  virtual ~DevToolsProtocolEventReceivedEventArgs() = default;
  virtual HRESULT get_ParameterObjectAsJson(std::string* json) = 0;
};

// ---- Handlers --------------------------------------------------------------------------------

template <typename Args>
using EventHandler = std::function<void(const std::shared_ptr<Args>& args)>;
using NotifyHandler = std::function<void()>;

class DevToolsProtocolEventReceiver {
 public:
  virtual ~DevToolsProtocolEventReceiver() = default;
  virtual HRESULT add_DevToolsProtocolEventReceived(
      EventHandler<DevToolsProtocolEventReceivedEventArgs> handler, EventToken* token) = 0;
  virtual HRESULT remove_DevToolsProtocolEventReceived(EventToken token) = 0;
};

// ---- Settings, web view, controller, environment ---------------------------------------------

class WebViewSettings {
 public:
  virtual ~WebViewSettings() = default;
  virtual HRESULT get_IsScriptEnabled(bool* value) = 0;
  virtual HRESULT put_IsScriptEnabled(bool value) = 0;
  virtual HRESULT get_IsWebMessageEnabled(bool* value) = 0;
  virtual HRESULT put_IsWebMessageEnabled(bool value) = 0;
  virtual HRESULT get_AreDefaultScriptDialogsEnabled(bool* value) = 0;
  virtual HRESULT put_AreDefaultScriptDialogsEnabled(bool value) = 0;
  virtual HRESULT get_IsStatusBarEnabled(bool* value) = 0;
  virtual HRESULT put_IsStatusBarEnabled(bool value) = 0;
  virtual HRESULT get_AreDevToolsEnabled(bool* value) = 0;
  virtual HRESULT put_AreDevToolsEnabled(bool value) = 0;
  virtual HRESULT get_AreDefaultContextMenusEnabled(bool* value) = 0;
  virtual HRESULT put_AreDefaultContextMenusEnabled(bool value) = 0;
  virtual HRESULT get_IsZoomControlEnabled(bool* value) = 0;
  virtual HRESULT put_IsZoomControlEnabled(bool value) = 0;
  virtual HRESULT get_IsBuiltInErrorPageEnabled(bool* value) = 0;
  virtual HRESULT put_IsBuiltInErrorPageEnabled(bool value) = 0;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual HRESULT get_Settings(std::shared_ptr<WebViewSettings>* settings) = 0;
  virtual HRESULT get_Source(std::string* uri) = 0;
  virtual HRESULT Navigate(const std::string& uri) = 0;
  virtual HRESULT NavigateToString(const std::string& html) = 0;
  virtual HRESULT GoBack() = 0;
  virtual HRESULT GoForward() = 0;
  virtual HRESULT Reload() = 0;
  virtual HRESULT Stop() = 0;
  // The completion gets the error code and the script's result as JSON text.
  virtual HRESULT ExecuteScript(const std::string& script,
                                std::function<void(HRESULT, const std::string&)> completed) = 0;
  // Writes a picture of the page to `file_path`; the completion tells the outcome.
  virtual HRESULT CapturePreview(PreviewImageFormat format, const std::string& file_path,
                                 std::function<void(HRESULT)> completed) = 0;
  virtual HRESULT get_BrowserProcessId(uint32_t* pid) = 0;
  virtual HRESULT get_CanGoBack(bool* value) = 0;
  virtual HRESULT get_CanGoForward(bool* value) = 0;
  virtual HRESULT get_DocumentTitle(std::string* title) = 0;
  virtual HRESULT get_ContainsFullScreenElement(bool* value) = 0;
  // Requests matching `uri` (a wildcard pattern, "file:///*") raise WebResourceRequested.
  virtual HRESULT AddWebResourceRequestedFilter(const std::string& uri,
                                                ResourceContext context) = 0;
  virtual HRESULT RemoveWebResourceRequestedFilter(const std::string& uri,
                                                   ResourceContext context) = 0;
  // Runs `script` at the start of every new document, before the page's own scripts.
  virtual HRESULT AddScriptToExecuteOnDocumentCreated(const std::string& script) = 0;
  // The page receives the parsed value as the data of a message event.
  virtual HRESULT PostWebMessageAsJson(const std::string& json) = 0;
  virtual HRESULT GetDevToolsProtocolEventReceiver(
      const std::string& event_name, std::shared_ptr<DevToolsProtocolEventReceiver>* receiver) = 0;

  virtual HRESULT add_NavigationStarting(EventHandler<NavigationStartingEventArgs> h,
                                         EventToken* token) = 0;
  virtual HRESULT remove_NavigationStarting(EventToken token) = 0;
  virtual HRESULT add_NavigationCompleted(EventHandler<NavigationCompletedEventArgs> h,
                                          EventToken* token) = 0;
  virtual HRESULT remove_NavigationCompleted(EventToken token) = 0;
  virtual HRESULT add_SourceChanged(EventHandler<SourceChangedEventArgs> h, EventToken* token) = 0;
  virtual HRESULT remove_SourceChanged(EventToken token) = 0;
  virtual HRESULT add_HistoryChanged(NotifyHandler h, EventToken* token) = 0;
  virtual HRESULT remove_HistoryChanged(EventToken token) = 0;
  virtual HRESULT add_ContentLoading(EventHandler<ContentLoadingEventArgs> h,
                                     EventToken* token) = 0;
  virtual HRESULT remove_ContentLoading(EventToken token) = 0;
  virtual HRESULT add_DocumentTitleChanged(NotifyHandler h, EventToken* token) = 0;
  virtual HRESULT remove_DocumentTitleChanged(EventToken token) = 0;
  virtual HRESULT add_NewWindowRequested(EventHandler<NewWindowRequestedEventArgs> h,
                                         EventToken* token) = 0;
  virtual HRESULT remove_NewWindowRequested(EventToken token) = 0;
  virtual HRESULT add_FrameNavigationStarting(EventHandler<NavigationStartingEventArgs> h,
                                              EventToken* token) = 0;
  virtual HRESULT remove_FrameNavigationStarting(EventToken token) = 0;
  virtual HRESULT add_FrameNavigationCompleted(EventHandler<NavigationCompletedEventArgs> h,
                                               EventToken* token) = 0;
  virtual HRESULT remove_FrameNavigationCompleted(EventToken token) = 0;
  virtual HRESULT add_WebResourceRequested(EventHandler<WebResourceRequestedEventArgs> h,
                                           EventToken* token) = 0;
  virtual HRESULT remove_WebResourceRequested(EventToken token) = 0;
  virtual HRESULT add_ScriptDialogOpening(EventHandler<ScriptDialogOpeningEventArgs> h,
                                          EventToken* token) = 0;
  virtual HRESULT remove_ScriptDialogOpening(EventToken token) = 0;
  virtual HRESULT add_PermissionRequested(EventHandler<PermissionRequestedEventArgs> h,
                                          EventToken* token) = 0;
  virtual HRESULT remove_PermissionRequested(EventToken token) = 0;
  virtual HRESULT add_ProcessFailed(EventHandler<ProcessFailedEventArgs> h, EventToken* token) = 0;
  virtual HRESULT remove_ProcessFailed(EventToken token) = 0;
  virtual HRESULT add_WebMessageReceived(EventHandler<WebMessageReceivedEventArgs> h,
                                         EventToken* token) = 0;
  virtual HRESULT remove_WebMessageReceived(EventToken token) = 0;
  virtual HRESULT add_ContainsFullScreenElementChanged(NotifyHandler h, EventToken* token) = 0;
  virtual HRESULT remove_ContainsFullScreenElementChanged(EventToken token) = 0;
  virtual HRESULT add_WindowCloseRequested(NotifyHandler h, EventToken* token) = 0;
  virtual HRESULT remove_WindowCloseRequested(EventToken token) = 0;
};

class WebViewController {
 public:
  virtual ~WebViewController() = default;
  virtual HRESULT get_CoreWebView2(std::shared_ptr<WebView>* web_view) = 0;
  virtual HRESULT put_Bounds(const Rect& bounds) = 0;
  virtual HRESULT put_IsVisible(bool visible) = 0;
  virtual HRESULT get_ZoomFactor(double* zoom) = 0;
  virtual HRESULT put_ZoomFactor(double zoom) = 0;
  virtual HRESULT MoveFocus(MoveFocusReason reason) = 0;
  // Closes the web view; every later call answers an error.
  virtual HRESULT Close() = 0;

  virtual HRESULT add_ZoomFactorChanged(NotifyHandler h, EventToken* token) = 0;
  virtual HRESULT remove_ZoomFactorChanged(EventToken token) = 0;
  virtual HRESULT add_MoveFocusRequested(EventHandler<MoveFocusRequestedEventArgs> h,
                                         EventToken* token) = 0;
  virtual HRESULT remove_MoveFocusRequested(EventToken token) = 0;
  virtual HRESULT add_GotFocus(NotifyHandler h, EventToken* token) = 0;
  virtual HRESULT remove_GotFocus(EventToken token) = 0;
  virtual HRESULT add_LostFocus(NotifyHandler h, EventToken* token) = 0;
  virtual HRESULT remove_LostFocus(EventToken token) = 0;
  virtual HRESULT add_AcceleratorKeyPressed(EventHandler<AcceleratorKeyPressedEventArgs> h,
                                            EventToken* token) = 0;
  virtual HRESULT remove_AcceleratorKeyPressed(EventToken token) = 0;
};

class WebViewEnvironment {
 public:
  virtual ~WebViewEnvironment() = default;
  // Creates a controller whose web view fills `parent` (a NativeWindow's
  // NativeHandle()); the completion comes later on the UI thread.
  virtual HRESULT CreateCoreWebView2Controller(
      void* parent,
      std::function<void(HRESULT, std::shared_ptr<WebViewController>)> completed) = 0;
  virtual HRESULT get_BrowserVersionString(std::string* version) = 0;
  virtual HRESULT CreateWebResourceResponse(std::vector<uint8_t> content, int status_code,
                                            const std::string& reason_phrase,
                                            const std::string& headers,
                                            std::shared_ptr<WebResourceResponse>* response) = 0;
};

class WebViewEngineFactory {
 public:
  virtual ~WebViewEngineFactory() = default;
  // Whether the engine's runtime is installed and usable; `loader_path` is the
  // loader library written at start-up (meaningful on win32 only).
  virtual bool IsRuntimeInstalled(const std::string& loader_path) = 0;
  // Whether the engine is reached through a loader library that start-up
  // writes into the data folder (WebView2); engines linked in need none.
  virtual bool UsesLoaderLibrary() const = 0;
  // Whether a WebDriver driver started this process and waits to drive it (gtk: WebKit's
  // inspector-server variable is set). Without automation allowed, start-up then ends the
  // process, so that the driver's session fails at once instead of waiting.
  virtual bool IsAwaitedByDriver() const { return false; }
  // Starts creating an environment; the completion comes later on the UI
  // thread. The engine reads its user-data folder and browser arguments from
  // the process environment that start-up prepared.
  virtual HRESULT CreateCoreWebView2Environment(
      std::function<void(HRESULT, std::shared_ptr<WebViewEnvironment>)> completed) = 0;
  // The engine's version while no environment exists.
  virtual HRESULT GetBrowserVersionString(std::string* version) = 0;
};

}  // namespace lumo::port
