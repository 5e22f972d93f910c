/*
 * Turns the form's values and the engine's event arguments into answers the form can act on.
 * Answering a resource request runs in three steps: the URI is read from the engine's arguments,
 * the server serves it without touching them, and the result is put back on them, so the middle
 * step can run elsewhere. The functions that take event arguments catch their own exceptions and
 * report failure by value or not at all. Only the recovery decisions keep state, linking one
 * process failure to the next and to the user's retry.
 */
#include "page/page_form_logic.h"

#include <memory>
#include <utility>

#include "bridge/bridge_protocol.h"
#include "port/app_scheme.h"
#include "util/ascii.h"
#include "util/str_utils.h"

namespace lumo {
namespace {

// JavaScript ends a line at a carriage return, so a piece whose last line is a // comment cannot
// swallow the piece after it.
constexpr char kPieceLead = '\r';

}  // namespace

bool IsBlankScript(std::string_view script) {
  for (char c : script) {
    // Without the cast, a platform with signed char would take UTF-8 bytes from 0x80 up for
    // blanks: 0xC3 would compare as -61 instead of 195.
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

std::string JoinPageScripts(const PageScriptSources& sources) {
  std::string joined;
  auto add = [&joined](std::string_view piece) {
    joined += kPieceLead;
    joined += piece;
  };
  if (!sources.dev_reporter.empty()) add(sources.dev_reporter);
  if (sources.with_external) {
    add(sources.bridge_script);
    // The assignment needs window.lumo to exist, so it follows the bridge script and is left out
    // along with it.
    if (!sources.dev_origin.empty()) {
      add("window.lumo.devOrigin = " + StrUtils::StringToJsonString(sources.dev_origin) + ";");
    }
  }
  add(kDragOverGuardScript);
  add(kDropGuardScript);
  if (sources.is_runtime && !IsBlankScript(sources.webview_javascript)) {
    add(sources.webview_javascript);
  }
  if (!sources.is_runtime) add(kClickHookScript);
  return joined;
}

std::vector<BrowserSettingValue> PageBrowserSettings(bool allow_zoom, bool allow_debug,
                                                     bool allow_context_menu) {
  return {
      {port::Setting::kScript, true},
      {port::Setting::kStatusBar, false},
      {port::Setting::kWebMessage, true},
      {port::Setting::kBuiltInErrorPage, true},
      {port::Setting::kZoomControl, allow_zoom},
      {port::Setting::kDevTools, allow_debug},
      {port::Setting::kDefaultContextMenus, allow_context_menu},
  };
}

void ApplyBrowserSettings(port::WebViewSettings& settings,
                          const std::vector<BrowserSettingValue>& values) {
  for (const BrowserSettingValue& v : values) settings.Put(v.setting, v.value);
}

// Serve runs on the calling thread, so the content is fully read before this returns.
ServeOutcome AnswerWebResourceRequest(RequestServer& server,
                                      WebResourceRequestedEventArgs& args) noexcept {
  const std::optional<std::string> uri = WebResourceRequestUri(args);
  if (!uri) return ServeOutcome::kNotHandled;
  return PutServedResponse(server.Serve(*uri), args);
}

std::optional<std::string> WebResourceRequestUri(WebResourceRequestedEventArgs& args) noexcept {
  try {
    std::shared_ptr<WebResourceRequest> request;
    if (!port::Succeeded(args.get_Request(&request)) || !request) return std::nullopt;
    std::string uri;
    if (!port::Succeeded(request->get_Uri(&uri))) return std::nullopt;
    return uri;
  } catch (...) {
    return std::nullopt;
  }
}

ServeOutcome PutServedResponse(ServeResult served, WebResourceRequestedEventArgs& args) noexcept {
  // Called from an engine callback: an exception must not reach the engine.
  try {
    // The arguments stay untouched here, and the caller gets the server's own outcome.
    if (served.outcome != ServeOutcome::kServed) return served.outcome;
    args.put_Response(std::move(served.response));
    return ServeOutcome::kServed;
  } catch (...) {
    return ServeOutcome::kUnreadable;
  }
}

bool OpensInNewProcess(std::string_view uri) {
  return StartsWithIgnoringAsciiCase(uri, "file:") || StartsWithIgnoringAsciiCase(uri, port::kAppSchemePrefix);
}

std::string NewWindowParameters(std::string_view app_id, std::string_view uri) {
  std::string parameters;
  parameters.reserve(app_id.size() + uri.size() + 5);
  parameters += '"';
  parameters += app_id;
  parameters += "\" \"";
  parameters += uri;
  parameters += '"';
  return parameters;
}

std::vector<std::string> NewWindowArguments(std::string_view app_id, std::string_view uri) {
  return {std::string(app_id), std::string(uri)};
}

port::PermissionState PagePermissionState(port::PermissionKind /*kind*/, std::string_view uri) {
  return IsAppOrigin(uri) ? port::PermissionState::kAllow : port::PermissionState::kDeny;
}

void AnswerPermissionRequest(PermissionRequestedEventArgs& args) noexcept {
  try {
    port::PermissionKind kind = port::PermissionKind::kUnknown;
    args.get_PermissionKind(&kind);
    std::string uri;
    if (!port::Succeeded(args.get_Uri(&uri))) uri.clear();
    args.put_State(PagePermissionState(kind, uri));
  } catch (...) {
    // Called from an engine callback; the request keeps the engine's default state.
  }
}

PageRecoveryAction PageRecovery::OnProcessFailed(port::ProcessFailedKind kind,
                                                 Clock::time_point now) {
  PageRecoveryAction recovery = PageRecoveryAction::kNone;
  if (kind == port::ProcessFailedKind::kRenderProcessExited) recovery = PageRecoveryAction::kReload;
  if (kind == port::ProcessFailedKind::kBrowserProcessExited) {
    recovery = PageRecoveryAction::kRecreate;
  }
  if (recovery == PageRecoveryAction::kNone) return recovery;
  // Stored before the repeat check, so that after kAsk Retry knows whether to reload or recreate.
  pending_ = recovery;
  // After a recovery at 0 s, a death at 20 s asks and leaves the recorded time alone, while one at
  // exactly 30 s recovers at once. The first failure has no earlier recovery and never asks.
  if (last_recovery_ && now - *last_recovery_ < kRepeatWindow) return PageRecoveryAction::kAsk;
  last_recovery_ = now;
  return recovery;
}

PageRecoveryAction PageRecovery::Retry(Clock::time_point now) {
  // Restarts the window: after a retry at 25 s, a death at 50 s asks again instead of looping.
  last_recovery_ = now;
  return pending_;
}

}  // namespace lumo
