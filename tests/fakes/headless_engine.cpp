#include "fakes/headless_engine.h"

#include <algorithm>
#include <utility>

#include "util/str_utils.h"

namespace lumo::port {
namespace {

// A getter's answer: the value when the call is allowed, untouched otherwise.
template <typename T>
HRESULT Answer(HRESULT hr, T* out, const T& value) {
  if (Succeeded(hr) && out != nullptr) *out = value;
  return hr;
}

// A setter's answer: the field takes the value when the call is allowed.
template <typename T>
HRESULT Store(HRESULT hr, T* field, T value) {
  if (Succeeded(hr)) *field = std::move(value);
  return hr;
}

}  // namespace

// ---- Event sources ---------------------------------------------------------------------------

HeadlessEventBase::HeadlessEventBase(HeadlessFake* host, std::string name)
    : host_(host), name_(std::move(name)) {
  host_->events_.push_back(this);
}

void HeadlessEventBase::Log(EventToken token, bool added, bool was_live) {
  host_->registrations.push_back({name_, token, added, was_live});
}

EventToken HeadlessEventBase::NextToken() {
  static EventToken last = 1000;  // far from 0, the value of a token never handed out
  return ++last;
}

// ---- HeadlessFake ----------------------------------------------------------------------------

void HeadlessFake::Fail(const std::string& method, HRESULT hr) {
  if (Succeeded(hr)) {
    failures_.erase(method);
  } else {
    failures_[method] = hr;
  }
}

size_t HeadlessFake::CallCount(const std::string& method) const {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), method));
}

size_t HeadlessFake::LiveRegistrations(const std::string& event) const {
  return LiveTokens(event).size();
}

std::vector<EventToken> HeadlessFake::LiveTokens(const std::string& event) const {
  for (const HeadlessEventBase* source : events_) {
    if (source->name() == event) return source->tokens();
  }
  return {};
}

size_t HeadlessFake::TotalLiveRegistrations() const {
  size_t total = 0;
  for (const HeadlessEventBase* source : events_) total += source->tokens().size();
  return total;
}

HRESULT HeadlessFake::Enter(const std::string& method) {
  calls.push_back(method);
  if (closed_) return kE_INVALID_STATE;
  auto failure = failures_.find(method);
  return failure != failures_.end() ? failure->second : kS_OK;
}

// ---- Event arguments -------------------------------------------------------------------------

HRESULT HeadlessNavigationStartingArgs::get_Uri(std::string* value) {
  return Answer(Enter("get_Uri"), value, uri);
}
HRESULT HeadlessNavigationStartingArgs::get_IsUserInitiated(bool* value) {
  return Answer(Enter("get_IsUserInitiated"), value, is_user_initiated);
}
HRESULT HeadlessNavigationStartingArgs::get_IsRedirected(bool* value) {
  return Answer(Enter("get_IsRedirected"), value, is_redirected);
}
HRESULT HeadlessNavigationStartingArgs::get_NavigationId(uint64_t* id) {
  return Answer(Enter("get_NavigationId"), id, navigation_id);
}
HRESULT HeadlessNavigationStartingArgs::put_Cancel(bool value) {
  return Store(Enter("put_Cancel"), &cancel, value);
}

HRESULT HeadlessNavigationCompletedArgs::get_IsSuccess(bool* value) {
  return Answer(Enter("get_IsSuccess"), value, is_success);
}
HRESULT HeadlessNavigationCompletedArgs::get_WebErrorStatus(int32_t* status) {
  return Answer(Enter("get_WebErrorStatus"), status, web_error_status);
}
HRESULT HeadlessNavigationCompletedArgs::get_NavigationId(uint64_t* id) {
  return Answer(Enter("get_NavigationId"), id, navigation_id);
}

HRESULT HeadlessSourceChangedArgs::get_IsNewDocument(bool* value) {
  return Answer(Enter("get_IsNewDocument"), value, is_new_document);
}

HRESULT HeadlessContentLoadingArgs::get_IsErrorPage(bool* value) {
  return Answer(Enter("get_IsErrorPage"), value, is_error_page);
}
HRESULT HeadlessContentLoadingArgs::get_NavigationId(uint64_t* id) {
  return Answer(Enter("get_NavigationId"), id, navigation_id);
}

HRESULT HeadlessNewWindowRequestedArgs::get_Uri(std::string* value) {
  return Answer(Enter("get_Uri"), value, uri);
}
HRESULT HeadlessNewWindowRequestedArgs::get_IsUserInitiated(bool* value) {
  return Answer(Enter("get_IsUserInitiated"), value, is_user_initiated);
}
HRESULT HeadlessNewWindowRequestedArgs::put_Handled(bool value) {
  return Store(Enter("put_Handled"), &handled, value);
}

HRESULT HeadlessWebResourceRequest::get_Uri(std::string* value) {
  return Answer(Enter("get_Uri"), value, uri);
}
HRESULT HeadlessWebResourceRequest::get_Method(std::string* value) {
  return Answer(Enter("get_Method"), value, method);
}
HRESULT HeadlessWebResourceRequest::GetHeader(const std::string& name, std::string* value) {
  HRESULT hr = Enter("GetHeader");
  if (!Succeeded(hr)) return hr;
  auto header = headers.find(name);
  if (header == headers.end()) return kE_INVALIDARG;
  return Answer(hr, value, header->second);
}

HRESULT HeadlessWebResourceResponse::get_StatusCode(int* status) {
  return Answer(Enter("get_StatusCode"), status, status_code);
}
HRESULT HeadlessWebResourceResponse::get_ReasonPhrase(std::string* reason) {
  return Answer(Enter("get_ReasonPhrase"), reason, reason_phrase);
}
HRESULT HeadlessWebResourceResponse::get_Headers(std::string* value) {
  return Answer(Enter("get_Headers"), value, headers);
}
HRESULT HeadlessWebResourceResponse::get_Content(std::vector<uint8_t>* value) {
  return Answer(Enter("get_Content"), value, content);
}

HRESULT HeadlessWebResourceRequestedArgs::get_Request(std::shared_ptr<WebResourceRequest>* value) {
  return Answer(Enter("get_Request"), value, std::shared_ptr<WebResourceRequest>(request));
}
HRESULT HeadlessWebResourceRequestedArgs::get_ResourceContext(ResourceContext* value) {
  return Answer(Enter("get_ResourceContext"), value, resource_context);
}
HRESULT HeadlessWebResourceRequestedArgs::put_Response(std::shared_ptr<WebResourceResponse> value) {
  if (completed) return kE_INVALID_STATE;  // the answer has been read
  return Store(Enter("put_Response"), &response, std::move(value));
}

namespace {
class HeadlessDeferral : public Deferral {
 public:
  explicit HeadlessDeferral(std::shared_ptr<HeadlessWebResourceRequestedArgs> args)
      : args_(std::move(args)) {}
  ~HeadlessDeferral() override { Complete(); }
  HRESULT Complete() override {
    if (!args_) return kE_INVALID_STATE;
    args_->completed = true;
    args_.reset();
    return kS_OK;
  }

 private:
  std::shared_ptr<HeadlessWebResourceRequestedArgs> args_;
};
}  // namespace

HRESULT HeadlessWebResourceRequestedArgs::GetDeferral(std::shared_ptr<Deferral>* value) {
  HRESULT hr = Enter("GetDeferral");
  if (!Succeeded(hr)) return hr;
  if (value == nullptr) return kE_INVALIDARG;
  if (!allow_deferral) return kE_NOTIMPL;
  if (deferrals_taken++ > 0) return kE_INVALID_STATE;
  std::shared_ptr<HeadlessWebResourceRequestedArgs> self = weak_from_this().lock();
  if (!self) return kE_UNEXPECTED;  // a fake not owned by a shared_ptr cannot be kept
  *value = std::make_shared<HeadlessDeferral>(std::move(self));
  return kS_OK;
}

HRESULT HeadlessScriptDialogOpeningArgs::get_Uri(std::string* value) {
  return Answer(Enter("get_Uri"), value, uri);
}
HRESULT HeadlessScriptDialogOpeningArgs::get_Kind(ScriptDialogKind* value) {
  return Answer(Enter("get_Kind"), value, kind);
}
HRESULT HeadlessScriptDialogOpeningArgs::get_Message(std::string* value) {
  return Answer(Enter("get_Message"), value, message);
}
HRESULT HeadlessScriptDialogOpeningArgs::get_DefaultText(std::string* value) {
  return Answer(Enter("get_DefaultText"), value, default_text);
}
HRESULT HeadlessScriptDialogOpeningArgs::put_ResultText(const std::string& value) {
  return Store(Enter("put_ResultText"), &result_text, value);
}
HRESULT HeadlessScriptDialogOpeningArgs::Accept() {
  return Store(Enter("Accept"), &accepted, true);
}

HRESULT HeadlessPermissionRequestedArgs::get_Uri(std::string* value) {
  return Answer(Enter("get_Uri"), value, uri);
}
HRESULT HeadlessPermissionRequestedArgs::get_PermissionKind(PermissionKind* value) {
  return Answer(Enter("get_PermissionKind"), value, permission_kind);
}
HRESULT HeadlessPermissionRequestedArgs::get_IsUserInitiated(bool* value) {
  return Answer(Enter("get_IsUserInitiated"), value, is_user_initiated);
}
HRESULT HeadlessPermissionRequestedArgs::put_State(PermissionState value) {
  return Store(Enter("put_State"), &state, value);
}

HRESULT HeadlessProcessFailedArgs::get_ProcessFailedKind(ProcessFailedKind* value) {
  return Answer(Enter("get_ProcessFailedKind"), value, process_failed_kind);
}

std::shared_ptr<HeadlessWebMessageReceivedArgs> HeadlessWebMessageReceivedArgs::Json(
    std::string source, std::string json) {
  auto args = std::make_shared<HeadlessWebMessageReceivedArgs>();
  args->source = std::move(source);
  args->json = std::move(json);
  return args;
}

std::shared_ptr<HeadlessWebMessageReceivedArgs> HeadlessWebMessageReceivedArgs::String(
    std::string source, std::string text) {
  auto args = std::make_shared<HeadlessWebMessageReceivedArgs>();
  args->source = std::move(source);
  args->json = StrUtils::StringToJsonString(text);
  args->is_string = true;
  args->text = std::move(text);
  return args;
}

HRESULT HeadlessWebMessageReceivedArgs::get_Source(std::string* value) {
  return Answer(Enter("get_Source"), value, source);
}
HRESULT HeadlessWebMessageReceivedArgs::get_WebMessageAsJson(std::string* value) {
  return Answer(Enter("get_WebMessageAsJson"), value, json);
}
HRESULT HeadlessWebMessageReceivedArgs::TryGetWebMessageAsString(std::string* value) {
  HRESULT hr = Enter("TryGetWebMessageAsString");
  if (Succeeded(hr) && !is_string) return kE_INVALIDARG;
  return Answer(hr, value, text);
}

HRESULT HeadlessMoveFocusRequestedArgs::get_Reason(MoveFocusReason* value) {
  return Answer(Enter("get_Reason"), value, reason);
}
HRESULT HeadlessMoveFocusRequestedArgs::put_Handled(bool value) {
  return Store(Enter("put_Handled"), &handled, value);
}

HRESULT HeadlessAcceleratorKeyPressedArgs::get_KeyEventKind(KeyEventKind* value) {
  return Answer(Enter("get_KeyEventKind"), value, key_event_kind);
}
HRESULT HeadlessAcceleratorKeyPressedArgs::get_VirtualKey(uint32_t* value) {
  return Answer(Enter("get_VirtualKey"), value, virtual_key);
}
HRESULT HeadlessAcceleratorKeyPressedArgs::get_KeyEventLParam(int32_t* value) {
  return Answer(Enter("get_KeyEventLParam"), value, key_event_lparam);
}
HRESULT HeadlessAcceleratorKeyPressedArgs::put_Handled(bool value) {
  return Store(Enter("put_Handled"), &handled, value);
}

HRESULT HeadlessDevToolsEventArgs::get_ParameterObjectAsJson(std::string* value) {
  return Answer(Enter("get_ParameterObjectAsJson"), value, parameter_object_as_json);
}

// ---- Settings --------------------------------------------------------------------------------

HRESULT HeadlessSettings::get_IsScriptEnabled(bool* value) {
  return Answer(Enter("get_IsScriptEnabled"), value, is_script_enabled);
}
HRESULT HeadlessSettings::put_IsScriptEnabled(bool value) {
  return Store(Enter("put_IsScriptEnabled"), &is_script_enabled, value);
}
HRESULT HeadlessSettings::get_IsWebMessageEnabled(bool* value) {
  return Answer(Enter("get_IsWebMessageEnabled"), value, is_web_message_enabled);
}
HRESULT HeadlessSettings::put_IsWebMessageEnabled(bool value) {
  return Store(Enter("put_IsWebMessageEnabled"), &is_web_message_enabled, value);
}
HRESULT HeadlessSettings::get_AreDefaultScriptDialogsEnabled(bool* value) {
  return Answer(Enter("get_AreDefaultScriptDialogsEnabled"), value,
                are_default_script_dialogs_enabled);
}
HRESULT HeadlessSettings::put_AreDefaultScriptDialogsEnabled(bool value) {
  return Store(Enter("put_AreDefaultScriptDialogsEnabled"), &are_default_script_dialogs_enabled,
               value);
}
HRESULT HeadlessSettings::get_IsStatusBarEnabled(bool* value) {
  return Answer(Enter("get_IsStatusBarEnabled"), value, is_status_bar_enabled);
}
HRESULT HeadlessSettings::put_IsStatusBarEnabled(bool value) {
  return Store(Enter("put_IsStatusBarEnabled"), &is_status_bar_enabled, value);
}
HRESULT HeadlessSettings::get_AreDevToolsEnabled(bool* value) {
  return Answer(Enter("get_AreDevToolsEnabled"), value, are_dev_tools_enabled);
}
HRESULT HeadlessSettings::put_AreDevToolsEnabled(bool value) {
  return Store(Enter("put_AreDevToolsEnabled"), &are_dev_tools_enabled, value);
}
HRESULT HeadlessSettings::get_AreDefaultContextMenusEnabled(bool* value) {
  return Answer(Enter("get_AreDefaultContextMenusEnabled"), value,
                are_default_context_menus_enabled);
}
HRESULT HeadlessSettings::put_AreDefaultContextMenusEnabled(bool value) {
  return Store(Enter("put_AreDefaultContextMenusEnabled"), &are_default_context_menus_enabled,
               value);
}
HRESULT HeadlessSettings::get_IsZoomControlEnabled(bool* value) {
  return Answer(Enter("get_IsZoomControlEnabled"), value, is_zoom_control_enabled);
}
HRESULT HeadlessSettings::put_IsZoomControlEnabled(bool value) {
  return Store(Enter("put_IsZoomControlEnabled"), &is_zoom_control_enabled, value);
}
HRESULT HeadlessSettings::get_IsBuiltInErrorPageEnabled(bool* value) {
  return Answer(Enter("get_IsBuiltInErrorPageEnabled"), value, is_built_in_error_page_enabled);
}
HRESULT HeadlessSettings::put_IsBuiltInErrorPageEnabled(bool value) {
  return Store(Enter("put_IsBuiltInErrorPageEnabled"), &is_built_in_error_page_enabled, value);
}

// ---- DevTools receiver -----------------------------------------------------------------------

HRESULT HeadlessDevToolsReceiver::add_DevToolsProtocolEventReceived(
    EventHandler<DevToolsProtocolEventReceivedEventArgs> handler, EventToken* token) {
  return AddTo(received_, std::move(handler), token);
}
HRESULT HeadlessDevToolsReceiver::remove_DevToolsProtocolEventReceived(EventToken token) {
  return RemoveFrom(received_, token);
}

std::shared_ptr<HeadlessDevToolsEventArgs> HeadlessDevToolsReceiver::Fire(
    const std::string& parameter_json) {
  auto args = std::make_shared<HeadlessDevToolsEventArgs>(parameter_json);
  received_.Fire(std::shared_ptr<DevToolsProtocolEventReceivedEventArgs>(args));
  return args;
}

// ---- Web view --------------------------------------------------------------------------------

HRESULT HeadlessWebView::get_Settings(std::shared_ptr<WebViewSettings>* value) {
  return Answer(Enter("get_Settings"), value, std::shared_ptr<WebViewSettings>(settings));
}
HRESULT HeadlessWebView::get_Source(std::string* uri) {
  return Answer(Enter("get_Source"), uri, source);
}
HRESULT HeadlessWebView::Navigate(const std::string& uri) {
  HRESULT hr = Enter("Navigate");
  if (Succeeded(hr)) {
    navigations.push_back(uri);
    source = uri;
  }
  return hr;
}
HRESULT HeadlessWebView::NavigateToString(const std::string& html) {
  HRESULT hr = Enter("NavigateToString");
  if (Succeeded(hr)) navigated_strings.push_back(html);
  return hr;
}
HRESULT HeadlessWebView::GoBack() { return Enter("GoBack"); }
HRESULT HeadlessWebView::GoForward() { return Enter("GoForward"); }
HRESULT HeadlessWebView::Reload() { return Enter("Reload"); }
HRESULT HeadlessWebView::Stop() { return Enter("Stop"); }

HRESULT HeadlessWebView::ExecuteScript(const std::string& script,
                                       std::function<void(HRESULT, const std::string&)> completed) {
  HRESULT hr = Enter("ExecuteScript");
  if (!Succeeded(hr)) return hr;
  executed_scripts.push_back(script);
  ScriptResult result{kS_OK, "null"};
  auto scripted = script_results_.find(script);
  if (scripted != script_results_.end()) result = scripted->second;
  if (completed) {
    engine_->Post(
        [completed = std::move(completed), result] { completed(result.error_code, result.json); });
  }
  return hr;
}

HRESULT HeadlessWebView::CapturePreview(PreviewImageFormat format, const std::string& file_path,
                                        std::function<void(HRESULT)> completed) {
  HRESULT hr = Enter("CapturePreview");
  if (!Succeeded(hr)) return hr;
  captures.push_back({format, file_path});
  if (completed) {
    engine_->Post(
        [completed = std::move(completed), result = capture_result] { completed(result); });
  }
  return hr;
}

HRESULT HeadlessWebView::get_BrowserProcessId(uint32_t* pid) {
  return Answer(Enter("get_BrowserProcessId"), pid, browser_process_id);
}
HRESULT HeadlessWebView::get_CanGoBack(bool* value) {
  return Answer(Enter("get_CanGoBack"), value, can_go_back);
}
HRESULT HeadlessWebView::get_CanGoForward(bool* value) {
  return Answer(Enter("get_CanGoForward"), value, can_go_forward);
}
HRESULT HeadlessWebView::get_DocumentTitle(std::string* title) {
  return Answer(Enter("get_DocumentTitle"), title, document_title);
}
HRESULT HeadlessWebView::get_ContainsFullScreenElement(bool* value) {
  return Answer(Enter("get_ContainsFullScreenElement"), value, contains_full_screen_element);
}

HRESULT HeadlessWebView::AddWebResourceRequestedFilter(const std::string& uri,
                                                       ResourceContext context) {
  HRESULT hr = Enter("AddWebResourceRequestedFilter");
  if (Succeeded(hr)) resource_filters.push_back({uri, context});
  return hr;
}

HRESULT HeadlessWebView::RemoveWebResourceRequestedFilter(const std::string& uri,
                                                          ResourceContext context) {
  HRESULT hr = Enter("RemoveWebResourceRequestedFilter");
  if (!Succeeded(hr)) return hr;
  auto filter = std::find_if(resource_filters.begin(), resource_filters.end(),
                             [&](const Filter& f) { return f.uri == uri && f.context == context; });
  if (filter == resource_filters.end()) return kE_INVALIDARG;
  resource_filters.erase(filter);
  return hr;
}

HRESULT HeadlessWebView::AddScriptToExecuteOnDocumentCreated(const std::string& script) {
  HRESULT hr = Enter("AddScriptToExecuteOnDocumentCreated");
  if (Succeeded(hr)) document_created_scripts.push_back(script);
  return hr;
}

HRESULT HeadlessWebView::PostWebMessageAsJson(const std::string& json) {
  HRESULT hr = Enter("PostWebMessageAsJson");
  if (Succeeded(hr)) posted_json.push_back(json);
  return hr;
}

HRESULT HeadlessWebView::GetDevToolsProtocolEventReceiver(
    const std::string& event_name, std::shared_ptr<DevToolsProtocolEventReceiver>* receiver) {
  HRESULT hr = Enter("GetDevToolsProtocolEventReceiver");
  if (!Succeeded(hr)) return hr;
  std::shared_ptr<HeadlessDevToolsReceiver>& made = devtools_receivers[event_name];
  if (!made) made = std::make_shared<HeadlessDevToolsReceiver>(event_name);
  return Answer(hr, receiver, std::shared_ptr<DevToolsProtocolEventReceiver>(made));
}

HRESULT HeadlessWebView::add_NavigationStarting(EventHandler<NavigationStartingEventArgs> h,
                                                EventToken* token) {
  return AddTo(navigation_starting_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_NavigationStarting(EventToken token) {
  return RemoveFrom(navigation_starting_, token);
}
HRESULT HeadlessWebView::add_NavigationCompleted(EventHandler<NavigationCompletedEventArgs> h,
                                                 EventToken* token) {
  return AddTo(navigation_completed_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_NavigationCompleted(EventToken token) {
  return RemoveFrom(navigation_completed_, token);
}
HRESULT HeadlessWebView::add_SourceChanged(EventHandler<SourceChangedEventArgs> h,
                                           EventToken* token) {
  return AddTo(source_changed_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_SourceChanged(EventToken token) {
  return RemoveFrom(source_changed_, token);
}
HRESULT HeadlessWebView::add_HistoryChanged(NotifyHandler h, EventToken* token) {
  return AddTo(history_changed_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_HistoryChanged(EventToken token) {
  return RemoveFrom(history_changed_, token);
}
HRESULT HeadlessWebView::add_ContentLoading(EventHandler<ContentLoadingEventArgs> h,
                                            EventToken* token) {
  return AddTo(content_loading_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_ContentLoading(EventToken token) {
  return RemoveFrom(content_loading_, token);
}
HRESULT HeadlessWebView::add_DocumentTitleChanged(NotifyHandler h, EventToken* token) {
  return AddTo(document_title_changed_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_DocumentTitleChanged(EventToken token) {
  return RemoveFrom(document_title_changed_, token);
}
HRESULT HeadlessWebView::add_NewWindowRequested(EventHandler<NewWindowRequestedEventArgs> h,
                                                EventToken* token) {
  return AddTo(new_window_requested_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_NewWindowRequested(EventToken token) {
  return RemoveFrom(new_window_requested_, token);
}
HRESULT HeadlessWebView::add_FrameNavigationStarting(EventHandler<NavigationStartingEventArgs> h,
                                                     EventToken* token) {
  return AddTo(frame_navigation_starting_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_FrameNavigationStarting(EventToken token) {
  return RemoveFrom(frame_navigation_starting_, token);
}
HRESULT HeadlessWebView::add_FrameNavigationCompleted(EventHandler<NavigationCompletedEventArgs> h,
                                                      EventToken* token) {
  return AddTo(frame_navigation_completed_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_FrameNavigationCompleted(EventToken token) {
  return RemoveFrom(frame_navigation_completed_, token);
}
HRESULT HeadlessWebView::add_WebResourceRequested(EventHandler<WebResourceRequestedEventArgs> h,
                                                  EventToken* token) {
  return AddTo(web_resource_requested_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_WebResourceRequested(EventToken token) {
  return RemoveFrom(web_resource_requested_, token);
}
HRESULT HeadlessWebView::add_ScriptDialogOpening(EventHandler<ScriptDialogOpeningEventArgs> h,
                                                 EventToken* token) {
  return AddTo(script_dialog_opening_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_ScriptDialogOpening(EventToken token) {
  return RemoveFrom(script_dialog_opening_, token);
}
HRESULT HeadlessWebView::add_PermissionRequested(EventHandler<PermissionRequestedEventArgs> h,
                                                 EventToken* token) {
  return AddTo(permission_requested_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_PermissionRequested(EventToken token) {
  return RemoveFrom(permission_requested_, token);
}
HRESULT HeadlessWebView::add_ProcessFailed(EventHandler<ProcessFailedEventArgs> h,
                                           EventToken* token) {
  return AddTo(process_failed_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_ProcessFailed(EventToken token) {
  return RemoveFrom(process_failed_, token);
}
HRESULT HeadlessWebView::add_WebMessageReceived(EventHandler<WebMessageReceivedEventArgs> h,
                                                EventToken* token) {
  return AddTo(web_message_received_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_WebMessageReceived(EventToken token) {
  return RemoveFrom(web_message_received_, token);
}
HRESULT HeadlessWebView::add_ContainsFullScreenElementChanged(NotifyHandler h, EventToken* token) {
  return AddTo(contains_full_screen_element_changed_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_ContainsFullScreenElementChanged(EventToken token) {
  return RemoveFrom(contains_full_screen_element_changed_, token);
}
HRESULT HeadlessWebView::add_WindowCloseRequested(NotifyHandler h, EventToken* token) {
  return AddTo(window_close_requested_, std::move(h), token);
}
HRESULT HeadlessWebView::remove_WindowCloseRequested(EventToken token) {
  return RemoveFrom(window_close_requested_, token);
}

void HeadlessWebView::SetScriptResult(const std::string& script, HRESULT error_code,
                                      std::string result_json) {
  script_results_[script] = {error_code, std::move(result_json)};
}

std::shared_ptr<HeadlessNavigationStartingArgs> HeadlessWebView::FireNavigationStarting(
    std::shared_ptr<HeadlessNavigationStartingArgs> args) {
  navigation_starting_.Fire(std::shared_ptr<NavigationStartingEventArgs>(args));
  return args;
}
std::shared_ptr<HeadlessNavigationStartingArgs> HeadlessWebView::FireFrameNavigationStarting(
    std::shared_ptr<HeadlessNavigationStartingArgs> args) {
  frame_navigation_starting_.Fire(std::shared_ptr<NavigationStartingEventArgs>(args));
  return args;
}
std::shared_ptr<HeadlessNavigationStartingArgs> HeadlessWebView::FireNavigationStarting(
    const std::string& uri) {
  return FireNavigationStarting(std::make_shared<HeadlessNavigationStartingArgs>(uri));
}
std::shared_ptr<HeadlessNavigationStartingArgs> HeadlessWebView::FireFrameNavigationStarting(
    const std::string& uri) {
  return FireFrameNavigationStarting(std::make_shared<HeadlessNavigationStartingArgs>(uri));
}
std::shared_ptr<HeadlessNavigationCompletedArgs> HeadlessWebView::FireNavigationCompleted(
    std::shared_ptr<HeadlessNavigationCompletedArgs> args) {
  navigation_completed_.Fire(std::shared_ptr<NavigationCompletedEventArgs>(args));
  return args;
}
std::shared_ptr<HeadlessNavigationCompletedArgs> HeadlessWebView::FireFrameNavigationCompleted(
    std::shared_ptr<HeadlessNavigationCompletedArgs> args) {
  frame_navigation_completed_.Fire(std::shared_ptr<NavigationCompletedEventArgs>(args));
  return args;
}
std::shared_ptr<HeadlessSourceChangedArgs> HeadlessWebView::FireSourceChanged(
    std::shared_ptr<HeadlessSourceChangedArgs> args) {
  source_changed_.Fire(std::shared_ptr<SourceChangedEventArgs>(args));
  return args;
}
void HeadlessWebView::FireHistoryChanged() { history_changed_.Fire(); }
std::shared_ptr<HeadlessContentLoadingArgs> HeadlessWebView::FireContentLoading(
    std::shared_ptr<HeadlessContentLoadingArgs> args) {
  content_loading_.Fire(std::shared_ptr<ContentLoadingEventArgs>(args));
  return args;
}
void HeadlessWebView::FireDocumentTitleChanged(const std::string& title) {
  document_title = title;
  document_title_changed_.Fire();
}
std::shared_ptr<HeadlessNewWindowRequestedArgs> HeadlessWebView::FireNewWindowRequested(
    std::shared_ptr<HeadlessNewWindowRequestedArgs> args) {
  new_window_requested_.Fire(std::shared_ptr<NewWindowRequestedEventArgs>(args));
  return args;
}
std::shared_ptr<HeadlessWebResourceRequestedArgs> HeadlessWebView::FireWebResourceRequested(
    std::shared_ptr<HeadlessWebResourceRequestedArgs> args) {
  web_resource_requested_.Fire(std::shared_ptr<WebResourceRequestedEventArgs>(args));
  return args;
}
std::shared_ptr<HeadlessScriptDialogOpeningArgs> HeadlessWebView::FireScriptDialogOpening(
    std::shared_ptr<HeadlessScriptDialogOpeningArgs> args) {
  script_dialog_opening_.Fire(std::shared_ptr<ScriptDialogOpeningEventArgs>(args));
  return args;
}
std::shared_ptr<HeadlessPermissionRequestedArgs> HeadlessWebView::FirePermissionRequested(
    std::shared_ptr<HeadlessPermissionRequestedArgs> args) {
  permission_requested_.Fire(std::shared_ptr<PermissionRequestedEventArgs>(args));
  return args;
}
std::shared_ptr<HeadlessProcessFailedArgs> HeadlessWebView::FireProcessFailed(
    std::shared_ptr<HeadlessProcessFailedArgs> args) {
  process_failed_.Fire(std::shared_ptr<ProcessFailedEventArgs>(args));
  return args;
}
std::shared_ptr<HeadlessWebMessageReceivedArgs> HeadlessWebView::FireWebMessageReceived(
    std::shared_ptr<HeadlessWebMessageReceivedArgs> args) {
  web_message_received_.Fire(std::shared_ptr<WebMessageReceivedEventArgs>(args));
  return args;
}
void HeadlessWebView::FireContainsFullScreenElementChanged(bool contains) {
  contains_full_screen_element = contains;
  contains_full_screen_element_changed_.Fire();
}
void HeadlessWebView::FireWindowCloseRequested() { window_close_requested_.Fire(); }

std::shared_ptr<HeadlessDevToolsEventArgs> HeadlessWebView::FireDevToolsProtocolEvent(
    const std::string& event_name, const std::string& parameter_json) {
  auto receiver = devtools_receivers.find(event_name);
  if (receiver == devtools_receivers.end()) return nullptr;
  return receiver->second->Fire(parameter_json);
}

// ---- Controller ------------------------------------------------------------------------------

HeadlessController::HeadlessController(HeadlessEngineFactory* engine, void* parent_window_value)
    : parent_window(parent_window_value), web_view(std::make_shared<HeadlessWebView>(engine)) {
  Fail("get_CoreWebView2", engine->get_core_web_view_result);
  web_view->Fail("get_Settings", engine->get_settings_result);
}

HRESULT HeadlessController::get_CoreWebView2(std::shared_ptr<WebView>* value) {
  return Answer(Enter("get_CoreWebView2"), value, std::shared_ptr<WebView>(web_view));
}
HRESULT HeadlessController::put_Bounds(const Rect& value) {
  return Store(Enter("put_Bounds"), &bounds, value);
}
HRESULT HeadlessController::put_IsVisible(bool value) {
  return Store(Enter("put_IsVisible"), &visible, value);
}
HRESULT HeadlessController::get_ZoomFactor(double* value) {
  return Answer(Enter("get_ZoomFactor"), value, zoom_factor);
}
HRESULT HeadlessController::put_ZoomFactor(double value) {
  return Store(Enter("put_ZoomFactor"), &zoom_factor, value);
}
HRESULT HeadlessController::MoveFocus(MoveFocusReason reason) {
  HRESULT hr = Enter("MoveFocus");
  if (Succeeded(hr)) focus_moves.push_back(reason);
  return hr;
}
HRESULT HeadlessController::Close() {
  HRESULT hr = Enter("Close");
  if (Succeeded(hr)) {
    closed_ = true;
    web_view->closed_ = true;
  }
  return hr;
}

HRESULT HeadlessController::add_ZoomFactorChanged(NotifyHandler h, EventToken* token) {
  return AddTo(zoom_factor_changed_, std::move(h), token);
}
HRESULT HeadlessController::remove_ZoomFactorChanged(EventToken token) {
  return RemoveFrom(zoom_factor_changed_, token);
}
HRESULT HeadlessController::add_MoveFocusRequested(EventHandler<MoveFocusRequestedEventArgs> h,
                                                   EventToken* token) {
  return AddTo(move_focus_requested_, std::move(h), token);
}
HRESULT HeadlessController::remove_MoveFocusRequested(EventToken token) {
  return RemoveFrom(move_focus_requested_, token);
}
HRESULT HeadlessController::add_GotFocus(NotifyHandler h, EventToken* token) {
  return AddTo(got_focus_, std::move(h), token);
}
HRESULT HeadlessController::remove_GotFocus(EventToken token) {
  return RemoveFrom(got_focus_, token);
}
HRESULT HeadlessController::add_LostFocus(NotifyHandler h, EventToken* token) {
  return AddTo(lost_focus_, std::move(h), token);
}
HRESULT HeadlessController::remove_LostFocus(EventToken token) {
  return RemoveFrom(lost_focus_, token);
}
HRESULT HeadlessController::add_AcceleratorKeyPressed(
    EventHandler<AcceleratorKeyPressedEventArgs> h, EventToken* token) {
  return AddTo(accelerator_key_pressed_, std::move(h), token);
}
HRESULT HeadlessController::remove_AcceleratorKeyPressed(EventToken token) {
  return RemoveFrom(accelerator_key_pressed_, token);
}

void HeadlessController::FireZoomFactorChanged(double zoom) {
  zoom_factor = zoom;
  zoom_factor_changed_.Fire();
}
std::shared_ptr<HeadlessMoveFocusRequestedArgs> HeadlessController::FireMoveFocusRequested(
    std::shared_ptr<HeadlessMoveFocusRequestedArgs> args) {
  move_focus_requested_.Fire(std::shared_ptr<MoveFocusRequestedEventArgs>(args));
  return args;
}
void HeadlessController::FireGotFocus() { got_focus_.Fire(); }
void HeadlessController::FireLostFocus() { lost_focus_.Fire(); }
std::shared_ptr<HeadlessAcceleratorKeyPressedArgs> HeadlessController::FireAcceleratorKeyPressed(
    std::shared_ptr<HeadlessAcceleratorKeyPressedArgs> args) {
  accelerator_key_pressed_.Fire(std::shared_ptr<AcceleratorKeyPressedEventArgs>(args));
  return args;
}

// ---- Environment -----------------------------------------------------------------------------

HRESULT HeadlessEnvironment::CreateCoreWebView2Controller(
    void* parent, std::function<void(HRESULT, std::shared_ptr<WebViewController>)> completed) {
  HRESULT hr = Enter("CreateCoreWebView2Controller");
  if (Succeeded(hr)) hr = engine_->create_controller_result;
  if (!Succeeded(hr)) return hr;
  std::shared_ptr<HeadlessController> controller;
  const HRESULT result = engine_->controller_completion_result;
  if (Succeeded(result)) {
    controller = std::make_shared<HeadlessController>(engine_, parent);
    controllers.push_back(controller);
    engine_->controllers.push_back(controller);
  }
  if (completed) {
    engine_->Post(
        [completed = std::move(completed), result, controller] { completed(result, controller); });
  }
  return hr;
}

HRESULT HeadlessEnvironment::get_BrowserVersionString(std::string* version) {
  return Answer(Enter("get_BrowserVersionString"), version, browser_version);
}

HRESULT HeadlessEnvironment::CreateWebResourceResponse(
    std::vector<uint8_t> content, int status_code, const std::string& reason_phrase,
    const std::string& headers, std::shared_ptr<WebResourceResponse>* response) {
  HRESULT hr = Enter("CreateWebResourceResponse");
  if (!Succeeded(hr)) return hr;
  auto made = std::make_shared<HeadlessWebResourceResponse>();
  made->content = std::move(content);
  made->status_code = status_code;
  made->reason_phrase = reason_phrase;
  made->headers = headers;
  responses.push_back(made);
  return Answer(hr, response, std::shared_ptr<WebResourceResponse>(made));
}

// ---- Factory ---------------------------------------------------------------------------------

bool HeadlessEngineFactory::IsRuntimeInstalled(const std::string& loader_path) {
  calls.push_back("IsRuntimeInstalled");
  loader_paths.push_back(loader_path);
  if (!runtime_installed_answers.empty()) {
    const bool answer = runtime_installed_answers.front();
    runtime_installed_answers.pop_front();
    return answer;
  }
  return runtime_installed;
}

HRESULT HeadlessEngineFactory::CreateCoreWebView2Environment(
    std::function<void(HRESULT, std::shared_ptr<WebViewEnvironment>)> completed) {
  HRESULT hr = Enter("CreateCoreWebView2Environment");
  if (Succeeded(hr)) hr = create_environment_result;
  if (!Succeeded(hr)) return hr;
  std::shared_ptr<HeadlessEnvironment> environment;
  const HRESULT result = environment_completion_result;
  if (Succeeded(result)) {
    environment = std::make_shared<HeadlessEnvironment>(this);
    environments.push_back(environment);
  }
  if (completed) {
    Post([completed = std::move(completed), result, environment] {
      completed(result, environment);
    });
  }
  return hr;
}

HRESULT HeadlessEngineFactory::GetBrowserVersionString(std::string* version) {
  return Answer(Enter("GetBrowserVersionString"), version, browser_version);
}

HeadlessEnvironment* HeadlessEngineFactory::environment() const {
  return environments.empty() ? nullptr : environments.back().get();
}
HeadlessController* HeadlessEngineFactory::controller() const {
  return controllers.empty() ? nullptr : controllers.back().get();
}
HeadlessWebView* HeadlessEngineFactory::web_view() const {
  return controllers.empty() ? nullptr : controllers.back()->web_view.get();
}

void HeadlessEngineFactory::Post(std::function<void()> completion) {
  if (post_task) {
    post_task(std::move(completion));
  } else {
    queue_.push_back(std::move(completion));
  }
}

size_t HeadlessEngineFactory::RunPending() {
  size_t ran = 0;
  while (RunOne()) ++ran;
  return ran;
}

bool HeadlessEngineFactory::RunOne() {
  if (queue_.empty()) return false;
  std::function<void()> completion = std::move(queue_.front());
  queue_.pop_front();
  if (completion) completion();
  return true;
}

}  // namespace lumo::port
