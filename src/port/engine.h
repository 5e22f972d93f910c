// The web view engine seam: what the browser control needs from the engine of
// a port (WebView2 on win32, WebKitGTK on gtk, none on null; the tests use a
// scripted fake).
//
// Two directions. Downwards, the control drives a port's objects: an
// environment creates a web view for a parent window; the web view (the
// engine's controller and view in one) navigates, runs scripts and lays
// itself out, and has a settings object. Every such call answers an HRESULT.
// Upwards, the port reports what happens through the one EngineClient it was
// given with the web view, one call per happening, with plain values; where
// the engine wants an answer, the client returns it (or, for a request to
// serve, calls the Responder, now or later). Registrations, tokens, argument
// objects and the rule that an answer is refused once its handler returned
// live in the browser control, once, not in the ports.
//
// Objects are shared: the engine and the control each hold a shared_ptr.
// Completions and client calls come on the user-interface thread, one at a
// time, never inside the call that started them (ExecuteScript completes
// later, not before it returns). UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// The eight switches of a web view's settings.
enum class Setting { kScript, kWebMessage, kDefaultScriptDialogs, kStatusBar, kDevTools,
                     kDefaultContextMenus, kZoomControl, kBuiltInErrorPage };

// ---- What a port reports ----------------------------------------------------------------------

struct NavigationStart {
  std::string uri;
  bool is_user_initiated = false;
  bool is_redirected = false;
  uint64_t navigation_id = 0;
};

struct NavigationEnd {
  bool is_success = false;
  int32_t web_error_status = 0;
  uint64_t navigation_id = 0;
};

// Reads one header of a request: its value, or an error when the request has none. It stays
// usable after the request is answered (the engines keep what it reads).
using HeaderReader = std::function<HRESULT(const std::string& name, std::string* value)>;

struct ResourceRequest {
  std::string uri;
  std::string method = "GET";
  ResourceContext context = ResourceContext::kOther;
  HeaderReader header;  // null: the request has no headers
};

struct ResourceResponse {
  int status_code = 200;
  std::string reason_phrase = "OK";
  std::string headers;  // "Name: value" lines, CR LF separated
  std::vector<uint8_t> content;
};

// Answers one request, exactly once: with a response, or with none (a request of the
// network then goes on to it; one of the app's scheme fails). UI thread.
using Responder = std::function<void(std::optional<ResourceResponse> response)>;

struct NewWindowRequest {
  std::string uri;
  bool is_user_initiated = false;
};

struct ScriptDialog {
  std::string uri;
  ScriptDialogKind kind = ScriptDialogKind::kAlert;
  std::string message;
  std::string default_text;
};

struct ScriptDialogAnswer {
  bool accepted = false;  // false: dismissed
  std::string result_text;
};

struct PermissionRequest {
  std::string uri;
  PermissionKind kind = PermissionKind::kUnknown;
  bool is_user_initiated = false;
};

// A message the page posted. The engines convert it only when asked: `json` reads it as
// JSON text, whatever value was posted; `text` reads it when the page posted a string and
// answers E_INVALIDARG for any other value. Both stay usable after the report returns.
struct WebMessage {
  std::string source;  // the URI of the document that posted it
  std::function<HRESULT(std::string* json)> json;
  std::function<HRESULT(std::string* text)> text;
  // True when the report comes from inside the engine's own callback, which holds back the
  // engine's further reports (and what the page sends meanwhile) until it returns. A port that
  // reports from its own turn of the UI loop, after the engine's callback has returned, says
  // false: the listener may then answer at once, even through a nested loop.
  bool inside_engine_callback = true;
};

struct KeyPress {
  KeyEventKind kind = KeyEventKind::kKeyDown;
  uint32_t virtual_key = 0;  // Windows virtual-key code
  int32_t lparam = 0;        // Win32 key-message layout
};

// Where a port reports its web view's happenings. Notifications come later than the call
// that caused them; the ones that need an answer come at once, after every earlier
// notification. An exception does not come back out of these.
class EngineClient {
 public:
  virtual ~EngineClient() = default;

  // True cancels the navigation.
  virtual bool OnNavigationStarting(const NavigationStart& navigation) = 0;
  virtual bool OnFrameNavigationStarting(const NavigationStart& navigation) = 0;
  virtual void OnNavigationCompleted(const NavigationEnd& navigation) = 0;
  virtual void OnFrameNavigationCompleted(const NavigationEnd& navigation) = 0;
  virtual void OnSourceChanged(bool is_new_document) = 0;
  virtual void OnHistoryChanged() = 0;
  virtual void OnContentLoading(bool is_error_page, uint64_t navigation_id) = 0;
  virtual void OnDocumentTitleChanged() = 0;
  // True: handled, the engine opens no window of its own.
  virtual bool OnNewWindowRequested(const NewWindowRequest& request) = 0;
  // Requests matching a filter; `respond` is called once, before or after this returns.
  virtual void OnWebResourceRequested(const ResourceRequest& request, Responder respond) = 0;
  // Only while the engine's own dialogs are disabled.
  virtual ScriptDialogAnswer OnScriptDialogOpening(const ScriptDialog& dialog) = 0;
  virtual PermissionState OnPermissionRequested(const PermissionRequest& request) = 0;
  virtual void OnProcessFailed(ProcessFailedKind kind) = 0;
  virtual void OnWebMessageReceived(const WebMessage& message) = 0;
  virtual void OnContainsFullScreenElementChanged() = 0;
  virtual void OnWindowCloseRequested() = 0;
  virtual void OnZoomFactorChanged() = 0;
  // True: handled, the engine moves focus no further itself.
  virtual bool OnMoveFocusRequested(MoveFocusReason reason) = 0;
  virtual void OnFocusChanged(bool got_focus) = 0;
  // True: handled, the key does not reach the page.
  virtual bool OnAcceleratorKeyPressed(const KeyPress& key) = 0;
  // An event of the DevTools protocol the control subscribed to.
  virtual void OnDevToolsProtocolEvent(const std::string& event_name,
                                       const std::string& parameter_json) = 0;
};

// A client that gives every report the engine's default answer: a base for programs that
// listen to a few reports only (the benchmarks, the engines' own tests).
class DefaultEngineClient : public EngineClient {
 public:
  bool OnNavigationStarting(const NavigationStart&) override { return false; }
  bool OnFrameNavigationStarting(const NavigationStart&) override { return false; }
  void OnNavigationCompleted(const NavigationEnd&) override {}
  void OnFrameNavigationCompleted(const NavigationEnd&) override {}
  void OnSourceChanged(bool) override {}
  void OnHistoryChanged() override {}
  void OnContentLoading(bool, uint64_t) override {}
  void OnDocumentTitleChanged() override {}
  bool OnNewWindowRequested(const NewWindowRequest&) override { return false; }
  void OnWebResourceRequested(const ResourceRequest&, Responder respond) override {
    respond(std::nullopt);
  }
  ScriptDialogAnswer OnScriptDialogOpening(const ScriptDialog&) override { return {}; }
  PermissionState OnPermissionRequested(const PermissionRequest&) override {
    return PermissionState::kDefault;
  }
  void OnProcessFailed(ProcessFailedKind) override {}
  void OnWebMessageReceived(const WebMessage&) override {}
  void OnContainsFullScreenElementChanged() override {}
  void OnWindowCloseRequested() override {}
  void OnZoomFactorChanged() override {}
  bool OnMoveFocusRequested(MoveFocusReason) override { return false; }
  void OnFocusChanged(bool) override {}
  bool OnAcceleratorKeyPressed(const KeyPress&) override { return false; }
  void OnDevToolsProtocolEvent(const std::string&, const std::string&) override {}
};

// ---- What a port implements -------------------------------------------------------------------

class WebViewSettings {
 public:
  virtual ~WebViewSettings() = default;
  virtual HRESULT Get(Setting setting, bool* value) = 0;
  virtual HRESULT Put(Setting setting, bool value) = 0;
};

class WebView {
 public:
  virtual ~WebView() = default;
  // Kept usable after Close, until the control lets it go.
  virtual HRESULT get_Settings(std::shared_ptr<WebViewSettings>* settings) = 0;
  virtual HRESULT put_Bounds(const Rect& bounds) = 0;
  virtual HRESULT put_IsVisible(bool visible) = 0;
  virtual HRESULT get_ZoomFactor(double* zoom) = 0;
  virtual HRESULT put_ZoomFactor(double zoom) = 0;
  virtual HRESULT MoveFocus(MoveFocusReason reason) = 0;
  // Closes the web view: no more reports reach the client, and every later call answers an
  // error.
  virtual HRESULT Close() = 0;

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
  // Requests matching `uri` (a wildcard pattern, "file:///*") reach OnWebResourceRequested.
  virtual HRESULT AddWebResourceRequestedFilter(const std::string& uri,
                                                ResourceContext context) = 0;
  virtual HRESULT RemoveWebResourceRequestedFilter(const std::string& uri,
                                                   ResourceContext context) = 0;
  // Runs `script` at the start of every new document, before the page's own scripts.
  virtual HRESULT AddScriptToExecuteOnDocumentCreated(const std::string& script) = 0;
  // The page receives the parsed value as the data of a message event.
  virtual HRESULT PostWebMessageAsJson(const std::string& json) = 0;
  // From now on the DevTools protocol's `event_name` reaches OnDevToolsProtocolEvent; the
  // control subscribes once per name.
  virtual HRESULT SubscribeToDevToolsProtocolEvent(const std::string& event_name) = 0;
};

class WebViewEnvironment {
 public:
  virtual ~WebViewEnvironment() = default;
  // Creates a web view that fills `parent` (a NativeWindow's NativeHandle()) and reports to
  // `client`, which the web view keeps until it is closed; the completion comes later on the
  // UI thread.
  virtual HRESULT CreateWebView(
      void* parent, std::shared_ptr<EngineClient> client,
      std::function<void(HRESULT, std::shared_ptr<WebView>)> completed) = 0;
  virtual HRESULT get_BrowserVersionString(std::string* version) = 0;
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
