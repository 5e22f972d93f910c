// The decisions of the page form (PageForm) that need no window: the script every document
// receives first, the browser settings in the order the form applies them, the answer to a
// resource request through the engine, which new-window requests start a new process of the
// executable and with what parameters, the answer to permission requests, and what a web
// process that dies leads to.
//
// Stateless functions, and PageRecovery, which the form owns. The form calls them from its
// handlers of the browser control's events, on the user-interface thread; the engine objects
// passed in belong to the control.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page/request_server.h"
#include "browser/browser_events.h"
#include "port/engine.h"

namespace lumo {

// ---- Page scripts ----------------------------------------------------------------------------

// Keep the default drag-over and drop handling from opening a dropped file in place of the
// page. The texts are used exactly as written (the drop guard has a blank before "false").
inline constexpr char kDragOverGuardScript[] =
    "window.addEventListener(\"dragover\", function(e){e.preventDefault();},false);";
inline constexpr char kDropGuardScript[] =
    "window.addEventListener(\"drop\", function(e){e.preventDefault();}, false);";
// Outside the runtime, tells the embedding host that the page was clicked.
inline constexpr char kBrowserClickedMessage[] = "lumo-webbrowser-clicked";
inline constexpr char kClickHookScript[] =
    "window.addEventListener(\"click\", function () "
    "{window.chrome.webview.postMessage(\"lumo-webbrowser-clicked\");});";

struct PageScriptSources {
  bool with_external = false;           // WithExternal: inject the bridge script
  std::string_view bridge_script;       // resource LUMO_EXTERNAL_JAVASCRIPT, as UTF-8
  bool is_runtime = false;              // IsRuntime
  std::string_view webview_javascript;  // WebviewJavascript (archive entry lumo-webviewjs)
  std::string_view dev_reporter;        // dev mode: the script that reports page errors
  std::string_view dev_origin;          // dev mode: a dev server's origin that may use the bridge
};

// Whether `script` is empty once every character up to and including the blank (white space
// and control characters) is trimmed from both ends.
bool IsBlankScript(std::string_view script);

// The document-creation script: each included piece preceded by one carriage return, in this
// order: the dev reporter (dev mode), the bridge script (with_external) and, with a dev origin,
// the line that lets the bridge's page side accept that origin, the drag-over guard, the drop
// guard, the application's script untrimmed (in the runtime, when not blank), the click hook
// (outside the runtime). The form registers it once, before the first navigation.
std::string JoinPageScripts(const PageScriptSources& sources);

// ---- Browser settings ------------------------------------------------------------------------

struct BrowserSettingValue {
  port::Setting setting;
  bool value;
};

// The settings the form applies when the browser is ready, in order: scripts on, status bar
// off, web messages on, built-in error page on, zoom control = AllowZoom, developer tools =
// AllowDebug, default context menus = AllowContextMenu.
std::vector<BrowserSettingValue> PageBrowserSettings(bool allow_zoom, bool allow_debug,
                                                     bool allow_context_menu);

// Puts each value in order. The engine's result codes are not examined: a setting the engine
// refuses leaves its default, and the page works on.
void ApplyBrowserSettings(port::WebViewSettings& settings,
                          const std::vector<BrowserSettingValue>& values);

// ---- Resource requests -----------------------------------------------------------------------

// The filter the form registers: every request of every kind reaches the form.
inline constexpr char kResourceFilterUri[] = "*";
inline constexpr port::ResourceContext kResourceFilterContext = port::ResourceContext::kAll;

// Answers one resource request (the form checks HandleRequests first): reads the request's URI,
// serves it with `server`, and when served sets the response.
// Anything else leaves the request without a response, for the engine to load or fail. An
// engine call that fails ends the answer quietly; nothing is thrown.
ServeOutcome AnswerWebResourceRequest(RequestServer& server,
                                      WebResourceRequestedEventArgs& args) noexcept;

// The two halves of AnswerWebResourceRequest, for a form that serves on another thread: the
// request's URI (nullopt when the engine cannot give it), and the response for what the server
// answered. Both call the engine: user-interface thread only.
std::optional<std::string> WebResourceRequestUri(WebResourceRequestedEventArgs& args) noexcept;
ServeOutcome PutServedResponse(ServeResult served, WebResourceRequestedEventArgs& args) noexcept;

// ---- New windows -----------------------------------------------------------------------------

// Whether a new-window request for `uri` opens in a new process of the executable (and is
// marked handled): a "file:" address, or on the gtk port its "lumo:" form (case ignored).
// Every other address is left to the engine's own new window. Only the runtime does this.
bool OpensInNewProcess(std::string_view uri);

// The parameter string of that process: AppId and the URI, each in double quotes, separated by
// one blank. The URI goes as received; the new process opens it as its start page.
std::string NewWindowParameters(std::string_view app_id, std::string_view uri);
// The same two parameters as separate arguments, for ports that start processes from a list.
std::vector<std::string> NewWindowArguments(std::string_view app_id, std::string_view uri);

// ---- Permissions -----------------------------------------------------------------------------

// A permission of any kind is granted at once to the application's own pages (file:/// and
// lumo:/// documents) and denied to any other origin: a remote page or a frame of another
// origin never gets the camera, the microphone or the user's position from the application.
port::PermissionState PagePermissionState(port::PermissionKind kind, std::string_view uri);
// Sets that state on the request (an unreadable address counts as another origin); an engine
// failure is ignored.
void AnswerPermissionRequest(PermissionRequestedEventArgs& args) noexcept;

// ---- A web process that dies ---------------------------------------------------------------

// What the page form does when the engine reports a failed process.
enum class PageRecoveryAction {
  kNone,      // an unresponsive page, or another process (a frame's): the page goes on
  kReload,    // the page's process died: load the current page again
  kRecreate,  // the browser process died: build the web view again on the current page
  kAsk,       // it died again soon after a recovery: the user chooses to reload or close
};

// Decides, one failure after another, between recovering at once and asking the user: a page
// that kills its process as soon as it is loaded must not reload in an endless loop.
class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // A second death within this time of the last recovery asks the user.
  static constexpr std::chrono::seconds kRepeatWindow{30};

  // The action for a failure of `kind` at `now`. kReload and kRecreate count as a recovery;
  // kAsk does not, and remembers the recovery the user's "reload" answer must run.
  PageRecoveryAction OnProcessFailed(port::ProcessFailedKind kind, Clock::time_point now);
  // The user chose to reload after kAsk: the recovery to run (kReload or kRecreate), which
  // counts as made at `now`.
  PageRecoveryAction Retry(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_recovery_;
  PageRecoveryAction pending_ = PageRecoveryAction::kReload;
};

}  // namespace lumo
