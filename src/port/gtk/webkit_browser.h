// One web view of the WebKit engine: a WebKitWebView packed into its parent
// container, behind the WebView of the engine seam, with its settings as a
// separate object that outlives Close. It reports to the client it was made
// with; notifications go through a queue (webkit_events.h), so they come
// after the call that caused them.
//
// How the seam maps onto WebKit, where it is not one to one:
// - Bounds: GTK's layout gives the web view its container's whole area, so
//   put_Bounds only records the rectangle.
// - Navigate loads what it is given, except that a file: URL matched by one of
//   the view's resource filters loads as lumo: (the app scheme), so that its
//   requests reach OnWebResourceRequested. A page's own link to an absolute
//   file: URL goes to WebKit as it is. Every URI the view reports is in the
//   file: form. NavigateToString loads the text with the base lumo:///.
// - OnWebResourceRequested gets requests of the app scheme only (WebKit shows
//   the UI process no other requests); the resource context is guessed from
//   the Accept header and the path.
// - OnNavigationStarting comes for every navigation WebKit asks about, frames
//   and fragments included (WebKit does not tell them from the top
//   document's); the frame navigations and OnMoveFocusRequested never come.
//   A navigation fails for load errors and for answers of status 400 and
//   above; after a failure WebKit's error page loads as part of the failed
//   navigation (OnContentLoading with is_error_page, then the completion).
//   Source is the committed document's URI.
// - Web messages: see webkit_page_shim.h. PostWebMessageAsJson answers
//   kE_INVALID_STATE while web messages are disabled.
// - Script dialogs: with default dialogs enabled WebKit shows its own and the
//   client hears nothing; otherwise the client's answer decides.
// - New windows: unless the client handles it, the page gets a new top-level
//   window with a web view related to this one, whose messages never reach
//   this view.
// - Permissions: a request the client does not allow is denied.
// - Keys: OnAcceleratorKeyPressed comes for keys with Ctrl or Alt and keys
//   that type no printable character; handled keeps the key from the page.
//   With zoom control enabled, Ctrl with +, - or 0 and Ctrl with the wheel
//   zoom the view (WebKitGTK has no zoom gestures of its own).
// - User scripts run at document start in every frame, after the page shim.
// - CapturePreview writes PNG (cairo) or JPEG (gdk-pixbuf) of the visible area.
// - BrowserProcessId answers 0: WebKit does not tell the web process's id.
// - The DevTools protocol is not offered (E_NOTIMPL).
// - Pending ExecuteScript and CapturePreview completions are dropped at Close.
// - After Close (or once GTK destroyed the widget) every call answers
//   kE_INVALID_STATE and the client hears nothing more.
//
// Shared by the control and the environment's completion. UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/engine.h"
#include "port/gtk/webkit_engine.h"
#include "port/gtk/webkit_events.h"

namespace lumo::port {

// The eight settings. Kept by the control after Close; writes still land on
// WebKit's settings object, which this holds a reference on.
class WebKitViewSettings : public WebViewSettings {
 public:
  explicit WebKitViewSettings(WebKitSettings* settings);
  ~WebKitViewSettings() override;
  WebKitViewSettings(const WebKitViewSettings&) = delete;
  WebKitViewSettings& operator=(const WebKitViewSettings&) = delete;

  HRESULT Get(Setting setting, bool* value) override;
  HRESULT Put(Setting setting, bool value) override;

  bool web_messages() const { return web_messages_; }
  bool default_script_dialogs() const { return default_script_dialogs_; }
  bool context_menus() const { return context_menus_; }
  bool zoom_control() const { return zoom_control_; }
  bool error_page() const { return error_page_; }

 private:
  WebKitSettings* settings_;
  // Those WebKit has no setting for; the web view honours them itself. The
  // status bar has no counterpart at all: the value is only kept.
  bool web_messages_ = true;
  bool default_script_dialogs_ = true;
  bool status_bar_ = true;
  bool context_menus_ = true;
  bool zoom_control_ = true;
  bool error_page_ = true;
};

class WebKitBrowser final : public WebView, public std::enable_shared_from_this<WebKitBrowser> {
 public:
  // Creates the WebKitWebView inside `container` (a GtkContainer), reporting to `client`.
  static HRESULT Create(std::shared_ptr<WebKitEnvironment> environment, GtkWidget* container,
                        std::shared_ptr<EngineClient> client,
                        std::shared_ptr<WebKitBrowser>* browser);
  // The browser of a web view this engine created; null for any other.
  static WebKitBrowser* FromWebView(WebKitWebView* view);

  ~WebKitBrowser() override;
  WebKitBrowser(const WebKitBrowser&) = delete;
  WebKitBrowser& operator=(const WebKitBrowser&) = delete;

  // Reports a request of the app scheme that a filter matches to the client and calls `answer`
  // once with the response it gave, or none: before returning, or later (on the UI thread).
  using AppSchemeAnswer = Responder;
  void OfferAppSchemeRequest(WebKitURISchemeRequest* request, AppSchemeAnswer answer);

  HRESULT put_Bounds(const Rect& bounds) override;
  HRESULT put_IsVisible(bool visible) override;
  HRESULT get_ZoomFactor(double* zoom) override;
  HRESULT put_ZoomFactor(double zoom) override;
  HRESULT MoveFocus(MoveFocusReason reason) override;
  HRESULT Close() override;
  HRESULT get_Settings(std::shared_ptr<WebViewSettings>* settings) override;
  HRESULT get_Source(std::string* uri) override;
  HRESULT Navigate(const std::string& uri) override;
  HRESULT NavigateToString(const std::string& html) override;
  HRESULT GoBack() override;
  HRESULT GoForward() override;
  HRESULT Reload() override;
  HRESULT Stop() override;
  HRESULT ExecuteScript(const std::string& script,
                        std::function<void(HRESULT, const std::string&)> completed) override;
  HRESULT CapturePreview(PreviewImageFormat format, const std::string& file_path,
                         std::function<void(HRESULT)> completed) override;
  HRESULT get_BrowserProcessId(uint32_t* pid) override;
  HRESULT get_CanGoBack(bool* value) override;
  HRESULT get_CanGoForward(bool* value) override;
  HRESULT get_DocumentTitle(std::string* title) override;
  HRESULT get_ContainsFullScreenElement(bool* value) override;
  HRESULT AddWebResourceRequestedFilter(const std::string& uri, ResourceContext context) override;
  HRESULT RemoveWebResourceRequestedFilter(const std::string& uri,
                                           ResourceContext context) override;
  HRESULT AddScriptToExecuteOnDocumentCreated(const std::string& script) override;
  HRESULT PostWebMessageAsJson(const std::string& json) override;
  HRESULT SubscribeToDevToolsProtocolEvent(const std::string& event_name) override;

 private:
  struct Filter {
    std::string pattern;
    ResourceContext context;
  };

  WebKitBrowser(std::shared_ptr<WebKitEnvironment> environment, GtkWidget* container,
                std::shared_ptr<EngineClient> client);
  void Build();

  // Queues a report to the client that is made only while this object lives and is open.
  template <typename F>
  void Notify(F body) {
    queue_.Post([weak = weak_from_this(), body = std::move(body)]() mutable {
      if (auto self = weak.lock(); self && !self->closed_) body(*self->client_);
    });
  }

  bool FilterMatches(const std::string& file_uri, ResourceContext context) const;
  // The URI WebKit should load for `uri`: the app scheme's for a filtered file: URL.
  std::string LoadableUri(const std::string& uri) const;
  // The URI WebKit shows now, in the file: form ("about:blank" for none).
  std::string CurrentUri() const;
  // Runs a WebKit load call, during which URI changes are the call's own.
  template <typename F>
  void ApiLoad(F load) {
    in_api_call_ = true;
    load();
    in_api_call_ = false;
  }
  void ApplyBrowserFlags();
  void ConnectSignals();
  // Ends the web view: signals off, queue and pending work dropped, widget
  // destroyed unless GTK already did.
  void Shutdown(bool destroy_widget);

  // Signal handlers (static trampolines in the .cpp call these).
  bool OnDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void OnLoadChanged(WebKitLoadEvent event);
  void ReleaseCompletion();  // raises the held NavigationCompleted
  bool OnLoadFailed(GError* error);
  void OnUriChanged();
  void OnTitleChanged();
  void OnZoomChanged();
  void OnHistoryChanged();
  bool OnFullscreen(bool entering);
  void OnClose();
  void OnProcessTerminated();
  bool OnScriptDialog(WebKitScriptDialog* dialog);
  bool OnPermissionRequest(WebKitPermissionRequest* request);
  GtkWidget* OnCreate(WebKitNavigationAction* action);
  bool OnContextMenu();
  bool OnKey(GdkEventKey* event);
  bool HandleKey(GdkEventKey* event);  // true: swallowed
  bool OnScroll(GdkEventScroll* event);
  void OnFocus(bool in);
  void OnScriptMessage(WebKitJavascriptResult* result);
  // Hands the page shim's secret to the document this view shows.
  void ArmShim();
  void OnWidgetDestroyed();

  std::shared_ptr<WebKitEnvironment> environment_;
  GtkWidget* container_;
  std::shared_ptr<EngineClient> client_;
  GtkWidget* widget_ = nullptr;  // the WebKitWebView; we hold a reference until Shutdown
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  std::shared_ptr<WebKitViewSettings> settings_;
  GCancellable* cancellable_ = nullptr;  // cancels pending scripts and captures at Close
  bool closed_ = false;
  std::string token_;  // the page shim's secret
  std::vector<Filter> filters_;
  Rect bounds_;
  bool fullscreen_ = false;
  std::vector<unsigned> keys_down_;  // hardware key codes, to tell auto-repeat

  // Navigation bookkeeping: ids of WebKit's decisions and the load in progress.
  uint64_t last_navigation_id_ = 0;
  uint64_t pending_navigation_id_ = 0;  // decided, not started yet
  uint64_t navigation_id_ = 0;          // the load in progress or last finished
  bool provisional_ = false;            // started, not committed yet
  bool load_failed_ = false;
  int32_t web_error_status_ = 0;
  // After a failure WebKit loads its error page as a load of its own, with no
  // decision before it: that load belongs to the failed navigation.
  bool error_page_expected_ = false;
  bool error_page_load_ = false;
  struct Completion {
    bool success;
    int32_t status;
    uint64_t id;
  };
  std::optional<Completion> held_completion_;  // a failure's, until its error page loaded
  bool in_api_call_ = false;  // inside a load call, where WebKit changes the URI at once
  std::string committed_source_ = "about:blank";  // get_Source: the document shown
  // Key events passed on to WebKit, to know WebKit's second sending of a key
  // the page did not handle.
  struct PassedKey {
    GdkEventType type;
    guint32 time;
    guint keyval;
    guint16 code;
    guint state;
    bool Same(const PassedKey& o) const {
      return type == o.type && time == o.time && keyval == o.keyval && code == o.code &&
             state == o.state;
    }
  };
  static constexpr size_t kPassedKeysKept = 32;
  std::vector<PassedKey> passed_keys_;

  EventQueue queue_;
};

}  // namespace lumo::port
