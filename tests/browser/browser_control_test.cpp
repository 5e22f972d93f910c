/*
 * Drives a BrowserControl against a headless engine and checks its creation, teardown, layout,
 * properties, settings and events. A test gives the control a parent window, which queues
 * creation, then runs the platform's queue until the engine's completions have come back through
 * it. After that it either calls the control and reads what the fake web view recorded, or fires a
 * report on the fake and looks at which event of the control was raised. The fixture's handlers
 * collect creation results and escaped exceptions in two shared vectors, so a test that replaces
 * the control goes on with the same records. A derived fixture keeps the engine's completions in a
 * queue of their own, so that they can arrive after the control was re-created or destroyed.
 */
#include "browser/browser_control.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fakes/headless_engine.h"
#include "fakes/headless_platform.h"

namespace lumo {
namespace {

using port::HeadlessController;
using port::HeadlessWebView;
using port::HRESULT;
using State = BrowserControl::ControlState;

// The failure code that the tests inject into the fakes. Finding the same value in LastErrorCode
// or in a completion shows that the engine's own code was passed on and not replaced by a general
// one. The stderr test also looks for its hex digits, 80070005, so a change here has to be made
// there too.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80070005);  // E_ACCESSDENIED

// What the engine reports, by the control's event (or hook) each one raises.
const std::vector<std::string> kAllReports = {
    "NavigationStarting",   "FrameNavigationStarting", "NavigationCompleted",
    "FrameNavigationCompleted", "SourceChanged",        "HistoryChanged",
    "ContentLoading",       "DocumentTitleChanged",    "NewWindowRequested",
    "WebResourceRequested", "ScriptDialogOpening",     "PermissionRequested",
    "ProcessFailed",        "WebMessageReceived",      "ContainsFullScreenElementChanged",
    "WindowCloseRequested", "ZoomFactorChanged",       "SelectNextControl",
    "Enter",                "Exit",                    "IsShortcut",
    "DevToolsProtocolEventReceived"};

// A control over the headless engine. By default engine completions and the
// control's tasks share the platform's queue, as they share the UI loop in the
// runtime; Pump runs it dry.
class EdgeBrowserTest : public ::testing::Test {
 protected:
  // Sends the engine's completions to the platform's queue, where the control's own tasks go as
  // well, so one Pump covers both. The control built here has no parent window yet, so nothing is
  // queued until a test calls SetParentWindow or Create.
  EdgeBrowserTest() {
    engine().post_task = [this](std::function<void()> task) {
      platform_.PostTask(std::move(task));
    };
    browser_ = MakeBrowser();
  }

  port::HeadlessEngineFactory& engine() { return platform_.engine(); }

  // Builds a control whose handlers write to the fixture's vectors and capture the fixture, not
  // the control. Several controls made in one test therefore share completions_ and errors_, and a
  // test that counts entries must clear them or allow for the earlier ones. A test may overwrite
  // either handler afterwards.
  std::unique_ptr<BrowserControl> MakeBrowser() {
    auto browser = std::make_unique<BrowserControl>(
        engine(), [this](std::function<void()> task) { platform_.PostTask(std::move(task)); });
    browser->OnCreateWebViewCompleted = [this](HRESULT hr) { completions_.push_back(hr); };
    browser->HandleException = [this](std::exception_ptr error) { errors_.push_back(error); };
    return browser;
  }

  // Runs until the queue is empty, including tasks that are queued by the tasks being run.
  // Creation needs this, since the environment completion leads to a further request for the web
  // view. In EdgeBrowserLateTest it covers just the control's tasks, because the engine's
  // completions wait elsewhere.
  void Pump() { platform_.RunMessageLoop(); }

  // Gives the control its window and runs creation to its end.
  void Create(void* window = nullptr) {
    // A null argument stands for window_a_. After a failed creation, a second call with the same
    // window starts another attempt, which is how the failure tests retry. While the control is
    // creating or created, the same window starts nothing.
    browser_->SetParentWindow(window != nullptr ? window : &window_a_);
    Pump();
  }

  // Answers the engine's current web view, which after a re-creation is the new one. A test that
  // wants to look at the replaced view has to save the pointer before the control is rebuilt.
  HeadlessWebView* web_view() { return engine().web_view(); }
  // A HeadlessController converts to a HeadlessWebView, which is why tests pass controllers to
  // Heard and read navigations from them. The engine keeps its controllers in a list, so a saved
  // pointer can still be read after the control has closed that web view or has itself been
  // destroyed.
  HeadlessController* controller() { return engine().controller(); }

  // Assigns every event of `browser` (the fixture's control by default) to record its name,
  // makes `view` report each happening once, and answers the names of the events raised.
  std::vector<std::string> Heard(HeadlessWebView& view, BrowserControl* browser = nullptr) {
    BrowserControl& b = browser != nullptr ? *browser : *browser_;
    // The log is shared with the handlers because they stay assigned to the control after Heard
    // returns. A reference to a local vector would dangle as soon as a later report raised one of
    // them.
    auto heard = std::make_shared<std::vector<std::string>>();
    // Builds one recorder per event name. The variadic generic lambda accepts whatever arguments
    // an event carries and ignores them, so one helper fits handlers with quite different
    // signatures.
    auto note = [heard](const char* name) { return [heard, name](auto&&...) { heard->push_back(name); }; };
    b.OnNavigationStarting = note("NavigationStarting");
    b.OnFrameNavigationStarting = note("FrameNavigationStarting");
    b.OnNavigationCompleted = note("NavigationCompleted");
    b.OnFrameNavigationCompleted = note("FrameNavigationCompleted");
    b.OnSourceChanged = note("SourceChanged");
    b.OnHistoryChanged = note("HistoryChanged");
    b.OnContentLoading = note("ContentLoading");
    b.OnDocumentTitleChanged = note("DocumentTitleChanged");
    b.OnNewWindowRequested = note("NewWindowRequested");
    b.OnWebResourceRequested = note("WebResourceRequested");
    b.OnScriptDialogOpening = note("ScriptDialogOpening");
    b.OnPermissionRequested = note("PermissionRequested");
    b.OnProcessFailed = note("ProcessFailed");
    b.OnWebMessageReceived = note("WebMessageReceived");
    b.OnContainsFullScreenElementChanged = note("ContainsFullScreenElementChanged");
    b.OnWindowCloseRequested = note("WindowCloseRequested");
    b.OnZoomFactorChanged = note("ZoomFactorChanged");
    b.SelectNextControl = note("SelectNextControl");
    b.OnEnter = note("Enter");
    b.OnExit = note("Exit");
    // Cannot use note, because this hook has to answer a bool. Answering false leaves the key
    // unhandled, so that recording it does not change the outcome.
    b.IsShortcut = [heard](port::KeyEventKind, uint32_t, int32_t) {
      heard->push_back("IsShortcut");
      return false;
    };
    b.OnDevToolsProtocolEventReceived = note("DevToolsProtocolEventReceived");
    // The firing order below is the order of kAllReports, and a test compares the two as whole
    // vectors. A new event needs its recorder, its firing and its name at the same position in
    // that list. Order matters here, while the order of the assignments above does not.
    view.FireNavigationStarting("file:///a.html");
    view.FireFrameNavigationStarting("file:///frame.html");
    view.FireNavigationCompleted(std::make_shared<port::HeadlessNavigationCompletedArgs>());
    view.FireFrameNavigationCompleted(std::make_shared<port::HeadlessNavigationCompletedArgs>());
    view.FireSourceChanged(true);
    view.FireHistoryChanged();
    view.FireContentLoading(false, 1);
    view.FireDocumentTitleChanged("title");
    view.FireNewWindowRequested(std::make_shared<port::HeadlessNewWindowRequestedArgs>("x"));
    view.FireWebResourceRequested(std::make_shared<port::HeadlessWebResourceRequestedArgs>("x"));
    view.FireScriptDialogOpening(std::make_shared<port::HeadlessScriptDialogOpeningArgs>());
    view.FirePermissionRequested(std::make_shared<port::HeadlessPermissionRequestedArgs>());
    view.FireProcessFailed(std::make_shared<port::HeadlessProcessFailedArgs>());
    view.FireWebMessageReceived(port::HeadlessWebMessageReceivedArgs::Json("file:///", "1"));
    view.FireContainsFullScreenElementChanged(false);
    view.FireWindowCloseRequested();
    view.FireZoomFactorChanged(1.0);
    view.FireMoveFocusRequested(std::make_shared<port::HeadlessMoveFocusRequestedArgs>());
    view.FireGotFocus();
    view.FireLostFocus();
    view.FireAcceleratorKeyPressed(std::make_shared<port::HeadlessAcceleratorKeyPressedArgs>());
    // Puts the name on the fake's list for this one firing, without the control having asked.
    // Whether the control raises its event still depends on its own SubscribeToCDPEvent: after
    // such a call all 22 names are heard, without it 21. The entry is removed afterwards so that
    // tests which compare the list are not disturbed.
    view.devtools_subscriptions.push_back("Log.entryAdded");
    view.FireDevToolsProtocolEvent("Log.entryAdded", "{}");
    view.devtools_subscriptions.pop_back();
    return *heard;
  }

  // The message of the only reported exception, which must be an BrowserError.
  std::pair<std::string, HRESULT> OnlyEdgeError() {
    // EXPECT is used because ASSERT needs a function that returns void. The check for an empty
    // vector must therefore follow, or front() would be called on nothing. On a missing error or
    // one of another type the test has already failed, and the empty pair just lets it go on.
    EXPECT_EQ(errors_.size(), 1u);
    if (errors_.empty()) return {};
    try {
      // Rethrowing is the way to get at the type behind an exception_ptr. It lets the catch
      // clauses tell a BrowserError, with its message and code, from anything else.
      std::rethrow_exception(errors_.front());
    } catch (const BrowserError& e) {
      return {e.what(), e.ErrorCode()};
    } catch (...) {
      ADD_FAILURE() << "not an BrowserError";
    }
    return {};
  }

  // The addresses of these two serve as window handles that differ from each other. The int values
  // themselves are not used.
  int window_a_ = 0;
  int window_b_ = 0;
  port::HeadlessPlatform platform_;
  // Creation results in order of arrival, filled by the handler from MakeBrowser. Like errors_, it
  // is declared before browser_ and so is still alive while the control is being destroyed.
  std::vector<HRESULT> completions_;
  std::vector<std::exception_ptr> errors_;
  std::unique_ptr<BrowserControl> browser_;  // last: destroyed before the engine
};

// ---- Creation --------------------------------------------------------------------------------

TEST_F(EdgeBrowserTest, WithoutAParentTheEngineIsNeverCalled) {
  // Calls a range of operations before there is a window. The final Pump matters as much as the
  // calls: it shows that none of them left a task behind that would reach the engine later.
  browser_->Resize(800, 600);
  browser_->SetVisible(false);
  browser_->SetFocus();
  browser_->DoEnter();
  browser_->Navigate("file:///index.html");
  browser_->ExecuteScript("1");
  browser_->SubscribeToCDPEvent("Log.entryAdded");
  browser_->SetZoomFactor(2.0);
  // The factor set one line earlier is not remembered. Without a web view the getter answers 0.0,
  // not 2.0 and not the usual 1.0.
  EXPECT_EQ(browser_->ZoomFactor(), 0.0);
  browser_->CloseWebView();
  Pump();

  EXPECT_TRUE(engine().calls.empty());
  EXPECT_TRUE(engine().environments.empty());
  EXPECT_EQ(browser_->BrowserControlState(), State::kNone);
  EXPECT_EQ(browser_->SizeRatio(), 0.0);
}

TEST_F(EdgeBrowserTest, AParentStartsCreationThatCompletesBeforeAnyEventIsHeard) {
  browser_->Resize(640, 480);
  // Starts with an entry so that the later check for an empty vector also proves that the handler
  // ran. Had it not run, "not called" would still be there.
  std::vector<std::string> heard_by_handler = {"not called"};
  browser_->OnCreateWebViewCompleted = [&](HRESULT hr) {
    completions_.push_back(hr);
    // Assigns every event and fires every report while the completion handler is still running,
    // and expects to hear none. The control must start listening only after this handler has
    // returned, though its state already reads kCreated at this point.
    heard_by_handler = Heard(*web_view());
    EXPECT_EQ(browser_->BrowserControlState(), State::kCreated);
  };
  browser_->SetParentWindow(&window_a_);
  // CreateWebView returns at once; the engine is asked from the queue.
  EXPECT_EQ(browser_->BrowserControlState(), State::kCreating);
  // SetParentWindow has returned and the state is already kCreating, yet the engine has seen no
  // call. A caller can thus finish setting up its handlers after giving the parent, before any
  // completion can arrive.
  EXPECT_TRUE(engine().calls.empty());
  Pump();

  EXPECT_EQ(completions_, std::vector<HRESULT>{port::kS_OK});
  EXPECT_TRUE(heard_by_handler.empty());
  EXPECT_EQ(browser_->BrowserControlState(), State::kCreated);
  EXPECT_TRUE(browser_->WebViewCreated());
  // The interfaces are compared by address, so the control must hand out the engine's own objects
  // and not wrappers around them.
  EXPECT_EQ(browser_->EnvironmentInterface().get(),
            static_cast<port::WebViewEnvironment*>(engine().environment()));
  EXPECT_EQ(browser_->DefaultInterface().get(), static_cast<port::WebView*>(web_view()));
  EXPECT_EQ(browser_->SettingsInterface().get(),
            static_cast<port::WebViewSettings*>(web_view()->settings.get()));
  EXPECT_EQ(controller()->parent_window, &window_a_);
  EXPECT_EQ(browser_->SizeRatio(), 1.0);
  EXPECT_EQ(browser_->LastErrorCode(), port::kS_OK);
  // Laid out with the client area known before creation.
  EXPECT_EQ(controller()->bounds.right, 640);
  EXPECT_EQ(controller()->bounds.bottom, 480);
  // Now every report raises its event, once.
  browser_->SubscribeToCDPEvent("Log.entryAdded");
  // The same reports that went unheard inside the completion handler now all arrive, in firing
  // order and once each. The subscription just before is needed for the last name, the DevTools
  // event.
  EXPECT_EQ(Heard(*web_view()), kAllReports);
  EXPECT_TRUE(errors_.empty());
}

// Repeats the request in both states: twice while creation is queued and twice after it has
// completed. SetParentWindow and CreateWebView must each recognise a creation under way or done,
// or a second environment, controller or completion would show up in the counts.
TEST_F(EdgeBrowserTest, ParentGivenAgainWhileCreatingOrCreatedStartsNothingMore) {
  browser_->SetParentWindow(&window_a_);
  browser_->SetParentWindow(&window_a_);
  browser_->CreateWebView();
  Pump();
  browser_->SetParentWindow(&window_a_);
  browser_->CreateWebView();
  Pump();

  EXPECT_EQ(engine().CallCount("CreateCoreWebView2Environment"), 1u);
  EXPECT_EQ(engine().controllers.size(), 1u);
  EXPECT_EQ(completions_.size(), 1u);
}

// Where creation fails decides the state, the report and whether the same
// parent given again starts another creation.
TEST_F(EdgeBrowserTest, CreationFailureAtEachStep) {
  const struct {
    const char* step;
    // A pointer to the member of the fake engine that decides the result of one step. Through it
    // the loop can break and repair a different step for each row with the same code.
    HRESULT port::HeadlessEngineFactory::*knob;
    State state;
    bool reported;  // OnCreateWebViewCompleted with the failure
    bool parent_again_creates;
  } cases[] = {
      // A missing loader or a refused call: reported from the queue.
      {"factory call", &port::HeadlessEngineFactory::create_environment_result, State::kFailed,
       true, true},
      {"environment completion", &port::HeadlessEngineFactory::environment_completion_result,
       State::kFailed, true, true},
      {"web view call", &port::HeadlessEngineFactory::create_controller_result, State::kFailed,
       true, true},
      {"web view completion", &port::HeadlessEngineFactory::controller_completion_result,
       State::kFailed, true, true},
      // The web view was obtained: it is closed and let go, so a retry starts afresh.
      {"get_Settings", &port::HeadlessEngineFactory::get_settings_result, State::kFailed, true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // Each row gets a fresh control and an empty list of completions, so that the state and result
    // of the previous row, which ended in a successful retry, cannot pass for this one's.
    browser_ = MakeBrowser();
    completions_.clear();
    // The engine lives on through all the rows and its call log keeps growing, so the count is
    // taken as a difference from here.
    const size_t environment_calls = engine().CallCount("CreateCoreWebView2Environment");
    engine().*c.knob = kRefused;

    Create();
    EXPECT_EQ(browser_->BrowserControlState(), c.state);
    // A failure is reported exactly once, with the code of the step that refused. It goes to the
    // completion handler, so errors_ has to stay empty: the exception route is for a control
    // without such a handler.
    EXPECT_EQ(completions_, c.reported ? std::vector<HRESULT>{kRefused} : std::vector<HRESULT>{});
    EXPECT_EQ(browser_->LastErrorCode(), kRefused);
    EXPECT_FALSE(browser_->WebViewCreated());
    EXPECT_TRUE(errors_.empty());

    // The step is repaired before the retry. This also leaves the engine whole for the next row,
    // which breaks another step.
    engine().*c.knob = port::kS_OK;
    Create();
    // Two calls are expected, one for the failed attempt and one for the retry. The refused
    // factory call counts as well, because the fake logs it before answering with the failure.
    EXPECT_EQ(engine().CallCount("CreateCoreWebView2Environment") - environment_calls,
              c.parent_again_creates ? 2u : 1u);
    EXPECT_EQ(browser_->BrowserControlState() == State::kCreated, c.parent_again_creates);
  }
}

TEST_F(EdgeBrowserTest, ASettingsFailureLetsTheWebViewGoAndARetryCreatesAfresh) {
  engine().get_settings_result = kRefused;
  Create();
  ASSERT_EQ(browser_->BrowserControlState(), State::kFailed);
  // The web view is closed, and nothing it reports reaches the control.
  HeadlessController* failed = controller();
  // The controller had already been obtained when reading the settings failed. The control must
  // then undo that step: it drops its reference, closes the web view and does not listen to it.
  // Otherwise the retry would leave two live web views in one window.
  EXPECT_EQ(browser_->DefaultInterface(), nullptr);
  EXPECT_TRUE(failed->closed());
  EXPECT_TRUE(Heard(*failed).empty());

  engine().get_settings_result = port::kS_OK;
  Create();
  EXPECT_EQ(browser_->BrowserControlState(), State::kCreated);
  // The failed controller stays in the engine's list, so a count of two means one closed and one
  // newly made, not a reuse of the first.
  EXPECT_EQ(engine().controllers.size(), 2u);
}

TEST_F(EdgeBrowserTest, FailedCreationWithoutAHandlerIsReportedFromTheQueue) {
  // Without a completion handler the failure has to surface some other way. It becomes a
  // BrowserError passed to HandleException.
  browser_->OnCreateWebViewCompleted = nullptr;
  engine().controller_completion_result = kRefused;
  browser_->SetParentWindow(&window_a_);
  // Run until the controller completion has happened, not the report it queued.
  for (int step = 0; step < 10 && browser_->BrowserControlState() != State::kFailed; ++step) {
    platform_.ProcessPendingEvents();
  }
  ASSERT_EQ(browser_->BrowserControlState(), State::kFailed);
  // The state has changed but the report is still queued. The error is therefore not thrown or
  // passed on from inside the engine's completion.
  EXPECT_TRUE(errors_.empty());
  Pump();
  auto [message, code] = OnlyEdgeError();
  EXPECT_EQ(message, "Failed to create Edge browser control");
  EXPECT_EQ(code, kRefused);
}

TEST_F(EdgeBrowserTest, FailureReportsWithoutASinkGoToStderrWhereverCreationFails) {
  browser_->OnCreateWebViewCompleted = nullptr;
  // With neither a completion handler nor a sink, stderr is the last place left for the report.
  // The test checks an early failure and a late one, since the second also has a web view to let
  // go.
  browser_->HandleException = nullptr;
  engine().environment_completion_result = kRefused;
  ::testing::internal::CaptureStderr();
  // Creation has to run inside the capture because the text is written while the queue is pumped.
  // The capture must be read before the next one starts, since googletest allows one stderr
  // capture at a time.
  Create();
  const std::string environment_output = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(environment_output.find("Failed to create Edge browser control"), std::string::npos)
      << environment_output;

  browser_ = MakeBrowser();
  browser_->OnCreateWebViewCompleted = nullptr;
  browser_->HandleException = nullptr;
  // The environment step must work again, or creation would stop there and the settings step under
  // test would not be reached.
  engine().environment_completion_result = port::kS_OK;
  engine().get_settings_result = kRefused;
  ::testing::internal::CaptureStderr();
  Create();
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("Failed to create Edge browser control"), std::string::npos) << output;
  EXPECT_NE(output.find("80070005"), std::string::npos) << output;
}

// ---- Late completions, re-creation, destruction ----------------------------------------------

// Engine completions wait in the fake's own queue, so each can be delivered late.
class EdgeBrowserLateTest : public EdgeBrowserTest {
 protected:
  // The base constructor has just routed completions to the platform's queue, and this takes that
  // back. Without post_task the fake holds them until RunOne or RunPending is called, so a test
  // can act between any two steps of a creation.
  EdgeBrowserLateTest() { engine().post_task = nullptr; }

  // Parent given; the web view was asked for but has not arrived.
  void StartUntilControllerPending() {
    // Walks creation up to the point where the controller exists in the engine but its completion
    // has not been delivered. Each step depends on the one before: the control's task asks for the
    // environment, its completion queues the controller request, and that request leaves the one
    // pending completion checked at the end.
    browser_->SetParentWindow(&window_a_);
    Pump();                          // InitializeWebView
    ASSERT_TRUE(engine().RunOne());  // environment completion
    Pump();                          // the queued controller request
    ASSERT_EQ(engine().controllers.size(), 1u);
    ASSERT_EQ(engine().pending(), 1u);
  }

  void RunAll() {
    // The two queues feed each other: an engine completion can queue a task of the control, and
    // that task can ask the engine for something more. Both must be empty at the same moment
    // before everything is done, so draining each once would not be enough.
    while (engine().pending() > 0 || platform_.pending_tasks() > 0) {
      engine().RunPending();
      Pump();
    }
  }
};

TEST_F(EdgeBrowserLateTest, AWebViewOfAReplacedCreationIsClosedAndIgnored) {
  StartUntilControllerPending();
  // Starts a second creation while the completion of the first is still waiting. RunAll then
  // delivers both, and the control must tell the old completion from the current one.
  browser_->ReinitializeWebView();
  RunAll();

  ASSERT_EQ(engine().controllers.size(), 2u);
  EXPECT_TRUE(engine().controllers[0]->closed());
  EXPECT_TRUE(Heard(*engine().controllers[0]).empty());
  EXPECT_EQ(browser_->DefaultInterface().get(),
            static_cast<port::WebView*>(engine().controllers[1].get()));
  // The replaced creation closes its web view silently. One success is reported, for the second
  // creation, though two controllers arrived.
  EXPECT_EQ(completions_, std::vector<HRESULT>{port::kS_OK});
  EXPECT_EQ(browser_->BrowserControlState(), State::kCreated);
}

TEST_F(EdgeBrowserLateTest, AnEnvironmentOfAReplacedCreationIsIgnored) {
  browser_->SetParentWindow(&window_a_);
  Pump();
  browser_->ReinitializeWebView();  // two environment completions now wait
  RunAll();

  ASSERT_EQ(engine().environments.size(), 2u);
  EXPECT_EQ(browser_->EnvironmentInterface().get(),
            static_cast<port::WebViewEnvironment*>(engine().environments[1].get()));
  // The late environment was dropped before it was asked for a web view. That is why one
  // controller exists here, while the test above, interrupted one step later, ends with two.
  EXPECT_TRUE(engine().environments[0]->web_views.empty());
  EXPECT_EQ(engine().controllers.size(), 1u);
  EXPECT_EQ(completions_.size(), 1u);
}

TEST_F(EdgeBrowserLateTest, CompletionsAfterTheControlIsDestroyedDoNothing) {
  StartUntilControllerPending();
  // Destroys the control while the engine still holds a completion for it. The controller
  // delivered afterwards has no owner, so the completion itself must close it, without touching
  // the destroyed control or calling its handler.
  browser_.reset();
  RunAll();
  EXPECT_TRUE(engine().controllers[0]->closed());
  engine().controllers[0]->FireHistoryChanged();  // reaches no one, and nothing breaks
  EXPECT_TRUE(completions_.empty());

  // An ExecuteScript completion and a queued creation step, both outliving the control.
  browser_ = MakeBrowser();
  // Create pumps just the control's tasks in this fixture. RunAll is needed to deliver the
  // engine's completions and finish the creation before a script can be run.
  Create();
  RunAll();
  browser_->OnExecuteScript = [this](HRESULT hr, const std::string&) {
    completions_.push_back(hr);
  };
  browser_->ExecuteScript("1");
  // Removes the result of the successful creation. The script handler writes to the same vector,
  // so an entry found at the end could only come from the late completion.
  completions_.clear();
  browser_.reset();
  RunAll();
  EXPECT_TRUE(completions_.empty());

  browser_ = MakeBrowser();
  browser_->SetParentWindow(&window_a_);
  const size_t environment_calls = engine().CallCount("CreateCoreWebView2Environment");
  // The creation step sits in the platform's queue when the control goes away. The task still
  // runs, but it has to notice that the control is gone, so the number of environment calls stays
  // where it was.
  browser_.reset();
  RunAll();
  EXPECT_EQ(engine().CallCount("CreateCoreWebView2Environment"), environment_calls);
}

TEST_F(EdgeBrowserTest, AnotherWindowRebuildsTheWebViewThere) {
  Create(&window_a_);
  HeadlessController* first = controller();
  // Sets a ratio other than the default, so that the later check for 1.0 proves a reset. With the
  // default left in place it would pass either way.
  browser_->SetSizeRatio(0.5);
  browser_->SetParentWindow(&window_b_);
  Pump();

  // A web view belongs to the window it was created in, so another parent means closing the first
  // and running a whole new creation. This is also why the completion handler is called a second
  // time.
  EXPECT_TRUE(first->closed());
  EXPECT_TRUE(Heard(*first).empty());
  EXPECT_EQ(controller()->parent_window, &window_b_);
  EXPECT_EQ(browser_->BrowserControlState(), State::kCreated);
  EXPECT_EQ(browser_->SizeRatio(), 1.0);  // every creation resets it
  EXPECT_EQ(completions_.size(), 2u);
}

// ---- Navigation before creation ---------------------------------------------------------------

TEST_F(EdgeBrowserTest, UrlAskedForBeforeCreationIsNavigatedAfterEveryCreation) {
  // The answer is false because nothing was navigated, yet the address is kept in LastURL for
  // later. A false result here does not mean that the request is lost.
  EXPECT_FALSE(browser_->Navigate("file:///index.html"));
  EXPECT_EQ(browser_->LastURL(), "file:///index.html");
  std::vector<std::string> starting;
  browser_->OnNavigationStarting = [&](NavigationStartingArgs&) { starting.push_back("heard"); };
  Create();
  EXPECT_EQ(web_view()->navigations, std::vector<std::string>{"file:///index.html"});
  web_view()->FireNavigationStarting("file:///index.html");
  EXPECT_EQ(starting.size(), 1u) << "navigated after the events are heard";

  // The new web view begins with an empty list of navigations, so the single entry checked below
  // comes from the control asking again. This works because LastURL is not cleared once it has
  // been used.
  browser_->ReinitializeWebView();
  Pump();
  ASSERT_EQ(engine().controllers.size(), 2u);
  EXPECT_EQ(web_view()->navigations, std::vector<std::string>{"file:///index.html"});
  EXPECT_EQ(browser_->LastURL(), "file:///index.html");  // never cleared
}

TEST_F(EdgeBrowserTest, BlankUrlsBeforeCreationAreNotKept) {
  // Characters from the control range count as blank along with the space, as the row with 0x01
  // and 0x1F shows. The last row is the UTF-8 form of a no-break space, bytes C2 A0, which does
  // not count. The check only decides whether the address is kept: surrounding spaces are not cut
  // off.
  const struct {
    std::string url;
    bool kept;
  } cases[] = {
      {"", false},
      {"   ", false},
      {"\t\r\n", false},
      {std::string(" \x01\x1f ", 4), false},
      {" file:///a.html ", true},  // kept as given, untrimmed
      {"\xC2\xA0", true},          // a non-ASCII space is not a blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.url));
    // A known earlier value tells the two outcomes apart. A blank address must leave "previous" in
    // place, not overwrite it with an empty string.
    browser_->SetLastURL("previous");
    EXPECT_FALSE(browser_->Navigate(c.url));
    EXPECT_EQ(browser_->LastURL(), c.kept ? c.url : "previous");
  }
}

TEST_F(EdgeBrowserTest, NavigateOnAWebViewAnswersWhetherTheEngineAcceptedIt) {
  Create();
  EXPECT_TRUE(browser_->Navigate("https://example.org/"));
  // Fail makes the named method answer the given code from now on, until it is set back to kS_OK.
  // The control turns that code into false and records it in LastErrorCode.
  web_view()->Fail("Navigate", port::kE_INVALIDARG);
  EXPECT_FALSE(browser_->Navigate("not a url"));
  EXPECT_EQ(browser_->LastErrorCode(), port::kE_INVALIDARG);
  EXPECT_EQ(browser_->LastURL(), "");  // only kept while there is no web view
}

// ---- Teardown --------------------------------------------------------------------------------

TEST_F(EdgeBrowserTest, CloseWebViewStopsListeningAndClosesTheWebView) {
  Create();
  browser_->SubscribeToCDPEvent("Network.requestWillBeSent");
  HeadlessWebView* view = web_view();

  browser_->CloseWebView();

  // Nothing the closed web view still reports reaches the control's events.
  EXPECT_TRUE(Heard(*view).empty());
  EXPECT_TRUE(view->closed());
  EXPECT_EQ(browser_->DefaultInterface(), nullptr);
  // The environment and the settings object stay; the state does not change.
  EXPECT_NE(browser_->EnvironmentInterface(), nullptr);
  EXPECT_NE(browser_->SettingsInterface(), nullptr);
  EXPECT_EQ(browser_->BrowserControlState(), State::kCreated);

  // A second close must not reach the web view, so its call log may not grow. CloseWebView can
  // therefore be called from several teardown paths without keeping track of who was first.
  const size_t view_calls = view->calls.size();
  browser_->CloseWebView();
  EXPECT_EQ(view->calls.size(), view_calls);
}

TEST_F(EdgeBrowserTest, DestroyingTheControlClosesTheWebView) {
  Create();
  HeadlessController* ctrl = controller();
  // The destructor must close the web view by itself, as CloseWebView was not called. It must also
  // stop listening, because the engine still holds the controller and can report through it.
  browser_.reset();
  EXPECT_TRUE(ctrl->closed());
  ctrl->FireDocumentTitleChanged("late");  // reaches no one, and nothing breaks
}

TEST_F(EdgeBrowserTest, CloseBrowserProcessHandsThePidToThePortAfterClosing) {
  std::vector<uint32_t> ended;
  bool closed_first = false;
  browser_->EndBrowserProcess = [&](uint32_t pid) {
    ended.push_back(pid);
    // Notes, at the moment the process is handed over, whether the control has already let the web
    // view go. Checking after the call could not show the order. The process id has to be read
    // before closing, since without a web view it reads as 0.
    closed_first = browser_->DefaultInterface() == nullptr;
  };
  browser_->CloseBrowserProcess();  // no web view: pid 0, nothing to end
  EXPECT_TRUE(ended.empty());

  Create();
  web_view()->browser_process_id = 777;
  browser_->ReinitializeWebViewWithNewBrowser();
  // Checked before Pump: ending the process happens within the call, while the new web view is
  // created from the queue.
  EXPECT_EQ(ended, std::vector<uint32_t>{777});
  EXPECT_TRUE(closed_first);
  Pump();
  EXPECT_EQ(engine().controllers.size(), 2u);
  EXPECT_EQ(browser_->BrowserControlState(), State::kCreated);
}

// ---- Layout, visibility, focus ---------------------------------------------------------------

TEST_F(EdgeBrowserTest, SizeRatioSharesTheClientAreaTruncatingTowardZero) {
  // The width and height are multiplied by the ratio and the fraction is dropped. 801 at 0.5 gives
  // 400.5 and so 400, and 100 at 0.333 gives 33.3 and so 33. The negative row separates truncation
  // from rounding down: 801 at -0.5 gives -400.5, which becomes -400, where floor would give -401.
  const struct {
    double ratio;
    int width, height;
    int right, bottom;
  } cases[] = {
      {0.5, 800, 600, 400, 300}, {1.0, 800, 600, 800, 600}, {0.5, 801, 601, 400, 300},
      {0.333, 100, 100, 33, 33}, {0.0, 800, 600, 0, 0},     {-0.5, 801, 601, -400, -300},
  };
  Create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    browser_->Resize(c.width, c.height);
    browser_->SetSizeRatio(c.ratio);
    EXPECT_EQ(controller()->bounds.left, 0);
    EXPECT_EQ(controller()->bounds.top, 0);
    EXPECT_EQ(controller()->bounds.right, c.right);
    EXPECT_EQ(controller()->bounds.bottom, c.bottom);
  }
}

TEST_F(EdgeBrowserTest, VisibilityFollowsTheControlAndTheWindowState) {
  Create();
  browser_->SetVisible(false);
  EXPECT_FALSE(controller()->visible);
  browser_->SetVisible(true);
  browser_->SetMinimized(true);
  // The web view is shown while the control is visible and the window is not minimized. Minimizing
  // hides it without changing the control's own flag, so Visible still answers true and restoring
  // the window brings the web view back without another SetVisible.
  EXPECT_FALSE(controller()->visible);
  EXPECT_TRUE(browser_->Visible());
  browser_->SetMinimized(false);
  EXPECT_TRUE(controller()->visible);
}

TEST_F(EdgeBrowserTest, FocusGoesToTheWebViewExceptWhenItTookFocusItself) {
  int entered = 0;
  int exited = 0;
  browser_->OnEnter = [&] { ++entered; };
  browser_->OnExit = [&] { ++exited; };
  Create();

  // The web view reports that it has the focus already. The control raises OnEnter but must not
  // move the focus back into the web view, since that could set off the same report again.
  controller()->FireGotFocus();
  EXPECT_EQ(entered, 1);
  EXPECT_TRUE(controller()->focus_moves.empty());

  browser_->DoEnter();  // tabbing in
  EXPECT_EQ(entered, 2);
  // SetFocus moves the focus into the web view but does not raise OnEnter, whereas DoEnter did
  // both. That accounts for two focus moves and a count that stays at two, one from the report and
  // one from DoEnter.
  browser_->SetFocus();
  EXPECT_EQ(entered, 2);
  EXPECT_EQ(controller()->focus_moves,
            (std::vector<port::MoveFocusReason>{port::MoveFocusReason::kProgrammatic,
                                                port::MoveFocusReason::kProgrammatic}));

  controller()->FireLostFocus();
  EXPECT_EQ(exited, 1);
}

TEST_F(EdgeBrowserTest, FocusLeavingTheWebViewGoesToTheNextOrPreviousTabStop) {
  std::vector<bool> moves;
  browser_->SelectNextControl = [&](bool forward) { moves.push_back(forward); };
  Create();
  const port::MoveFocusReason reasons[] = {port::MoveFocusReason::kNext,
                                           port::MoveFocusReason::kPrevious,
                                           port::MoveFocusReason::kProgrammatic};
  // Next gives true and previous gives false. The programmatic reason names no direction, so the
  // hook is not called and two entries result from three requests. The request is left unhandled
  // in each of the three cases.
  for (port::MoveFocusReason reason : reasons) {
    auto args = controller()->FireMoveFocusRequested(
        std::make_shared<port::HeadlessMoveFocusRequestedArgs>(reason));
    EXPECT_FALSE(args->handled);
  }
  EXPECT_EQ(moves, (std::vector<bool>{true, false}));
}

TEST_F(EdgeBrowserTest, AcceleratorKeysAreOfferedToTheWindowShortcuts) {
  struct Seen {
    port::KeyEventKind kind;
    uint32_t key;
    int32_t lparam;
  };
  std::vector<Seen> seen;
  browser_->IsShortcut = [&](port::KeyEventKind kind, uint32_t key, int32_t lparam) {
    seen.push_back({kind, key, lparam});
    return key == 0x4F;  // the window has a shortcut on O only
  };
  Create();
  // The hook's answer becomes the handled flag of the engine's arguments: true for 0x4F, false for
  // 0x41. The kind, key and lparam reach the hook unchanged, so a window can match them as it
  // would its own key messages.
  auto shortcut = controller()->FireAcceleratorKeyPressed(
      std::make_shared<port::HeadlessAcceleratorKeyPressedArgs>(port::KeyEventKind::kKeyDown, 0x4F,
                                                                0x180001));
  auto other = controller()->FireAcceleratorKeyPressed(
      std::make_shared<port::HeadlessAcceleratorKeyPressedArgs>(
          port::KeyEventKind::kSystemKeyUp, 0x41, static_cast<int32_t>(0xC01E0001)));
  EXPECT_TRUE(shortcut->handled);
  EXPECT_FALSE(other->handled);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, port::KeyEventKind::kKeyDown);
  EXPECT_EQ(seen[0].lparam, 0x180001);
  EXPECT_EQ(seen[1].kind, port::KeyEventKind::kSystemKeyUp);
  EXPECT_EQ(seen[1].lparam, static_cast<int32_t>(0xC01E0001));
}

// ---- Operations and properties ---------------------------------------------------------------

TEST_F(EdgeBrowserTest, PropertiesWithoutAWebViewAndAfterClosingReadAsEmpty) {
  // Used before a web view exists and again after it was closed. Both must read the same, so no
  // property may keep a value from the closed web view.
  auto expect_empty = [this] {
    EXPECT_EQ(browser_->ZoomFactor(), 0.0);
    EXPECT_EQ(browser_->DocumentTitle(), "");
    EXPECT_EQ(browser_->LocationURL(), "");
    EXPECT_FALSE(browser_->CanGoBack());
    EXPECT_FALSE(browser_->CanGoForward());
    EXPECT_FALSE(browser_->ContainsFullScreenElement());
    EXPECT_EQ(browser_->BrowserProcessID(), 0u);
    EXPECT_FALSE(browser_->NavigateToString("<p>"));
  };
  expect_empty();
  Create();
  // Gives the properties values that differ from the empty ones. They stay in the fake after the
  // close, so the second expect_empty shows that the control no longer asks it.
  web_view()->document_title = "Title";
  web_view()->can_go_back = true;
  web_view()->can_go_forward = true;
  web_view()->contains_full_screen_element = true;
  browser_->SetZoomFactor(1.5);
  EXPECT_EQ(browser_->ZoomFactor(), 1.5);
  EXPECT_EQ(browser_->DocumentTitle(), "Title");
  EXPECT_TRUE(browser_->CanGoBack());
  EXPECT_TRUE(browser_->CanGoForward());
  EXPECT_TRUE(browser_->ContainsFullScreenElement());
  EXPECT_EQ(browser_->BrowserProcessID(), 4242u);
  EXPECT_TRUE(browser_->NavigateToString("<p>"));
  browser_->CloseWebView();
  expect_empty();
}

TEST_F(EdgeBrowserTest, AFailedReadGivesTheEmptyValueAndIsRecorded) {
  Create();
  web_view()->document_title = "Title";
  web_view()->can_go_back = true;
  const struct {
    const char* method;
    std::function<bool(BrowserControl&)> reads_empty;
  } cases[] = {
      {"get_DocumentTitle", [](BrowserControl& b) { return b.DocumentTitle().empty(); }},
      {"get_Source", [](BrowserControl& b) { return b.LocationURL().empty(); }},
      {"get_CanGoBack", [](BrowserControl& b) { return !b.CanGoBack(); }},
      {"get_BrowserProcessId", [](BrowserControl& b) { return b.BrowserProcessID() == 0; }},
      {"get_ContainsFullScreenElement",
       [](BrowserControl& b) { return !b.ContainsFullScreenElement(); }},
  };
  web_view()->source = "file:///index.html";
  web_view()->contains_full_screen_element = true;
  // Each row first reads a real value, which shows that the empty one comes from the failure. The
  // method is then made to fail, and at the end restored so that it cannot affect a later row. The
  // process id needs no preparation because the fake supplies 4242 by default.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_FALSE(c.reads_empty(*browser_));
    web_view()->Fail(c.method, kRefused);
    EXPECT_TRUE(c.reads_empty(*browser_));
    EXPECT_EQ(browser_->LastErrorCode(), kRefused);
    web_view()->Fail(c.method, port::kS_OK);
  }
  controller()->Fail("get_ZoomFactor", kRefused);
  EXPECT_EQ(browser_->ZoomFactor(), 0.0);
}

TEST_F(EdgeBrowserTest, LocationUrlHidesAboutBlankInAnyCase) {
  // The whole address is compared, without regard to case. Anything longer or shorter is passed
  // through as it is: "about:blank#top" and "about:blan" both stay visible.
  const struct {
    const char* source;
    const char* location;
  } cases[] = {
      {"about:blank", ""},          {"ABOUT:BLANK", ""},
      {"About:Blank", ""},          {"about:blank#top", "about:blank#top"},
      {"about:blan", "about:blan"}, {"file:///index.html", "file:///index.html"},
  };
  Create();
  for (const auto& c : cases) {
    web_view()->source = c.source;
    EXPECT_EQ(browser_->LocationURL(), c.location) << c.source;
  }
}

TEST_F(EdgeBrowserTest, BrowserVersionComesFromTheFactoryOrTheEnvironment) {
  engine().browser_version = "factory 1";
  EXPECT_EQ(browser_->BrowserVersionInfo(), "factory 1");
  // Before creation the version is asked of the factory, and a refusal gives an empty string with
  // the code recorded. The failure is left in place on purpose for what follows: once an
  // environment exists it is asked instead, so the version can be read again.
  engine().Fail("GetBrowserVersionString", kRefused);
  EXPECT_EQ(browser_->BrowserVersionInfo(), "");
  EXPECT_EQ(browser_->LastErrorCode(), kRefused);
  Create();
  engine().environment()->browser_version = "environment 2";
  EXPECT_EQ(browser_->BrowserVersionInfo(), "environment 2");
}

TEST_F(EdgeBrowserTest, OperationsReachTheWebViewOnlyOnceItExists) {
  // Filters and history moves are dropped when there is no web view. This differs from Navigate,
  // whose address is kept, so a caller has to set its filters after each creation.
  browser_->AddWebResourceRequestedFilter("file:///*", port::ResourceContext::kAll);
  browser_->GoBack();
  Create();
  EXPECT_TRUE(web_view()->resource_filters.empty());  // not remembered from before
  EXPECT_EQ(web_view()->CallCount("GoBack"), 0u);

  browser_->AddWebResourceRequestedFilter("file:///*", port::ResourceContext::kAll);
  ASSERT_EQ(web_view()->resource_filters.size(), 1u);
  browser_->RemoveWebResourceRequestedFilter("file:///*", port::ResourceContext::kAll);
  EXPECT_TRUE(web_view()->resource_filters.empty());
  // The filter was removed one step earlier, and the engine refuses to remove it twice. The
  // control passes the request on and records the code instead of keeping a list of its own.
  browser_->RemoveWebResourceRequestedFilter("file:///*", port::ResourceContext::kAll);
  EXPECT_EQ(browser_->LastErrorCode(), port::kE_INVALIDARG);

  browser_->GoBack();
  browser_->GoForward();
  browser_->Refresh();
  browser_->Stop();
  // The fake logs the engine's method names, so a call of Refresh appears as Reload.
  for (const char* method : {"GoBack", "GoForward", "Reload", "Stop"}) {
    EXPECT_EQ(web_view()->CallCount(method), 1u) << method;
  }
}

TEST_F(EdgeBrowserTest, ScriptResultsAndCapturesArriveAsEventsInTheEngineOrder) {
  std::vector<std::pair<HRESULT, std::string>> results;
  std::vector<HRESULT> captures;
  browser_->OnExecuteScript = [&](HRESULT hr, const std::string& json) {
    results.push_back({hr, json});
  };
  browser_->OnCapturePreviewCompleted = [&](HRESULT hr) { captures.push_back(hr); };
  Create();
  web_view()->SetScriptResult("document.title", port::kS_OK, "\"Title\"");
  web_view()->SetScriptResult("throw 1", kRefused, "null");
  browser_->ExecuteScript("document.title");
  browser_->ExecuteScript("throw 1");
  // Both scripts have been handed over, but their results arrive from the queue. A caller may
  // therefore rely on its own code after ExecuteScript running before the handler does.
  EXPECT_TRUE(results.empty());  // never inside the call
  web_view()->capture_result = kRefused;
  browser_->CapturePreview("/tmp/preview.jpg", BrowserControl::PreviewFormat::kJpeg);
  Pump();

  EXPECT_EQ(web_view()->executed_scripts, (std::vector<std::string>{"document.title", "throw 1"}));
  // A failed script is delivered like a successful one, with its code and text, and keeps its
  // place in the order. The first result is JSON text, which is why the title still has its
  // quotes.
  EXPECT_EQ(results, (std::vector<std::pair<HRESULT, std::string>>{{port::kS_OK, "\"Title\""},
                                                                   {kRefused, "null"}}));
  ASSERT_EQ(web_view()->captures.size(), 1u);
  EXPECT_EQ(web_view()->captures[0].file_path, "/tmp/preview.jpg");
  EXPECT_EQ(web_view()->captures[0].format, port::PreviewImageFormat::kJpeg);
  EXPECT_EQ(captures, std::vector<HRESULT>{kRefused});
}

TEST_F(EdgeBrowserTest, ADevToolsEventIsSubscribedOnceAndRaisedOnce) {
  std::vector<std::pair<std::string, std::string>> received;
  browser_->OnDevToolsProtocolEventReceived = [&](const std::string& name,
                                                  const std::string& json) {
    received.push_back({name, json});
  };
  Create();
  // A refused subscription is not kept: the next call asks again.
  web_view()->Fail("SubscribeToDevToolsProtocolEvent", kRefused);
  browser_->SubscribeToCDPEvent("Log.entryAdded");
  EXPECT_EQ(browser_->LastErrorCode(), kRefused);
  web_view()->Fail("SubscribeToDevToolsProtocolEvent", port::kS_OK);
  // The third request for the same name does not reach the engine, so one entry is on its list
  // after three calls. A second subscription would raise the event twice for one report.
  browser_->SubscribeToCDPEvent("Log.entryAdded");
  browser_->SubscribeToCDPEvent("Log.entryAdded");
  EXPECT_EQ(web_view()->devtools_subscriptions, std::vector<std::string>{"Log.entryAdded"});

  web_view()->FireDevToolsProtocolEvent("Log.entryAdded", "{\"entry\":{}}");
  EXPECT_EQ(
      received,
      (std::vector<std::pair<std::string, std::string>>{{"Log.entryAdded", "{\"entry\":{}}"}}));

  // Names compare exactly: another case is another subscription.
  browser_->SubscribeToCDPEvent("log.entryadded");
  EXPECT_EQ(web_view()->devtools_subscriptions.size(), 2u);

  // A new web view starts with no subscriptions.
  browser_->ReinitializeWebView();
  Pump();
  browser_->SubscribeToCDPEvent("Log.entryAdded");
  // The control must forget the names it has subscribed when the web view is replaced. If it still
  // took this one for subscribed, it would skip the request and the new web view would stay
  // silent.
  EXPECT_EQ(web_view()->devtools_subscriptions, std::vector<std::string>{"Log.entryAdded"});
}

// ---- Settings --------------------------------------------------------------------------------

TEST_F(EdgeBrowserTest, SettingsWithoutASettingsObjectThrow) {
  // Checks the type, text and code together. The code is kE_FAIL each time, even when a getter
  // fails because the engine answered kRefused.
  auto expect_not_instantiated = [](const std::function<void()>& access) {
    try {
      access();
      ADD_FAILURE() << "no exception";
    } catch (const BrowserError& e) {
      EXPECT_STREQ(e.what(), "WebView2 not instantiated");
      EXPECT_EQ(e.ErrorCode(), port::kE_FAIL);
    }
  };
  expect_not_instantiated([this] { browser_->ScriptEnabled(); });
  expect_not_instantiated([this] { browser_->SetScriptEnabled(false); });
  expect_not_instantiated([this] { browser_->ZoomControlEnabled(); });

  Create();
  // A reference of its own lets the test change the settings object and break it after the web
  // view was closed.
  auto settings = web_view()->settings;
  browser_->CloseWebView();
  // The settings object outlives the web view until the next creation.
  settings->is_script_enabled = false;
  EXPECT_FALSE(browser_->ScriptEnabled());
  settings->Fail("get_IsScriptEnabled", kRefused);  // the fake logs WebView2's property names
  expect_not_instantiated([this] { browser_->ScriptEnabled(); });
  // A failing setter is only recorded.
  settings->Fail("put_IsScriptEnabled", kRefused);
  // Getters and setters treat failure differently: a getter has no value to give and throws, while
  // a setter records the code and returns. The caller has to look at LastErrorCode to learn that
  // the value was not changed.
  browser_->SetScriptEnabled(true);
  EXPECT_EQ(browser_->LastErrorCode(), kRefused);
  EXPECT_FALSE(settings->is_script_enabled);
}

TEST_F(EdgeBrowserTest, EachSettingActsOnItsOwnEngineSetting) {
  using Getter = bool (BrowserControl::*)();
  using Setter = void (BrowserControl::*)(bool);
  // Each row ties a getter and a setter of the control to the field of the fake that they must act
  // on. A new setting needs its row here to be covered by the cross-check below.
  const struct {
    const char* name;
    Getter get;
    Setter set;
    bool port::HeadlessSettings::*field;
  } cases[] = {
      {"BuiltInErrorPageEnabled", &BrowserControl::BuiltInErrorPageEnabled,
       &BrowserControl::SetBuiltInErrorPageEnabled,
       &port::HeadlessSettings::is_built_in_error_page_enabled},
      {"DefaultContextMenusEnabled", &BrowserControl::DefaultContextMenusEnabled,
       &BrowserControl::SetDefaultContextMenusEnabled,
       &port::HeadlessSettings::are_default_context_menus_enabled},
      {"DefaultScriptDialogsEnabled", &BrowserControl::DefaultScriptDialogsEnabled,
       &BrowserControl::SetDefaultScriptDialogsEnabled,
       &port::HeadlessSettings::are_default_script_dialogs_enabled},
      {"DevToolsEnabled", &BrowserControl::DevToolsEnabled, &BrowserControl::SetDevToolsEnabled,
       &port::HeadlessSettings::are_dev_tools_enabled},
      {"ScriptEnabled", &BrowserControl::ScriptEnabled, &BrowserControl::SetScriptEnabled,
       &port::HeadlessSettings::is_script_enabled},
      {"StatusBarEnabled", &BrowserControl::StatusBarEnabled, &BrowserControl::SetStatusBarEnabled,
       &port::HeadlessSettings::is_status_bar_enabled},
      {"WebMessageEnabled", &BrowserControl::WebMessageEnabled,
       &BrowserControl::SetWebMessageEnabled, &port::HeadlessSettings::is_web_message_enabled},
      {"ZoomControlEnabled", &BrowserControl::ZoomControlEnabled,
       &BrowserControl::SetZoomControlEnabled, &port::HeadlessSettings::is_zoom_control_enabled},
  };
  Create();
  port::HeadlessSettings& settings = *web_view()->settings;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (browser_.get()->*c.set)(false);
    for (const auto& other : cases) {
      // Just the row's own field may be false now. In the ScriptEnabled row, for example,
      // is_script_enabled must be false and the other seven true, so a setter wired to a
      // neighbour's field fails on two fields. This relies on all of them being true at the start
      // and on the loop setting each one back to true.
      EXPECT_EQ(settings.*other.field, &other != &c) << other.name;
    }
    EXPECT_FALSE((browser_.get()->*c.get)());
    (browser_.get()->*c.set)(true);
    EXPECT_TRUE((browser_.get()->*c.get)());
  }
}

// ---- Events ----------------------------------------------------------------------------------

TEST_F(EdgeBrowserTest, UnassignedEventsGiveTheEnginesDefaultAnswers) {
  Create();
  EXPECT_FALSE(web_view()->FireNavigationStarting("file:///a")->cancel);
  EXPECT_FALSE(web_view()->FireFrameNavigationStarting("file:///b")->cancel);
  EXPECT_FALSE(
      web_view()
          ->FireNewWindowRequested(std::make_shared<port::HeadlessNewWindowRequestedArgs>())
          ->handled);
  auto resource = web_view()->FireWebResourceRequested(
      std::make_shared<port::HeadlessWebResourceRequestedArgs>("file:///x"));
  // The request is answered once even though no handler is assigned. An answer without a response
  // is what lets the engine go on with its own loading.
  EXPECT_EQ(resource->answers, 1);
  EXPECT_FALSE(resource->response.has_value());
  auto dialog = web_view()->FireScriptDialogOpening(
      std::make_shared<port::HeadlessScriptDialogOpeningArgs>());
  EXPECT_FALSE(dialog->accepted);
  EXPECT_EQ(web_view()
                ->FirePermissionRequested(std::make_shared<port::HeadlessPermissionRequestedArgs>())
                ->state,
            port::PermissionState::kDefault);
  EXPECT_FALSE(controller()
                   ->FireMoveFocusRequested(std::make_shared<port::HeadlessMoveFocusRequestedArgs>())
                   ->handled);
  EXPECT_FALSE(
      controller()
          ->FireAcceleratorKeyPressed(std::make_shared<port::HeadlessAcceleratorKeyPressedArgs>())
          ->handled);

  // Notifications: the control asks the engine for nothing.
  const size_t view_calls = web_view()->calls.size();
  web_view()->FireDocumentTitleChanged("T");
  web_view()->FireContainsFullScreenElementChanged(true);
  web_view()->FireHistoryChanged();
  web_view()->FireWindowCloseRequested();
  controller()->FireZoomFactorChanged(2.0);
  EXPECT_EQ(web_view()->calls.size(), view_calls);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(EdgeBrowserTest, AnAnswerIsTakenOnlyWhileItsHandlerRuns) {
  std::shared_ptr<NavigationStartingEventArgs> navigation;
  std::shared_ptr<NewWindowRequestedEventArgs> window;
  std::shared_ptr<PermissionRequestedEventArgs> permission;
  std::shared_ptr<ScriptDialogOpeningEventArgs> dialog;
  std::shared_ptr<WebResourceRequestedEventArgs> resource;
  // Each handler keeps the engine arguments beyond its own run by copying the shared pointer. The
  // objects stay alive, but the time in which they accept an answer ends with the handler.
  browser_->OnNavigationStarting = [&](NavigationStartingArgs& a) { navigation = a.ArgsInterface(); };
  browser_->OnNewWindowRequested = [&](NewWindowRequestedArgs& a) { window = a.ArgsInterface(); };
  browser_->OnPermissionRequested = [&](PermissionRequestedArgs& a) {
    permission = a.ArgsInterface();
  };
  browser_->OnScriptDialogOpening = [&](ScriptDialogOpeningArgs& a) { dialog = a.ArgsInterface(); };
  browser_->OnWebResourceRequested = [&](WebResourceRequestedArgs& a) {
    resource = a.ArgsInterface();
  };
  Create();
  // Firing returns the fake's arguments, from which the test reads what the engine ended up with.
  // The handlers' pointers are used for the late answers and these for checking that nothing came
  // of them.
  auto started = web_view()->FireNavigationStarting("file:///a.html");
  auto opened = web_view()->FireNewWindowRequested(
      std::make_shared<port::HeadlessNewWindowRequestedArgs>("file:///b.html"));
  auto asked = web_view()->FirePermissionRequested(
      std::make_shared<port::HeadlessPermissionRequestedArgs>("file:///"));
  auto shown = web_view()->FireScriptDialogOpening(
      std::make_shared<port::HeadlessScriptDialogOpeningArgs>());
  auto requested = web_view()->FireWebResourceRequested(
      std::make_shared<port::HeadlessWebResourceRequestedArgs>("file:///c.txt"));

  // The handlers have returned: every later answer is refused and changes nothing.
  EXPECT_EQ(navigation->put_Cancel(true), port::kE_INVALID_STATE);
  EXPECT_EQ(window->put_Handled(true), port::kE_INVALID_STATE);
  EXPECT_EQ(permission->put_State(port::PermissionState::kAllow), port::kE_INVALID_STATE);
  EXPECT_EQ(dialog->Accept(), port::kE_INVALID_STATE);
  EXPECT_EQ(dialog->put_ResultText("x"), port::kE_INVALID_STATE);
  EXPECT_EQ(resource->put_Response({}), port::kE_INVALID_STATE);
  std::shared_ptr<Deferral> deferral;
  EXPECT_EQ(resource->GetDeferral(&deferral), port::kE_INVALID_STATE);
  EXPECT_FALSE(started->cancel);
  EXPECT_FALSE(opened->handled);
  EXPECT_EQ(asked->state, port::PermissionState::kDefault);
  EXPECT_FALSE(shown->accepted);
  EXPECT_EQ(requested->answers, 1);
  EXPECT_FALSE(requested->response.has_value());
  // Reading stays allowed.
  std::string uri;
  EXPECT_EQ(navigation->get_Uri(&uri), port::kS_OK);
  EXPECT_EQ(uri, "file:///a.html");
}

TEST_F(EdgeBrowserTest, ADeferredRequestIsAnsweredOnceWhenItsDeferralEnds) {
  std::vector<std::shared_ptr<WebResourceRequestedEventArgs>> held;
  std::vector<std::shared_ptr<Deferral>> deferrals;
  browser_->OnWebResourceRequested = [&](WebResourceRequestedArgs& args) {
    std::shared_ptr<Deferral> deferral;
    ASSERT_EQ(args.ArgsInterface()->GetDeferral(&deferral), port::kS_OK);
    std::shared_ptr<Deferral> second;
    // One request can have one deferral. A second could not be told apart when deciding which of
    // the two ends the wait.
    EXPECT_EQ(args.ArgsInterface()->GetDeferral(&second), port::kE_INVALID_STATE);
    held.push_back(args.ArgsInterface());
    deferrals.push_back(deferral);
  };
  Create();
  auto completed = web_view()->FireWebResourceRequested(
      std::make_shared<port::HeadlessWebResourceRequestedArgs>("file:///a.txt"));
  auto dropped = web_view()->FireWebResourceRequested(
      std::make_shared<port::HeadlessWebResourceRequestedArgs>("file:///b.txt"));
  // Both handlers have returned without the requests being answered. The deferral takes over from
  // the handler's return as the moment at which the answer is given.
  EXPECT_EQ(completed->answers + dropped->answers, 0) << "answered before the deferral ended";

  port::ResourceResponse response;
  response.content = {'o', 'k'};
  EXPECT_EQ(held[0]->put_Response(response), port::kS_OK);  // allowed while deferred
  EXPECT_EQ(deferrals[0]->Complete(), port::kS_OK);
  // Completing is final: a second Complete is refused, and so is a response that comes later. The
  // response given in between is the one the engine gets, with exactly one answer counted.
  EXPECT_EQ(deferrals[0]->Complete(), port::kE_INVALID_STATE);
  EXPECT_EQ(held[0]->put_Response(response), port::kE_INVALID_STATE);
  ASSERT_EQ(completed->answers, 1);
  ASSERT_TRUE(completed->response.has_value());
  EXPECT_EQ(completed->response->content, (std::vector<uint8_t>{'o', 'k'}));

  // A deferral let go without Complete still answers, without a response.
  deferrals[1].reset();
  EXPECT_EQ(dropped->answers, 1);
  EXPECT_FALSE(dropped->response.has_value());
}

TEST_F(EdgeBrowserTest, MainFrameAndFrameNavigationsReachOnlyTheirOwnEvent) {
  std::vector<std::string> log;
  browser_->OnNavigationStarting = [&](NavigationStartingArgs& args) {
    std::string uri;
    args.ArgsInterface()->get_Uri(&uri);
    log.push_back("main starting " + uri);
  };
  browser_->OnFrameNavigationStarting = [&](NavigationStartingArgs& args) {
    std::string uri;
    args.ArgsInterface()->get_Uri(&uri);
    // Cancels the frame's navigation alone. The main navigation must stay uncancelled, which would
    // not hold if both reports shared one set of arguments or one handler.
    args.ArgsInterface()->put_Cancel(true);
    log.push_back("frame starting " + uri);
  };
  browser_->OnNavigationCompleted = [&](bool ok, int32_t status) {
    log.push_back("main completed " + std::to_string(ok) + " " + std::to_string(status));
  };
  browser_->OnFrameNavigationCompleted = [&](bool ok, int32_t status) {
    log.push_back("frame completed " + std::to_string(ok) + " " + std::to_string(status));
  };
  Create();
  auto main = web_view()->FireNavigationStarting("file:///index.html");
  auto frame = web_view()->FireFrameNavigationStarting("https://ads.example/");
  web_view()->FireNavigationCompleted(std::make_shared<port::HeadlessNavigationCompletedArgs>());
  web_view()->FireFrameNavigationCompleted(
      std::make_shared<port::HeadlessNavigationCompletedArgs>(false, 7));

  // The flags are written by to_string, so true appears as 1. The default completion reads as
  // success with status 0, and the frame's false and 7 appear as "0 7".
  EXPECT_EQ(log, (std::vector<std::string>{"main starting file:///index.html",
                                           "frame starting https://ads.example/",
                                           "main completed 1 0", "frame completed 0 7"}));
  EXPECT_FALSE(main->cancel);
  EXPECT_TRUE(frame->cancel);
}

TEST_F(EdgeBrowserTest, NotificationsRaiseTheirEventsWithTheValuesRead) {
  std::vector<std::string> log;
  auto note = [&](std::string entry) { log.push_back(std::move(entry)); };
  browser_->OnSourceChanged = [&](bool is_new) { note("source " + std::to_string(is_new)); };
  browser_->OnHistoryChanged = [&] { note("history"); };
  browser_->OnContentLoading = [&](bool error_page, uint64_t id) {
    note("loading " + std::to_string(error_page) + " " + std::to_string(id));
  };
  browser_->OnDocumentTitleChanged = [&](const std::string& title) { note("title " + title); };
  browser_->OnProcessFailed = [&](port::ProcessFailedKind kind) {
    note("failed " + std::to_string(static_cast<int>(kind)));
  };
  browser_->OnContainsFullScreenElementChanged = [&](bool contains) {
    note("full screen " + std::to_string(contains));
  };
  browser_->OnWindowCloseRequested = [&] { note("close"); };
  browser_->OnZoomFactorChanged = [&](double zoom) { note("zoom " + std::to_string(zoom)); };
  Create();

  web_view()->FireSourceChanged(true);
  web_view()->FireHistoryChanged();
  web_view()->FireContentLoading(true, 42);
  web_view()->FireDocumentTitleChanged("Hello");
  web_view()->FireProcessFailed(std::make_shared<port::HeadlessProcessFailedArgs>(
      port::ProcessFailedKind::kRenderProcessUnresponsive));
  web_view()->FireContainsFullScreenElementChanged(true);
  web_view()->Fail("get_ContainsFullScreenElement", kRefused);  // an unreadable change is dropped
  // Reading the new state fails, so no event is raised and the log holds one "full screen" entry
  // for two reports. Passing on a guessed value would tell the handler something that the engine
  // did not say.
  web_view()->FireContainsFullScreenElementChanged(false);
  web_view()->FireWindowCloseRequested();
  controller()->FireZoomFactorChanged(1.25);

  EXPECT_EQ(log, (std::vector<std::string>{"source 1", "history", "loading 1 42", "title Hello",
                                           "failed 2", "full screen 1", "close", "zoom 1.250000"}));
  EXPECT_EQ(browser_->LastErrorCode(), port::kS_OK);  // the zoom read came last
}

TEST_F(EdgeBrowserTest, HandlersAnswerRequestsThroughTheEngineArguments) {
  std::shared_ptr<WebMessageReceivedEventArgs> kept;
  std::vector<std::string> messages;
  browser_->OnWebMessageReceived = [&](WebMessageReceivedArgs& args) {
    std::string source, json, text;
    args.ArgsInterface()->get_Source(&source);
    args.ArgsInterface()->get_WebMessageAsJson(&json);
    // Succeeds just for a message posted as a string. The object gives its JSON alone, while
    // "ping" gives both the quoted JSON form and the plain text, which is how a handler can tell
    // the two kinds apart.
    const bool is_string = port::Succeeded(args.ArgsInterface()->TryGetWebMessageAsString(&text));
    messages.push_back(source + " " + json + (is_string ? " string " + text : ""));
    // Overwritten by each message, so at the end it refers to the second one, the string "ping".
    kept = args.ArgsInterface();
  };
  browser_->OnWebResourceRequested = [&](WebResourceRequestedArgs& args) {
    std::shared_ptr<WebResourceRequest> request;
    args.ArgsInterface()->get_Request(&request);
    std::string uri, accept, missing;
    request->get_Uri(&uri);
    EXPECT_EQ(request->GetHeader("Accept", &accept), port::kS_OK);
    EXPECT_EQ(accept, "text/plain");
    EXPECT_NE(request->GetHeader("Range", &missing), port::kS_OK);
    port::ResourceResponse response;
    response.content = {'h', 'i'};
    response.headers = "Content-Type: text/plain";
    // Only one address gets a response. The other request passes through the same handler and must
    // still be answered once, without a response.
    if (uri == "file:///hello.txt") args.ArgsInterface()->put_Response(response);
  };
  browser_->OnNewWindowRequested = [&](NewWindowRequestedArgs& args) {
    args.ArgsInterface()->put_Handled(true);
  };
  browser_->OnPermissionRequested = [&](PermissionRequestedArgs& args) {
    args.ArgsInterface()->put_State(port::PermissionState::kDeny);
  };
  browser_->OnScriptDialogOpening = [&](ScriptDialogOpeningArgs& args) {
    args.ArgsInterface()->Accept();
  };
  Create();

  web_view()->FireWebMessageReceived(
      port::HeadlessWebMessageReceivedArgs::Json("file:///index.html", "{\"id\":30001}"));
  web_view()->FireWebMessageReceived(
      port::HeadlessWebMessageReceivedArgs::String("file:///index.html", "ping"));
  EXPECT_EQ(messages, (std::vector<std::string>{"file:///index.html {\"id\":30001}",
                                                "file:///index.html \"ping\" string ping"}));
  // The handler's own reference outlives the wrapper.
  std::string json;
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->get_WebMessageAsJson(&json), port::kS_OK);
  EXPECT_EQ(json, "\"ping\"");

  // Builds a request with an Accept header and no Range header, which the handler above checks: a
  // header that is present can be read, and asking for an absent one is not answered with kS_OK.
  auto request = [&](const char* uri) {
    auto args = std::make_shared<port::HeadlessWebResourceRequestedArgs>(uri);
    args->request->headers["Accept"] = "text/plain";
    return web_view()->FireWebResourceRequested(args);
  };
  auto served = request("file:///hello.txt");
  auto missing = request("file:///missing.txt");
  ASSERT_TRUE(served->response.has_value());
  EXPECT_EQ(served->response->content, (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(served->answers, 1);
  EXPECT_FALSE(missing->response.has_value());
  EXPECT_EQ(missing->answers, 1);

  EXPECT_TRUE(web_view()
                  ->FireNewWindowRequested(
                      std::make_shared<port::HeadlessNewWindowRequestedArgs>("file:///b.html"))
                  ->handled);
  EXPECT_EQ(web_view()
                ->FirePermissionRequested(std::make_shared<port::HeadlessPermissionRequestedArgs>(
                    "file:///", port::PermissionKind::kCamera))
                ->state,
            port::PermissionState::kDeny);
  EXPECT_TRUE(
      web_view()
          ->FireScriptDialogOpening(std::make_shared<port::HeadlessScriptDialogOpeningArgs>())
          ->accepted);
}

// ---- Exceptions ------------------------------------------------------------------------------

TEST_F(EdgeBrowserTest, AThrowingCreationHandlerIsReportedAndCreationCarriesOn) {
  // The handler runs in the middle of creation, before listening starts and before the kept
  // address is navigated. Its exception must go to HandleException without skipping those two
  // steps, and the checks below look for both.
  browser_->OnCreateWebViewCompleted = [](HRESULT) { throw std::runtime_error("handler broke"); };
  browser_->Navigate("file:///index.html");
  Create();

  ASSERT_EQ(errors_.size(), 1u);
  try {
    std::rethrow_exception(errors_[0]);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "handler broke");
  }
  EXPECT_EQ(Heard(*web_view()).size(), kAllReports.size() - 1);  // all but the DevTools event
  EXPECT_EQ(web_view()->navigations, std::vector<std::string>{"file:///index.html"});
}

TEST_F(EdgeBrowserTest, ExceptionsOfHandlersNeverReachTheEngine) {
  // An int is thrown so that catching std::exception would not be enough. Together with the
  // logic_error and the bad_alloc, it covers three ways into the control: an event, a hook with an
  // answer and a script completion.
  browser_->OnWebMessageReceived = [](WebMessageReceivedArgs&) { throw 42; };
  browser_->IsShortcut = [](port::KeyEventKind, uint32_t, int32_t) -> bool {
    throw std::logic_error("shortcut");
  };
  browser_->OnExecuteScript = [](HRESULT, const std::string&) { throw std::bad_alloc(); };
  // Even a sink that throws is contained: the report then goes to stderr.
  browser_->HandleException = [this](std::exception_ptr error) {
    // Records the error before throwing, so the count shows that the sink was called for each of
    // the three exceptions although it failed every time.
    errors_.push_back(error);
    throw std::runtime_error("sink broke");
  };
  Create();
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(web_view()->FireWebMessageReceived(
      port::HeadlessWebMessageReceivedArgs::Json("file:///", "1")));
  auto key = controller()->FireAcceleratorKeyPressed(
      std::make_shared<port::HeadlessAcceleratorKeyPressedArgs>());
  browser_->ExecuteScript("1");
  // The script's result is delivered here, from the queue, so its exception would leave through
  // Pump if it were not caught.
  EXPECT_NO_THROW(Pump());
  const std::string output = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(errors_.size(), 3u);
  // A hook that throws has given no answer, and the key then counts as not handled, leaving it to
  // the engine.
  EXPECT_FALSE(key->handled);
  EXPECT_NE(output.find("sink broke"), std::string::npos) << output;
}

TEST_F(EdgeBrowserTest, AHandlerMayDestroyTheControl) {
  // Destroys the control while one of its own events is being raised. The code that raised the
  // event must not touch the control's members after the handler returns. The closing check uses
  // the pointer saved beforehand, as the engine still owns the controller.
  browser_->OnWindowCloseRequested = [this] { browser_.reset(); };
  Create();
  HeadlessController* ctrl = controller();
  web_view()->FireWindowCloseRequested();
  EXPECT_TRUE(browser_ == nullptr);
  EXPECT_TRUE(ctrl->closed());

  browser_ = MakeBrowser();
  // The harder case, as creation normally goes on after this handler: it starts listening and
  // navigates to the kept address. Both must be given up once the control is gone, which is why an
  // address is set first and no navigation may show up.
  browser_->OnCreateWebViewCompleted = [this](HRESULT) { browser_.reset(); };
  browser_->Navigate("file:///index.html");
  Create();
  EXPECT_TRUE(browser_ == nullptr);
  EXPECT_TRUE(controller()->closed());
  EXPECT_TRUE(controller()->navigations.empty());
}

TEST(EdgeBrowserConstructionTest, AControlNeedsATaskQueue) {
  port::HeadlessEngineFactory engine;
  // A missing queue is refused at construction. Creation and failure reports are delivered through
  // it, so without one the control would fail much later and further from the cause.
  EXPECT_THROW(BrowserControl browser(engine, nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace lumo
