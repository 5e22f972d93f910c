// What the stand-in WebView2 loader (WebView2LoaderWin32.dll built from this folder) reads from
// the process environment, shared by the stand-in and the tests that drive it.
//
// The stand-in reads the variables at every call, so a test changes its behaviour by setting
// them (SetEnvironmentVariableW) before the call. Header only; any thread.
#pragma once

namespace lumo::webview2_standin {

// The browser version the stand-in reports (default kDefaultBrowserVersion).
inline constexpr wchar_t kVersionVariable[] = L"LUMO_WEBVIEW2_STANDIN_VERSION";
// When set to anything but "" or "0": no runtime is installed. The version query and the
// environment creations fail with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), as the real loader
// does without a runtime.
inline constexpr wchar_t kNoRuntimeVariable[] = L"LUMO_WEBVIEW2_STANDIN_NO_RUNTIME";
// A file's path: while no file is there, no runtime is installed, as with kNoRuntimeVariable; the
// stand-in installer (tests/port/win32/runtime/installer) creates it, so an installation "installs".
inline constexpr wchar_t kRuntimeMarkerVariable[] = L"LUMO_WEBVIEW2_STANDIN_RUNTIME_MARKER";
// An HRESULT (hexadecimal, "0x80004005") the environment completion handler receives, with no
// environment, instead of success.
inline constexpr wchar_t kEnvironmentResultVariable[] = L"LUMO_WEBVIEW2_STANDIN_ENVIRONMENT_RESULT";
// The same for the controller completion handler.
inline constexpr wchar_t kControllerResultVariable[] = L"LUMO_WEBVIEW2_STANDIN_CONTROLLER_RESULT";

// The path of a page-action script (UTF-8 text) that the stand-in's page replays into the
// host's event handlers, after the web view's first navigation has completed. Unset: the
// page does nothing of itself (navigations still raise their events).
inline constexpr wchar_t kScriptVariable[] = L"LUMO_WEBVIEW2_STANDIN_SCRIPT";
// The path of the record file, appended one JSON object per line as things happen. Unset:
// nothing is recorded.
inline constexpr wchar_t kRecordVariable[] = L"LUMO_WEBVIEW2_STANDIN_RECORD";

inline constexpr wchar_t kDefaultBrowserVersion[] = L"125.0.2535.51";
// How long a wait of the script (wait-message, wait-script, a deferral) lasts at most, unless
// the script sets another limit with `timeout`.
inline constexpr unsigned kDefaultWaitMilliseconds = 10000;

// ---- The page-action script -------------------------------------------------------------------
// One action per line: a word, one blank, and the action's argument (the rest of the line, taken
// as it is). Blank lines and lines starting with '#' are skipped; a CR before the line end is
// dropped. Actions run one after another from the message loop of the thread that created the
// environment; an action that waits lets the loop run meanwhile, so the host's completions,
// deferrals and posts happen between actions. Each web view replays the script once, after its
// first navigation (a host has one, so that is once per process); every process that inherits
// the variables replays it, so a script for several processes divides itself with `on-start`.
//
//   on-start <uri>          the lines up to the next on-start run only in a process whose first
//                           navigation went to <uri> (lines before the first on-start run always)
//   request <uri> [context] the page asks for a resource: WebResourceRequested (when a filter of
//                           the host matches), the host's answer recorded. Context names:
//                           document stylesheet image media font script xhr fetch other; without
//                           one it follows the extension (.js script, .css stylesheet, images,
//                           fonts, media; .html/.htm document; else fetch)
//   message-json <json>     the page posts a value: WebMessageReceived with <json> (not checked)
//   message-string <text>   the page posts a string
//   title <text>            the document's title changes: DocumentTitleChanged
//   new-window <uri>        a link asks for a new window: NewWindowRequested, user initiated
//   navigate <uri>          the page navigates itself (a link): the navigation's events, user
//                           initiated; the action ends when the navigation has completed
//   navigation-completed [ok | failed [<web error status>]]
//                           a lone NavigationCompleted for the current navigation (default ok)
//   permission <kind> [<uri>]  PermissionRequested; kinds: microphone camera geolocation
//                           notifications other-sensors clipboard-read (uri: the document's)
//   process-failed <kind>   ProcessFailed; kinds: browser render unresponsive
//   fullscreen on|off       ContainsFullScreenElementChanged with the new state
//   key <kind> <vk> [<lp>]  a key pressed while the page has the focus: the controller's
//                           AcceleratorKeyPressed; kinds: down up system-down system-up; <vk>
//                           the virtual key (decimal), <lp> the message's lParam (any C base,
//                           default 1); whether the host marked it handled is recorded
//   end-menu                records whether the host's thread is in a menu (and has a pop-up
//                           open), then ends the menu mode
//   close-request           the page's script calls window.close(): WindowCloseRequested
//   close-window            the user closes the window: WM_CLOSE to the top-level window of the
//                           controller's parent (what the host does then is up to it)
//   wait-message <text>     waits until the host has posted a web message whose JSON contains
//                           <text>; each posted message satisfies one wait
//   wait-script <text>      the same for the scripts the host executes (ExecuteScript)
//   wait-loaded <text>      the same for the navigations completed since the replay started,
//                           by their URI (the host loading a page again, say)
//   sleep <ms>              lets the loop run for <ms> milliseconds
//   timeout <ms>            the limit of the following waits
// A wait that reaches its limit records "timeout" and ends the replay; so does a line that is not
// an action ("error"). The replay also ends when the controller closes.
//
// ---- The record file ------------------------------------------------------------------------
// Every line is a JSON object: "kind", the members below, "pid". Strings are UTF-8 JSON strings.
//   environment         "browser_arguments", "user_data_folder": the variables the loader reads
//                       when the host creates its environment
//   settings            at each navigation: "script", "web_message", "default_script_dialogs",
//                       "status_bar", "dev_tools", "context_menus", "host_objects", "zoom_control",
//                       "error_page" (booleans)
//   navigate            "uri", "user_initiated" (a host's Navigate, or the page's `navigate`)
//   navigation-completed "uri", "success", "web_error_status"
//   document-script     "id", "script": each script of AddScriptToExecuteOnDocumentCreated, run
//                       when a navigation creates its document
//   response            "uri", "context", "status", "reason", "headers" (the "Name: value" lines
//                       joined by CR LF), "body_base64": a host's answer to a request, the body
//                       read from the host's stream from its position at that time
//   no-response         "uri", "context": the host's handler set no response
//   unfiltered          "uri", "context": no filter of the host matched; no event raised
//   deferral-timeout    "uri": the host took a deferral and did not complete it in time
//   post-json           "json": the host's PostWebMessageAsJson, as a string
//   post-string         "text": the host's PostWebMessageAsString
//   script              "script": the host's ExecuteScript
//   new-window          "uri", "handled"
//   permission          "permission", "uri", "state" (0 default, 1 allow, 2 deny)
//   message-blocked     "json": a page message not delivered, web messages being disabled
//   title               "title"
//   zoom                "zoom_percent": the host changed the zoom factor
//   key                 "key_kind", "virtual_key", "handled": a `key` action and the host's answer
//   menu                "menu_mode", "popup_open": the host's menu state at an `end-menu`
//   closed              the host closed the controller
//   action              "line", "text": an action of the script begins
//   timeout, error      "line", "text", "message": the replay ends there
//   end                 the replay ran every action

}  // namespace lumo::webview2_standin
