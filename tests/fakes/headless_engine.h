// The headless fakes' web view engine: a scripted fake of port/engine.h, for the tests of the
// browser control and of what sits on it.
//
// The factory makes environments, an environment makes web views, each web view has one
// settings object and reports to the client the control gave it. Every fake object
// - logs each method called on it, by name, in `calls` (getters included);
// - answers a failure scripted with Fail(method, hr) instead of doing the call;
// - exposes its state (source, title, zoom, settings values, ...) and its records
//   (navigations, scripts run, messages posted, ...) as public members.
// The web view's Fire* calls report to the client as a port does, from a description of the
// happening (the Headless*Args structs), and write the client's answer back into it. After
// Close the web view answers kE_INVALID_STATE to every call, as the real engines do, and
// settings stay usable; Fire* still reports then, so that tests see what the client does
// with a report that comes late.
//
// Completions (environment, web view, ExecuteScript, CapturePreview) are never delivered
// inside the call that starts them: they are posted through the factory's `post_task` (a UI
// task queue such as HeadlessPlatform::PostTask) or, when it is empty, kept in the factory's
// own queue that tests pump with RunPending / RunOne. Fire* reports at once, on the caller's
// thread, as the engine would on the UI thread.
//
// The factory owns every object it made (they stay inspectable after the control lets them
// go) and must outlive their use. No threads; UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/engine.h"

namespace lumo::port {

class HeadlessEngineFactory;

class HeadlessFake {
 public:
  HeadlessFake() = default;
  virtual ~HeadlessFake() = default;
  HeadlessFake(const HeadlessFake&) = delete;
  HeadlessFake& operator=(const HeadlessFake&) = delete;

  // The next calls of `method` answer `hr`; a success clears the failure.
  void Fail(const std::string& method, HRESULT hr);
  size_t CallCount(const std::string& method) const;

  std::vector<std::string> calls;

 protected:
  // Logs the call and answers what it may do: kE_INVALID_STATE once closed, a scripted
  // failure, else kS_OK.
  HRESULT Enter(const std::string& method);

  bool closed_ = false;

 private:
  std::map<std::string, HRESULT> failures_;
};

// ---- What Fire* reports, and the answers written back --------------------------------------

struct HeadlessNavigationStartingArgs {
  explicit HeadlessNavigationStartingArgs(std::string uri_value = "") : uri(std::move(uri_value)) {}
  std::string uri;
  bool is_user_initiated = false;
  bool is_redirected = false;
  uint64_t navigation_id = 0;
  bool cancel = false;  // the answer
};

struct HeadlessNavigationCompletedArgs {
  explicit HeadlessNavigationCompletedArgs(bool success = true, int32_t status = 0)
      : is_success(success), web_error_status(status) {}
  bool is_success;
  int32_t web_error_status;
  uint64_t navigation_id = 0;
};

struct HeadlessNewWindowRequestedArgs {
  explicit HeadlessNewWindowRequestedArgs(std::string uri_value = "") : uri(std::move(uri_value)) {}
  std::string uri;
  bool is_user_initiated = true;
  bool handled = false;  // the answer
};

struct HeadlessWebResourceRequest {
  explicit HeadlessWebResourceRequest(std::string uri_value = "", std::string method_value = "GET")
      : uri(std::move(uri_value)), method(std::move(method_value)) {}
  std::string uri;
  std::string method;
  std::map<std::string, std::string> headers;
};

struct HeadlessWebResourceRequestedArgs {
  explicit HeadlessWebResourceRequestedArgs(std::string uri = "",
                                            ResourceContext context = ResourceContext::kDocument)
      : request(std::make_shared<HeadlessWebResourceRequest>(std::move(uri))),
        resource_context(context) {}
  std::shared_ptr<HeadlessWebResourceRequest> request;
  ResourceContext resource_context;
  // The answer: how many times the client answered (one is right), and the response of the
  // last answer, none when it gave none.
  int answers = 0;
  std::optional<ResourceResponse> response;
  bool answered() const { return answers > 0; }
};

struct HeadlessScriptDialogOpeningArgs {
  explicit HeadlessScriptDialogOpeningArgs(ScriptDialogKind kind_value = ScriptDialogKind::kAlert,
                                           std::string message_value = "")
      : kind(kind_value), message(std::move(message_value)) {}
  std::string uri;
  ScriptDialogKind kind;
  std::string message;
  std::string default_text;
  std::string result_text;  // the answer
  bool accepted = false;    // the answer
};

struct HeadlessPermissionRequestedArgs {
  explicit HeadlessPermissionRequestedArgs(std::string uri_value = "",
                                           PermissionKind kind = PermissionKind::kUnknown)
      : uri(std::move(uri_value)), permission_kind(kind) {}
  std::string uri;
  PermissionKind permission_kind;
  bool is_user_initiated = true;
  PermissionState state = PermissionState::kDefault;  // the answer
};

struct HeadlessProcessFailedArgs {
  explicit HeadlessProcessFailedArgs(
      ProcessFailedKind kind = ProcessFailedKind::kBrowserProcessExited)
      : process_failed_kind(kind) {}
  ProcessFailedKind process_failed_kind;
};

struct HeadlessWebMessageReceivedArgs {
  // A message whose posted value is `json`; one the page posted as a string.
  static std::shared_ptr<HeadlessWebMessageReceivedArgs> Json(std::string source, std::string json);
  static std::shared_ptr<HeadlessWebMessageReceivedArgs> String(std::string source,
                                                                std::string text);
  std::string source;
  std::string json;
  bool is_string = false;
  std::string text;  // when is_string
};

struct HeadlessMoveFocusRequestedArgs {
  explicit HeadlessMoveFocusRequestedArgs(MoveFocusReason reason_value = MoveFocusReason::kNext)
      : reason(reason_value) {}
  MoveFocusReason reason;
  bool handled = false;  // the answer
};

struct HeadlessAcceleratorKeyPressedArgs {
  HeadlessAcceleratorKeyPressedArgs(KeyEventKind kind = KeyEventKind::kKeyDown, uint32_t key = 0,
                                    int32_t lparam = 0)
      : key_event_kind(kind), virtual_key(key), key_event_lparam(lparam) {}
  KeyEventKind key_event_kind;
  uint32_t virtual_key;
  int32_t key_event_lparam;
  bool handled = false;  // the answer
};

// ---- Settings, web view, environment ---------------------------------------------------------

class HeadlessSettings : public WebViewSettings, public HeadlessFake {
 public:
  // Logged as "get_<Name>" / "put_<Name>" with WebView2's property names.
  HRESULT Get(Setting setting, bool* value) override;
  HRESULT Put(Setting setting, bool value) override;

  bool is_script_enabled = true;
  bool is_web_message_enabled = true;
  bool are_default_script_dialogs_enabled = true;
  bool is_status_bar_enabled = true;
  bool are_dev_tools_enabled = true;
  bool are_default_context_menus_enabled = true;
  bool is_zoom_control_enabled = true;
  bool is_built_in_error_page_enabled = true;

 private:
  bool* Field(Setting setting);
};

class HeadlessWebView : public WebView, public HeadlessFake {
 public:
  HeadlessWebView(HeadlessEngineFactory* engine, void* parent_window,
                  std::shared_ptr<EngineClient> client);

  HRESULT get_Settings(std::shared_ptr<WebViewSettings>* value) override;
  HRESULT put_Bounds(const Rect& value) override;
  HRESULT put_IsVisible(bool value) override;
  HRESULT get_ZoomFactor(double* value) override;
  // Stores the factor; reports nothing (FireZoomFactorChanged does).
  HRESULT put_ZoomFactor(double value) override;
  HRESULT MoveFocus(MoveFocusReason reason) override;
  HRESULT Close() override;
  HRESULT get_Source(std::string* uri) override;
  HRESULT Navigate(const std::string& uri) override;
  HRESULT NavigateToString(const std::string& html) override;
  HRESULT GoBack() override;
  HRESULT GoForward() override;
  HRESULT Reload() override;
  HRESULT Stop() override;
  // Completes with the result SetScriptResult gave the script, else (S_OK, "null").
  HRESULT ExecuteScript(const std::string& script,
                        std::function<void(HRESULT, const std::string&)> completed) override;
  // Records the capture and completes with capture_result.
  HRESULT CapturePreview(PreviewImageFormat format, const std::string& file_path,
                         std::function<void(HRESULT)> completed) override;
  HRESULT get_BrowserProcessId(uint32_t* pid) override;
  HRESULT get_CanGoBack(bool* value) override;
  HRESULT get_CanGoForward(bool* value) override;
  HRESULT get_DocumentTitle(std::string* title) override;
  HRESULT get_ContainsFullScreenElement(bool* value) override;
  HRESULT AddWebResourceRequestedFilter(const std::string& uri, ResourceContext context) override;
  // E_INVALIDARG for a filter not in force.
  HRESULT RemoveWebResourceRequestedFilter(const std::string& uri,
                                           ResourceContext context) override;
  HRESULT AddScriptToExecuteOnDocumentCreated(const std::string& script) override;
  HRESULT PostWebMessageAsJson(const std::string& json) override;
  HRESULT SubscribeToDevToolsProtocolEvent(const std::string& event_name) override;

  void SetScriptResult(const std::string& script, HRESULT error_code, std::string result_json);
  HRESULT capture_result = kS_OK;

  // ---- Reports to the client.
  std::shared_ptr<HeadlessNavigationStartingArgs> FireNavigationStarting(
      std::shared_ptr<HeadlessNavigationStartingArgs> args);
  std::shared_ptr<HeadlessNavigationStartingArgs> FireNavigationStarting(const std::string& uri);
  std::shared_ptr<HeadlessNavigationStartingArgs> FireFrameNavigationStarting(
      std::shared_ptr<HeadlessNavigationStartingArgs> args);
  std::shared_ptr<HeadlessNavigationStartingArgs> FireFrameNavigationStarting(
      const std::string& uri);
  std::shared_ptr<HeadlessNavigationCompletedArgs> FireNavigationCompleted(
      std::shared_ptr<HeadlessNavigationCompletedArgs> args);
  std::shared_ptr<HeadlessNavigationCompletedArgs> FireFrameNavigationCompleted(
      std::shared_ptr<HeadlessNavigationCompletedArgs> args);
  void FireSourceChanged(bool is_new_document);
  void FireHistoryChanged();
  void FireContentLoading(bool is_error_page, uint64_t navigation_id);
  // Sets document_title, then reports the change.
  void FireDocumentTitleChanged(const std::string& title);
  std::shared_ptr<HeadlessNewWindowRequestedArgs> FireNewWindowRequested(
      std::shared_ptr<HeadlessNewWindowRequestedArgs> args);
  // The client's answers, now or later, land in the returned args.
  std::shared_ptr<HeadlessWebResourceRequestedArgs> FireWebResourceRequested(
      std::shared_ptr<HeadlessWebResourceRequestedArgs> args);
  std::shared_ptr<HeadlessScriptDialogOpeningArgs> FireScriptDialogOpening(
      std::shared_ptr<HeadlessScriptDialogOpeningArgs> args);
  std::shared_ptr<HeadlessPermissionRequestedArgs> FirePermissionRequested(
      std::shared_ptr<HeadlessPermissionRequestedArgs> args);
  void FireProcessFailed(std::shared_ptr<HeadlessProcessFailedArgs> args);
  void FireWebMessageReceived(std::shared_ptr<HeadlessWebMessageReceivedArgs> args);
  // Sets contains_full_screen_element, then reports the change.
  void FireContainsFullScreenElementChanged(bool contains);
  void FireWindowCloseRequested();
  // Sets zoom_factor, then reports the change.
  void FireZoomFactorChanged(double zoom);
  std::shared_ptr<HeadlessMoveFocusRequestedArgs> FireMoveFocusRequested(
      std::shared_ptr<HeadlessMoveFocusRequestedArgs> args);
  void FireGotFocus();
  void FireLostFocus();
  std::shared_ptr<HeadlessAcceleratorKeyPressedArgs> FireAcceleratorKeyPressed(
      std::shared_ptr<HeadlessAcceleratorKeyPressedArgs> args);
  // Reported only for a name the client subscribed; false otherwise.
  bool FireDevToolsProtocolEvent(const std::string& event_name, const std::string& parameter_json);

  // ---- State.
  void* const parent_window;
  std::shared_ptr<HeadlessSettings> settings = std::make_shared<HeadlessSettings>();
  Rect bounds;
  bool visible = true;
  double zoom_factor = 1.0;
  std::vector<MoveFocusReason> focus_moves;  // MoveFocus calls, in order
  std::string source = "about:blank";
  std::string document_title;
  bool can_go_back = false;
  bool can_go_forward = false;
  bool contains_full_screen_element = false;
  uint32_t browser_process_id = 4242;
  bool closed() const { return closed_; }

  // ---- Records.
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
  std::vector<std::string> devtools_subscriptions;  // in order

 private:
  struct ScriptResult {
    HRESULT error_code;
    std::string json;
  };
  EngineClient* Client() const { return client_.get(); }

  HeadlessEngineFactory* engine_;
  std::shared_ptr<EngineClient> client_;
  std::map<std::string, ScriptResult> script_results_;
};

// The name the tests use where they lay the web view out and give it focus.
using HeadlessController = HeadlessWebView;

class HeadlessEnvironment : public WebViewEnvironment, public HeadlessFake {
 public:
  explicit HeadlessEnvironment(HeadlessEngineFactory* engine) : engine_(engine) {}

  // Answers the factory's create_controller_result (or a Fail) and then completes nothing;
  // otherwise makes a web view on `parent` and posts the completion with the factory's
  // controller_completion_result (a null web view when that is a failure).
  HRESULT CreateWebView(void* parent, std::shared_ptr<EngineClient> client,
                        std::function<void(HRESULT, std::shared_ptr<WebView>)> completed) override;
  HRESULT get_BrowserVersionString(std::string* version) override;

  std::string browser_version = "headless 1.0";
  std::vector<std::shared_ptr<HeadlessWebView>> web_views;  // made by this environment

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
  HRESULT create_controller_result = kS_OK;       // Environment::CreateWebView
  HRESULT controller_completion_result = kS_OK;   // the web view's completion
  HRESULT get_settings_result = kS_OK;            // WebView::get_Settings of new web views
  std::string browser_version = "headless 1.0";   // GetBrowserVersionString

  // ---- Records: everything made, in order. The newest of each, or null.
  std::vector<std::shared_ptr<HeadlessEnvironment>> environments;
  std::vector<std::shared_ptr<HeadlessWebView>> controllers;  // the web views of every environment
  HeadlessEnvironment* environment() const;
  HeadlessWebView* controller() const;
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
