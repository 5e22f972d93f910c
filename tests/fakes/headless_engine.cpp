/*
 * A scripted, in-memory web view engine that tests drive from both ends. A call from the control
 * passes through Enter, which logs it and decides its result; on success the method then touches
 * the public state or records that tests read. Traffic the other way starts with a Fire call,
 * which bypasses Enter, calls the client directly and copies its answer into the args object.
 * Asynchronous results are fixed when the call is made and handed to the factory's Post, so a test
 * has to pump the queue, or supply post_task, before a completion runs. Environments and web views
 * keep a raw pointer to the factory and use it for scripted results and posting.
 */
#include "fakes/headless_engine.h"

#include <algorithm>
#include <utility>

#include "util/str_utils.h"

namespace lumo::port {
namespace {

// A getter's answer: the value when the call is allowed, untouched otherwise.
template <typename T>
HRESULT Answer(HRESULT hr, T* out, const T& value) {
  // A null out is accepted: the call is still logged and still returns its result. On failure the
  // caller's variable keeps its old value, so a test can tell an untouched output from a written
  // one.
  if (Succeeded(hr) && out != nullptr) *out = value;
  return hr;
}

// A setter's answer: the field takes the value when the call is allowed.
template <typename T>
HRESULT Store(HRESULT hr, T* field, T value) {
  // T is deduced from both the field and the value, so the two must have exactly the same type; a
  // put method whose parameter type differs from its field won't compile.
  if (Succeeded(hr)) *field = std::move(value);
  return hr;
}

// The result is the suffix of the logged name, so it is also what Fail and CallCount must be
// given: turning off scripts logs put_IsScriptEnabled. Keep this switch in step with
// HeadlessSettings::Field; a setting added only there would be logged as get_? or put_?.
const char* SettingName(Setting setting) {
  switch (setting) {
    case Setting::kScript:
      return "IsScriptEnabled";
    case Setting::kWebMessage:
      return "IsWebMessageEnabled";
    case Setting::kDefaultScriptDialogs:
      return "AreDefaultScriptDialogsEnabled";
    case Setting::kStatusBar:
      return "IsStatusBarEnabled";
    case Setting::kDevTools:
      return "AreDevToolsEnabled";
    case Setting::kDefaultContextMenus:
      return "AreDefaultContextMenusEnabled";
    case Setting::kZoomControl:
      return "IsZoomControlEnabled";
    case Setting::kBuiltInErrorPage:
      return "IsBuiltInErrorPageEnabled";
  }
  return "?";
}

}  // namespace

// ---- HeadlessFake ----------------------------------------------------------------------------

void HeadlessFake::Fail(const std::string& method, HRESULT hr) {
  // Only failure codes are kept in the map, so Enter can return whatever it finds there. A
  // scripted failure stays in force for repeated calls until it is replaced or cleared with a
  // success code.
  if (Succeeded(hr)) {
    failures_.erase(method);
  } else {
    failures_[method] = hr;
  }
}

// Counts attempts, not successes, because Enter logs before it decides the result: a Navigate that
// was refused twice and then accepted counts 3. The name must match the logged string exactly.
size_t HeadlessFake::CallCount(const std::string& method) const {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), method));
}

// The order matters. Logging comes first so that refused calls are visible too, and the closed
// state wins over a scripted failure: after Close, a method set up with Fail answers
// kE_INVALID_STATE and not its scripted code.
HRESULT HeadlessFake::Enter(const std::string& method) {
  calls.push_back(method);
  if (closed_) return kE_INVALID_STATE;
  auto failure = failures_.find(method);
  return failure != failures_.end() ? failure->second : kS_OK;
}

// Leaves is_string false, so the client can read the JSON form but its request for the text form
// is answered kE_INVALIDARG, even if the JSON happens to be a quoted string.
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
  // The JSON form is built from text, so this must run before text is moved into args below.
  args->json = StrUtils::StringToJsonString(text);
  args->is_string = true;
  args->text = std::move(text);
  return args;
}

// ---- Settings --------------------------------------------------------------------------------

bool* HeadlessSettings::Field(Setting setting) {
  switch (setting) {
    case Setting::kScript:
      return &is_script_enabled;
    case Setting::kWebMessage:
      return &is_web_message_enabled;
    case Setting::kDefaultScriptDialogs:
      return &are_default_script_dialogs_enabled;
    case Setting::kStatusBar:
      return &is_status_bar_enabled;
    case Setting::kDevTools:
      return &are_dev_tools_enabled;
    case Setting::kDefaultContextMenus:
      return &are_default_context_menus_enabled;
    case Setting::kZoomControl:
      return &is_zoom_control_enabled;
    case Setting::kBuiltInErrorPage:
      return &is_built_in_error_page_enabled;
  }
  return nullptr;
}

HRESULT HeadlessSettings::Get(Setting setting, bool* value) {
  bool* field = Field(setting);
  // An unknown setting is rejected before Enter, so it leaves no entry in calls and no scripted
  // failure applies to it.
  if (field == nullptr) return kE_INVALIDARG;
  return Answer(Enter(std::string("get_") + SettingName(setting)), value, *field);
}

HRESULT HeadlessSettings::Put(Setting setting, bool value) {
  bool* field = Field(setting);
  if (field == nullptr) return kE_INVALIDARG;
  return Store(Enter(std::string("put_") + SettingName(setting)), field, value);
}

// ---- Web view --------------------------------------------------------------------------------

HeadlessWebView::HeadlessWebView(HeadlessEngineFactory* engine, void* parent_window_value,
                                 std::shared_ptr<EngineClient> client)
    : parent_window(parent_window_value), engine_(engine), client_(std::move(client)) {
  // Copies the factory's scripted result at construction; changing get_settings_result later
  // affects only web views made afterwards. With kS_OK this just clears an entry that isn't there.
  // A test can still lift or change the failure on this one web view with Fail.
  Fail("get_Settings", engine->get_settings_result);
}

HRESULT HeadlessWebView::get_Settings(std::shared_ptr<WebViewSettings>* value) {
  // The explicit conversion to the base pointer is needed because Answer deduces one type from
  // both the output and the value. Each successful call hands out the same settings object.
  return Answer(Enter("get_Settings"), value, std::shared_ptr<WebViewSettings>(settings));
}
HRESULT HeadlessWebView::put_Bounds(const Rect& value) {
  return Store(Enter("put_Bounds"), &bounds, value);
}
HRESULT HeadlessWebView::put_IsVisible(bool value) {
  return Store(Enter("put_IsVisible"), &visible, value);
}
HRESULT HeadlessWebView::get_ZoomFactor(double* value) {
  return Answer(Enter("get_ZoomFactor"), value, zoom_factor);
}
HRESULT HeadlessWebView::put_ZoomFactor(double value) {
  return Store(Enter("put_ZoomFactor"), &zoom_factor, value);
}
HRESULT HeadlessWebView::MoveFocus(MoveFocusReason reason) {
  HRESULT hr = Enter("MoveFocus");
  if (Succeeded(hr)) focus_moves.push_back(reason);
  return hr;
}
HRESULT HeadlessWebView::Close() {
  HRESULT hr = Enter("Close");
  // Set only after Enter has accepted the call, otherwise the first Close would refuse itself. A
  // second Close gets kE_INVALID_STATE, and a Close scripted to fail leaves the web view open. The
  // client pointer is kept, which is what lets Fire calls still reach it.
  if (Succeeded(hr)) closed_ = true;
  return hr;
}
HRESULT HeadlessWebView::get_Source(std::string* uri) {
  return Answer(Enter("get_Source"), uri, source);
}
// Changes source at once but reports nothing: a test plays the rest of the navigation with the
// Fire calls. NavigateToString records its HTML and leaves source as it was.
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
// These four have no effect beyond the log and the scripted result. In particular, GoBack and
// GoForward ignore can_go_back and can_go_forward and leave source alone.
HRESULT HeadlessWebView::GoBack() { return Enter("GoBack"); }
HRESULT HeadlessWebView::GoForward() { return Enter("GoForward"); }
HRESULT HeadlessWebView::Reload() { return Enter("Reload"); }
HRESULT HeadlessWebView::Stop() { return Enter("Stop"); }

HRESULT HeadlessWebView::ExecuteScript(const std::string& script,
                                       std::function<void(HRESULT, const std::string&)> completed) {
  HRESULT hr = Enter("ExecuteScript");
  // A refused call returns here, so the script is not recorded and completed is never run; the
  // caller learns of the failure from the return value alone.
  if (!Succeeded(hr)) return hr;
  executed_scripts.push_back(script);
  ScriptResult result{kS_OK, "null"};
  // Looked up by the exact script text, and copied now rather than when the completion runs. If a
  // test calls SetScriptResult after ExecuteScript but before pumping, the pending completion
  // still delivers the earlier result. A scripted error also arrives through the completion, while
  // this call itself returns success.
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
    // capture_result is copied into the task here, so changing it before the queue is pumped
    // doesn't alter this capture. No image is written to file_path; only the request is recorded.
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
  // Duplicates are kept as separate entries. Adding the same filter twice and removing it once
  // leaves one in force.
  if (Succeeded(hr)) resource_filters.push_back({uri, context});
  return hr;
}

HRESULT HeadlessWebView::RemoveWebResourceRequestedFilter(const std::string& uri,
                                                          ResourceContext context) {
  HRESULT hr = Enter("RemoveWebResourceRequestedFilter");
  if (!Succeeded(hr)) return hr;
  // Compares the URI text and the context exactly, with no wildcard matching, and erases only the
  // first match. A miss is still logged by Enter, though it answers kE_INVALIDARG.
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

HRESULT HeadlessWebView::SubscribeToDevToolsProtocolEvent(const std::string& event_name) {
  HRESULT hr = Enter("SubscribeToDevToolsProtocolEvent");
  if (Succeeded(hr)) devtools_subscriptions.push_back(event_name);
  return hr;
}

void HeadlessWebView::SetScriptResult(const std::string& script, HRESULT error_code,
                                      std::string result_json) {
  // Replaces any earlier result for the same script. As a test-side setup call it skips Enter, so
  // it isn't logged and works on a closed web view.
  script_results_[script] = {error_code, std::move(result_json)};
}

// ---- Reports ---------------------------------------------------------------------------------

namespace {

NavigationStart StartOf(const HeadlessNavigationStartingArgs& args) {
  // Filled by position, so the order here must follow the members of NavigationStart; the two
  // flags could be swapped without a compile error.
  return {args.uri, args.is_user_initiated, args.is_redirected, args.navigation_id};
}

}  // namespace

std::shared_ptr<HeadlessNavigationStartingArgs> HeadlessWebView::FireNavigationStarting(
    std::shared_ptr<HeadlessNavigationStartingArgs> args) {
  // The client's answer overwrites whatever cancel held; without a client it keeps the value the
  // test passed in. Neither source nor navigations is touched here, so a cancelled navigation has
  // nothing to undo.
  if (EngineClient* client = Client()) args->cancel = client->OnNavigationStarting(StartOf(*args));
  return args;
}
std::shared_ptr<HeadlessNavigationStartingArgs> HeadlessWebView::FireNavigationStarting(
    const std::string& uri) {
  return FireNavigationStarting(std::make_shared<HeadlessNavigationStartingArgs>(uri));
}
std::shared_ptr<HeadlessNavigationStartingArgs> HeadlessWebView::FireFrameNavigationStarting(
    std::shared_ptr<HeadlessNavigationStartingArgs> args) {
  if (EngineClient* client = Client()) {
    args->cancel = client->OnFrameNavigationStarting(StartOf(*args));
  }
  return args;
}
std::shared_ptr<HeadlessNavigationStartingArgs> HeadlessWebView::FireFrameNavigationStarting(
    const std::string& uri) {
  return FireFrameNavigationStarting(std::make_shared<HeadlessNavigationStartingArgs>(uri));
}
// The client gives no answer to this report, so args comes back unchanged.
std::shared_ptr<HeadlessNavigationCompletedArgs> HeadlessWebView::FireNavigationCompleted(
    std::shared_ptr<HeadlessNavigationCompletedArgs> args) {
  if (EngineClient* client = Client()) {
    client->OnNavigationCompleted({args->is_success, args->web_error_status, args->navigation_id});
  }
  return args;
}
std::shared_ptr<HeadlessNavigationCompletedArgs> HeadlessWebView::FireFrameNavigationCompleted(
    std::shared_ptr<HeadlessNavigationCompletedArgs> args) {
  if (EngineClient* client = Client()) {
    client->OnFrameNavigationCompleted(
        {args->is_success, args->web_error_status, args->navigation_id});
  }
  return args;
}
// Reports only the change and leaves source alone. A test that wants the client to read a new
// address through get_Source sets source first, or goes through Navigate.
void HeadlessWebView::FireSourceChanged(bool is_new_document) {
  if (EngineClient* client = Client()) client->OnSourceChanged(is_new_document);
}
void HeadlessWebView::FireHistoryChanged() {
  if (EngineClient* client = Client()) client->OnHistoryChanged();
}
void HeadlessWebView::FireContentLoading(bool is_error_page, uint64_t navigation_id) {
  if (EngineClient* client = Client()) client->OnContentLoading(is_error_page, navigation_id);
}
void HeadlessWebView::FireDocumentTitleChanged(const std::string& title) {
  // Stored before the report because the notification carries no title: a client that calls
  // get_DocumentTitle from inside it must already see the new one.
  document_title = title;
  if (EngineClient* client = Client()) client->OnDocumentTitleChanged();
}
std::shared_ptr<HeadlessNewWindowRequestedArgs> HeadlessWebView::FireNewWindowRequested(
    std::shared_ptr<HeadlessNewWindowRequestedArgs> args) {
  if (EngineClient* client = Client()) {
    args->handled = client->OnNewWindowRequested({args->uri, args->is_user_initiated});
  }
  return args;
}
// Reports whatever request the test describes, without consulting resource_filters; a test that
// cares about filtering checks that list itself.
std::shared_ptr<HeadlessWebResourceRequestedArgs> HeadlessWebView::FireWebResourceRequested(
    std::shared_ptr<HeadlessWebResourceRequestedArgs> args) {
  EngineClient* client = Client();
  if (client == nullptr) return args;
  ResourceRequest request;
  request.uri = args->request->uri;
  request.method = args->request->method;
  request.context = args->resource_context;
  // The header map is copied into the function, so the client may look headers up after this call
  // returns, and later edits to the request don't show. Names are compared exactly, case included.
  // A missing header answers kE_INVALIDARG and leaves value untouched.
  request.header = [headers = args->request->headers](const std::string& name,
                                                      std::string* value) {
    auto found = headers.find(name);
    if (found == headers.end()) return kE_INVALIDARG;
    *value = found->second;
    return kS_OK;
  };
  // Holding args by shared pointer keeps it alive for a client that answers later. Each answer
  // raises the count and replaces the response: two answers leave answers at 2 with the second
  // response. An empty response counts as an answer too.
  client->OnWebResourceRequested(request, [args](std::optional<ResourceResponse> response) {
    ++args->answers;
    args->response = std::move(response);
  });
  return args;
}
std::shared_ptr<HeadlessScriptDialogOpeningArgs> HeadlessWebView::FireScriptDialogOpening(
    std::shared_ptr<HeadlessScriptDialogOpeningArgs> args) {
  if (EngineClient* client = Client()) {
    // Both parts of the answer are copied whatever the client chose, so result_text can be set
    // even when accepted is false.
    const ScriptDialogAnswer answer =
        client->OnScriptDialogOpening({args->uri, args->kind, args->message, args->default_text});
    args->accepted = answer.accepted;
    args->result_text = answer.result_text;
  }
  return args;
}
std::shared_ptr<HeadlessPermissionRequestedArgs> HeadlessWebView::FirePermissionRequested(
    std::shared_ptr<HeadlessPermissionRequestedArgs> args) {
  if (EngineClient* client = Client()) {
    args->state = client->OnPermissionRequested(
        {args->uri, args->permission_kind, args->is_user_initiated});
  }
  return args;
}
void HeadlessWebView::FireProcessFailed(std::shared_ptr<HeadlessProcessFailedArgs> args) {
  if (EngineClient* client = Client()) client->OnProcessFailed(args->process_failed_kind);
}
void HeadlessWebView::FireWebMessageReceived(std::shared_ptr<HeadlessWebMessageReceivedArgs> args) {
  EngineClient* client = Client();
  if (client == nullptr) return;
  WebMessage message;
  message.source = args->source;
  // Both readers share ownership of args, so the client can keep the message and read it later.
  // They read args at that moment, so a change the test makes in between is seen, unlike source,
  // which is copied above.
  message.json = [args](std::string* json) {
    *json = args->json;
    return kS_OK;
  };
  message.text = [args](std::string* text) {
    if (!args->is_string) return kE_INVALIDARG;
    *text = args->text;
    return kS_OK;
  };
  client->OnWebMessageReceived(message);
}
void HeadlessWebView::FireContainsFullScreenElementChanged(bool contains) {
  // As with the title, the state comes first because the report has no value in it and the client
  // has to ask for it.
  contains_full_screen_element = contains;
  if (EngineClient* client = Client()) client->OnContainsFullScreenElementChanged();
}
void HeadlessWebView::FireWindowCloseRequested() {
  if (EngineClient* client = Client()) client->OnWindowCloseRequested();
}
void HeadlessWebView::FireZoomFactorChanged(double zoom) {
  // This is how a test plays a zoom made by the user: put_ZoomFactor, the control's own path,
  // stores the factor without notifying the client.
  zoom_factor = zoom;
  if (EngineClient* client = Client()) client->OnZoomFactorChanged();
}
std::shared_ptr<HeadlessMoveFocusRequestedArgs> HeadlessWebView::FireMoveFocusRequested(
    std::shared_ptr<HeadlessMoveFocusRequestedArgs> args) {
  if (EngineClient* client = Client()) args->handled = client->OnMoveFocusRequested(args->reason);
  return args;
}
void HeadlessWebView::FireGotFocus() {
  // Gaining and losing focus reach the same client method, told apart by the flag. MoveFocus
  // doesn't trigger either report.
  if (EngineClient* client = Client()) client->OnFocusChanged(true);
}
void HeadlessWebView::FireLostFocus() {
  if (EngineClient* client = Client()) client->OnFocusChanged(false);
}
std::shared_ptr<HeadlessAcceleratorKeyPressedArgs> HeadlessWebView::FireAcceleratorKeyPressed(
    std::shared_ptr<HeadlessAcceleratorKeyPressedArgs> args) {
  if (EngineClient* client = Client()) {
    args->handled = client->OnAcceleratorKeyPressed(
        {args->key_event_kind, args->virtual_key, args->key_event_lparam});
  }
  return args;
}
bool HeadlessWebView::FireDevToolsProtocolEvent(const std::string& event_name,
                                                const std::string& parameter_json) {
  EngineClient* client = Client();
  // The name must equal a subscribed one exactly. True means the client was called, so a test can
  // tell a missing subscription from a client that ignored the event.
  if (client == nullptr || std::find(devtools_subscriptions.begin(), devtools_subscriptions.end(),
                                     event_name) == devtools_subscriptions.end()) {
    return false;
  }
  client->OnDevToolsProtocolEvent(event_name, parameter_json);
  return true;
}

// ---- Environment -----------------------------------------------------------------------------

HRESULT HeadlessEnvironment::CreateWebView(
    void* parent, std::shared_ptr<EngineClient> client,
    std::function<void(HRESULT, std::shared_ptr<WebView>)> completed) {
  HRESULT hr = Enter("CreateWebView");
  // Creation can fail at two points. A failure from Enter or create_controller_result is returned
  // at once and nothing is posted. A failure in controller_completion_result leaves the return
  // value a success: the completion then delivers that code with a null web view, and neither list
  // grows.
  if (Succeeded(hr)) hr = engine_->create_controller_result;
  if (!Succeeded(hr)) return hr;
  std::shared_ptr<HeadlessWebView> web_view;
  const HRESULT result = engine_->controller_completion_result;
  if (Succeeded(result)) {
    web_view = std::make_shared<HeadlessWebView>(engine_, parent, std::move(client));
    // Recorded before the completion is posted, so a test can reach the new web view, for instance
    // to script a failure with Fail, before the control receives it.
    web_views.push_back(web_view);
    engine_->controllers.push_back(web_view);
  }
  if (completed) {
    engine_->Post(
        [completed = std::move(completed), result, web_view] { completed(result, web_view); });
  }
  return hr;
}

HRESULT HeadlessEnvironment::get_BrowserVersionString(std::string* version) {
  return Answer(Enter("get_BrowserVersionString"), version, browser_version);
}

// ---- Factory ---------------------------------------------------------------------------------

bool HeadlessEngineFactory::IsRuntimeInstalled(const std::string& loader_path) {
  // Logged by hand rather than through Enter because the answer is a bool with no room for an
  // error code; Fail has no effect on this method.
  calls.push_back("IsRuntimeInstalled");
  loader_paths.push_back(loader_path);
  // With answers false and true queued and runtime_installed set to true, three calls give false,
  // true and then true from the fallback. An installation can thus be played as a first check that
  // fails and a second that succeeds.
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
  // Works in the same two stages as CreateWebView: a failure up to here is returned and posts
  // nothing, while environment_completion_result reaches the caller only through the completion.
  // Both are read now, not when the completion runs.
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
  // The factory's own browser_version, separate from the field of the same name in each
  // environment; a test that changes one must change the other if they are to agree.
  return Answer(Enter("GetBrowserVersionString"), version, browser_version);
}

HeadlessEnvironment* HeadlessEngineFactory::environment() const {
  // A borrowed pointer to the newest environment; the list keeps the ownership.
  return environments.empty() ? nullptr : environments.back().get();
}
// Two names for one object: layout and page calls go to the same web view.
HeadlessWebView* HeadlessEngineFactory::controller() const { return web_view(); }
HeadlessWebView* HeadlessEngineFactory::web_view() const {
  return controllers.empty() ? nullptr : controllers.back().get();
}

void HeadlessEngineFactory::Post(std::function<void()> completion) {
  // Decided for each completion as it is posted. Setting post_task later doesn't move those
  // already queued here, and pending, RunOne and RunPending don't see what was handed to
  // post_task.
  if (post_task) {
    post_task(std::move(completion));
  } else {
    queue_.push_back(std::move(completion));
  }
}

// If the environment's completion creates a web view, that second completion is queued during the
// first and runs in the same loop, giving 2. Completions that keep posting new ones would keep
// this from returning.
size_t HeadlessEngineFactory::RunPending() {
  size_t ran = 0;
  while (RunOne()) ++ran;
  return ran;
}

bool HeadlessEngineFactory::RunOne() {
  if (queue_.empty()) return false;
  // Taken off the queue before it runs, because a completion may post more or pump the queue
  // itself; left at the front, it would be run again by a nested RunOne. An empty function is
  // skipped but still counts as one run.
  std::function<void()> completion = std::move(queue_.front());
  queue_.pop_front();
  if (completion) completion();
  return true;
}

}  // namespace lumo::port
