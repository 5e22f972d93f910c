// The browser control: hosts one web view of the port's engine in a native
// window and drives it.
//
// `BrowserControl` owns one environment, web view and settings object (shared
// with the engine through shared_ptr). It starts creating them the first time
// it is given a parent window, builds them again when it moves to another
// window, turns what the engine reports (it is the engine's EngineClient) into
// its own events and closes everything when asked or destroyed. The page form
// creates one.
//
// The engine reports plain values; the control makes the argument objects its
// handlers read and answer (browser_events.h), keeps who listens, and hands
// the answers back. So every port gets the same events, with the same rules.
//
// The owner lends the engine factory, which must outlive the control, and a
// UI task queue (`post_task`) that runs procedures later, in order, on the UI
// thread. Creation is asynchronous: its steps and its failure reports travel
// through that queue and the engine's completions. Engine calls answer
// HRESULTs; the control records each in `LastErrorCode` (through
// `StoreLastError`) and ends quietly. It throws only from the eight settings
// properties (`BrowserError` "WebView2 not instantiated", E_FAIL).
//
// Exceptions never cross into the engine or the task queue. An exception
// thrown by an event handler (or a hook) is caught where the control raised
// the event and passed to `HandleException`, and the control carries on with
// what it was doing (a creation still registers its events and navigates).
// The report of a failed creation with no OnCreateWebViewCompleted handler, an
// `BrowserError` "Failed to create Edge browser control", goes the same way.
// With no HandleException assigned, reports are written to stderr.
//
// The engine's client and tasks given to the queue hold the control weakly:
// anything arriving after the control is destroyed or its web view closed does
// nothing (a web view that arrives then is closed). Completions of a creation that a
// newer one has replaced (ReinitializeWebView while the older was pending) are
// ignored the same way.
//
// UI thread only. The one exception is LastErrorCode: StoreLastError writes it
// under a lock and it may be read from any thread; nothing else is locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <set>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "browser/browser_events.h"
#include "port/engine.h"

namespace lumo {

// The exception of the browser control, carrying the engine's HRESULT.
class BrowserError : public std::runtime_error {
 public:
  BrowserError(const std::string& message, port::HRESULT error_code)
      : std::runtime_error(message), error_code_(error_code) {}
  port::HRESULT ErrorCode() const { return error_code_; }

 private:
  port::HRESULT error_code_;
};

inline constexpr char kEdgeCreateFailedMessage[] = "Failed to create Edge browser control";
inline constexpr char kEdgeNotInstantiatedMessage[] = "WebView2 not instantiated";

// The argument of an event that hands the engine's own arguments to the
// handler, which reads and answers them through ArgsInterface(). The wrapper
// lives only while the handler runs; a handler that answers later keeps its
// own copy of the shared_ptr.
template <typename EngineArgs>
class BrowserEventArgs {
 public:
  explicit BrowserEventArgs(std::shared_ptr<EngineArgs> args) : args_(std::move(args)) {}
  BrowserEventArgs(const BrowserEventArgs&) = delete;
  BrowserEventArgs& operator=(const BrowserEventArgs&) = delete;

  const std::shared_ptr<EngineArgs>& ArgsInterface() const { return args_; }

 private:
  std::shared_ptr<EngineArgs> args_;
};

using NavigationStartingArgs = BrowserEventArgs<NavigationStartingEventArgs>;
using NewWindowRequestedArgs = BrowserEventArgs<NewWindowRequestedEventArgs>;
using PermissionRequestedArgs = BrowserEventArgs<PermissionRequestedEventArgs>;
using ScriptDialogOpeningArgs = BrowserEventArgs<ScriptDialogOpeningEventArgs>;
using WebMessageReceivedArgs = BrowserEventArgs<WebMessageReceivedEventArgs>;
using WebResourceRequestedArgs = BrowserEventArgs<WebResourceRequestedEventArgs>;

// Event types. The sender is always the control, so it is not passed: a
// handler captures what it needs.
using NotifyEvent = std::function<void()>;
using WebViewStatusEvent = std::function<void(port::HRESULT result)>;
using NavigationStartingEvent = std::function<void(NavigationStartingArgs& args)>;
using NavigationCompletedEvent = std::function<void(bool is_success, int32_t web_error_status)>;
using SourceChangedEvent = std::function<void(bool is_new_document)>;
using HistoryChangedEvent = std::function<void()>;
using ContentLoadingEvent = std::function<void(bool is_error_page, uint64_t navigation_id)>;
using DocumentTitleChangedEvent = std::function<void(const std::string& document_title)>;
using NewWindowRequestedEvent = std::function<void(NewWindowRequestedArgs& args)>;
using WebResourceRequestedEvent = std::function<void(WebResourceRequestedArgs& args)>;
using ScriptDialogOpeningEvent = std::function<void(ScriptDialogOpeningArgs& args)>;
using PermissionRequestedEvent = std::function<void(PermissionRequestedArgs& args)>;
using ProcessFailedEvent = std::function<void(port::ProcessFailedKind kind)>;
using WebMessageReceivedEvent = std::function<void(WebMessageReceivedArgs& args)>;
using ContainsFullScreenElementChangedEvent = std::function<void(bool contains)>;
using ZoomFactorChangedEvent = std::function<void(double zoom_factor)>;
using ExecuteScriptEvent =
    std::function<void(port::HRESULT result, const std::string& result_object_as_json)>;
using DevToolsProtocolEventReceivedEvent = std::function<void(
    const std::string& cdp_event_name, const std::string& parameter_object_as_json)>;

class BrowserControl {
 public:
  enum class ControlState { kNone, kCreating, kCreated, kFailed };
  enum class PreviewFormat { kPng, kJpeg };

  // Runs a procedure later, in the order posted, on the UI thread.
  using PostTask = std::function<void(std::function<void()>)>;

  // No engine call happens here. Throws std::invalid_argument when post_task is empty.
  BrowserControl(port::WebViewEngineFactory& engine, PostTask post_task);
  virtual ~BrowserControl();  // CloseWebView
  BrowserControl(const BrowserControl&) = delete;
  BrowserControl& operator=(const BrowserControl&) = delete;

  // ---- Lifecycle ---------------------------------------------------------------------------

  ControlState BrowserControlState() const { return state_; }
  // Environment, web view and settings are all present.
  bool WebViewCreated() const;
  port::HRESULT LastErrorCode() const { return last_error_code_.load(std::memory_order_relaxed); }
  const std::shared_ptr<port::WebView>& DefaultInterface() const { return web_view_; }
  const std::shared_ptr<port::WebViewEnvironment>& EnvironmentInterface() const {
    return environment_;
  }
  const std::shared_ptr<port::WebViewSettings>& SettingsInterface() const { return settings_; }
  // The URL asked for while no web view existed; navigated to after every
  // successful creation and never cleared.
  const std::string& LastURL() const { return last_url_; }
  void SetLastURL(const std::string& url) { last_url_ = url; }
  // Share of the client width and height given to the web view; 1.0 after
  // each creation starts. Setting it lays the web view out again, unchecked.
  double SizeRatio() const { return size_ratio_; }
  void SetSizeRatio(double ratio);

  // The window the web view lives in (a NativeWindow's NativeHandle()). The
  // first non-null window starts creation (CreateWebView). A different window
  // while a web view exists stands for the control's window being re-created:
  // the web view is built again there (ReinitializeWebView). Null detaches
  // nothing; it only means the next creation step has no window.
  void SetParentWindow(void* native_handle);
  void* ParentWindow() const { return parent_; }

  // Starts creation unless a web view exists or creation is under way; returns at once.
  void CreateWebView();
  // Closes the web view and starts a new creation now, whatever the state.
  void ReinitializeWebView();
  // CloseBrowserProcess, then ReinitializeWebView.
  void ReinitializeWebViewWithNewBrowser();
  // Stops listening to the engine, closes the web view and lets it go. The
  // environment and settings objects are kept until the next creation replaces
  // them; the state does not change. A second call finds nothing to close.
  void CloseWebView();
  // Closes the web view and hands the browser process's id to EndBrowserProcess.
  void CloseBrowserProcess();

  // ---- Layout, visibility, focus (reported by the owner) ----------------------------------

  // The client area changed; the web view gets the top-left SizeRatio share of
  // it, truncated toward zero (0.5 of 800 x 600 gives (0, 0, 400, 300)).
  void Resize(int client_width, int client_height);
  void SetVisible(bool visible);
  bool Visible() const { return visible_; }
  // The top-level window was minimized or restored: hide or show the web view.
  void SetMinimized(bool minimized);
  // Focus entered the control (tabbing, a click on it): raises OnEnter, then
  // hands focus to the web view, except while the web view's own got-focus
  // notice is being handled.
  void DoEnter();
  // Focus left the control: raises OnExit.
  void DoExit();
  // Hands focus to the web view (focusing the native window is the owner's part).
  void SetFocus();

  // ---- Operations --------------------------------------------------------------------------
  // Without a web view they do nothing, except where said.

  // Without a web view the URL is kept in LastURL (unless it is blank: only
  // spaces and control characters) and navigated to after creation; false.
  bool Navigate(const std::string& url);
  bool NavigateToString(const std::string& html_content);
  void GoBack();
  void GoForward();
  void Refresh();
  void Stop();
  // The result arrives through OnExecuteScript.
  void ExecuteScript(const std::string& java_script);
  // Not remembered without a web view: add filters again after creation.
  void AddWebResourceRequestedFilter(const std::string& url, port::ResourceContext context);
  void RemoveWebResourceRequestedFilter(const std::string& url, port::ResourceContext context);
  // Raises OnDevToolsProtocolEventReceived for `cdp_event_name`; a name is
  // subscribed once per web view, so its events are raised once each.
  void SubscribeToCDPEvent(const std::string& cdp_event_name);
  // The engine writes a picture of the page to `file_name` (created or
  // replaced); OnCapturePreviewCompleted tells the outcome. There is no stream
  // variant: the engine seam writes captures to files only.
  void CapturePreview(const std::string& file_name, PreviewFormat format);

  // ---- Properties of the browser -----------------------------------------------------------
  // Reads go through StoreLastError; a failed read gives the value of "no web view".

  double ZoomFactor();  // 0 without a web view
  void SetZoomFactor(double zoom_factor);
  std::string DocumentTitle();
  std::string LocationURL();  // "" for about:blank, in any letter case
  bool CanGoBack();
  bool CanGoForward();
  bool ContainsFullScreenElement();
  uint32_t BrowserProcessID();
  // From the environment while a web view exists, else from the engine factory.
  std::string BrowserVersionInfo();

  // The settings. They act on the settings object, which outlives CloseWebView
  // until the next creation. Reading throws BrowserError "WebView2 not
  // instantiated" (E_FAIL) without that object or when the engine's getter
  // fails; writing throws only without it (a failing setter is recorded).
  bool BuiltInErrorPageEnabled();
  void SetBuiltInErrorPageEnabled(bool value);
  bool DefaultContextMenusEnabled();
  void SetDefaultContextMenusEnabled(bool value);
  bool DefaultScriptDialogsEnabled();
  void SetDefaultScriptDialogsEnabled(bool value);
  bool DevToolsEnabled();
  void SetDevToolsEnabled(bool value);
  bool ScriptEnabled();
  void SetScriptEnabled(bool value);
  bool StatusBarEnabled();
  void SetStatusBarEnabled(bool value);
  bool WebMessageEnabled();
  void SetWebMessageEnabled(bool value);
  bool ZoomControlEnabled();
  void SetZoomControlEnabled(bool value);

  // ---- Events ------------------------------------------------------------------------------
  // Raised on the UI thread, one at a time, in the engine's order. An
  // unassigned event costs nothing: no argument object is made, and the engine gets
  // its default answer.

  WebViewStatusEvent OnCapturePreviewCompleted;
  ContainsFullScreenElementChangedEvent OnContainsFullScreenElementChanged;
  ContentLoadingEvent OnContentLoading;
  // S_OK when the web view is created, before any other event is registered;
  // the failure's HRESULT when creation fails at any step (an environment
  // failure comes through the queue). A failed creation leaves the state
  // Failed with nothing kept, so a new parent or CreateWebView tries again.
  WebViewStatusEvent OnCreateWebViewCompleted;
  DevToolsProtocolEventReceivedEvent OnDevToolsProtocolEventReceived;
  DocumentTitleChangedEvent OnDocumentTitleChanged;
  ExecuteScriptEvent OnExecuteScript;
  NavigationCompletedEvent OnFrameNavigationCompleted;
  NavigationStartingEvent OnFrameNavigationStarting;
  HistoryChangedEvent OnHistoryChanged;
  NavigationCompletedEvent OnNavigationCompleted;
  NavigationStartingEvent OnNavigationStarting;
  NewWindowRequestedEvent OnNewWindowRequested;
  PermissionRequestedEvent OnPermissionRequested;
  ProcessFailedEvent OnProcessFailed;
  ScriptDialogOpeningEvent OnScriptDialogOpening;
  SourceChangedEvent OnSourceChanged;
  WebMessageReceivedEvent OnWebMessageReceived;
  WebResourceRequestedEvent OnWebResourceRequested;
  NotifyEvent OnWindowCloseRequested;
  ZoomFactorChangedEvent OnZoomFactorChanged;
  NotifyEvent OnEnter;
  NotifyEvent OnExit;

  // ---- Hooks the owner sets ----------------------------------------------------------------

  // A key pressed while the web view has focus: true when it is one of the
  // window's shortcuts and has run; the key then does not reach the page.
  std::function<bool(port::KeyEventKind kind, uint32_t virtual_key, int32_t key_lparam)> IsShortcut;
  // The web view gives focus away: to the next (true) or previous tab stop.
  std::function<void(bool forward)> SelectNextControl;
  // Ends the browser process `pid` (wait briefly, then terminate). Only a port
  // whose engine runs a separate browser process can do this; unset, closing
  // the web view is all CloseBrowserProcess does.
  std::function<void(uint32_t pid)> EndBrowserProcess;
  // Where exceptions of handlers and failed-creation reports go; stderr when unset.
  std::function<void(std::exception_ptr error)> HandleException;

 private:
  // What the engine's client and queued tasks hold: the control, until it dies.
  struct Life {
    BrowserControl* control;
  };
  class Client;

  bool StoreLastError(port::HRESULT hr);
  void InitializeWebView();
  void CreateEnvironmentCompleted(uint64_t creation, port::HRESULT result,
                                  std::shared_ptr<port::WebViewEnvironment> environment);
  void CreateController(uint64_t creation);
  void CreateWebViewCompleted(uint64_t creation, void* parent, port::HRESULT result,
                              std::shared_ptr<port::WebView> web_view);
  // Every failure of a creation ends here: state Failed, nothing kept, reported.
  void CreationFailed(port::HRESULT code);
  void LayOut();

  // Wraps a routine of this control for the engine or the queue (see Life).
  template <typename Routine>
  auto Guard(Routine routine);
  void Queue(std::function<void()> task);
  // Calls a copy of `event` when assigned; reports what it throws. False when
  // the handler destroyed the control: the caller must not touch it then.
  template <typename Event, typename... Args>
  bool Raise(const Event& event, Args&&... args);
  // Raises `event` with arguments made from `report` and returns them with the handler's
  // answer, which they no longer take; null when the event is unassigned.
  template <typename EventArgs, typename Event, typename Reported>
  std::shared_ptr<EventArgs> RaiseWithArgs(const Event& event, Reported&& report);
  static void Report(const Life& life, std::exception_ptr error);
  void ReportException(std::exception_ptr error);

  bool ReadSetting(port::Setting setting);
  void WriteSetting(port::Setting setting, bool value);

  // What the engine reports, once the web view's creation has been announced. Each returns
  // at once, reading nothing, when its event (or hook) is unassigned.
  void ContainsFullScreenElementChanged();
  bool MoveFocusRequested(port::MoveFocusReason reason);
  bool AcceleratorKeyPressed(const port::KeyPress& key);
  void GotFocus();

  port::WebViewEngineFactory& engine_;
  PostTask post_task_;
  std::shared_ptr<Life> life_;

  ControlState state_ = ControlState::kNone;
  std::shared_ptr<port::WebViewEnvironment> environment_;
  std::shared_ptr<port::WebView> web_view_;
  std::shared_ptr<port::WebViewSettings> settings_;
  // The client the current web view reports to; detached when the web view closes.
  std::shared_ptr<Client> client_;
  double size_ratio_ = 0.0;
  std::atomic<port::HRESULT> last_error_code_{port::kS_OK};
  bool web_view_focus_event_active_ = false;
  std::string last_url_;
  std::mutex crit_sec_;

  // The creation whose completions count; a newer InitializeWebView replaces it.
  uint64_t creation_ = 0;
  void* parent_ = nullptr;
  void* web_view_parent_ = nullptr;  // the window the current web view lives in
  port::Rect client_rect_;
  bool visible_ = true;
  // DevTools protocol events subscribed on the current web view (names compared exactly).
  std::set<std::string> dev_tools_protocol_events_;
};

}  // namespace lumo
