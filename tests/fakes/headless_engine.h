// The headless fakes' web view engine: a scripted fake of every interface of
// port/engine.h, for the tests of the browser control and of what sits on it.
//
// The factory makes environments, an environment makes controllers, each
// controller owns one web view with one settings object. Every fake object
// - logs each method called on it, by name, in `calls` (getters included);
// - answers a failure scripted with Fail(method, hr) instead of doing the call;
// - keeps its event registrations by token, logs every add and remove in
//   `registrations`, and lets the test raise its events with Fire*(args);
// - exposes its state (source, title, zoom, settings values, ...) and its
//   records (navigations, scripts run, messages posted, ...) as public members.
// After Controller::Close, the controller and its web view answer
// kE_INVALID_STATE to every call, as the real engine does; settings stay usable.
//
// Completions (environment, controller, ExecuteScript, CapturePreview) are
// never delivered inside the call that starts them: they are posted through
// the factory's `post_task` (a UI task queue such as HeadlessPlatform::PostTask)
// or, when it is empty, kept in the factory's own queue that tests pump with
// RunPending / RunOne. Events raised with Fire* run at once, on the caller's
// thread, as the engine would deliver them on the UI thread.
//
// The factory owns every object it made (they stay inspectable after the
// control lets them go) and must outlive their use. No threads; UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "port/engine.h"

namespace lumo::port {

class HeadlessEngineFactory;
class HeadlessFake;

// One add_ or remove_ call on a fake object.
struct HeadlessRegistration {
  std::string event;     // "NavigationStarting", "GotFocus", ...
  EventToken token = 0;  // the token handed out, or the one given for removal
  bool added = false;    // false: a removal
  bool was_live = true;  // for a removal: whether the token named a live registration
};

// ---- Event sources ---------------------------------------------------------------------------

class HeadlessEventBase {
 public:
  HeadlessEventBase(HeadlessFake* host, std::string name);
  virtual ~HeadlessEventBase() = default;
  HeadlessEventBase(const HeadlessEventBase&) = delete;
  HeadlessEventBase& operator=(const HeadlessEventBase&) = delete;

  const std::string& name() const { return name_; }
  virtual std::vector<EventToken> tokens() const = 0;

 protected:
  void Log(EventToken token, bool added, bool was_live);
  static EventToken NextToken();

 private:
  HeadlessFake* host_;
  std::string name_;
};

// The live registrations of one event of one object. Tokens are unique in the
// process, so a token names one registration of one object.
template <typename Handler>
class HeadlessEvent : public HeadlessEventBase {
 public:
  using HeadlessEventBase::HeadlessEventBase;

  HRESULT Add(Handler handler, EventToken* token) {
    if (!handler || token == nullptr) return kE_INVALIDARG;
    *token = NextToken();
    handlers_[*token] = std::move(handler);
    Log(*token, true, true);
    return kS_OK;
  }
  // An unknown token is ignored and still answers S_OK, as the engine does.
  HRESULT Remove(EventToken token) {
    const bool live = handlers_.erase(token) > 0;
    Log(token, false, live);
    return kS_OK;
  }
  // Calls every live handler in registration order. The handlers are copied
  // first: one may add or remove registrations while it runs.
  template <typename... A>
  void Fire(const A&... args) {
    const std::map<EventToken, Handler> handlers = handlers_;
    for (const auto& [token, handler] : handlers) {
      if (handlers_.count(token) != 0) handler(args...);
    }
  }
  std::vector<EventToken> tokens() const override {
    std::vector<EventToken> result;
    for (const auto& entry : handlers_) result.push_back(entry.first);
    return result;
  }

 private:
  std::map<EventToken, Handler> handlers_;
};

// ---- The common part of every fake -----------------------------------------------------------

class HeadlessFake {
 public:
  HeadlessFake() = default;
  virtual ~HeadlessFake() = default;
  HeadlessFake(const HeadlessFake&) = delete;
  HeadlessFake& operator=(const HeadlessFake&) = delete;

  // From now on `method` ("get_Source", "add_GotFocus", ...) answers `hr`
  // and does nothing; kS_OK undoes it.
  void Fail(const std::string& method, HRESULT hr);
  size_t CallCount(const std::string& method) const;

  // Registrations of `event` ("NavigationStarting") that are still live.
  size_t LiveRegistrations(const std::string& event) const;
  std::vector<EventToken> LiveTokens(const std::string& event) const;
  size_t TotalLiveRegistrations() const;

  std::vector<std::string> calls;
  std::vector<HeadlessRegistration> registrations;

 protected:
  // Logs the call; answers kE_INVALID_STATE once closed, else the scripted
  // failure of `method`, else kS_OK.
  HRESULT Enter(const std::string& method);

  template <typename Handler>
  HRESULT AddTo(HeadlessEvent<Handler>& event, Handler handler, EventToken* token) {
    const HRESULT hr = Enter("add_" + event.name());
    return Succeeded(hr) ? event.Add(std::move(handler), token) : hr;
  }
  template <typename Handler>
  HRESULT RemoveFrom(HeadlessEvent<Handler>& event, EventToken token) {
    const HRESULT hr = Enter("remove_" + event.name());
    return Succeeded(hr) ? event.Remove(token) : hr;
  }

  bool closed_ = false;

 private:
  friend class HeadlessEventBase;
  std::map<std::string, HRESULT> failures_;
  std::vector<const HeadlessEventBase*> events_;
};

// ---- Event arguments -------------------------------------------------------------------------
// Public members hold what the getters answer and what the setters received.

class HeadlessNavigationStartingArgs : public NavigationStartingEventArgs, public HeadlessFake {
 public:
  explicit HeadlessNavigationStartingArgs(std::string uri_value = "") : uri(std::move(uri_value)) {}
  HRESULT get_Uri(std::string* value) override;
  HRESULT get_IsUserInitiated(bool* value) override;
  HRESULT get_IsRedirected(bool* value) override;
  HRESULT get_NavigationId(uint64_t* id) override;
  HRESULT put_Cancel(bool value) override;

  std::string uri;
  bool is_user_initiated = false;
  bool is_redirected = false;
  uint64_t navigation_id = 0;
  bool cancel = false;
};

class HeadlessNavigationCompletedArgs : public NavigationCompletedEventArgs, public HeadlessFake {
 public:
  explicit HeadlessNavigationCompletedArgs(bool success = true, int32_t status = 0)
      : is_success(success), web_error_status(status) {}
  HRESULT get_IsSuccess(bool* value) override;
  HRESULT get_WebErrorStatus(int32_t* status) override;
  HRESULT get_NavigationId(uint64_t* id) override;

  bool is_success;
  int32_t web_error_status;
  uint64_t navigation_id = 0;
};

class HeadlessSourceChangedArgs : public SourceChangedEventArgs, public HeadlessFake {
 public:
  explicit HeadlessSourceChangedArgs(bool new_document = false) : is_new_document(new_document) {}
  HRESULT get_IsNewDocument(bool* value) override;

  bool is_new_document;
};

class HeadlessContentLoadingArgs : public ContentLoadingEventArgs, public HeadlessFake {
 public:
  explicit HeadlessContentLoadingArgs(bool error_page = false, uint64_t id = 0)
      : is_error_page(error_page), navigation_id(id) {}
  HRESULT get_IsErrorPage(bool* value) override;
  HRESULT get_NavigationId(uint64_t* id) override;

  bool is_error_page;
  uint64_t navigation_id;
};

class HeadlessNewWindowRequestedArgs : public NewWindowRequestedEventArgs, public HeadlessFake {
 public:
  explicit HeadlessNewWindowRequestedArgs(std::string uri_value = "") : uri(std::move(uri_value)) {}
  HRESULT get_Uri(std::string* value) override;
  HRESULT get_IsUserInitiated(bool* value) override;
  HRESULT put_Handled(bool value) override;

  std::string uri;
  bool is_user_initiated = true;
  bool handled = false;
};

class HeadlessWebResourceRequest : public WebResourceRequest, public HeadlessFake {
 public:
  explicit HeadlessWebResourceRequest(std::string uri_value = "", std::string method_value = "GET")
      : uri(std::move(uri_value)), method(std::move(method_value)) {}
  HRESULT get_Uri(std::string* value) override;
  HRESULT get_Method(std::string* value) override;
  // E_INVALIDARG for a header the request does not carry. Names compare exactly.
  HRESULT GetHeader(const std::string& name, std::string* value) override;

  std::string uri;
  std::string method;
  std::map<std::string, std::string> headers;
};

class HeadlessWebResourceResponse : public WebResourceResponse, public HeadlessFake {
 public:
  HRESULT get_StatusCode(int* status) override;
  HRESULT get_ReasonPhrase(std::string* reason) override;
  HRESULT get_Headers(std::string* value) override;
  HRESULT get_Content(std::vector<uint8_t>* value) override;

  int status_code = 200;
  std::string reason_phrase = "OK";
  std::string headers;
  std::vector<uint8_t> content;
};

class HeadlessWebResourceRequestedArgs
    : public WebResourceRequestedEventArgs,
      public HeadlessFake,
      public std::enable_shared_from_this<HeadlessWebResourceRequestedArgs> {
 public:
  explicit HeadlessWebResourceRequestedArgs(std::string uri = "",
                                            ResourceContext context = ResourceContext::kDocument)
      : request(std::make_shared<HeadlessWebResourceRequest>(std::move(uri))),
        resource_context(context) {}
  HRESULT get_Request(std::shared_ptr<WebResourceRequest>* value) override;
  HRESULT get_ResourceContext(ResourceContext* value) override;
  HRESULT put_Response(std::shared_ptr<WebResourceResponse> value) override;
  // E_NOTIMPL, like an engine that cannot wait, unless `allow_deferral` is set.
  HRESULT GetDeferral(std::shared_ptr<Deferral>* value) override;

  std::shared_ptr<HeadlessWebResourceRequest> request;
  ResourceContext resource_context;
  std::shared_ptr<WebResourceResponse> response;  // what put_Response received, or null
  bool allow_deferral = false;
  int deferrals_taken = 0;
  bool completed = false;  // the deferral was completed (or dropped)
};

class HeadlessScriptDialogOpeningArgs : public ScriptDialogOpeningEventArgs, public HeadlessFake {
 public:
  explicit HeadlessScriptDialogOpeningArgs(ScriptDialogKind kind_value = ScriptDialogKind::kAlert,
                                           std::string message_value = "")
      : kind(kind_value), message(std::move(message_value)) {}
  HRESULT get_Uri(std::string* value) override;
  HRESULT get_Kind(ScriptDialogKind* value) override;
  HRESULT get_Message(std::string* value) override;
  HRESULT get_DefaultText(std::string* value) override;
  HRESULT put_ResultText(const std::string& value) override;
  HRESULT Accept() override;

  std::string uri;
  ScriptDialogKind kind;
  std::string message;
  std::string default_text;
  std::string result_text;
  bool accepted = false;
};

class HeadlessPermissionRequestedArgs : public PermissionRequestedEventArgs, public HeadlessFake {
 public:
  explicit HeadlessPermissionRequestedArgs(std::string uri_value = "",
                                           PermissionKind kind = PermissionKind::kUnknown)
      : uri(std::move(uri_value)), permission_kind(kind) {}
  HRESULT get_Uri(std::string* value) override;
  HRESULT get_PermissionKind(PermissionKind* value) override;
  HRESULT get_IsUserInitiated(bool* value) override;
  HRESULT put_State(PermissionState value) override;

  std::string uri;
  PermissionKind permission_kind;
  bool is_user_initiated = true;
  PermissionState state = PermissionState::kDefault;
};

class HeadlessProcessFailedArgs : public ProcessFailedEventArgs, public HeadlessFake {
 public:
  explicit HeadlessProcessFailedArgs(
      ProcessFailedKind kind = ProcessFailedKind::kBrowserProcessExited)
      : process_failed_kind(kind) {}
  HRESULT get_ProcessFailedKind(ProcessFailedKind* value) override;

  ProcessFailedKind process_failed_kind;
};

class HeadlessWebMessageReceivedArgs : public WebMessageReceivedEventArgs, public HeadlessFake {
 public:
  // A message whose posted value is `json` (any JSON value).
  static std::shared_ptr<HeadlessWebMessageReceivedArgs> Json(std::string source, std::string json);
  // A message whose posted value is the string `text`.
  static std::shared_ptr<HeadlessWebMessageReceivedArgs> String(std::string source,
                                                                std::string text);

  HRESULT get_Source(std::string* value) override;
  HRESULT get_WebMessageAsJson(std::string* value) override;
  HRESULT TryGetWebMessageAsString(std::string* value) override;

  std::string source;
  std::string json;
  bool is_string = false;
  std::string text;  // when is_string
};

class HeadlessMoveFocusRequestedArgs : public MoveFocusRequestedEventArgs, public HeadlessFake {
 public:
  explicit HeadlessMoveFocusRequestedArgs(MoveFocusReason reason_value = MoveFocusReason::kNext)
      : reason(reason_value) {}
  HRESULT get_Reason(MoveFocusReason* value) override;
  HRESULT put_Handled(bool value) override;

  MoveFocusReason reason;
  bool handled = false;
};

class HeadlessAcceleratorKeyPressedArgs : public AcceleratorKeyPressedEventArgs,
                                          public HeadlessFake {
 public:
  HeadlessAcceleratorKeyPressedArgs(KeyEventKind kind = KeyEventKind::kKeyDown, uint32_t key = 0,
                                    int32_t lparam = 0)
      : key_event_kind(kind), virtual_key(key), key_event_lparam(lparam) {}
  HRESULT get_KeyEventKind(KeyEventKind* value) override;
  HRESULT get_VirtualKey(uint32_t* value) override;
  HRESULT get_KeyEventLParam(int32_t* value) override;
  HRESULT put_Handled(bool value) override;

  KeyEventKind key_event_kind;
  uint32_t virtual_key;
  int32_t key_event_lparam;
  bool handled = false;
};

class HeadlessDevToolsEventArgs : public DevToolsProtocolEventReceivedEventArgs,
                                  public HeadlessFake {
 public:
  explicit HeadlessDevToolsEventArgs(std::string json = "{}")
      : parameter_object_as_json(std::move(json)) {}
  HRESULT get_ParameterObjectAsJson(std::string* value) override;

  std::string parameter_object_as_json;
};

// ---- Objects ---------------------------------------------------------------------------------

// The values start as the engine's defaults: everything enabled.
class HeadlessSettings : public WebViewSettings, public HeadlessFake {
 public:
  HRESULT get_IsScriptEnabled(bool* value) override;
  HRESULT put_IsScriptEnabled(bool value) override;
  HRESULT get_IsWebMessageEnabled(bool* value) override;
  HRESULT put_IsWebMessageEnabled(bool value) override;
  HRESULT get_AreDefaultScriptDialogsEnabled(bool* value) override;
  HRESULT put_AreDefaultScriptDialogsEnabled(bool value) override;
  HRESULT get_IsStatusBarEnabled(bool* value) override;
  HRESULT put_IsStatusBarEnabled(bool value) override;
  HRESULT get_AreDevToolsEnabled(bool* value) override;
  HRESULT put_AreDevToolsEnabled(bool value) override;
  HRESULT get_AreDefaultContextMenusEnabled(bool* value) override;
  HRESULT put_AreDefaultContextMenusEnabled(bool value) override;
  HRESULT get_IsZoomControlEnabled(bool* value) override;
  HRESULT put_IsZoomControlEnabled(bool value) override;
  HRESULT get_IsBuiltInErrorPageEnabled(bool* value) override;
  HRESULT put_IsBuiltInErrorPageEnabled(bool value) override;

  bool is_script_enabled = true;
  bool is_web_message_enabled = true;
  bool are_default_script_dialogs_enabled = true;
  bool is_status_bar_enabled = true;
  bool are_dev_tools_enabled = true;
  bool are_default_context_menus_enabled = true;
  bool is_zoom_control_enabled = true;
  bool is_built_in_error_page_enabled = true;
};

// The receiver of one DevTools protocol event name of one web view.
class HeadlessDevToolsReceiver : public DevToolsProtocolEventReceiver, public HeadlessFake {
 public:
  explicit HeadlessDevToolsReceiver(std::string event_name_value)
      : event_name(std::move(event_name_value)) {}
  HRESULT add_DevToolsProtocolEventReceived(
      EventHandler<DevToolsProtocolEventReceivedEventArgs> handler, EventToken* token) override;
  HRESULT remove_DevToolsProtocolEventReceived(EventToken token) override;

  // The protocol event happens with `parameter_json` as its parameters.
  std::shared_ptr<HeadlessDevToolsEventArgs> Fire(const std::string& parameter_json);

  const std::string event_name;

 private:
  HeadlessEvent<EventHandler<DevToolsProtocolEventReceivedEventArgs>> received_{
      this, "DevToolsProtocolEventReceived"};
};

class HeadlessWebView : public WebView, public HeadlessFake {
 public:
  explicit HeadlessWebView(HeadlessEngineFactory* engine) : engine_(engine) {}

  // ---- WebView ----
  HRESULT get_Settings(std::shared_ptr<WebViewSettings>* value) override;
  HRESULT get_Source(std::string* uri) override;
  // Records the URI and makes it the source; raises no event (tests Fire what they need).
  HRESULT Navigate(const std::string& uri) override;
  HRESULT NavigateToString(const std::string& html) override;
  HRESULT GoBack() override;
  HRESULT GoForward() override;
  HRESULT Reload() override;
  HRESULT Stop() override;
  // Records the script; the completion, posted, carries SetScriptResult's
  // answer for that script, else (S_OK, "null").
  HRESULT ExecuteScript(const std::string& script,
                        std::function<void(HRESULT, const std::string&)> completed) override;
  // Records the capture; the completion, posted, carries capture_result. No file is written.
  HRESULT CapturePreview(PreviewImageFormat format, const std::string& file_path,
                         std::function<void(HRESULT)> completed) override;
  HRESULT get_BrowserProcessId(uint32_t* pid) override;
  HRESULT get_CanGoBack(bool* value) override;
  HRESULT get_CanGoForward(bool* value) override;
  HRESULT get_DocumentTitle(std::string* title) override;
  HRESULT get_ContainsFullScreenElement(bool* value) override;
  HRESULT AddWebResourceRequestedFilter(const std::string& uri, ResourceContext context) override;
  // E_INVALIDARG when no such filter was added.
  HRESULT RemoveWebResourceRequestedFilter(const std::string& uri,
                                           ResourceContext context) override;
  HRESULT AddScriptToExecuteOnDocumentCreated(const std::string& script) override;
  HRESULT PostWebMessageAsJson(const std::string& json) override;
  // One receiver per name, made at the first request and kept in devtools_receivers.
  HRESULT GetDevToolsProtocolEventReceiver(
      const std::string& event_name,
      std::shared_ptr<DevToolsProtocolEventReceiver>* receiver) override;

  HRESULT add_NavigationStarting(EventHandler<NavigationStartingEventArgs> h,
                                 EventToken* token) override;
  HRESULT remove_NavigationStarting(EventToken token) override;
  HRESULT add_NavigationCompleted(EventHandler<NavigationCompletedEventArgs> h,
                                  EventToken* token) override;
  HRESULT remove_NavigationCompleted(EventToken token) override;
  HRESULT add_SourceChanged(EventHandler<SourceChangedEventArgs> h, EventToken* token) override;
  HRESULT remove_SourceChanged(EventToken token) override;
  HRESULT add_HistoryChanged(NotifyHandler h, EventToken* token) override;
  HRESULT remove_HistoryChanged(EventToken token) override;
  HRESULT add_ContentLoading(EventHandler<ContentLoadingEventArgs> h, EventToken* token) override;
  HRESULT remove_ContentLoading(EventToken token) override;
  HRESULT add_DocumentTitleChanged(NotifyHandler h, EventToken* token) override;
  HRESULT remove_DocumentTitleChanged(EventToken token) override;
  HRESULT add_NewWindowRequested(EventHandler<NewWindowRequestedEventArgs> h,
                                 EventToken* token) override;
  HRESULT remove_NewWindowRequested(EventToken token) override;
  HRESULT add_FrameNavigationStarting(EventHandler<NavigationStartingEventArgs> h,
                                      EventToken* token) override;
  HRESULT remove_FrameNavigationStarting(EventToken token) override;
  HRESULT add_FrameNavigationCompleted(EventHandler<NavigationCompletedEventArgs> h,
                                       EventToken* token) override;
  HRESULT remove_FrameNavigationCompleted(EventToken token) override;
  HRESULT add_WebResourceRequested(EventHandler<WebResourceRequestedEventArgs> h,
                                   EventToken* token) override;
  HRESULT remove_WebResourceRequested(EventToken token) override;
  HRESULT add_ScriptDialogOpening(EventHandler<ScriptDialogOpeningEventArgs> h,
                                  EventToken* token) override;
  HRESULT remove_ScriptDialogOpening(EventToken token) override;
  HRESULT add_PermissionRequested(EventHandler<PermissionRequestedEventArgs> h,
                                  EventToken* token) override;
  HRESULT remove_PermissionRequested(EventToken token) override;
  HRESULT add_ProcessFailed(EventHandler<ProcessFailedEventArgs> h, EventToken* token) override;
  HRESULT remove_ProcessFailed(EventToken token) override;
  HRESULT add_WebMessageReceived(EventHandler<WebMessageReceivedEventArgs> h,
                                 EventToken* token) override;
  HRESULT remove_WebMessageReceived(EventToken token) override;
  HRESULT add_ContainsFullScreenElementChanged(NotifyHandler h, EventToken* token) override;
  HRESULT remove_ContainsFullScreenElementChanged(EventToken token) override;
  HRESULT add_WindowCloseRequested(NotifyHandler h, EventToken* token) override;
  HRESULT remove_WindowCloseRequested(EventToken token) override;

  // ---- Scripting ----
  void SetScriptResult(const std::string& script, HRESULT error_code, std::string result_json);
  HRESULT capture_result = kS_OK;

  // The web view raises an event. Each Fire* returns the args it passed, for
  // inspection of what the handlers read and answered.
  std::shared_ptr<HeadlessNavigationStartingArgs> FireNavigationStarting(
      std::shared_ptr<HeadlessNavigationStartingArgs> args);
  std::shared_ptr<HeadlessNavigationStartingArgs> FireFrameNavigationStarting(
      std::shared_ptr<HeadlessNavigationStartingArgs> args);
  std::shared_ptr<HeadlessNavigationStartingArgs> FireNavigationStarting(const std::string& uri);
  std::shared_ptr<HeadlessNavigationStartingArgs> FireFrameNavigationStarting(
      const std::string& uri);
  std::shared_ptr<HeadlessNavigationCompletedArgs> FireNavigationCompleted(
      std::shared_ptr<HeadlessNavigationCompletedArgs> args);
  std::shared_ptr<HeadlessNavigationCompletedArgs> FireFrameNavigationCompleted(
      std::shared_ptr<HeadlessNavigationCompletedArgs> args);
  std::shared_ptr<HeadlessSourceChangedArgs> FireSourceChanged(
      std::shared_ptr<HeadlessSourceChangedArgs> args);
  void FireHistoryChanged();
  std::shared_ptr<HeadlessContentLoadingArgs> FireContentLoading(
      std::shared_ptr<HeadlessContentLoadingArgs> args);
  // Sets document_title, then raises DocumentTitleChanged.
  void FireDocumentTitleChanged(const std::string& title);
  std::shared_ptr<HeadlessNewWindowRequestedArgs> FireNewWindowRequested(
      std::shared_ptr<HeadlessNewWindowRequestedArgs> args);
  std::shared_ptr<HeadlessWebResourceRequestedArgs> FireWebResourceRequested(
      std::shared_ptr<HeadlessWebResourceRequestedArgs> args);
  std::shared_ptr<HeadlessScriptDialogOpeningArgs> FireScriptDialogOpening(
      std::shared_ptr<HeadlessScriptDialogOpeningArgs> args);
  std::shared_ptr<HeadlessPermissionRequestedArgs> FirePermissionRequested(
      std::shared_ptr<HeadlessPermissionRequestedArgs> args);
  std::shared_ptr<HeadlessProcessFailedArgs> FireProcessFailed(
      std::shared_ptr<HeadlessProcessFailedArgs> args);
  std::shared_ptr<HeadlessWebMessageReceivedArgs> FireWebMessageReceived(
      std::shared_ptr<HeadlessWebMessageReceivedArgs> args);
  // Sets contains_full_screen_element, then raises ContainsFullScreenElementChanged.
  void FireContainsFullScreenElementChanged(bool contains);
  void FireWindowCloseRequested();
  // The DevTools protocol event `event_name` happens; only a receiver asked for
  // before hears it. Returns null when there is none.
  std::shared_ptr<HeadlessDevToolsEventArgs> FireDevToolsProtocolEvent(
      const std::string& event_name, const std::string& parameter_json);

  // ---- State (what the getters answer) ----
  std::shared_ptr<HeadlessSettings> settings = std::make_shared<HeadlessSettings>();
  std::string source = "about:blank";
  std::string document_title;
  bool can_go_back = false;
  bool can_go_forward = false;
  bool contains_full_screen_element = false;
  uint32_t browser_process_id = 4242;
  bool closed() const { return closed_; }

  // ---- Records ----
  struct Filter {
    std::string uri;
    ResourceContext context;
  };
  struct Capture {
    PreviewImageFormat format;
    std::string file_path;
  };
  std::vector<std::string> navigations;
  std::vector<std::string> navigated_strings;
  std::vector<std::string> executed_scripts;
  std::vector<Filter> resource_filters;  // the filters in force
  std::vector<Capture> captures;
  std::vector<std::string> document_created_scripts;
  std::vector<std::string> posted_json;
  std::map<std::string, std::shared_ptr<HeadlessDevToolsReceiver>> devtools_receivers;

 private:
  friend class HeadlessController;
  struct ScriptResult {
    HRESULT error_code;
    std::string json;
  };

  HeadlessEngineFactory* engine_;
  std::map<std::string, ScriptResult> script_results_;

  HeadlessEvent<EventHandler<NavigationStartingEventArgs>> navigation_starting_{
      this, "NavigationStarting"};
  HeadlessEvent<EventHandler<NavigationCompletedEventArgs>> navigation_completed_{
      this, "NavigationCompleted"};
  HeadlessEvent<EventHandler<SourceChangedEventArgs>> source_changed_{this, "SourceChanged"};
  HeadlessEvent<NotifyHandler> history_changed_{this, "HistoryChanged"};
  HeadlessEvent<EventHandler<ContentLoadingEventArgs>> content_loading_{this, "ContentLoading"};
  HeadlessEvent<NotifyHandler> document_title_changed_{this, "DocumentTitleChanged"};
  HeadlessEvent<EventHandler<NewWindowRequestedEventArgs>> new_window_requested_{
      this, "NewWindowRequested"};
  HeadlessEvent<EventHandler<NavigationStartingEventArgs>> frame_navigation_starting_{
      this, "FrameNavigationStarting"};
  HeadlessEvent<EventHandler<NavigationCompletedEventArgs>> frame_navigation_completed_{
      this, "FrameNavigationCompleted"};
  HeadlessEvent<EventHandler<WebResourceRequestedEventArgs>> web_resource_requested_{
      this, "WebResourceRequested"};
  HeadlessEvent<EventHandler<ScriptDialogOpeningEventArgs>> script_dialog_opening_{
      this, "ScriptDialogOpening"};
  HeadlessEvent<EventHandler<PermissionRequestedEventArgs>> permission_requested_{
      this, "PermissionRequested"};
  HeadlessEvent<EventHandler<ProcessFailedEventArgs>> process_failed_{this, "ProcessFailed"};
  HeadlessEvent<EventHandler<WebMessageReceivedEventArgs>> web_message_received_{
      this, "WebMessageReceived"};
  HeadlessEvent<NotifyHandler> contains_full_screen_element_changed_{
      this, "ContainsFullScreenElementChanged"};
  HeadlessEvent<NotifyHandler> window_close_requested_{this, "WindowCloseRequested"};
};

class HeadlessController : public WebViewController, public HeadlessFake {
 public:
  HeadlessController(HeadlessEngineFactory* engine, void* parent_window);

  HRESULT get_CoreWebView2(std::shared_ptr<WebView>* value) override;
  HRESULT put_Bounds(const Rect& value) override;
  HRESULT put_IsVisible(bool value) override;
  HRESULT get_ZoomFactor(double* value) override;
  // Stores the factor; raises no event (FireZoomFactorChanged does).
  HRESULT put_ZoomFactor(double value) override;
  HRESULT MoveFocus(MoveFocusReason reason) override;
  // Closes the controller and its web view.
  HRESULT Close() override;

  HRESULT add_ZoomFactorChanged(NotifyHandler h, EventToken* token) override;
  HRESULT remove_ZoomFactorChanged(EventToken token) override;
  HRESULT add_MoveFocusRequested(EventHandler<MoveFocusRequestedEventArgs> h,
                                 EventToken* token) override;
  HRESULT remove_MoveFocusRequested(EventToken token) override;
  HRESULT add_GotFocus(NotifyHandler h, EventToken* token) override;
  HRESULT remove_GotFocus(EventToken token) override;
  HRESULT add_LostFocus(NotifyHandler h, EventToken* token) override;
  HRESULT remove_LostFocus(EventToken token) override;
  HRESULT add_AcceleratorKeyPressed(EventHandler<AcceleratorKeyPressedEventArgs> h,
                                    EventToken* token) override;
  HRESULT remove_AcceleratorKeyPressed(EventToken token) override;

  // Sets zoom_factor, then raises ZoomFactorChanged.
  void FireZoomFactorChanged(double zoom);
  std::shared_ptr<HeadlessMoveFocusRequestedArgs> FireMoveFocusRequested(
      std::shared_ptr<HeadlessMoveFocusRequestedArgs> args);
  void FireGotFocus();
  void FireLostFocus();
  std::shared_ptr<HeadlessAcceleratorKeyPressedArgs> FireAcceleratorKeyPressed(
      std::shared_ptr<HeadlessAcceleratorKeyPressedArgs> args);

  void* const parent_window;
  const std::shared_ptr<HeadlessWebView> web_view;
  Rect bounds;
  bool visible = true;
  double zoom_factor = 1.0;
  std::vector<MoveFocusReason> focus_moves;  // MoveFocus calls, in order
  bool closed() const { return closed_; }

 private:
  HeadlessEvent<NotifyHandler> zoom_factor_changed_{this, "ZoomFactorChanged"};
  HeadlessEvent<EventHandler<MoveFocusRequestedEventArgs>> move_focus_requested_{
      this, "MoveFocusRequested"};
  HeadlessEvent<NotifyHandler> got_focus_{this, "GotFocus"};
  HeadlessEvent<NotifyHandler> lost_focus_{this, "LostFocus"};
  HeadlessEvent<EventHandler<AcceleratorKeyPressedEventArgs>> accelerator_key_pressed_{
      this, "AcceleratorKeyPressed"};
};

class HeadlessEnvironment : public WebViewEnvironment, public HeadlessFake {
 public:
  explicit HeadlessEnvironment(HeadlessEngineFactory* engine) : engine_(engine) {}

  // Answers the factory's create_controller_result (or a Fail) and then
  // completes nothing; otherwise makes a controller on `parent` and posts the
  // completion with the factory's controller_completion_result (a null
  // controller when that is a failure).
  HRESULT CreateCoreWebView2Controller(
      void* parent,
      std::function<void(HRESULT, std::shared_ptr<WebViewController>)> completed) override;
  HRESULT get_BrowserVersionString(std::string* version) override;
  HRESULT CreateWebResourceResponse(std::vector<uint8_t> content, int status_code,
                                    const std::string& reason_phrase, const std::string& headers,
                                    std::shared_ptr<WebResourceResponse>* response) override;

  std::string browser_version = "headless 1.0";
  std::vector<std::shared_ptr<HeadlessController>> controllers;  // made by this environment
  std::vector<std::shared_ptr<HeadlessWebResourceResponse>> responses;

 private:
  HeadlessEngineFactory* engine_;
};

// ---- The factory -----------------------------------------------------------------------------

class HeadlessEngineFactory : public WebViewEngineFactory, public HeadlessFake {
 public:
  // Records the loader path; answers the next of runtime_installed_answers, else
  // runtime_installed.
  bool IsRuntimeInstalled(const std::string& loader_path) override;
  bool UsesLoaderLibrary() const override { return uses_loader_library; }
  bool IsAwaitedByDriver() const override { return awaited_by_driver; }
  // Answers create_environment_result (or a Fail) and then completes nothing;
  // otherwise posts the completion with environment_completion_result and a
  // new environment (null when that is a failure).
  HRESULT CreateCoreWebView2Environment(
      std::function<void(HRESULT, std::shared_ptr<WebViewEnvironment>)> completed) override;
  HRESULT GetBrowserVersionString(std::string* version) override;

  // ---- Start-up settings. The fake behaves like the win32 engine by default
  // (a loader library beside the data, a runtime present) so that start-up's
  // whole runtime check flow runs in tests.
  bool runtime_installed = true;
  std::deque<bool> runtime_installed_answers;  // answered first, one per call (an installation)
  bool uses_loader_library = true;
  bool awaited_by_driver = false;  // as if a WebDriver driver had started the process
  std::vector<std::string> loader_paths;  // of every IsRuntimeInstalled call, in order

  // ---- Creation script: where the next creations fail. Read when the step
  // happens; kS_OK lets it succeed.
  HRESULT create_environment_result = kS_OK;      // the factory call itself (a missing loader)
  HRESULT environment_completion_result = kS_OK;  // the environment completion
  HRESULT create_controller_result = kS_OK;       // Environment::CreateCoreWebView2Controller
  HRESULT controller_completion_result = kS_OK;   // the controller completion
  HRESULT get_core_web_view_result = kS_OK;       // Controller::get_CoreWebView2 of new controllers
  HRESULT get_settings_result = kS_OK;            // WebView::get_Settings of new web views
  std::string browser_version = "headless 1.0";   // GetBrowserVersionString

  // ---- Records: everything made, in order. The newest of each, or null.
  std::vector<std::shared_ptr<HeadlessEnvironment>> environments;
  std::vector<std::shared_ptr<HeadlessController>> controllers;  // of every environment
  HeadlessEnvironment* environment() const;
  HeadlessController* controller() const;
  HeadlessWebView* web_view() const;

  // ---- Completions.
  // Where completions go; when empty, they wait in the factory's own queue.
  std::function<void(std::function<void()>)> post_task;
  void Post(std::function<void()> completion);
  // Runs the own queue until it is empty, completions posted meanwhile
  // included; returns how many ran.
  size_t RunPending();
  // Runs the oldest completion of the own queue; false when there was none.
  bool RunOne();
  size_t pending() const { return queue_.size(); }

 private:
  std::deque<std::function<void()>> queue_;
};

}  // namespace lumo::port
