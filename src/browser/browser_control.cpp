#include "browser/browser_control.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

namespace lumo {
namespace {

using port::HRESULT;
using port::Succeeded;

// Nothing but spaces and control characters, as a trim would leave empty.
bool IsBlank(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

bool IsAboutBlank(const std::string& url) {
  static constexpr char kAboutBlank[] = "about:blank";
  if (url.size() != sizeof(kAboutBlank) - 1) return false;
  for (size_t i = 0; i < url.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kAboutBlank[i]) return false;
  }
  return true;
}

// Truncation toward zero. The size ratio is not checked, so a value out of
// range saturates and NaN gives `fallback` instead of undefined behaviour.
int TruncateToInt(double value, int fallback) {
  if (std::isnan(value)) return fallback;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

void WriteErrorToStderr(const std::exception_ptr& error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const BrowserError& e) {
    std::fprintf(stderr, "lumo: browser control: %s (0x%08X)\n", e.what(),
                 static_cast<unsigned>(e.ErrorCode()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumo: browser control: an event handler failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "lumo: browser control: an event handler failed\n");
  }
}

}  // namespace

// ---- Guards ----------------------------------------------------------------------------------

template <typename Routine>
auto BrowserControl::Guard(Routine routine) {
  return [life = std::weak_ptr<Life>(life_), routine = std::move(routine)](auto&&... args) {
    const std::shared_ptr<Life> alive = life.lock();
    if (!alive || alive->control == nullptr) return;
    try {
      routine(std::forward<decltype(args)>(args)...);
    } catch (...) {
      Report(*alive, std::current_exception());
    }
  };
}

void BrowserControl::Queue(std::function<void()> task) { post_task_(Guard(std::move(task))); }

template <typename Event, typename... Args>
bool BrowserControl::Raise(const Event& event, Args&&... args) {
  if (!event) return true;
  const Event handler = event;  // it may reassign the event or destroy the control
  const std::shared_ptr<Life> life = life_;
  try {
    handler(std::forward<Args>(args)...);
  } catch (...) {
    Report(*life, std::current_exception());
  }
  return life->control != nullptr;
}

template <typename EngineArgs, typename Event>
void BrowserControl::RaiseWithArgs(const Event& event, const std::shared_ptr<EngineArgs>& args) {
  if (!event) return;
  BrowserEventArgs<EngineArgs> wrapper(args);
  Raise(event, wrapper);
}

void BrowserControl::Report(const Life& life, std::exception_ptr error) {
  if (life.control != nullptr) {
    life.control->ReportException(std::move(error));
  } else {
    WriteErrorToStderr(error);
  }
}

void BrowserControl::ReportException(std::exception_ptr error) {
  if (HandleException) {
    const auto sink = HandleException;
    try {
      sink(error);
      return;
    } catch (...) {
      error = std::current_exception();
    }
  }
  WriteErrorToStderr(error);
}

// ---- Lifecycle -------------------------------------------------------------------------------

BrowserControl::BrowserControl(port::WebViewEngineFactory& engine, PostTask post_task)
    : engine_(engine), post_task_(std::move(post_task)), life_(std::make_shared<Life>()) {
  if (!post_task_) throw std::invalid_argument("the browser control needs a UI task queue");
  life_->control = this;
}

BrowserControl::~BrowserControl() {
  life_->control = nullptr;  // from here on, engine handlers and queued tasks do nothing
  CloseWebView();
}

bool BrowserControl::WebViewCreated() const {
  return environment_ && controller_ && web_view_ && settings_;
}

bool BrowserControl::StoreLastError(HRESULT hr) {
  {
    std::lock_guard<std::mutex> lock(crit_sec_);
    last_error_code_.store(hr, std::memory_order_relaxed);
  }
  return Succeeded(hr);
}

void BrowserControl::SetSizeRatio(double ratio) {
  size_ratio_ = ratio;
  LayOut();
}

void BrowserControl::SetParentWindow(void* native_handle) {
  parent_ = native_handle;
  if (native_handle == nullptr) return;
  // The web view lives in the window it was created on; moving the control to
  // another one means building it again there.
  if (web_view_ && native_handle != controller_parent_) {
    ReinitializeWebView();
    return;
  }
  CreateWebView();
}

void BrowserControl::CreateWebView() {
  if (web_view_ || state_ == ControlState::kCreating) return;
  state_ = ControlState::kCreating;
  // Started from the queue, so the caller returns before the engine is asked.
  // A ReinitializeWebView in between has started a creation already.
  const uint64_t creation = creation_;
  Queue([this, creation] {
    if (creation == creation_) InitializeWebView();
  });
}

void BrowserControl::ReinitializeWebView() { InitializeWebView(); }

void BrowserControl::ReinitializeWebViewWithNewBrowser() {
  CloseBrowserProcess();
  ReinitializeWebView();
}

void BrowserControl::InitializeWebView() {
  CloseWebView();
  size_ratio_ = 1.0;
  web_view_focus_event_active_ = false;
  const uint64_t creation = ++creation_;
  const HRESULT hr = engine_.CreateCoreWebView2Environment(Guard(
      [this, creation](HRESULT result, std::shared_ptr<port::WebViewEnvironment> environment) {
        CreateEnvironmentCompleted(creation, result, std::move(environment));
      }));
  // A missing loader or a refused call: reported like a failed environment, through the queue.
  if (!StoreLastError(hr)) {
    Queue([this, creation, hr] {
      if (creation == creation_) CreationFailed(hr);
    });
  }
}

void BrowserControl::CreateEnvironmentCompleted(
    uint64_t creation, HRESULT result, std::shared_ptr<port::WebViewEnvironment> environment) {
  if (creation != creation_) return;  // a newer creation replaced this one
  if (Succeeded(result) && !environment) result = port::kE_UNEXPECTED;
  if (StoreLastError(result)) {
    environment_ = std::move(environment);
    Queue([this, creation] { CreateController(creation); });
  } else {
    Queue([this, creation, result] {
      if (creation == creation_) CreationFailed(result);
    });
  }
}

void BrowserControl::CreateController(uint64_t creation) {
  if (creation != creation_ || !environment_) return;
  void* parent = parent_;
  if (parent == nullptr) {
    // No window to host the web view (it was taken away meanwhile): the same
    // outcome as a refused controller call.
    StoreLastError(port::kE_INVALID_STATE);
    CreationFailed(port::kE_INVALID_STATE);
    return;
  }
  // Not Guard: a controller that arrives after the control is gone must still be closed.
  auto completed = [life = std::weak_ptr<Life>(life_), creation, parent](
                       HRESULT result, std::shared_ptr<port::WebViewController> controller) {
    const std::shared_ptr<Life> alive = life.lock();
    if (!alive || alive->control == nullptr) {
      if (controller) controller->Close();
      return;
    }
    try {
      alive->control->CreateCoreWebView2ControllerCompleted(creation, parent, result,
                                                            std::move(controller));
    } catch (...) {
      Report(*alive, std::current_exception());
    }
  };
  const HRESULT hr = environment_->CreateCoreWebView2Controller(parent, std::move(completed));
  if (!StoreLastError(hr)) CreationFailed(hr);
}

void BrowserControl::CreateCoreWebView2ControllerCompleted(
    uint64_t creation, void* parent, HRESULT result,
    std::shared_ptr<port::WebViewController> controller) {
  if (creation != creation_) {
    // Replaced by a newer creation: this controller would host an orphan browser.
    if (controller) controller->Close();
    return;
  }
  if (Succeeded(result) && !controller) result = port::kE_UNEXPECTED;
  bool ok = StoreLastError(result);
  if (ok) {
    controller_ = std::move(controller);
    controller_parent_ = parent;
    std::shared_ptr<port::WebView> web_view;
    HRESULT hr = controller_->get_CoreWebView2(&web_view);
    if (Succeeded(hr) && !web_view) hr = port::kE_UNEXPECTED;
    ok = StoreLastError(hr);
    if (ok) web_view_ = std::move(web_view);
  }
  if (ok) {
    std::shared_ptr<port::WebViewSettings> settings;
    HRESULT hr = web_view_->get_Settings(&settings);
    if (Succeeded(hr) && !settings) hr = port::kE_UNEXPECTED;
    ok = StoreLastError(hr);
    settings_ = ok ? std::move(settings) : nullptr;
  }
  if (!ok) {
    CreationFailed(LastErrorCode());
    return;
  }

  state_ = ControlState::kCreated;
  if (!Raise(OnCreateWebViewCompleted, result)) return;
  // The handler may have closed the web view or started another creation.
  if (web_view_ && controller_) {
    RegisterEvents();
    LayOut();
  }
  if (!last_url_.empty()) Navigate(last_url_);
}

void BrowserControl::CreationFailed(HRESULT code) {
  // Whatever the failed creation obtained goes, so that the next parent or CreateWebView
  // starts a creation afresh.
  CloseWebView();
  state_ = ControlState::kFailed;
  if (OnCreateWebViewCompleted) {
    Raise(OnCreateWebViewCompleted, code);
    return;
  }
  Queue([this, code] {
    ReportException(std::make_exception_ptr(BrowserError(kEdgeCreateFailedMessage, code)));
  });
}

void BrowserControl::RegisterEvents() {
  using namespace port;  // the engine's argument types, for the lambdas below
  WebView& view = *web_view_;
  view.add_NavigationStarting(
      Guard([this](const std::shared_ptr<NavigationStartingEventArgs>& args) {
        RaiseWithArgs(OnNavigationStarting, args);
      }),
      &navigation_starting_token_);
  view.add_NavigationCompleted(
      Guard([this](const std::shared_ptr<NavigationCompletedEventArgs>& args) {
        NavigationCompleted(OnNavigationCompleted, args);
      }),
      &navigation_completed_token_);
  view.add_SourceChanged(
      Guard([this](const std::shared_ptr<SourceChangedEventArgs>& args) { SourceChanged(args); }),
      &source_changed_token_);
  view.add_HistoryChanged(Guard([this] { Raise(OnHistoryChanged); }), &history_changed_token_);
  view.add_ContentLoading(
      Guard([this](const std::shared_ptr<ContentLoadingEventArgs>& args) { ContentLoading(args); }),
      &content_loading_token_);
  view.add_DocumentTitleChanged(Guard([this] { DocumentTitleChanged(); }),
                                &document_title_changed_token_);
  view.add_NewWindowRequested(
      Guard([this](const std::shared_ptr<NewWindowRequestedEventArgs>& args) {
        RaiseWithArgs(OnNewWindowRequested, args);
      }),
      &new_window_requested_token_);
  view.add_FrameNavigationStarting(
      Guard([this](const std::shared_ptr<NavigationStartingEventArgs>& args) {
        RaiseWithArgs(OnFrameNavigationStarting, args);
      }),
      &frame_navigation_starting_token_);
  view.add_FrameNavigationCompleted(
      Guard([this](const std::shared_ptr<NavigationCompletedEventArgs>& args) {
        NavigationCompleted(OnFrameNavigationCompleted, args);
      }),
      &frame_navigation_completed_token_);
  view.add_WebResourceRequested(
      Guard([this](const std::shared_ptr<WebResourceRequestedEventArgs>& args) {
        RaiseWithArgs(OnWebResourceRequested, args);
      }),
      &web_resource_requested_token_);
  view.add_ScriptDialogOpening(
      Guard([this](const std::shared_ptr<ScriptDialogOpeningEventArgs>& args) {
        RaiseWithArgs(OnScriptDialogOpening, args);
      }),
      &script_dialog_opening_token_);
  view.add_PermissionRequested(
      Guard([this](const std::shared_ptr<PermissionRequestedEventArgs>& args) {
        RaiseWithArgs(OnPermissionRequested, args);
      }),
      &permission_requested_token_);
  view.add_ProcessFailed(
      Guard([this](const std::shared_ptr<ProcessFailedEventArgs>& args) { ProcessFailed(args); }),
      &process_failed_token_);
  view.add_WebMessageReceived(
      Guard([this](const std::shared_ptr<WebMessageReceivedEventArgs>& args) {
        RaiseWithArgs(OnWebMessageReceived, args);
      }),
      &web_message_received_token_);
  view.add_ContainsFullScreenElementChanged(
      Guard([this, sender = std::weak_ptr<WebView>(web_view_)] {
        ContainsFullScreenElementChanged(sender);
      }),
      &contains_full_screen_element_changed_token_);
  view.add_WindowCloseRequested(Guard([this] { Raise(OnWindowCloseRequested); }),
                                &window_close_requested_token_);

  WebViewController& controller = *controller_;
  controller.add_ZoomFactorChanged(Guard([this] { ZoomFactorChanged(); }),
                                   &zoom_factor_changed_token_);
  controller.add_MoveFocusRequested(
      Guard([this](const std::shared_ptr<MoveFocusRequestedEventArgs>& args) {
        MoveFocusRequested(args);
      }),
      &move_focus_requested_token_);
  controller.add_AcceleratorKeyPressed(
      Guard([this](const std::shared_ptr<AcceleratorKeyPressedEventArgs>& args) {
        AcceleratorKeyPressed(args);
      }),
      &accelerator_key_pressed_token_);
  controller.add_GotFocus(Guard([this] { GotFocus(); }), &got_focus_token_);
  controller.add_LostFocus(Guard([this] { DoExit(); }), &lost_focus_token_);
  events_registered_ = true;
}

void BrowserControl::CloseWebView() {
  if (web_view_) {
    // Only the registrations this web view's creation made: after a failed
    // get_Settings there are none, and stale tokens are not sent to the engine.
    if (events_registered_) {
      web_view_->remove_NavigationStarting(navigation_starting_token_);
      web_view_->remove_NavigationCompleted(navigation_completed_token_);
      web_view_->remove_SourceChanged(source_changed_token_);
      web_view_->remove_HistoryChanged(history_changed_token_);
      web_view_->remove_ContentLoading(content_loading_token_);
      web_view_->remove_DocumentTitleChanged(document_title_changed_token_);
      web_view_->remove_NewWindowRequested(new_window_requested_token_);
      web_view_->remove_FrameNavigationStarting(frame_navigation_starting_token_);
      web_view_->remove_FrameNavigationCompleted(frame_navigation_completed_token_);
      web_view_->remove_WebResourceRequested(web_resource_requested_token_);
      web_view_->remove_ScriptDialogOpening(script_dialog_opening_token_);
      web_view_->remove_PermissionRequested(permission_requested_token_);
      web_view_->remove_ProcessFailed(process_failed_token_);
      web_view_->remove_WebMessageReceived(web_message_received_token_);
      web_view_->remove_WindowCloseRequested(window_close_requested_token_);
      web_view_->remove_ContainsFullScreenElementChanged(
          contains_full_screen_element_changed_token_);
    }
    for (const auto& [name, token] : dev_tools_protocol_event_received_token_map_) {
      std::shared_ptr<port::DevToolsProtocolEventReceiver> receiver;
      if (StoreLastError(web_view_->GetDevToolsProtocolEventReceiver(name, &receiver)) &&
          receiver) {
        receiver->remove_DevToolsProtocolEventReceived(token);
      }
    }
    dev_tools_protocol_event_received_token_map_.clear();
    web_view_.reset();
  }
  if (controller_) {
    if (events_registered_) {
      controller_->remove_AcceleratorKeyPressed(accelerator_key_pressed_token_);
      controller_->remove_GotFocus(got_focus_token_);
      controller_->remove_LostFocus(lost_focus_token_);
      controller_->remove_MoveFocusRequested(move_focus_requested_token_);
      controller_->remove_ZoomFactorChanged(zoom_factor_changed_token_);
    }
    controller_->Close();
    controller_.reset();
    controller_parent_ = nullptr;
  }
  events_registered_ = false;
}

void BrowserControl::CloseBrowserProcess() {
  const uint32_t pid = BrowserProcessID();
  CloseWebView();
  // Waiting for a process by id and terminating it is the port's business
  // (the win32 owner waits up to 2 s, then terminates with exit code 1); an
  // engine linked into this process has no browser process to end.
  if (pid != 0) Raise(EndBrowserProcess, pid);
}

// ---- Layout, visibility, focus ---------------------------------------------------------------

void BrowserControl::Resize(int client_width, int client_height) {
  client_rect_ = {0, 0, client_width, client_height};
  LayOut();
}

void BrowserControl::LayOut() {
  if (!controller_) return;
  const port::Rect& client = client_rect_;
  port::Rect bounds = client;
  bounds.right = TruncateToInt(
      (static_cast<double>(client.right) - client.left) * size_ratio_ + client.left, client.left);
  bounds.bottom = TruncateToInt(
      (static_cast<double>(client.bottom) - client.top) * size_ratio_ + client.top, client.top);
  StoreLastError(controller_->put_Bounds(bounds));
}

void BrowserControl::SetVisible(bool visible) {
  visible_ = visible;
  if (controller_) StoreLastError(controller_->put_IsVisible(visible));
}

void BrowserControl::SetMinimized(bool minimized) {
  // Restored, the web view shows again only if the owner had not hidden it.
  if (controller_) StoreLastError(controller_->put_IsVisible(!minimized && visible_));
}

void BrowserControl::DoEnter() {
  if (!Raise(OnEnter)) return;
  // When the web view took focus itself, handing it focus again would loop.
  if (!web_view_focus_event_active_ && controller_) {
    StoreLastError(controller_->MoveFocus(port::MoveFocusReason::kProgrammatic));
  }
}

void BrowserControl::DoExit() { Raise(OnExit); }

void BrowserControl::SetFocus() {
  if (controller_) StoreLastError(controller_->MoveFocus(port::MoveFocusReason::kProgrammatic));
}

// ---- Operations ------------------------------------------------------------------------------

bool BrowserControl::Navigate(const std::string& url) {
  if (web_view_) return StoreLastError(web_view_->Navigate(url));
  if (!IsBlank(url)) last_url_ = url;
  return false;
}

bool BrowserControl::NavigateToString(const std::string& html_content) {
  return web_view_ && StoreLastError(web_view_->NavigateToString(html_content));
}

void BrowserControl::GoBack() {
  if (web_view_) StoreLastError(web_view_->GoBack());
}

void BrowserControl::GoForward() {
  if (web_view_) StoreLastError(web_view_->GoForward());
}

void BrowserControl::Refresh() {
  if (web_view_) StoreLastError(web_view_->Reload());
}

void BrowserControl::Stop() {
  if (web_view_) StoreLastError(web_view_->Stop());
}

void BrowserControl::ExecuteScript(const std::string& java_script) {
  if (!web_view_) return;
  // The call's own result is not recorded: the completion reports the outcome.
  web_view_->ExecuteScript(java_script,
                           Guard([this](HRESULT error_code, const std::string& result_json) {
                             Raise(OnExecuteScript, error_code, result_json);
                           }));
}

void BrowserControl::AddWebResourceRequestedFilter(const std::string& url,
                                                   port::ResourceContext context) {
  if (web_view_) StoreLastError(web_view_->AddWebResourceRequestedFilter(url, context));
}

void BrowserControl::RemoveWebResourceRequestedFilter(const std::string& url,
                                                      port::ResourceContext context) {
  if (web_view_) StoreLastError(web_view_->RemoveWebResourceRequestedFilter(url, context));
}

void BrowserControl::SubscribeToCDPEvent(const std::string& cdp_event_name) {
  if (!web_view_) return;
  std::shared_ptr<port::DevToolsProtocolEventReceiver> receiver;
  if (!StoreLastError(web_view_->GetDevToolsProtocolEventReceiver(cdp_event_name, &receiver)) ||
      !receiver) {
    return;
  }
  auto& tokens = dev_tools_protocol_event_received_token_map_;
  auto previous = tokens.find(cdp_event_name);
  if (previous != tokens.end()) {
    receiver->remove_DevToolsProtocolEventReceived(previous->second);
    tokens.erase(previous);
  }
  port::EventToken token = 0;
  const HRESULT hr = receiver->add_DevToolsProtocolEventReceived(
      Guard([this, cdp_event_name](
                const std::shared_ptr<port::DevToolsProtocolEventReceivedEventArgs>& args) {
        DevToolsProtocolEventReceived(cdp_event_name, args);
      }),
      &token);
  // A refused registration leaves no token to remove later.
  if (StoreLastError(hr)) tokens[cdp_event_name] = token;
}

void BrowserControl::CapturePreview(const std::string& file_name, PreviewFormat format) {
  if (!web_view_) return;
  const port::PreviewImageFormat engine_format = format == PreviewFormat::kJpeg
                                                     ? port::PreviewImageFormat::kJpeg
                                                     : port::PreviewImageFormat::kPng;
  StoreLastError(web_view_->CapturePreview(engine_format, file_name, Guard([this](HRESULT result) {
                                             Raise(OnCapturePreviewCompleted, result);
                                           })));
}

// ---- Properties of the browser ---------------------------------------------------------------

double BrowserControl::ZoomFactor() {
  double zoom = 0.0;
  if (!controller_ || !StoreLastError(controller_->get_ZoomFactor(&zoom))) return 0.0;
  return zoom;
}

void BrowserControl::SetZoomFactor(double zoom_factor) {
  if (controller_) StoreLastError(controller_->put_ZoomFactor(zoom_factor));
}

std::string BrowserControl::DocumentTitle() {
  std::string title;
  if (!web_view_ || !StoreLastError(web_view_->get_DocumentTitle(&title))) return {};
  return title;
}

std::string BrowserControl::LocationURL() {
  std::string url;
  if (!web_view_ || !StoreLastError(web_view_->get_Source(&url)) || IsAboutBlank(url)) return {};
  return url;
}

bool BrowserControl::CanGoBack() {
  bool value = false;
  return web_view_ && StoreLastError(web_view_->get_CanGoBack(&value)) && value;
}

bool BrowserControl::CanGoForward() {
  bool value = false;
  return web_view_ && StoreLastError(web_view_->get_CanGoForward(&value)) && value;
}

bool BrowserControl::ContainsFullScreenElement() {
  bool value = false;
  return web_view_ && StoreLastError(web_view_->get_ContainsFullScreenElement(&value)) && value;
}

uint32_t BrowserControl::BrowserProcessID() {
  uint32_t pid = 0;
  if (!web_view_ || !StoreLastError(web_view_->get_BrowserProcessId(&pid))) return 0;
  return pid;
}

std::string BrowserControl::BrowserVersionInfo() {
  std::string version;
  HRESULT hr;
  if (web_view_) {
    hr = environment_ ? environment_->get_BrowserVersionString(&version) : port::kE_UNEXPECTED;
  } else {
    hr = engine_.GetBrowserVersionString(&version);
  }
  return StoreLastError(hr) ? version : std::string();
}

// ---- Settings --------------------------------------------------------------------------------

bool BrowserControl::ReadSetting(HRESULT (port::WebViewSettings::*getter)(bool*)) {
  bool value = false;
  if (settings_ && StoreLastError((settings_.get()->*getter)(&value))) return value;
  throw BrowserError(kEdgeNotInstantiatedMessage, port::kE_FAIL);
}

void BrowserControl::WriteSetting(HRESULT (port::WebViewSettings::*setter)(bool), bool value) {
  if (!settings_) throw BrowserError(kEdgeNotInstantiatedMessage, port::kE_FAIL);
  StoreLastError((settings_.get()->*setter)(value));
}

bool BrowserControl::BuiltInErrorPageEnabled() {
  return ReadSetting(&port::WebViewSettings::get_IsBuiltInErrorPageEnabled);
}
void BrowserControl::SetBuiltInErrorPageEnabled(bool value) {
  WriteSetting(&port::WebViewSettings::put_IsBuiltInErrorPageEnabled, value);
}
bool BrowserControl::DefaultContextMenusEnabled() {
  return ReadSetting(&port::WebViewSettings::get_AreDefaultContextMenusEnabled);
}
void BrowserControl::SetDefaultContextMenusEnabled(bool value) {
  WriteSetting(&port::WebViewSettings::put_AreDefaultContextMenusEnabled, value);
}
bool BrowserControl::DefaultScriptDialogsEnabled() {
  return ReadSetting(&port::WebViewSettings::get_AreDefaultScriptDialogsEnabled);
}
void BrowserControl::SetDefaultScriptDialogsEnabled(bool value) {
  WriteSetting(&port::WebViewSettings::put_AreDefaultScriptDialogsEnabled, value);
}
bool BrowserControl::DevToolsEnabled() {
  return ReadSetting(&port::WebViewSettings::get_AreDevToolsEnabled);
}
void BrowserControl::SetDevToolsEnabled(bool value) {
  WriteSetting(&port::WebViewSettings::put_AreDevToolsEnabled, value);
}
bool BrowserControl::ScriptEnabled() {
  return ReadSetting(&port::WebViewSettings::get_IsScriptEnabled);
}
void BrowserControl::SetScriptEnabled(bool value) {
  WriteSetting(&port::WebViewSettings::put_IsScriptEnabled, value);
}
bool BrowserControl::StatusBarEnabled() {
  return ReadSetting(&port::WebViewSettings::get_IsStatusBarEnabled);
}
void BrowserControl::SetStatusBarEnabled(bool value) {
  WriteSetting(&port::WebViewSettings::put_IsStatusBarEnabled, value);
}
bool BrowserControl::WebMessageEnabled() {
  return ReadSetting(&port::WebViewSettings::get_IsWebMessageEnabled);
}
void BrowserControl::SetWebMessageEnabled(bool value) {
  WriteSetting(&port::WebViewSettings::put_IsWebMessageEnabled, value);
}
bool BrowserControl::ZoomControlEnabled() {
  return ReadSetting(&port::WebViewSettings::get_IsZoomControlEnabled);
}
void BrowserControl::SetZoomControlEnabled(bool value) {
  WriteSetting(&port::WebViewSettings::put_IsZoomControlEnabled, value);
}

// ---- The engine's notifications --------------------------------------------------------------

void BrowserControl::NavigationCompleted(
    const NavigationCompletedEvent& event,
    const std::shared_ptr<port::NavigationCompletedEventArgs>& args) {
  if (!event) return;
  bool is_success = false;  // reads not checked: an unwritten value stays false / 0
  int32_t web_error_status = 0;
  args->get_IsSuccess(&is_success);
  args->get_WebErrorStatus(&web_error_status);
  Raise(event, is_success, web_error_status);
}

void BrowserControl::SourceChanged(const std::shared_ptr<port::SourceChangedEventArgs>& args) {
  if (!OnSourceChanged) return;
  bool is_new_document = false;
  args->get_IsNewDocument(&is_new_document);
  Raise(OnSourceChanged, is_new_document);
}

void BrowserControl::ContentLoading(const std::shared_ptr<port::ContentLoadingEventArgs>& args) {
  if (!OnContentLoading) return;
  bool is_error_page = false;
  uint64_t navigation_id = 0;
  args->get_IsErrorPage(&is_error_page);
  args->get_NavigationId(&navigation_id);
  Raise(OnContentLoading, is_error_page, navigation_id);
}

void BrowserControl::DocumentTitleChanged() {
  if (!OnDocumentTitleChanged) return;
  Raise(OnDocumentTitleChanged, DocumentTitle());
}

void BrowserControl::ProcessFailed(const std::shared_ptr<port::ProcessFailedEventArgs>& args) {
  if (!OnProcessFailed) return;
  port::ProcessFailedKind kind = port::ProcessFailedKind::kBrowserProcessExited;
  args->get_ProcessFailedKind(&kind);
  Raise(OnProcessFailed, kind);
}

void BrowserControl::ContainsFullScreenElementChanged(const std::weak_ptr<port::WebView>& sender) {
  if (!OnContainsFullScreenElementChanged) return;
  const std::shared_ptr<port::WebView> web_view = sender.lock();
  bool contains = false;
  if (web_view && StoreLastError(web_view->get_ContainsFullScreenElement(&contains))) {
    Raise(OnContainsFullScreenElementChanged, contains);
  }
}

void BrowserControl::ZoomFactorChanged() {
  if (!OnZoomFactorChanged) return;
  Raise(OnZoomFactorChanged, ZoomFactor());
}

void BrowserControl::MoveFocusRequested(
    const std::shared_ptr<port::MoveFocusRequestedEventArgs>& args) {
  if (!SelectNextControl) return;
  port::MoveFocusReason reason = port::MoveFocusReason::kProgrammatic;
  if (!StoreLastError(args->get_Reason(&reason))) return;
  // Not marked handled: the engine's own focus handling goes on.
  if (reason == port::MoveFocusReason::kNext) {
    Raise(SelectNextControl, true);
  } else if (reason == port::MoveFocusReason::kPrevious) {
    Raise(SelectNextControl, false);
  }
}

void BrowserControl::AcceleratorKeyPressed(
    const std::shared_ptr<port::AcceleratorKeyPressedEventArgs>& args) {
  if (!IsShortcut) return;
  port::KeyEventKind kind = port::KeyEventKind::kKeyDown;
  uint32_t virtual_key = 0;
  int32_t key_lparam = 0;
  if (!StoreLastError(args->get_KeyEventKind(&kind)) ||
      !StoreLastError(args->get_VirtualKey(&virtual_key)) ||
      !StoreLastError(args->get_KeyEventLParam(&key_lparam))) {
    return;
  }
  const auto is_shortcut = IsShortcut;
  const std::shared_ptr<Life> life = life_;
  bool handled = false;
  try {
    handled = is_shortcut(kind, virtual_key, key_lparam);
  } catch (...) {
    Report(*life, std::current_exception());
    return;
  }
  // The shortcut has run: the key must not reach the page as well.
  if (handled) args->put_Handled(true);
}

void BrowserControl::GotFocus() {
  const std::shared_ptr<Life> life = life_;
  web_view_focus_event_active_ = true;
  DoEnter();
  if (life->control != nullptr) web_view_focus_event_active_ = false;
}

void BrowserControl::DevToolsProtocolEventReceived(
    const std::string& cdp_event_name,
    const std::shared_ptr<port::DevToolsProtocolEventReceivedEventArgs>& args) {
  if (!OnDevToolsProtocolEventReceived) return;
  std::string parameter_json;
  args->get_ParameterObjectAsJson(&parameter_json);  // not checked: empty when not written
  Raise(OnDevToolsProtocolEventReceived, cdp_event_name, parameter_json);
}

}  // namespace lumo
