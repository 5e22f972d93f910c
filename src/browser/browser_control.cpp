/*
 * Hosts one engine web view in a window and turns the engine's reports into the control's events.
 * Creation runs in stages, first the environment, then the web view and its settings, with the UI
 * task queue between them; a creation number lets an overtaken stage notice and stop. Handlers may
 * destroy the control or restart it, so callbacks reach it through a shared Life record whose
 * pointer the destructor clears. StoreLastError keeps the latest recorded engine result. Without a
 * web view, Navigate keeps the address for the creation to load.
 */
#include "browser/browser_control.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace lumo {
namespace {

using port::HRESULT;
using port::Succeeded;

// Nothing but spaces and control characters, as a trim would leave empty.
bool IsBlank(const std::string& text) {
  for (char c : text) {
    // The cast matters: where char is signed, the bytes of non-ASCII UTF-8 characters are negative
    // and would count as blank.
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

// Folds ASCII case by hand, so the locale plays no part: "About:Blank" matches, while
// "about:blank#a" already fails on its length.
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

// Rethrowing is how the type of a stored exception is found. The engine's code is printed in
// hexadecimal when there is one, and a thrown value that is no std::exception still gets a line.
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
  // The wrapper holds Life weakly, so a callback kept by the engine or the queue does not keep it
  // alive. A call after the control is gone does nothing. The strong reference taken for the call
  // lets Report look at Life even when the routine has destroyed the control.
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

// A task still waiting when the control is destroyed runs as a no-op, because Guard looks at Life
// before the task.
void BrowserControl::Queue(std::function<void()> task) { post_task_(Guard(std::move(task))); }

// Answers whether the control still exists after the handler, so a caller that goes on to use
// members must stop on false. An unset event answers true. A handler's exception is reported and
// does not change the answer.
template <typename Event, typename... Args>
bool BrowserControl::Raise(const Event& event, Args&&... args) {
  if (!event) return true;
  const Event handler = event;  // it may reassign the event or destroy the control
  // Held in a local, because the member life_ is gone once the handler has destroyed the control.
  const std::shared_ptr<Life> life = life_;
  try {
    handler(std::forward<Args>(args)...);
  } catch (...) {
    Report(*life, std::current_exception());
  }
  return life->control != nullptr;
}

// Answers null when no handler is set, which callers turn into the engine's default answer. After
// Raise only locals are used, since the handler may have destroyed the control.
template <typename EventArgs, typename Event, typename Reported>
std::shared_ptr<EventArgs> BrowserControl::RaiseWithArgs(const Event& event, Reported&& report) {
  if (!event) return nullptr;
  auto args = std::make_shared<EventArgs>(std::forward<Reported>(report));
  {
    // The inner block ends the wrapper before the args expire.
    BrowserEventArgs<EventArgs> wrapper(args);
    Raise(event, wrapper);
  }
  if constexpr (std::is_base_of_v<AnswerableEventArgs, EventArgs>) args->Expire();
  return args;
}

// Needs only the Life record, so it also works when the control is gone; HandleException went with
// it, and stderr is what remains.
void BrowserControl::Report(const Life& life, std::exception_ptr error) {
  if (life.control != nullptr) {
    life.control->ReportException(std::move(error));
  } else {
    WriteErrorToStderr(error);
  }
}

void BrowserControl::ReportException(std::exception_ptr error) {
  if (HandleException) {
    // Copied, because the sink may reassign HandleException or destroy the control while it runs.
    const auto sink = HandleException;
    try {
      sink(error);
      return;
    } catch (...) {
      // A sink that throws has not dealt with the error; its own exception takes the place of the
      // first one and goes to stderr.
      error = std::current_exception();
    }
  }
  WriteErrorToStderr(error);
}

// ---- The engine's client ---------------------------------------------------------------------

// What the web view reports to. It reaches the control only while attached (from the
// announcement of the web view's creation until the web view closes) and turns each report
// into the control's event; a report it cannot deliver gets the engine's default answer.
class BrowserControl::Client final : public port::EngineClient {
 public:
  explicit Client(BrowserControl* control) : control_(control) {}
  // Until this call Deliver answers its fallback, so a report made during creation reaches no
  // handler.
  void Attach() { attached_ = true; }
  // Final for this client: CreateController makes a new one for the next web view.
  void Detach() { control_ = nullptr; }

  bool OnNavigationStarting(const port::NavigationStart& navigation) override {
    return Deliver(false, [&](BrowserControl& c) {
      auto args = c.RaiseWithArgs<NavigationStartingEventArgs>(c.OnNavigationStarting, navigation);
      // Raise catches what the handler throws, so the args are read even after an exception, and a
      // cancel set before the throw still counts.
      return args && args->cancel();
    });
  }
  bool OnFrameNavigationStarting(const port::NavigationStart& navigation) override {
    return Deliver(false, [&](BrowserControl& c) {
      auto args =
          c.RaiseWithArgs<NavigationStartingEventArgs>(c.OnFrameNavigationStarting, navigation);
      return args && args->cancel();
    });
  }
  void OnNavigationCompleted(const port::NavigationEnd& navigation) override {
    Tell([&](BrowserControl& c) {
      c.Raise(c.OnNavigationCompleted, navigation.is_success, navigation.web_error_status);
    });
  }
  void OnFrameNavigationCompleted(const port::NavigationEnd& navigation) override {
    Tell([&](BrowserControl& c) {
      c.Raise(c.OnFrameNavigationCompleted, navigation.is_success, navigation.web_error_status);
    });
  }
  void OnSourceChanged(bool is_new_document) override {
    Tell([&](BrowserControl& c) { c.Raise(c.OnSourceChanged, is_new_document); });
  }
  void OnHistoryChanged() override {
    Tell([&](BrowserControl& c) { c.Raise(c.OnHistoryChanged); });
  }
  void OnContentLoading(bool is_error_page, uint64_t navigation_id) override {
    Tell([&](BrowserControl& c) { c.Raise(c.OnContentLoading, is_error_page, navigation_id); });
  }
  void OnDocumentTitleChanged() override {
    Tell([&](BrowserControl& c) {
      // Tested here so that the title is fetched only when someone listens; fetching it also
      // overwrites the last error code.
      if (c.OnDocumentTitleChanged) c.Raise(c.OnDocumentTitleChanged, c.DocumentTitle());
    });
  }
  bool OnNewWindowRequested(const port::NewWindowRequest& request) override {
    return Deliver(false, [&](BrowserControl& c) {
      auto args = c.RaiseWithArgs<NewWindowRequestedEventArgs>(c.OnNewWindowRequested, request);
      return args && args->handled();
    });
  }
  void OnWebResourceRequested(const port::ResourceRequest& request,
                              port::Responder respond) override {
    // The engine waits for its answer however the report ends.
    auto args = std::make_shared<WebResourceRequestedEventArgs>(request, std::move(respond));
    Tell([&](BrowserControl& c) {
      if (c.OnWebResourceRequested) {
        WebResourceRequestedArgs wrapper(args);
        c.Raise(c.OnWebResourceRequested, wrapper);
      }
    });
    // Reached also when the client is detached, no handler is set or the handler throws, because
    // Tell skips or reports but lets nothing escape. RaiseWithArgs would not do here, as it makes
    // no args without a handler.
    args->HandlerReturned();
  }
  port::ScriptDialogAnswer OnScriptDialogOpening(const port::ScriptDialog& dialog) override {
    return Deliver(port::ScriptDialogAnswer{}, [&](BrowserControl& c) {
      auto args = c.RaiseWithArgs<ScriptDialogOpeningEventArgs>(c.OnScriptDialogOpening, dialog);
      return args ? args->answer() : port::ScriptDialogAnswer{};
    });
  }
  port::PermissionState OnPermissionRequested(const port::PermissionRequest& request) override {
    return Deliver(port::PermissionState::kDefault, [&](BrowserControl& c) {
      auto args =
          c.RaiseWithArgs<PermissionRequestedEventArgs>(c.OnPermissionRequested, request);
      return args ? args->state() : port::PermissionState::kDefault;
    });
  }
  void OnProcessFailed(port::ProcessFailedKind kind) override {
    Tell([&](BrowserControl& c) { c.Raise(c.OnProcessFailed, kind); });
  }
  void OnWebMessageReceived(const port::WebMessage& message) override {
    Tell([&](BrowserControl& c) {
      c.RaiseWithArgs<WebMessageReceivedEventArgs>(c.OnWebMessageReceived, message);
    });
  }
  void OnContainsFullScreenElementChanged() override {
    Tell([&](BrowserControl& c) { c.ContainsFullScreenElementChanged(); });
  }
  void OnWindowCloseRequested() override {
    Tell([&](BrowserControl& c) { c.Raise(c.OnWindowCloseRequested); });
  }
  void OnZoomFactorChanged() override {
    Tell([&](BrowserControl& c) {
      // As with the title, the engine is asked only when there is a listener.
      if (c.OnZoomFactorChanged) c.Raise(c.OnZoomFactorChanged, c.ZoomFactor());
    });
  }
  bool OnMoveFocusRequested(port::MoveFocusReason reason) override {
    return Deliver(false, [&](BrowserControl& c) { return c.MoveFocusRequested(reason); });
  }
  void OnFocusChanged(bool got_focus) override {
    Tell([&](BrowserControl& c) {
      if (got_focus) {
        c.GotFocus();
      } else {
        c.DoExit();
      }
    });
  }
  bool OnAcceleratorKeyPressed(const port::KeyPress& key) override {
    return Deliver(false, [&](BrowserControl& c) { return c.AcceleratorKeyPressed(key); });
  }
  void OnDevToolsProtocolEvent(const std::string& event_name,
                               const std::string& parameter_json) override {
    Tell([&](BrowserControl& c) {
      // Only names subscribed on the present web view pass; CloseWebView empties the set.
      if (c.dev_tools_protocol_events_.count(event_name) != 0) {
        c.Raise(c.OnDevToolsProtocolEventReceived, event_name, parameter_json);
      }
    });
  }

 private:
  // Runs `body` on the control when the report may reach it; `fallback` otherwise. What
  // escapes the body is reported, never thrown back into the engine.
  template <typename R, typename Body>
  R Deliver(R fallback, Body&& body) {
    if (control_ == nullptr || !attached_) return fallback;
    // Taken before the body runs, since the body may destroy the control, which sets control_ to
    // null before the catch needs Life.
    const std::shared_ptr<Life> life = control_->life_;
    try {
      return body(*control_);
    } catch (...) {
      BrowserControl::Report(*life, std::current_exception());
      return fallback;
    }
  }

  // Deliver for reports that answer nothing.
  template <typename Body>
  void Tell(Body&& body) {
    // The 0 is a dummy answer, there because Deliver has to return a value.
    Deliver(0, [&](BrowserControl& c) {
      body(c);
      return 0;
    });
  }

  // Not owned. CloseWebView clears it through Detach, also from the control's destructor, so it
  // does not outlive its target.
  BrowserControl* control_;
  bool attached_ = false;
};

// ---- Lifecycle -------------------------------------------------------------------------------

BrowserControl::BrowserControl(port::WebViewEngineFactory& engine, PostTask post_task)
    : engine_(engine), post_task_(std::move(post_task)), life_(std::make_shared<Life>()) {
  // Every creation passes through the queue at some stage, so without one no web view could be
  // finished.
  if (!post_task_) throw std::invalid_argument("the browser control needs a UI task queue");
  life_->control = this;
}

BrowserControl::~BrowserControl() {
  life_->control = nullptr;  // from here on, engine handlers and queued tasks do nothing
  CloseWebView();
}

// A creation sets these in the order environment, web view, settings, so one that is only partly
// done answers false.
bool BrowserControl::WebViewCreated() const {
  return environment_ && web_view_ && settings_;
}

// Records successes too, so a good call overwrites an earlier failure. Callers use the answer
// directly in their conditions.
bool BrowserControl::StoreLastError(HRESULT hr) {
  {
    std::lock_guard<std::mutex> lock(crit_sec_);
    last_error_code_.store(hr, std::memory_order_relaxed);
  }
  return Succeeded(hr);
}

// Holds until the next InitializeWebView, which puts the ratio back to 1.
void BrowserControl::SetSizeRatio(double ratio) {
  size_ratio_ = ratio;
  LayOut();
}

void BrowserControl::SetParentWindow(void* native_handle) {
  parent_ = native_handle;
  // Null only records that there is no window. An existing web view stays where it is, and a
  // creation that has not yet reached CreateController fails there.
  if (native_handle == nullptr) return;
  // The web view lives in the window it was created on; moving the control to
  // another one means building it again there.
  if (web_view_ && native_handle != web_view_parent_) {
    ReinitializeWebView();
    return;
  }
  // Does nothing when the web view already lives in this window.
  CreateWebView();
}

void BrowserControl::CreateWebView() {
  // A failed state does not block, so calling this again after a failure starts a new attempt.
  if (web_view_ || state_ == ControlState::kCreating) return;
  state_ = ControlState::kCreating;
  // Started from the queue, so the caller returns before the engine is asked.
  // A ReinitializeWebView in between has started a creation already.
  const uint64_t creation = creation_;
  Queue([this, creation] {
    // If creation_ was 3 when the task was queued and a ReinitializeWebView has since made it 4,
    // the task sees 3 against 4 and leaves the newer creation alone.
    if (creation == creation_) InitializeWebView();
  });
}

// Unlike CreateWebView, this replaces an existing web view and asks the engine before it returns.
void BrowserControl::ReinitializeWebView() { InitializeWebView(); }

void BrowserControl::ReinitializeWebViewWithNewBrowser() {
  // Has to come first: the process ID can be read only while the old web view exists, and
  // InitializeWebView closes it.
  CloseBrowserProcess();
  ReinitializeWebView();
}

void BrowserControl::InitializeWebView() {
  CloseWebView();
  size_ratio_ = 1.0;
  web_view_focus_event_active_ = false;
  // A new number makes every earlier creation stale: its pending stages compare their own copy
  // with creation_ and stop.
  const uint64_t creation = ++creation_;
  const HRESULT hr = engine_.CreateCoreWebView2Environment(Guard(
      [this, creation](HRESULT result, std::shared_ptr<port::WebViewEnvironment> environment) {
        CreateEnvironmentCompleted(creation, result, std::move(environment));
      }));
  // A missing loader or a refused call: reported like a failed environment, through the queue.
  if (!StoreLastError(hr)) {
    // Queued, so that the creation event is not raised inside the caller's own call.
    Queue([this, creation, hr] {
      if (creation == creation_) CreationFailed(hr);
    });
  }
}

void BrowserControl::CreateEnvironmentCompleted(
    uint64_t creation, HRESULT result, std::shared_ptr<port::WebViewEnvironment> environment) {
  if (creation != creation_) return;  // a newer creation replaced this one
  // Success without an object counts as a failure, so the stages after this one can rely on the
  // pointer.
  if (Succeeded(result) && !environment) result = port::kE_UNEXPECTED;
  if (StoreLastError(result)) {
    environment_ = std::move(environment);
    // Both outcomes go on from the queue, outside the engine's callback. Another creation may
    // start before the task runs, so the number is checked again there.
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
    // outcome as a refused creation call.
    StoreLastError(port::kE_INVALID_STATE);
    CreationFailed(port::kE_INVALID_STATE);
    return;
  }
  // Not Guard: a web view that arrives after the control is gone must still be closed.
  auto completed = [life = std::weak_ptr<Life>(life_), creation, parent](
                       HRESULT result, std::shared_ptr<port::WebView> web_view) {
    const std::shared_ptr<Life> alive = life.lock();
    if (!alive || alive->control == nullptr) {
      // The engine still hands over the web view, and nobody else is left to close it.
      if (web_view) web_view->Close();
      return;
    }
    try {
      alive->control->CreateWebViewCompleted(creation, parent, result, std::move(web_view));
    } catch (...) {
      Report(*alive, std::current_exception());
    }
  };
  // Made before the call because the engine takes it along, but it stays unattached until the
  // creation event has been raised.
  client_ = std::make_shared<Client>(this);
  // Passes the local copy of the window, the same one the completion captured, so web_view_parent_
  // names the window really used even if parent_ changes meanwhile.
  const HRESULT hr = environment_->CreateWebView(parent, client_, std::move(completed));
  if (!StoreLastError(hr)) CreationFailed(hr);
}

void BrowserControl::CreateWebViewCompleted(uint64_t creation, void* parent, HRESULT result,
                                            std::shared_ptr<port::WebView> web_view) {
  if (creation != creation_) {
    // Replaced by a newer creation: this web view would host an orphan browser.
    if (web_view) web_view->Close();
    return;
  }
  if (Succeeded(result) && !web_view) result = port::kE_UNEXPECTED;
  bool ok = StoreLastError(result);
  if (ok) {
    web_view_ = std::move(web_view);
    web_view_parent_ = parent;
    std::shared_ptr<port::WebViewSettings> settings;
    HRESULT hr = web_view_->get_Settings(&settings);
    if (Succeeded(hr) && !settings) hr = port::kE_UNEXPECTED;
    // A web view whose settings cannot be obtained counts as a failed creation, and CreationFailed
    // closes it again.
    ok = StoreLastError(hr);
    settings_ = ok ? std::move(settings) : nullptr;
  }
  if (!ok) {
    // The code is that of whichever step failed last, the web view or its settings.
    CreationFailed(LastErrorCode());
    return;
  }

  state_ = ControlState::kCreated;
  // False means that the handler destroyed the control, and no member may be touched after that.
  if (!Raise(OnCreateWebViewCompleted, result)) return;
  // The handler may have closed the web view or started another creation.
  if (web_view_ && client_) {
    client_->Attach();
    LayOut();
  }
  // Navigate stores an address only while there is no web view, and it is not cleared here, so a
  // web view built later loads it again. If the handler closed the web view, this merely stores
  // the same address once more.
  if (!last_url_.empty()) Navigate(last_url_);
}

void BrowserControl::CreationFailed(HRESULT code) {
  // Whatever the failed creation obtained goes, so that the next parent or CreateWebView
  // starts a creation afresh.
  CloseWebView();
  // Set before the event is raised, because CreateWebView returns at once while the state is
  // kCreating and a handler could not start another attempt.
  state_ = ControlState::kFailed;
  // A handler takes over the report. Only without one does the failure become a BrowserError for
  // HandleException or stderr.
  if (OnCreateWebViewCompleted) {
    Raise(OnCreateWebViewCompleted, code);
    return;
  }
  Queue([this, code] {
    ReportException(std::make_exception_ptr(BrowserError(kEdgeCreateFailedMessage, code)));
  });
}

void BrowserControl::CloseWebView() {
  // The client goes first: nothing the engine reports while closing reaches the handlers.
  if (client_) {
    client_->Detach();
    client_.reset();
  }
  // The subscriptions belong to the web view being closed. If the names stayed,
  // SubscribeToCDPEvent would take them for done and skip them on the next one.
  dev_tools_protocol_events_.clear();
  // A second call finds no web view and closes nothing, so callers need not check first.
  if (web_view_) {
    web_view_->Close();
    web_view_.reset();
    web_view_parent_ = nullptr;
  }
}

void BrowserControl::CloseBrowserProcess() {
  // Read before closing, as it needs the web view. It is 0 when there is none or the engine
  // refuses, and then no event is raised.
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
  if (!web_view_) return;
  const port::Rect& client = client_rect_;
  port::Rect bounds = client;
  // With a client 801 wide from left 0 and a ratio of 0.5, the right edge is 400.5 and becomes
  // 400. The subtraction is done in double, so far-apart edges cannot overflow int. A NaN ratio
  // gives the left edge, a width of zero.
  bounds.right = TruncateToInt(
      (static_cast<double>(client.right) - client.left) * size_ratio_ + client.left, client.left);
  bounds.bottom = TruncateToInt(
      (static_cast<double>(client.bottom) - client.top) * size_ratio_ + client.top, client.top);
  StoreLastError(web_view_->put_Bounds(bounds));
}

// The owner's choice is kept in visible_ even when there is no web view, and SetMinimized reads
// it.
void BrowserControl::SetVisible(bool visible) {
  visible_ = visible;
  if (web_view_) StoreLastError(web_view_->put_IsVisible(visible));
}

// visible_ is left unchanged: a web view hidden by its owner, then minimized and restored, gets
// true && false and stays hidden.
void BrowserControl::SetMinimized(bool minimized) {
  // Restored, the web view shows again only if the owner had not hidden it.
  if (web_view_) StoreLastError(web_view_->put_IsVisible(!minimized && visible_));
}

void BrowserControl::DoEnter() {
  // The handler may have destroyed the control, and the test below reads its members.
  if (!Raise(OnEnter)) return;
  // When the web view took focus itself, handing it focus again would loop.
  if (!web_view_focus_event_active_ && web_view_) {
    StoreLastError(web_view_->MoveFocus(port::MoveFocusReason::kProgrammatic));
  }
}

void BrowserControl::DoExit() { Raise(OnExit); }

void BrowserControl::SetFocus() {
  if (web_view_) StoreLastError(web_view_->MoveFocus(port::MoveFocusReason::kProgrammatic));
}

// ---- Operations ------------------------------------------------------------------------------

bool BrowserControl::Navigate(const std::string& url) {
  // False has two meanings: the engine refused the address, or there is no web view and the
  // address was put aside.
  if (web_view_) return StoreLastError(web_view_->Navigate(url));
  // A blank address does not displace the one already waiting.
  if (!IsBlank(url)) last_url_ = url;
  return false;
}

bool BrowserControl::NavigateToString(const std::string& html_content) {
  // Unlike an address, the content is not kept: without a web view it is dropped and the answer is
  // false.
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
  // Without a web view the script is dropped and OnExecuteScript is not raised, so a caller must
  // not wait for it.
  if (!web_view_) return;
  // The call's own result is not recorded: the completion reports the outcome.
  web_view_->ExecuteScript(java_script,
                           Guard([this](HRESULT error_code, const std::string& result_json) {
                             Raise(OnExecuteScript, error_code, result_json);
                           }));
}

void BrowserControl::AddWebResourceRequestedFilter(const std::string& url,
                                                   port::ResourceContext context) {
  // The filter is handed to the present web view and not remembered here, so a web view built
  // later gets none from this class.
  if (web_view_) StoreLastError(web_view_->AddWebResourceRequestedFilter(url, context));
}

void BrowserControl::RemoveWebResourceRequestedFilter(const std::string& url,
                                                      port::ResourceContext context) {
  if (web_view_) StoreLastError(web_view_->RemoveWebResourceRequestedFilter(url, context));
}

void BrowserControl::SubscribeToCDPEvent(const std::string& cdp_event_name) {
  // A name already subscribed is not sent to the engine twice.
  if (!web_view_ || dev_tools_protocol_events_.count(cdp_event_name) != 0) return;
  // A refused subscription is not kept, so a later call tries again.
  if (StoreLastError(web_view_->SubscribeToDevToolsProtocolEvent(cdp_event_name))) {
    dev_tools_protocol_events_.insert(cdp_event_name);
  }
}

void BrowserControl::CapturePreview(const std::string& file_name, PreviewFormat format) {
  // Without a web view nothing is written and no completion event follows.
  if (!web_view_) return;
  const port::PreviewImageFormat engine_format = format == PreviewFormat::kJpeg
                                                     ? port::PreviewImageFormat::kJpeg
                                                     : port::PreviewImageFormat::kPng;
  // Two results are involved: the one recorded here tells whether the engine accepted the call,
  // and the event carries the outcome of the capture.
  StoreLastError(web_view_->CapturePreview(engine_format, file_name, Guard([this](HRESULT result) {
                                             Raise(OnCapturePreviewCompleted, result);
                                           })));
}

// ---- Properties of the browser ---------------------------------------------------------------

double BrowserControl::ZoomFactor() {
  double zoom = 0.0;
  // 0 stands for "no answer", either because there is no web view or because the call failed.
  if (!web_view_ || !StoreLastError(web_view_->get_ZoomFactor(&zoom))) return 0.0;
  return zoom;
}

void BrowserControl::SetZoomFactor(double zoom_factor) {
  if (web_view_) StoreLastError(web_view_->put_ZoomFactor(zoom_factor));
}

std::string BrowserControl::DocumentTitle() {
  std::string title;
  if (!web_view_ || !StoreLastError(web_view_->get_DocumentTitle(&title))) return {};
  return title;
}

std::string BrowserControl::LocationURL() {
  std::string url;
  // The blank page counts as no location, so its answer is empty just as without a web view.
  if (!web_view_ || !StoreLastError(web_view_->get_Source(&url)) || IsAboutBlank(url)) return {};
  return url;
}

bool BrowserControl::CanGoBack() {
  bool value = false;
  // False covers a missing web view, a failed call and a real no; only the failed call leaves a
  // failure in the last error code.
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
    // With a web view the version is that of the environment it was created from; otherwise the
    // engine factory is asked, so it can be read before any creation.
    hr = environment_ ? environment_->get_BrowserVersionString(&version) : port::kE_UNEXPECTED;
  } else {
    hr = engine_.GetBrowserVersionString(&version);
  }
  return StoreLastError(hr) ? version : std::string();
}

// ---- Settings --------------------------------------------------------------------------------

bool BrowserControl::ReadSetting(port::Setting setting) {
  bool value = false;
  // A failed read throws just as missing settings do, because no bool could express it.
  if (settings_ && StoreLastError(settings_->Get(setting, &value))) return value;
  throw BrowserError(kEdgeNotInstantiatedMessage, port::kE_FAIL);
}

void BrowserControl::WriteSetting(port::Setting setting, bool value) {
  if (!settings_) throw BrowserError(kEdgeNotInstantiatedMessage, port::kE_FAIL);
  // A refusal by the engine is only recorded here; the exception is kept for missing settings.
  StoreLastError(settings_->Put(setting, value));
}

// The accessors from here to the zoom control each pass one setting to ReadSetting or
// WriteSetting, so they throw as long as no settings object has been obtained.
bool BrowserControl::BuiltInErrorPageEnabled() { return ReadSetting(port::Setting::kBuiltInErrorPage); }
void BrowserControl::SetBuiltInErrorPageEnabled(bool value) { WriteSetting(port::Setting::kBuiltInErrorPage, value); }
bool BrowserControl::DefaultContextMenusEnabled() { return ReadSetting(port::Setting::kDefaultContextMenus); }
void BrowserControl::SetDefaultContextMenusEnabled(bool value) { WriteSetting(port::Setting::kDefaultContextMenus, value); }
bool BrowserControl::DefaultScriptDialogsEnabled() { return ReadSetting(port::Setting::kDefaultScriptDialogs); }
void BrowserControl::SetDefaultScriptDialogsEnabled(bool value) { WriteSetting(port::Setting::kDefaultScriptDialogs, value); }
bool BrowserControl::DevToolsEnabled() { return ReadSetting(port::Setting::kDevTools); }
void BrowserControl::SetDevToolsEnabled(bool value) { WriteSetting(port::Setting::kDevTools, value); }
bool BrowserControl::ScriptEnabled() { return ReadSetting(port::Setting::kScript); }
void BrowserControl::SetScriptEnabled(bool value) { WriteSetting(port::Setting::kScript, value); }
bool BrowserControl::StatusBarEnabled() { return ReadSetting(port::Setting::kStatusBar); }
void BrowserControl::SetStatusBarEnabled(bool value) { WriteSetting(port::Setting::kStatusBar, value); }
bool BrowserControl::WebMessageEnabled() { return ReadSetting(port::Setting::kWebMessage); }
void BrowserControl::SetWebMessageEnabled(bool value) { WriteSetting(port::Setting::kWebMessage, value); }
bool BrowserControl::ZoomControlEnabled() { return ReadSetting(port::Setting::kZoomControl); }
void BrowserControl::SetZoomControlEnabled(bool value) { WriteSetting(port::Setting::kZoomControl, value); }

// ---- What the engine reports -----------------------------------------------------------------

void BrowserControl::ContainsFullScreenElementChanged() {
  if (!OnContainsFullScreenElementChanged) return;
  bool contains = false;
  // When the state cannot be read no event is raised, so that a listener is not given a guessed
  // value.
  if (web_view_ && StoreLastError(web_view_->get_ContainsFullScreenElement(&contains))) {
    Raise(OnContainsFullScreenElementChanged, contains);
  }
}

bool BrowserControl::MoveFocusRequested(port::MoveFocusReason reason) {
  // Reasons other than next and previous raise nothing below; for those two the argument tells the
  // direction, true being forward.
  if (!SelectNextControl) return false;
  // Not marked handled: the engine's own focus handling goes on.
  if (reason == port::MoveFocusReason::kNext) {
    Raise(SelectNextControl, true);
  } else if (reason == port::MoveFocusReason::kPrevious) {
    Raise(SelectNextControl, false);
  }
  return false;
}

bool BrowserControl::AcceleratorKeyPressed(const port::KeyPress& key) {
  if (!IsShortcut) return false;
  // Called directly instead of through Raise, which would drop the handler's answer. The copies of
  // the handler and of Life serve if it reassigns the event or destroys the control.
  const auto is_shortcut = IsShortcut;
  const std::shared_ptr<Life> life = life_;
  try {
    // A shortcut that has run keeps the key from the page as well.
    return is_shortcut(key.kind, key.virtual_key, key.lparam);
  } catch (...) {
    Report(*life, std::current_exception());
    // A handler that throws leaves the key to the page.
    return false;
  }
}

void BrowserControl::GotFocus() {
  const std::shared_ptr<Life> life = life_;
  // Tells DoEnter that the web view already has the focus, so that it raises OnEnter without
  // handing the focus back. It is cleared afterwards only if the control outlived the handler.
  web_view_focus_event_active_ = true;
  DoEnter();
  if (life->control != nullptr) web_view_focus_event_active_ = false;
}

}  // namespace lumo
