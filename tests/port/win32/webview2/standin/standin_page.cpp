// The stand-in web view's page: navigations and the replay of the page-action script.
//
// Everything here runs from the message loop of the environment's thread: each step is a task
// posted to the queue window, and a step that waits (for a deferral, a posted message, a sleep)
// re-posts itself with a timer instead of blocking, so the host's own work goes on between them.
#include <cwchar>
#include <cwctype>
#include <sstream>
#include <string>
#include <vector>

#include "port/win32/webview2/standin/standin_args.h"
#include "port/win32/webview2/standin/standin_record.h"
#include "port/win32/webview2/standin/standin_script.h"
#include "port/win32/webview2/standin/standin_text.h"
#include "port/win32/webview2/standin/standin_webview.h"

namespace lumo::webview2_standin {

namespace {

// How long WaitFor lets the message loop run between two checks; a condition that turns true just
// after a check is noticed about 10 ms later.
constexpr unsigned kPollMilliseconds = 10;

// The resource contexts by their published value.
constexpr const wchar_t* kContextNames[] = {L"all",          L"document",
                                            L"stylesheet",   L"image",
                                            L"media",        L"font",
                                            L"script",       L"xhr",
                                            L"fetch",        L"text-track",
                                            L"event-source", L"websocket",
                                            L"manifest",     L"signed-exchange",
                                            L"ping",         L"csp-violation-report",
                                            L"other"};

// The enum value is the index into kContextNames; a value past the end of the table is recorded as
// "unknown" instead of reading beyond it.
std::wstring ContextName(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  size_t index = static_cast<size_t>(context);
  return index < std::size(kContextNames) ? kContextNames[index] : L"unknown";
}

// The reverse of ContextName, for names written in the script. On failure `context` keeps its
// value, so a caller may preset a default.
bool ParseContext(const std::wstring& name, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  // Index 0 is "all", which selects requests in a filter and is not the context of a single
  // request, so the search starts behind it.
  for (size_t i = 1; i < std::size(kContextNames); ++i) {
    if (name == kContextNames[i]) {
      *context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(i);
      return true;
    }
  }
  return false;
}

// The context a browser would give a request for `uri`, judged by its extension.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT ContextOf(const std::wstring& uri) {
  // The query and fragment go first: "a.js?v=1.2" is judged by "js", not by "2".
  std::wstring path = uri.substr(0, uri.find_first_of(L"?#"));
  size_t dot = path.rfind(L'.');
  std::wstring extension = dot == std::wstring::npos || path.find(L'/', dot) != std::wstring::npos
                               ? L""
                               : path.substr(dot + 1);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  struct Entry {
    const wchar_t* extensions;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  };
  // Each list has a blank before and after every extension, which the search below relies on; a
  // new extension needs both.
  static const Entry kEntries[] = {
      {L" html htm ", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
      {L" js mjs ", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
      {L" css ", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
      {L" png jpg jpeg gif svg ico webp bmp ", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
      {L" woff woff2 ttf otf ", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
      {L" mp3 mp4 wav ogg webm ", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
  };
  if (!extension.empty()) {
    for (const Entry& entry : kEntries) {
      // With the blanks around it the extension matches as a whole word: "js" is found in the
      // script list, while "jp" is not taken for "jpg".
      if (std::wstring(entry.extensions).find(L" " + extension + L" ") != std::wstring::npos) {
        return entry.context;
      }
    }
  }
  return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
}

// A whole decimal number, nothing else.
bool ParseNumber(const std::wstring& text, unsigned long* value) {
  // Nine digits are at most 999999999, which fits a 32-bit unsigned long and a signed int, so
  // neither the conversion nor the callers' casts can overflow.
  if (text.empty() || text.size() > 9) return false;
  // wcstoul alone would accept leading blanks, a sign and trailing text; this check turns away
  // "-5" and "10ms".
  for (wchar_t c : text) {
    if (!std::iswdigit(c)) return false;
  }
  *value = std::wcstoul(text.c_str(), nullptr, 10);
  return true;
}

// Takes over a string that a COM getter allocated: copies it, then frees it with the task
// allocator. A null pointer gives an empty string, and CoTaskMemFree accepts null.
std::wstring TakeString(LPWSTR text) {
  std::wstring result = text ? text : L"";
  CoTaskMemFree(text);
  return result;
}

// Calls `condition` now and then every few milliseconds from the message loop until it holds
// or `deadline` (a GetTickCount value) passes; then `done` with whether it held.
void WaitFor(std::function<bool()> condition, DWORD deadline, std::function<void(bool)> done) {
  // The condition is tested before the deadline, so one that came true during the last interval
  // still counts as in time. When it holds at the first call, `done` runs before WaitFor returns.
  if (condition()) {
    done(true);
    return;
  }
  // The signed difference keeps working when the tick count wraps: with a deadline of 5 and a
  // count of 0xFFFFFFFB it is -10, so the wait goes on. This needs waits shorter than 2^31 ms.
  if (static_cast<int32_t>(GetTickCount() - deadline) >= 0) {
    done(false);
    return;
  }
  // The task holds copies of both functions, and with them the COM objects they captured, so these
  // live until the wait is over.
  PostDelayedToCurrentThread(kPollMilliseconds,
                             [condition, deadline, done] { WaitFor(condition, deadline, done); });
}

// EnumThreadWindows goes on while this returns TRUE; the first visible pop-up sets the flag and
// ends the enumeration.
BOOL CALLBACK FindOpenPopupMenu(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  // A longer class name is cut to 15 characters, which still cannot equal the six of "#32768".
  GetClassNameW(window, name, 16);
  if (std::wcscmp(name, L"#32768") != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

// Invokes the handlers one after another within this call and ignores their results. What they set
// in `args` can be read right afterwards, unless a handler took a deferral and answers later.
template <typename Handler, typename Args>
void Raise(const EventSlot<Handler>& slot, ICoreWebView2* sender, Args* args) {
  for (const auto& handler : slot.Handlers()) handler->Invoke(sender, args);
}

}  // namespace

// ---- Navigations ------------------------------------------------------------------------------

void FakeWebView::StartNavigation(const std::wstring& uri, bool user_initiated,
                                  std::function<void()> finished) {
  // navigation_id_ holds the number of the newest navigation; the copy in `id` lets the later
  // steps find out whether another one has started since.
  UINT64 id = ++navigation_id_;
  Record(L"navigate").Add(L"uri", uri).AddBool(L"user_initiated", user_initiated).Write();
  // Recorded here and not in the task below, so the line shows the settings in force when the
  // navigation was asked for.
  RecordSettings();
  ComPtr<FakeWebView> self(this);
  // Posted so that the call that asked for the navigation returns before its first event arrives;
  // `self` keeps the view alive until then.
  PostToCurrentThread([self, uri, user_initiated, id, finished] {
    // The host may have closed the view while the task was queued. Then no event is raised and
    // `finished` is not called.
    if (self->closed_) return;
    auto starting = MakeCom<FakeNavigationStartingEventArgs>(uri, user_initiated, id);
    Raise(self->navigation_starting_, self.get(), starting.get());
    // A host that cancels in NavigationStarting gets the completed event without a resource
    // request, and source_ stays at the old page.
    if (starting->cancelled()) {
      self->FinishNavigation(uri, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                             finished);
      return;
    }
    self->RequestResource(
        uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, [self, uri, id, finished](bool ok) {
          // The resource request may have waited for a deferral, so the view can have been closed
          // in the meantime.
          if (self->closed_) return;
          // A newer navigation took over: this one ends as cancelled, without a document.
          if (id != self->navigation_id_) {
            self->FinishNavigation(uri, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                                   finished);
            return;
          }
          // Set before the events are raised. From here on source_ is also the Referer of requests
          // and the default URI of permission actions.
          self->source_ = uri;
          auto source_changed = MakeCom<FakeSourceChangedEventArgs>();
          Raise(self->source_changed_, self.get(), source_changed.get());
          auto content_loading = MakeCom<FakeContentLoadingEventArgs>(id);
          Raise(self->content_loading_, self.get(), content_loading.get());
          Raise(self->history_changed_, self.get(), static_cast<IUnknown*>(nullptr));
          // The setting is read at this point, so a change the host made in an earlier handler of
          // the same navigation counts. The scripts are recorded, not run.
          BOOL scripts = TRUE;
          self->settings_->get_IsScriptEnabled(&scripts);
          if (scripts) {
            for (const auto& [script_id, script] : self->document_scripts_) {
              Record(L"document-script").Add(L"id", script_id).Add(L"script", script).Write();
            }
          }
          // `ok` comes from the HTTP status: a 404 ends here with success false and the web error
          // status unknown.
          self->FinishNavigation(uri, id, ok, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, finished);
        });
  });
}

// The common end of completed, failed and cancelled navigations: it records the result, raises the
// event, lets the script go on through `finished`, and starts the replay after the first one.
void FakeWebView::FinishNavigation(const std::wstring& uri, UINT64 id, bool success,
                                   COREWEBVIEW2_WEB_ERROR_STATUS status,
                                   const std::function<void()>& finished) {
  Record(L"navigation-completed")
      .Add(L"uri", uri)
      .AddBool(L"success", success)
      .Add(L"web_error_status", static_cast<int64_t>(status))
      .Write();
  // The navigation that starts the replay is not listed, as replay_started_ is still false then;
  // wait-loaded therefore sees successful loads that came later.
  if (replay_started_ && success) loaded_since_replay_.push_back({uri});
  auto completed = MakeCom<FakeNavigationCompletedEventArgs>(success, status, id);
  Raise(navigation_completed_, this, completed.get());
  if (finished) finished();
  // A failed or cancelled first navigation starts the replay too. The flag is set before
  // StartReplay so that later navigations cannot start it again, and a view closed by a completed
  // handler does not start it.
  if (!closed_ && !replay_started_) {
    replay_started_ = true;
    StartReplay(uri);
  }
}

// One filter that fits both context and pattern is enough; a filter for ALL fits every context,
// while one for images leaves a script request alone even if the pattern matches.
bool FakeWebView::Filtered(const std::wstring& uri,
                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  for (const auto& [pattern, filter_context] : resource_filters_) {
    if ((filter_context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter_context == context) &&
        WildcardMatch(pattern, uri)) {
      return true;
    }
  }
  return false;
}

void FakeWebView::RequestResource(const std::wstring& uri,
                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                  std::function<void(bool)> done) {
  // With no matching filter or no handler the host is not asked. The request counts as successful,
  // so a navigation to such a URI completes normally.
  if (!Filtered(uri, context) || web_resource_requested_.size() == 0) {
    Record(L"unfiltered").Add(L"uri", uri).Add(L"context", ContextName(context)).Write();
    done(true);
    return;
  }
  HeaderList headers = {{L"Accept", L"*/*"},
                        {L"User-Agent", L"Mozilla/5.0 (Windows NT 10.0) Edg/" + BrowserVersion()}};
  // A document request carries no Referer; the others name the page they come from.
  if (context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)
    headers.emplace_back(L"Referer", source_);
  auto request = MakeCom<FakeWebResourceRequest>(uri, headers);
  auto args = MakeCom<FakeWebResourceRequestedEventArgs>(request, context);
  Raise(web_resource_requested_, this, args.get());

  // Runs once the host has answered or the time is up. It holds `args`, so the response set there
  // outlives the wait.
  auto finish = [uri, context, args, done](bool in_time) {
    // A late deferral does not discard the request: the line is written, then whatever response
    // has been set so far is used.
    if (!in_time) Record(L"deferral-timeout").Add(L"uri", uri).Write();
    ComPtr<ICoreWebView2WebResourceResponse> response = args->response();
    // A handler that sets no response lets the request pass, so it counts as successful like an
    // unfiltered one.
    if (!response) {
      Record(L"no-response").Add(L"uri", uri).Add(L"context", ContextName(context)).Write();
      done(true);
      return;
    }
    int status = 0;
    response->get_StatusCode(&status);
    LPWSTR reason = nullptr;
    response->get_ReasonPhrase(&reason);
    std::wstring header_lines;
    ComPtr<ICoreWebView2HttpResponseHeaders> response_headers;
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
    if (SUCCEEDED(response->get_Headers(response_headers.put())) && response_headers &&
        SUCCEEDED(response_headers->GetIterator(iterator.put())) && iterator) {
      BOOL has = FALSE;
      // A new iterator already stands on the first header, so the test comes before each read;
      // with an empty collection the loop body does not run.
      while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
        LPWSTR name = nullptr;
        LPWSTR value = nullptr;
        if (FAILED(iterator->GetCurrentHeader(&name, &value))) break;
        // The separator goes between headers and not after the last: "A: 1\r\nB: 2".
        if (!header_lines.empty()) header_lines += L"\r\n";
        header_lines += TakeString(name) + L": " + TakeString(value);
        BOOL more = FALSE;
        if (FAILED(iterator->MoveNext(&more))) break;
      }
    }
    // The body is read from where the host left the stream, as the runtime reads it.
    std::vector<uint8_t> body;
    ComPtr<IStream> content;
    if (SUCCEEDED(response->get_Content(content.put())) && content) {
      uint8_t buffer[65536];
      while (true) {
        ULONG read = 0;
        HRESULT hr = content->Read(buffer, sizeof(buffer), &read);
        // The bytes are kept before the result is tested, because a stream may deliver its last
        // bytes together with S_FALSE. With full reads a 70000-byte body comes as 65536 and then
        // 4464 bytes.
        body.insert(body.end(), buffer, buffer + read);
        if (hr != S_OK || read == 0) break;
      }
    }
    // The body is Base64, whose characters need no JSON escaping, so plain quotes around it make a
    // valid value; the other texts go through Add, which quotes them.
    Record(L"response")
        .Add(L"uri", uri)
        .Add(L"context", ContextName(context))
        .Add(L"status", static_cast<int64_t>(status))
        .Add(L"reason", TakeString(reason))
        .Add(L"headers", header_lines)
        .AddJson(L"body_base64", L"\"" + FromUtf8(Base64Encode(body)) + L"\"")
        .Write();
    // Redirects count as success: 200 and 304 give true, 404 and 500 give false, and so does a
    // status left at 0.
    done(status >= 200 && status < 400);
  };
  // Without an open deferral `done` runs before RequestResource returns, so callers must be ready
  // for it inside the call.
  if (args->deferrals().AllCompleted()) {
    finish(true);
  } else {
    // The limit is read when the wait begins; a later timeout action changes later waits, not this
    // one.
    WaitFor([args] { return args->deferrals().AllCompleted(); }, GetTickCount() + wait_limit_ms_,
            finish);
  }
}

// Reads the settings through the same getters the host can call and writes them as one line, in
// the order of the table.
void FakeWebView::RecordSettings() const {
  struct Entry {
    const wchar_t* name;
    HRESULT (STDMETHODCALLTYPE FakeSettings::*get)(BOOL*);
  };
  static const Entry kEntries[] = {
      {L"script", &FakeSettings::get_IsScriptEnabled},
      {L"web_message", &FakeSettings::get_IsWebMessageEnabled},
      {L"default_script_dialogs", &FakeSettings::get_AreDefaultScriptDialogsEnabled},
      {L"status_bar", &FakeSettings::get_IsStatusBarEnabled},
      {L"dev_tools", &FakeSettings::get_AreDevToolsEnabled},
      {L"context_menus", &FakeSettings::get_AreDefaultContextMenusEnabled},
      {L"host_objects", &FakeSettings::get_AreHostObjectsAllowed},
      {L"zoom_control", &FakeSettings::get_IsZoomControlEnabled},
      {L"error_page", &FakeSettings::get_IsBuiltInErrorPageEnabled},
  };
  Record record(L"settings");
  for (const Entry& entry : kEntries) {
    // A getter that fails leaves FALSE, so the line still has a member for the setting.
    BOOL value = FALSE;
    ((*settings_).*entry.get)(&value);
    record.AddBool(entry.name, value != FALSE);
  }
  record.Write();
}

// ---- The replay -------------------------------------------------------------------------------

void FakeWebView::StartReplay(const std::wstring& start_uri) {
  std::wstring script;
  std::wstring error;
  if (!ReadPageScript(&script, &error)) {
    if (!error.empty()) {
      Record(L"error").Add(L"line", 0).Add(L"text", L"").Add(L"message", error).Write();
    }
    return;
  }
  // RunAction and Perform hold references into actions_, so the list must not change while an
  // action runs; replay_started_ keeps this assignment to one.
  actions_ = ParsePageScript(script, start_uri);
  ComPtr<FakeWebView> self(this);
  PostToCurrentThread([self] { self->RunAction(0); });
}

// One link of the chain: it records the action, performs it and hands over a `next` that posts the
// following index. `next` posts instead of calling, so the stack does not grow with the script and
// the host's messages get their turn.
void FakeWebView::RunAction(size_t index) {
  if (closed_) return;
  // The "end" line means that every action went through. An action that fails or times out does
  // not call `next`, so the replay stops there without this line.
  if (index >= actions_.size()) {
    Record(L"end").Write();
    return;
  }
  const PageAction& action = actions_[index];
  Record(L"action").Add(L"line", action.line).Add(L"text", action.text).Write();
  ComPtr<FakeWebView> self(this);
  Perform(action,
          [self, index] { PostToCurrentThread([self, index] { self->RunAction(index + 1); }); });
}

// Shared by the three wait actions; `items` selects the list to search. Items that arrived before
// the action count as well, as long as no earlier wait has consumed them.
void FakeWebView::WaitForReceived(std::vector<Received> FakeWebView::*items,
                                  const std::wstring& text, const PageAction& action,
                                  const std::function<void()>& next) {
  ComPtr<FakeWebView> self(this);
  WaitFor(
      [self, items, text] {
        for (Received& item : (*self).*items) {
          // Each item satisfies one wait: two waits for "ready" need two messages containing it.
          // An empty text takes the first item not yet consumed.
          if (!item.consumed && item.text.find(text) != std::wstring::npos) {
            item.consumed = true;
            return true;
          }
        }
        return self->closed_;  // stop polling; RunAction ends the replay
      },
      GetTickCount() + wait_limit_ms_,
      [action, next](bool found) {
        // On a timeout `next` is left uncalled, which ends the replay at this action.
        if (found) {
          next();
          return;
        }
        Record(L"timeout")
            .Add(L"line", action.line)
            .Add(L"text", action.text)
            .Add(L"message", L"nothing the host sent contains the text in time")
            .Write();
      });
}

// A branch that succeeds calls `next`, at once or from a callback; one that fails records an error
// and returns without it, which stops the replay. A new verb has to keep to this.
void FakeWebView::Perform(const PageAction& action, const std::function<void()>& next) {
  const std::wstring& verb = action.verb;
  const std::wstring& argument = action.argument;
  // Holds `action` by reference, so it is for use during this call; callbacks that run later
  // capture copies instead.
  auto fail = [&action](const std::wstring& message) {
    Record(L"error")
        .Add(L"line", action.line)
        .Add(L"text", action.text)
        .Add(L"message", message)
        .Write();
  };
  unsigned long number = 0;

  if (verb == L"request") {
    size_t blank = argument.find(L' ');
    // Without a blank `blank` is npos, and substr then yields the whole argument.
    std::wstring uri = argument.substr(0, blank);
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = ContextOf(uri);
    if (uri.empty()) return fail(L"request needs a URI");
    if (blank != std::wstring::npos && !ParseContext(argument.substr(blank + 1), &context)) {
      return fail(L"unknown resource context");
    }
    // The outcome is ignored, so a response of 404 does not stop the replay.
    RequestResource(uri, context, [next](bool) { next(); });
  } else if (verb == L"message-json" || verb == L"message-string") {
    // message-json passes its argument on as JSON, while message-string makes a JSON string of it:
    // hi becomes "hi" with the quotes.
    std::wstring json = verb == L"message-json" ? argument : JsonQuote(argument);
    BOOL enabled = TRUE;
    settings_->get_IsWebMessageEnabled(&enabled);
    // With web messages switched off the host gets no event, but the attempt is recorded and the
    // replay goes on.
    if (!enabled) {
      Record(L"message-blocked").Add(L"json", json).Write();
    } else {
      auto args = MakeCom<FakeWebMessageReceivedEventArgs>(source_, json);
      Raise(web_message_received_, this, args.get());
    }
    next();
  } else if (verb == L"title") {
    // The event carries no arguments, so the title has to be in place before it is raised.
    title_ = argument;
    Record(L"title").Add(L"title", title_).Write();
    Raise(document_title_changed_, this, static_cast<IUnknown*>(nullptr));
    next();
  } else if (verb == L"new-window") {
    if (argument.empty()) return fail(L"new-window needs a URI");
    auto args = MakeCom<FakeNewWindowRequestedEventArgs>(argument);
    Raise(new_window_requested_, this, args.get());
    std::wstring uri = argument;
    // `handled` is read after the wait, because a host with a deferral may set it long after its
    // handler returned.
    WaitFor([args] { return args->deferrals().AllCompleted(); }, GetTickCount() + wait_limit_ms_,
            [args, uri, next](bool in_time) {
              if (!in_time) Record(L"deferral-timeout").Add(L"uri", uri).Write();
              Record(L"new-window").Add(L"uri", uri).AddBool(L"handled", args->handled()).Write();
              next();
            });
  } else if (verb == L"navigate") {
    if (argument.empty()) return fail(L"navigate needs a URI");
    // `next` is called from FinishNavigation, so the following action waits for this navigation to
    // complete, successfully or not.
    StartNavigation(argument, true, next);
  } else if (verb == L"navigation-completed") {
    // Raises the completed event on its own, without a navigation: it reuses source_ and the
    // newest id and adds nothing for wait-loaded to find.
    bool success = argument.empty() || argument == L"ok";
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (!success) {
      if (argument.rfind(L"failed", 0) != 0) return fail(L"expected ok or failed");
      // "failed" alone keeps the unknown status; in "failed 12" index 6 is the blank and the text
      // from index 7 gives 12. "failedx" is refused.
      if (argument.size() > 6) {
        if (argument[6] != L' ' || !ParseNumber(argument.substr(7), &number)) {
          return fail(L"the web error status is not a number");
        }
        status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(number);
      }
    }
    Record(L"navigation-completed")
        .Add(L"uri", source_)
        .AddBool(L"success", success)
        .Add(L"web_error_status", static_cast<int64_t>(status))
        .Write();
    auto args = MakeCom<FakeNavigationCompletedEventArgs>(success, status, navigation_id_);
    Raise(navigation_completed_, this, args.get());
    next();
  } else if (verb == L"permission") {
    // The position of a name is cast to the permission kind, so the order must follow the enum's
    // values.
    static const wchar_t* const kKinds[] = {L"unknown",       L"microphone",    L"camera",
                                            L"geolocation",   L"notifications", L"other-sensors",
                                            L"clipboard-read"};
    size_t blank = argument.find(L' ');
    std::wstring kind_name = argument.substr(0, blank);
    std::wstring uri = blank == std::wstring::npos ? source_ : argument.substr(blank + 1);
    size_t kind = 0;
    while (kind < std::size(kKinds) && kind_name != kKinds[kind]) ++kind;
    if (kind == std::size(kKinds)) return fail(L"unknown permission kind");
    auto args = MakeCom<FakePermissionRequestedEventArgs>(
        uri, static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind));
    Raise(permission_requested_, this, args.get());
    // The state is recorded after the wait, so a decision made under a deferral is included.
    WaitFor([args] { return args->deferrals().AllCompleted(); }, GetTickCount() + wait_limit_ms_,
            [args, kind_name, uri, next](bool in_time) {
              if (!in_time) Record(L"deferral-timeout").Add(L"uri", uri).Write();
              Record(L"permission")
                  .Add(L"permission", kind_name)
                  .Add(L"uri", uri)
                  .Add(L"state", static_cast<int64_t>(args->state()))
                  .Write();
              next();
            });
  } else if (verb == L"process-failed") {
    // Here too the index becomes the enum value: "render" is 1.
    static const wchar_t* const kKinds[] = {L"browser", L"render", L"unresponsive"};
    size_t kind = 0;
    while (kind < std::size(kKinds) && argument != kKinds[kind]) ++kind;
    if (kind == std::size(kKinds)) return fail(L"unknown process-failed kind");
    auto args =
        MakeCom<FakeProcessFailedEventArgs>(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
    Raise(process_failed_, this, args.get());
    next();
  } else if (verb == L"fullscreen") {
    if (argument != L"on" && argument != L"off") return fail(L"expected on or off");
    full_screen_ = argument == L"on";
    Raise(contains_full_screen_element_changed_, this, static_cast<IUnknown*>(nullptr));
    next();
  } else if (verb == L"key") {
    // The order again follows the enum, as the index is cast to the key event kind below.
    static const wchar_t* const kKinds[] = {L"down", L"up", L"system-down", L"system-up"};
    std::wistringstream words(argument);
    std::wstring kind_name, key_text, data_text;
    // Missing words stay empty: an absent key number then fails in ParseNumber, while an absent
    // lParam is allowed.
    words >> kind_name >> key_text >> data_text;
    size_t kind = 0;
    while (kind < std::size(kKinds) && kind_name != kKinds[kind]) ++kind;
    if (kind == std::size(kKinds)) return fail(L"unknown key kind");
    if (!ParseNumber(key_text, &number)) return fail(L"key needs a virtual key number");
    const auto virtual_key = static_cast<UINT>(number);
    // The lParam in any base C reads (0x20000001 for a key held with Alt); 1 when absent.
    wchar_t* end = nullptr;
    const unsigned long key_data =
        data_text.empty() ? 1ul : std::wcstoul(data_text.c_str(), &end, 0);
    // `end` stops at the first character that is not part of the number, so "0x1g" is refused.
    if (!data_text.empty() && (end == nullptr || *end != L'\0')) {
      return fail(L"the key's lParam is not a number");
    }
    // Without a registered raise_key_ the key counts as not handled.
    const bool handled =
        raise_key_ && raise_key_(static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(kind), virtual_key,
                                 static_cast<INT>(key_data));
    Record(L"key")
        .Add(L"key_kind", kind_name)
        .Add(L"virtual_key", static_cast<int64_t>(virtual_key))
        .AddBool(L"handled", handled)
        .Write();
    next();
  } else if (verb == L"end-menu") {
    // What the host's thread shows of menus now, then the menu mode ends (as Escape would).
    GUITHREADINFO info = {};
    // GetGUIThreadInfo fails unless the size is filled in first.
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetCurrentThreadId(), &info);
    // An open pop-up is a visible window of the system's menu class, "#32768".
    bool popup_open = false;
    EnumThreadWindows(GetCurrentThreadId(), FindOpenPopupMenu,
                      reinterpret_cast<LPARAM>(&popup_open));
    Record(L"menu")
        .AddBool(L"menu_mode", (info.flags & GUI_INMENUMODE) != 0)
        .AddBool(L"popup_open", popup_open)
        .Write();
    // Comes after the record, which would otherwise show the state with the menu already gone. A
    // menu's own loop dispatches messages, so this step can run while the menu is open.
    EndMenu();
    next();
  } else if (verb == L"close-request") {
    Raise(window_close_requested_, this, static_cast<IUnknown*>(nullptr));
    next();
  } else if (verb == L"close-window") {
    // WM_CLOSE is meant for the top-level window, not for the child that holds the view; parent_
    // itself is the fallback.
    HWND root = parent_ ? GetAncestor(parent_, GA_ROOT) : nullptr;
    if (!root) root = parent_;
    // Posted, not sent, so the window handles the close after this action has returned.
    if (!root || !PostMessageW(root, WM_CLOSE, 0, 0)) return fail(L"no window to close");
    next();
  } else if (verb == L"wait-message") {
    WaitForReceived(&FakeWebView::posted_messages_, argument, action, next);
  } else if (verb == L"wait-script") {
    WaitForReceived(&FakeWebView::executed_scripts_, argument, action, next);
  } else if (verb == L"wait-loaded") {
    WaitForReceived(&FakeWebView::loaded_since_replay_, argument, action, next);
  } else if (verb == L"sleep") {
    if (!ParseNumber(argument, &number)) return fail(L"sleep needs milliseconds");
    // `next` itself is the delayed task, so the host's loop keeps running during the sleep.
    PostDelayedToCurrentThread(static_cast<unsigned>(number), next);
  } else if (verb == L"timeout") {
    if (!ParseNumber(argument, &number)) return fail(L"timeout needs milliseconds");
    // Applies to the waits that begin after this action, those for deferrals included.
    wait_limit_ms_ = static_cast<unsigned>(number);
    next();
  } else {
    fail(L"unknown action");
  }
}

}  // namespace lumo::webview2_standin
