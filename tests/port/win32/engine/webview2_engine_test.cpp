// The WebView2 engine (CreateWebView2EngineFactory) over the stand-in loader library
// (tests/port/win32/webview2/standin): runtime presence and version, the environment → web view
// chain through the real asynchronous completions, creation failures, settings, navigation,
// scripts, messages, the reports to the client and its answers, calls after Close, and the
// browser control driven to a created web view over this engine, as the runtime drives it.
// The readers of the runtime's event arguments are checked against small COM fakes of them.
#include "port/win32/webview2_adapters.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/browser_control.h"
#include "port/win32/webview2/standin/standin_config.h"
#include "port/win32/webview2/webview2_test_host.h"
#include "port/win32/webview2_loader.h"
#include "port/win32/win32_ui.h"
#include "test_support.h"

namespace lumo {
namespace {

namespace standin = ::lumo::webview2_standin;
namespace win32 = ::lumo::port::win32;
using port::WebView;
using port::WebViewEngineFactory;
using port::WebViewEnvironment;
using win32::ComObject;
using win32::ComPtr;
using win32::MakeCom;

// The build supplies this path as a macro. Tests hand it to IsRuntimeInstalled, which is how a
// factory learns which loader to use.
const std::string kStandInPath = LUMO_WEBVIEW2_STANDIN_PATH;
const std::string kDefaultVersion = "125.0.2535.51";
// These three are matched by exact value, so a test tells one failure from another instead of
// accepting any failing HRESULT.
constexpr port::HRESULT kFileNotFound = static_cast<port::HRESULT>(0x80070002);
constexpr port::HRESULT kInvalidWindow = static_cast<port::HRESULT>(0x80070578);
constexpr port::HRESULT kAccessDenied = static_cast<port::HRESULT>(0x80070005);

using win32::webview2_test::ScopedVariable;

// The browser control's UI task queue, run by the pump below.
std::deque<std::function<void()>>& Tasks() {
  // The queue lives for the whole process and is shared by the tests, so TearDown empties it
  // between them.
  static std::deque<std::function<void()>> tasks;
  return tasks;
}

// Runs this thread's message loop and the task queue until `done` holds or five seconds pass.
bool PumpUntil(const std::function<bool()>& done) {
  // GetTickCount wraps to zero, but unsigned subtraction still gives the elapsed time: a start of
  // 0xFFFFFF00 and a reading of 0x00000100 differ by 0x200, or 512 ms.
  DWORD start = GetTickCount();
  while (!done()) {
    MSG message;
    // The null window takes messages for any window of this thread and those posted to the thread
    // itself. The queue is emptied before the wait below, because that wait wakes for new input
    // and not for messages an earlier peek has already seen.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    while (!Tasks().empty()) {
      // The task leaves the queue before it runs, so a task that pumps messages itself cannot
      // start the same one again. Tasks it adds are run in this same loop.
      std::function<void()> task = std::move(Tasks().front());
      Tasks().pop_front();
      task();
    }
    // Checked before the time limit, so a condition met by the last round of work counts as
    // success even when five seconds have just passed.
    if (done()) break;
    if (GetTickCount() - start > 5000) return false;
    // With no handles to wait on, this returns on new input or after 20 ms. The short limit
    // matters for conditions that no message announces, such as elapsed time or the contents of a
    // file.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// Gives queued messages a chance to run, to show that something did not happen.
void PumpBriefly() {
  // The condition is the elapsed time itself, so the pump keeps running messages and tasks for a
  // little over 200 ms and ends far below its five-second limit. A completion that wrongly runs
  // late has that long to show itself.
  DWORD start = GetTickCount();
  PumpUntil([&] { return GetTickCount() - start > 200; });
}

// Filled in by the completion that StartEnvironment passes. `done` separates "not called yet" from
// "called with a failure", and `result` starts as an error so that an unwritten result cannot pass
// for success. The completion holds a plain pointer to this object, so it must outlive a pending
// creation.
struct EnvironmentResult {
  bool done = false;
  port::HRESULT result = port::kE_UNEXPECTED;
  std::shared_ptr<WebViewEnvironment> environment;
};

// The counterpart for StartWebView, with the same rules: the initial error is no answer, and the
// object must live until the completion has run or the start was refused.
struct WebViewResult {
  bool done = false;
  port::HRESULT result = port::kE_UNEXPECTED;
  std::shared_ptr<WebView> web_view;
};

// The client a test's web view reports to: a report calls the test's hook when one is set.
class TestClient : public port::DefaultEngineClient {
 public:
  // The responder comes by reference so that a hook can move it out and answer later. A hook that
  // does so must leave it empty, or OnWebResourceRequested answers as well.
  std::function<void(const port::ResourceRequest&, port::Responder&)> resource_requested;
  std::function<void(const port::WebMessage&)> message_received;
  std::function<void()> title_changed;
  std::function<void()> zoom_changed;
  std::function<void(const port::NavigationEnd&)> navigation_completed;

  void OnWebResourceRequested(const port::ResourceRequest& request,
                              port::Responder respond) override {
    // The hook goes first and may take the responder over. Whatever is still callable afterwards
    // is answered below with no response, so a request that no hook handles is not left waiting.
    if (resource_requested) resource_requested(request, respond);
    if (respond) respond(std::nullopt);
  }
  void OnWebMessageReceived(const port::WebMessage& message) override {
    if (message_received) message_received(message);
  }
  void OnDocumentTitleChanged() override {
    if (title_changed) title_changed();
  }
  void OnZoomFactorChanged() override {
    if (zoom_changed) zoom_changed();
  }
  void OnNavigationCompleted(const port::NavigationEnd& navigation) override {
    if (navigation_completed) navigation_completed(navigation);
  }
};

// The fixture gives each test a fresh parent window, factory and client, and CreateAll adds the
// environment and web view for tests that need them. Starting a creation is asynchronous: the
// Start helpers return at once, and the outcome arrives in the result struct while PumpUntil runs
// the message loop.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A message-only window is a real HWND that is never shown, and the system's STATIC class
    // spares the test from registering one of its own.
    parent_ = CreateWindowExW(0, L"STATIC", L"browser host", 0, 0, 0, 800, 600, HWND_MESSAGE,
                              nullptr, nullptr, nullptr);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can use the
    // window and the factory unchecked.
    ASSERT_NE(parent_, nullptr);
    factory_ = win32::CreateWebView2EngineFactory();
    ASSERT_NE(factory_, nullptr);
  }
  void TearDown() override {
    // Tasks left over may hold references to locals of the finished test, and the next test's pump
    // would run them.
    Tasks().clear();
    DestroyWindow(parent_);
  }

  // Starts an environment creation; the result lands in `out`.
  port::HRESULT StartEnvironment(WebViewEngineFactory& factory, EnvironmentResult* out) {
    // There are two results to check: the returned HRESULT says whether creation was started, and
    // `out->result` says how it ended. When the start is refused, the tests expect the completion
    // not to run, so `out->done` stays false.
    return factory.CreateCoreWebView2Environment(
        [out](port::HRESULT result, std::shared_ptr<WebViewEnvironment> environment) {
          out->done = true;
          out->result = result;
          out->environment = std::move(environment);
        });
  }
  port::HRESULT StartWebView(WebViewEnvironment& environment, void* parent, WebViewResult* out) {
    // `parent` is untyped because the seam takes it so, which also lets a test pass a handle whose
    // window is gone. The web view reports to the fixture's `client_`, so hooks can be set before
    // or after creation.
    return environment.CreateWebView(
        parent, client_, [out](port::HRESULT result, std::shared_ptr<WebView> web_view) {
          out->done = true;
          out->result = result;
          out->web_view = std::move(web_view);
        });
  }

  // The whole chain over the stand-in, through the message loop.
  void CreateAll() {
    // More than a check: it gives the factory the loader's path. Without this call
    // StartEnvironment fails with kFileNotFound.
    ASSERT_TRUE(factory_->IsRuntimeInstalled(kStandInPath));
    EnvironmentResult environment;
    ASSERT_EQ(StartEnvironment(*factory_, &environment), port::kS_OK);
    // The lambda refers to a local, which is fine because the function waits here until the
    // completion has written to it. If the wait times out, the test has already failed.
    ASSERT_TRUE(PumpUntil([&] { return environment.done; }));
    ASSERT_EQ(environment.result, port::kS_OK);
    ASSERT_NE(environment.environment, nullptr);
    environment_ = environment.environment;
    WebViewResult web_view;
    ASSERT_EQ(StartWebView(*environment_, parent_, &web_view), port::kS_OK);
    ASSERT_TRUE(PumpUntil([&] { return web_view.done; }));
    ASSERT_EQ(web_view.result, port::kS_OK);
    ASSERT_NE(web_view.web_view, nullptr);
    web_view_ = web_view.web_view;
  }

  // Members are destroyed in reverse order after TearDown, so the fixture lets go of the web view
  // before the client, the environment and the factory that led to it.
  HWND parent_ = nullptr;
  std::unique_ptr<WebViewEngineFactory> factory_;
  std::shared_ptr<WebViewEnvironment> environment_;
  std::shared_ptr<TestClient> client_ = std::make_shared<TestClient>();
  std::shared_ptr<WebView> web_view_;
};

// ---- Factory --------------------------------------------------------------------------------

TEST_F(EngineTest, ReportsWhetherTheRuntimeIsInstalledAndItsVersion) {
  // A folder name nothing here creates, so the path has the right file name but no library behind
  // it.
  const std::string missing =
      (std::filesystem::temp_directory_path() / "lumo-no-such-loader" / "WebView2LoaderWin32.dll")
          .string();
  static const struct {
    const char* name;
    std::string path;
    const wchar_t* no_runtime;  // the stand-in's variable, or null
    const wchar_t* version;     // the stand-in's variable, or null
    bool installed;
    port::HRESULT version_result;
    std::string expected_version;
  } kCases[] = {
      {"installed", kStandInPath, nullptr, nullptr, true, port::kS_OK, kDefaultVersion},
      {"another version, in UTF-8", kStandInPath, nullptr, L"126.0.1 \u03b2eta", true, port::kS_OK,
       "126.0.1 \xce\xb2"
       "eta"},
      {"no runtime", kStandInPath, L"1", nullptr, false, kFileNotFound, ""},
      {"no loader", missing, nullptr, nullptr, false, kFileNotFound, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both variables go out of scope at the end of the pass, so one row's settings do not reach
    // the next.
    ScopedVariable no_runtime(standin::kNoRuntimeVariable, c.no_runtime);
    ScopedVariable version(standin::kVersionVariable, c.version);
    // A new factory for each row, so that a loader found for an earlier row cannot answer for a
    // later one.
    std::unique_ptr<WebViewEngineFactory> factory = win32::CreateWebView2EngineFactory();
    EXPECT_TRUE(factory->UsesLoaderLibrary());
    EXPECT_EQ(factory->IsRuntimeInstalled(c.path), c.installed);
    // The old content must be replaced, not appended to. It is compared on success alone, so the
    // empty versions in the failing rows are placeholders and promise nothing about the text after
    // a failure.
    std::string text = "left over";
    EXPECT_EQ(factory->GetBrowserVersionString(&text), c.version_result);
    if (c.version_result == port::kS_OK) {
      EXPECT_EQ(text, c.expected_version);
    }
  }
}

TEST_F(EngineTest, CreationWithoutALoaderFailsAtOnceAndALaterLoaderIsFound) {
  // One result serves the refused starts as well as the successful one, so the check that `done`
  // is still false covers both refusals.
  EnvironmentResult result;
  // Nobody asked about the runtime: there is no loader to create with.
  EXPECT_EQ(StartEnvironment(*factory_, &result), kFileNotFound);

  // Declared outside the block below, so the folder outlives the factory that loads a library from
  // it.
  testing::TempDir folder;
  const std::string path = folder.File("WebView2LoaderWin32.dll");
  {
    // A factory of its own, not the fixture's, so that it can be destroyed within the test and let
    // go of the library.
    std::unique_ptr<WebViewEngineFactory> factory = win32::CreateWebView2EngineFactory();
    // The answer is no, but the path is remembered: the later StartEnvironment names no path and
    // still finds the copied library there.
    EXPECT_FALSE(factory->IsRuntimeInstalled(path));
    EXPECT_EQ(StartEnvironment(*factory, &result), kFileNotFound);
    PumpBriefly();
    EXPECT_FALSE(result.done);

    // The library appears (start-up writes it late): the next need loads it.
    ASSERT_TRUE(CopyFileW(std::filesystem::path(kStandInPath).wstring().c_str(),
                          std::filesystem::path(path).wstring().c_str(), FALSE));
    // No second IsRuntimeInstalled call is made. The factory has to try the remembered path again
    // and not keep its earlier failure.
    ASSERT_EQ(StartEnvironment(*factory, &result), port::kS_OK);
    EXPECT_FALSE(result.done);  // never inside the call
    ASSERT_TRUE(PumpUntil([&] { return result.done; }));
    EXPECT_EQ(result.result, port::kS_OK);
    EXPECT_NE(result.environment, nullptr);
    // `result` is declared outside this block, so its environment would outlive the factory and
    // keep the library loaded. Windows refuses to delete a DLL that is in use, and the DeleteFileW
    // below would fail.
    result.environment.reset();
  }
  // Everything made from the copy is gone, so the library is unloaded and can be deleted.
  EXPECT_TRUE(DeleteFileW(std::filesystem::path(path).wstring().c_str()));
}

// ---- Creation -------------------------------------------------------------------------------

TEST_F(EngineTest, CreatesEnvironmentAndWebViewThroughTheMessageLoop) {
  // The same chain as CreateAll, written out so that `done` can be checked between each start and
  // the pumping. Both checks must find it false, which shows that neither completion runs inside
  // the call that starts it.
  ASSERT_TRUE(factory_->IsRuntimeInstalled(kStandInPath));
  EnvironmentResult environment;
  ASSERT_EQ(StartEnvironment(*factory_, &environment), port::kS_OK);
  EXPECT_FALSE(environment.done);
  ASSERT_TRUE(PumpUntil([&] { return environment.done; }));
  ASSERT_EQ(environment.result, port::kS_OK);
  ASSERT_NE(environment.environment, nullptr);

  std::string version;
  EXPECT_EQ(environment.environment->get_BrowserVersionString(&version), port::kS_OK);
  EXPECT_EQ(version, kDefaultVersion);

  WebViewResult web_view;
  ASSERT_EQ(StartWebView(*environment.environment, parent_, &web_view), port::kS_OK);
  EXPECT_FALSE(web_view.done);
  ASSERT_TRUE(PumpUntil([&] { return web_view.done; }));
  ASSERT_EQ(web_view.result, port::kS_OK);
  ASSERT_NE(web_view.web_view, nullptr);

  // Starts out null, so the check below shows that get_Settings really supplied an object.
  std::shared_ptr<port::WebViewSettings> settings;
  EXPECT_EQ(web_view.web_view->get_Settings(&settings), port::kS_OK);
  EXPECT_NE(settings, nullptr);

  WebView& c = *web_view.web_view;
  EXPECT_EQ(c.put_Bounds({0, 0, 400, 300}), port::kS_OK);
  EXPECT_EQ(c.put_IsVisible(false), port::kS_OK);
  EXPECT_EQ(c.MoveFocus(port::MoveFocusReason::kProgrammatic), port::kS_OK);
  // Enumerations go by value: one the runtime does not know is its to refuse.
  EXPECT_EQ(c.MoveFocus(static_cast<port::MoveFocusReason>(7)), port::kE_INVALIDARG);
  // Starts at 0 so that the expected 1.0 has to come from the web view.
  double zoom = 0;
  EXPECT_EQ(c.get_ZoomFactor(&zoom), port::kS_OK);
  EXPECT_EQ(zoom, 1.0);
  EXPECT_EQ(c.Close(), port::kS_OK);
}

TEST_F(EngineTest, CreationFailuresReachTheCompletionsAsHresults) {
  ASSERT_TRUE(factory_->IsRuntimeInstalled(kStandInPath));
  {
    SCOPED_TRACE("environment");
    ScopedVariable failure(standin::kEnvironmentResultVariable, L"0x80004004");
    EnvironmentResult environment;
    ASSERT_EQ(StartEnvironment(*factory_, &environment), port::kS_OK);
    ASSERT_TRUE(PumpUntil([&] { return environment.done; }));
    EXPECT_EQ(environment.result, port::kE_ABORT);
    EXPECT_EQ(environment.environment, nullptr);
  }
  {
    SCOPED_TRACE("runtime gone since the check");
    // The factory was told above that the runtime is there, yet the start now fails directly.
    // Unlike the case before, this failure is the return value, so there is nothing to pump for.
    ScopedVariable no_runtime(standin::kNoRuntimeVariable, L"1");
    EnvironmentResult environment;
    EXPECT_EQ(StartEnvironment(*factory_, &environment), kFileNotFound);
  }

  // With both variables out of scope, the same factory creates normally again, so an earlier
  // failure does not stick. The remaining cases share this environment.
  EnvironmentResult environment;
  ASSERT_EQ(StartEnvironment(*factory_, &environment), port::kS_OK);
  ASSERT_TRUE(PumpUntil([&] { return environment.done; }));
  ASSERT_NE(environment.environment, nullptr);
  {
    SCOPED_TRACE("controller");
    // Set once the environment exists, so the failure belongs to the second step alone: the start
    // succeeds and the completion brings kAccessDenied with a null web view.
    ScopedVariable failure(standin::kControllerResultVariable, L"0x80070005");
    WebViewResult web_view;
    ASSERT_EQ(StartWebView(*environment.environment, parent_, &web_view), port::kS_OK);
    ASSERT_TRUE(PumpUntil([&] { return web_view.done; }));
    EXPECT_EQ(web_view.result, kAccessDenied);
    EXPECT_EQ(web_view.web_view, nullptr);
  }
  {
    SCOPED_TRACE("parent that is no window");
    WebViewResult web_view;
    // Creating a window and destroying it yields a handle that no longer names a window, which is
    // more dependable than an invented value that might happen to match one.
    HWND gone =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    EXPECT_EQ(StartWebView(*environment.environment, gone, &web_view), kInvalidWindow);
    // The refusal was already the return value. A completion arriving afterwards would report the
    // same failure twice.
    PumpBriefly();
    EXPECT_FALSE(web_view.done);
  }
  {
    SCOPED_TRACE("no client to report to");
    WebViewResult web_view;
    // Refused in the call itself, so the empty completion is there to fill the parameter.
    EXPECT_EQ(environment.environment->CreateWebView(parent_, nullptr,
                                                     [](port::HRESULT, std::shared_ptr<WebView>) {}),
              port::kE_INVALIDARG);
  }
}

// ---- Web view -------------------------------------------------------------------------------

TEST_F(EngineTest, SettingsRoundTripEachOnItsOwn) {
  // A failed ASSERT inside CreateAll returns from CreateAll alone. This wrapper ends the test too,
  // which would otherwise go on with a null `web_view_`.
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  std::shared_ptr<port::WebViewSettings> settings;
  ASSERT_EQ(web_view_->get_Settings(&settings), port::kS_OK);
  using port::Setting;
  // The test relies on each of these being true at the start. A setting that is not listed here is
  // not covered.
  const Setting kSettings[] = {Setting::kScript,           Setting::kWebMessage,
                               Setting::kDefaultScriptDialogs, Setting::kStatusBar,
                               Setting::kDevTools,         Setting::kDefaultContextMenus,
                               Setting::kZoomControl,      Setting::kBuiltInErrorPage};
  port::WebViewSettings& s = *settings;
  for (const Setting setting : kSettings) {
    SCOPED_TRACE(static_cast<int>(setting));
    // One setting is turned off while the others stay on, so an adapter that maps two settings to
    // the same property is caught.
    ASSERT_EQ(s.Put(setting, false), port::kS_OK);
    for (const Setting other : kSettings) {
      bool value = false;
      ASSERT_EQ(s.Get(other, &value), port::kS_OK);
      // With kScript off, for example, kScript must read false and the other seven true. The
      // streamed number names the setting that was read, and the trace names the one that was
      // changed.
      EXPECT_EQ(value, other != setting) << static_cast<int>(other);
    }
    // Back to true before the next pass, whose inner loop expects this setting to be on.
    ASSERT_EQ(s.Put(setting, true), port::kS_OK);
    bool value = false;
    ASSERT_EQ(s.Get(setting, &value), port::kS_OK);
    EXPECT_TRUE(value);
  }
}

TEST_F(EngineTest, NavigatesAndReadsTheSourceInUtf8) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  // The path holds a two-byte and two three-byte UTF-8 characters, which must survive the trip to
  // the runtime's wide strings and back. The literal is split after \x9c because the "b" of "bung"
  // would be read as another hexadecimal digit.
  const std::string url =
      "file:///C:/\xc3\x9c"
      "bung/\xe4\xb8\xad\xe6\x96\x87/index.html";
  EXPECT_EQ(web_view_->Navigate(url), port::kS_OK);
  std::string source;
  EXPECT_EQ(web_view_->get_Source(&source), port::kS_OK);
  EXPECT_EQ(source, url);
  // The runtime's refusal passes through, and the source stays.
  EXPECT_EQ(web_view_->Navigate(""), port::kE_INVALIDARG);
  EXPECT_EQ(web_view_->get_Source(&source), port::kS_OK);
  EXPECT_EQ(source, url);
}

TEST_F(EngineTest, ExecuteScriptCompletesLaterWithTheJsonResult) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  // A counter instead of a flag, so that a second completion would be noticed. The failing result
  // and the "unset" text show whether the completion really wrote its values.
  int calls = 0;
  port::HRESULT result = port::kE_FAIL;
  std::string json = "unset";
  ASSERT_EQ(web_view_->ExecuteScript("1 + 1",
                                     [&](port::HRESULT error, const std::string& text) {
                                       ++calls;
                                       result = error;
                                       json = text;
                                     }),
            port::kS_OK);
  // The completion must not run inside ExecuteScript: callers may not be ready for it before the
  // call returns.
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  // More time after the first completion, in which a repeated one would raise the count to 2.
  PumpBriefly();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result, port::kS_OK);
  EXPECT_EQ(json, "null");
  // Without a completion the script still runs.
  EXPECT_EQ(web_view_->ExecuteScript("void 0", nullptr), port::kS_OK);
}

TEST_F(EngineTest, DocumentScriptsMessagesAndFiltersReachTheRuntime) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  // Most checks in this test are of the returned HRESULT: they show that the runtime accepted the
  // converted arguments, not what a page did with them.
  EXPECT_EQ(web_view_->AddScriptToExecuteOnDocumentCreated("window.x = '\xc3\xa9';"), port::kS_OK);
  EXPECT_EQ(web_view_->PostWebMessageAsJson("{\"uuid\":\"1\",\"result\":true}"), port::kS_OK);
  EXPECT_EQ(web_view_->AddWebResourceRequestedFilter("file:///*", port::ResourceContext::kAll),
            port::kS_OK);
  EXPECT_EQ(web_view_->RemoveWebResourceRequestedFilter("file:///*", port::ResourceContext::kAll),
            port::kS_OK);
  // A filter is matched with its context: removing one that is not there is refused.
  EXPECT_EQ(web_view_->RemoveWebResourceRequestedFilter("file:///*", port::ResourceContext::kAll),
            port::kE_INVALIDARG);
  uint32_t pid = 0;
  EXPECT_EQ(web_view_->get_BrowserProcessId(&pid), port::kS_OK);
  EXPECT_EQ(pid, GetCurrentProcessId());
  // Starts as true, so a getter that succeeds without writing its value is caught.
  bool value = true;
  EXPECT_EQ(web_view_->get_CanGoBack(&value), port::kS_OK);
  EXPECT_FALSE(value);
}

TEST_F(EngineTest, AChangeIsReportedAfterTheCallAndNothingAfterClose) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  int calls = 0;
  // The hook is set after the web view exists. That works because the client looks it up at each
  // report.
  client_->zoom_changed = [&] { ++calls; };
  ASSERT_EQ(web_view_->put_ZoomFactor(2.0), port::kS_OK);
  EXPECT_EQ(calls, 0);  // never inside the call that caused it
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);

  // Registered once for the web view's life: a second change is reported once too.
  ASSERT_EQ(web_view_->put_ZoomFactor(3.0), port::kS_OK);
  // Waits for a second report, then pumps on. If each change registered the handler anew, the
  // second change would be reported more than once and the count would pass 2.
  ASSERT_TRUE(PumpUntil([&] { return calls > 1; }));
  PumpBriefly();
  EXPECT_EQ(calls, 2);
  // Nothing may be reported from here on, so the count has to stay at 2 through the pumping.
  ASSERT_EQ(web_view_->Close(), port::kS_OK);
  PumpBriefly();
  EXPECT_EQ(calls, 2);
}

TEST_F(EngineTest, CallsAfterCloseAnswerTheRuntimesError) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  ASSERT_EQ(web_view_->Close(), port::kS_OK);
  std::string text;
  bool completed = false;
  double zoom = 0;
  // The elements of a braced list are evaluated from left to right, so the calls run in the order
  // written and the index in the failure text identifies one: "call 2" is ExecuteScript.
  const port::HRESULT answers[] = {
      web_view_->Navigate("file:///index.html"),
      web_view_->get_Source(&text),
      web_view_->ExecuteScript("1", [&](port::HRESULT, const std::string&) { completed = true; }),
      web_view_->PostWebMessageAsJson("{}"),
      web_view_->AddScriptToExecuteOnDocumentCreated("1"),
      web_view_->Reload(),
      web_view_->put_Bounds({0, 0, 10, 10}),
      web_view_->get_ZoomFactor(&zoom),
  };
  for (size_t i = 0; i < std::size(answers); ++i) {
    EXPECT_EQ(answers[i], port::kE_INVALID_STATE) << "call " << i;
  }
  // ExecuteScript was refused by its return value, so its completion must not run later either.
  PumpBriefly();
  EXPECT_FALSE(completed);
}

TEST_F(EngineTest, CapturePreviewCreatesTheFileAndPassesTheRuntimesAnswer) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  testing::TempDir folder;
  const std::string path = folder.File("preview.png");
  // Shared by both captures below, neither of which may complete.
  bool completed = false;
  // The stand-in cannot draw: its refusal comes back, and the completion never runs.
  EXPECT_EQ(web_view_->CapturePreview(port::PreviewImageFormat::kPng, path,
                                      [&](port::HRESULT) { completed = true; }),
            port::kE_NOTIMPL);
  // The file is made before the runtime is asked, so it is there although the capture was refused.
  EXPECT_TRUE(std::filesystem::exists(path));
  // The file is not held open any more.
  EXPECT_TRUE(DeleteFileW(std::filesystem::path(path).wstring().c_str()));
  // A folder that is not there: the file cannot be made and the runtime is not asked.
  EXPECT_FALSE(port::Succeeded(web_view_->CapturePreview(
      port::PreviewImageFormat::kJpeg, folder.File("no/such/folder/p.jpg"),
      [&](port::HRESULT) { completed = true; })));
  PumpBriefly();
  EXPECT_FALSE(completed);
}

TEST_F(EngineTest, ThePagesEventsReachTheSeamAndItsAnswersReachThePage) {
  // The stand-in's page replays a script after the first navigation and records the answers.
  testing::TempDir folder;
  const std::string script = folder.File("page.txt");
  const std::string record = folder.File("record.jsonl");
  // One action per line, replayed in this order. The file is written before the web view is
  // created, and the expectations below repeat its URI, JSON and title.
  testing::WriteFile(script,
                     "request file:///app/main.js\n"
                     "message-json {\"id\":30001}\n"
                     "title Caf\xc3\xa9\n");
  // Both variables stay set until the test ends, so they cover the creation of the web view as
  // well as the navigation that starts the replay.
  ScopedVariable script_variable(standin::kScriptVariable,
                                 std::filesystem::path(script).wstring().c_str());
  ScopedVariable record_variable(standin::kRecordVariable,
                                 std::filesystem::path(record).wstring().c_str());
  ASSERT_NO_FATAL_FAILURE(CreateAll());

  // The hooks collect into these locals by reference, and the comparisons come after the pumping
  // has ended.
  std::vector<std::string> requests;
  std::vector<std::string> messages;
  std::vector<std::string> titles;
  int completed = 0;
  client_->resource_requested = [&](const port::ResourceRequest& request,
                                    port::Responder& respond) {
    // No status is set on the response, yet the page is expected to record 200.
    requests.push_back(request.uri);
    port::ResourceResponse response;
    response.content = {'b', 'o', 'd', 'y'};
    response.headers = "Content-Type: application/javascript";
    // Answered from the task queue, after the report returned, as the page form answers.
    Tasks().push_back([respond = std::move(respond), response = std::move(response)]() mutable {
      // The lambda is mutable so that it can move its captures out. Moving the response is fine
      // because PumpUntil runs a task once.
      respond(std::move(response));
    });
    // Moving the responder out does not guarantee that it is empty. Cleared like this, it is
    // skipped by OnWebResourceRequested, which would otherwise send its own empty answer ahead of
    // the queued one.
    respond = nullptr;
  };
  client_->message_received = [&](const port::WebMessage& message) {
    std::string json;
    EXPECT_EQ(message.json(&json), port::kS_OK);
    messages.push_back(json);
  };
  client_->title_changed = [&] {
    std::string title;
    // The report carries no title, so it is read from the web view. `web_view_` is set by now
    // because CreateAll finished before the navigation.
    EXPECT_EQ(web_view_->get_DocumentTitle(&title), port::kS_OK);
    titles.push_back(title);
  };
  client_->navigation_completed = [&](const port::NavigationEnd&) { ++completed; };
  // The runtime reports resource requests only for URIs that match a registered filter, so this
  // has to come before Navigate.
  ASSERT_EQ(web_view_->AddWebResourceRequestedFilter("file:///*", port::ResourceContext::kAll),
            port::kS_OK);
  ASSERT_EQ(web_view_->Navigate("file:///index.html"), port::kS_OK);

  ASSERT_TRUE(PumpUntil([&] {
    // The wait is for the record's end entry and not for the hooks, because the answers are sent
    // after the hooks have returned. On a timeout the record is printed to show how far the page
    // got.
    return testing::ReadFile(record).find("\"kind\":\"end\"") != std::string::npos;
  })) << testing::ReadFile(record);
  EXPECT_GE(completed, 1);
  // The navigation itself asks for index.html first, then the replayed script asks for main.js.
  // The hook gives both the same answer.
  EXPECT_EQ(requests, (std::vector<std::string>{"file:///index.html", "file:///app/main.js"}));
  EXPECT_EQ(messages, std::vector<std::string>{"{\"id\":30001}"});
  EXPECT_EQ(titles, std::vector<std::string>{"Caf\xc3\xa9"});
  // The page read the answer the seam put: status, headers and the body ("body").
  const std::string lines = testing::ReadFile(record);
  EXPECT_NE(lines.find("\"uri\":\"file:///app/main.js\""), std::string::npos);
  EXPECT_NE(lines.find("\"status\":200"), std::string::npos);
  EXPECT_NE(lines.find("Content-Type: application/javascript"), std::string::npos);
  // Base64 of the four bytes set above: "bod" becomes "Ym9k", and the single remaining "y" becomes
  // "eQ==".
  EXPECT_NE(lines.find("\"body_base64\":\"Ym9keQ==\""), std::string::npos) << lines;
  // The fixture's web view and client outlive this function, while the hooks refer to its locals.
  // Closing here stops reports before those locals are gone.
  web_view_->Close();
}

// ---- Readers of the runtime's arguments, over fakes of them ---------------------------------

// A CoTaskMemAlloc copy, as the runtime hands out strings.
::HRESULT Out(const std::wstring& text, LPWSTR* out) {
  // The copy belongs to the caller, who frees it with CoTaskMemFree. The size counts the
  // terminating null: "GET" takes 4 characters, or 8 bytes with Windows' two-byte wchar_t.
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  wcscpy(*out, text.c_str());
  return S_OK;
}

// Answers the JSON form for any message but the string form just for one built with a text, so
// both outcomes of reading a message can be tested.
class FakeWebMessageArgs final : public ComObject<win32::ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeWebMessageArgs(std::wstring json, const wchar_t* text) : json_(std::move(json)) {
    // A std::wstring must not be built from a null pointer, hence the check. The separate flag
    // keeps "not a string" apart from a string that is empty.
    if (text) text_ = text;
    is_string_ = text != nullptr;
  }
  ::HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return Out(L"file:///index.html", source);
  }
  ::HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    return Out(json_, json);
  }
  ::HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = nullptr;
    // The output is cleared first, so a refused call leaves the caller a null pointer and nothing
    // to free.
    return is_string_ ? Out(text_, text) : E_INVALIDARG;
  }

 private:
  std::wstring json_;
  std::wstring text_;
  bool is_string_ = false;
};

TEST(EngineAdapterTest, WebMessagesReadAsJsonAndAsString) {
  // The first row shows the difference between the two forms: the JSON keeps its quotation marks
  // and the string has none. The object in the second row has JSON alone, and asking for its
  // string passes on the refusal.
  static const struct {
    const wchar_t* json;
    const wchar_t* text;  // null: not a string
    std::string expected_json;
    port::HRESULT string_result;
    std::string expected_text;
  } kCases[] = {
      {L"\"h\u00e9llo\"", L"h\u00e9llo", "\"h\xc3\xa9llo\"", port::kS_OK, "h\xc3\xa9llo"},
      {L"{\"id\":30001}", nullptr, "{\"id\":30001}", port::kE_INVALIDARG, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected_json);
    ComPtr<FakeWebMessageArgs> args = MakeCom<FakeWebMessageArgs>(c.json, c.text);
    // The adapter gets a reference of its own, separate from `args`, so the reset below drops just
    // the test's reference.
    const port::WebMessage message =
        win32::ReadWebMessage(ComPtr<win32::ICoreWebView2WebMessageReceivedEventArgs>(args.get()));
    args.reset();  // the message keeps the arguments; it stays readable
    std::string json;
    // Starts empty, and the second row expects it to be empty still after the refused read.
    std::string text;
    EXPECT_EQ(message.source, "file:///index.html");
    EXPECT_EQ(message.json(&json), port::kS_OK);
    EXPECT_EQ(json, c.expected_json);
    EXPECT_EQ(message.text(&text), c.string_result);
    EXPECT_EQ(text, c.expected_text);
  }
}

// A system key-down of F4 with fixed data. The test can reach its two fields directly, which is
// how it makes one getter fail between two reads.
class FakeKeyArgs final : public ComObject<win32::ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  ::HRESULT STDMETHODCALLTYPE get_KeyEventKind(win32::COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = win32::COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    if (fail_virtual_key_) return E_FAIL;
    *key = VK_F4;
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    *lparam = static_cast<INT>(0xE03E0001);  // the high bit set: negative as an INT
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(win32::COREWEBVIEW2_PHYSICAL_KEY_STATUS*) override {
    // Not supplied, yet the test expects the key to be read, so ReadKeyPress must not depend on
    // the physical key status.
    return E_NOTIMPL;
  }
  ::HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  BOOL handled_ = FALSE;
  bool fail_virtual_key_ = false;
};

TEST(EngineAdapterTest, KeyArgumentsMapByValue) {
  ComPtr<FakeKeyArgs> fake = MakeCom<FakeKeyArgs>();
  const std::optional<port::KeyPress> key = win32::ReadKeyPress(fake.get());
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->kind, port::KeyEventKind::kSystemKeyDown);
  EXPECT_EQ(key->virtual_key, static_cast<uint32_t>(VK_F4));
  // The value must keep its sign: 0xE03E0001 read as a signed 32-bit number is -532807679.
  EXPECT_EQ(key->lparam, static_cast<int32_t>(0xE03E0001));
  // A key whose data cannot be read is not reported.
  fake->fail_virtual_key_ = true;
  // The same object was read successfully above, so the empty result is due to the failing
  // virtual-key getter alone.
  EXPECT_FALSE(win32::ReadKeyPress(fake.get()).has_value());
}

class FakeRequestHeaders final : public ComObject<win32::ICoreWebView2HttpRequestHeaders> {
 public:
  ::HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    *value = nullptr;
    // Exact, case-sensitive comparison: "Accept" is the one name this fake knows, and any other is
    // refused with the output already null.
    if (std::wstring(name) != L"Accept") return E_INVALIDARG;
    return Out(L"text/html, */*", value);
  }
  ::HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR, win32::ICoreWebView2HttpHeadersCollectionIterator**) override {
    return E_NOTIMPL;
  }
  ::HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL*) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE
  GetIterator(win32::ICoreWebView2HttpHeadersCollectionIterator**) override {
    return E_NOTIMPL;
  }
};

// A GET request with a non-ASCII URI. Each get_Headers call makes a new headers object and hands
// its single reference to the caller through detach, so the caller must release it.
class FakeRequest final : public ComObject<win32::ICoreWebView2WebResourceRequest> {
 public:
  ::HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    return Out(L"file:///app/\u00e9t\u00e9.js", uri);
  }
  ::HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return Out(L"GET", method); }
  ::HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = nullptr;
    // Success with a null stream stands for a request without a body.
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  ::HRESULT STDMETHODCALLTYPE
  get_Headers(win32::ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = MakeCom<FakeRequestHeaders>().detach();
    return S_OK;
  }
};

class FakeDeferral final : public ComObject<win32::ICoreWebView2Deferral> {
 public:
  // The counter is borrowed from the arguments object, which therefore has to outlive the
  // deferral.
  explicit FakeDeferral(int* completions) : completions_(completions) {}
  ::HRESULT STDMETHODCALLTYPE Complete() override {
    ++*completions_;
    return S_OK;
  }

 private:
  int* completions_;
};

// Hands out a new request and a new deferral on each call, with the reference passing to the
// caller. The response is different: it is kept here, so that what is put can be read back.
class FakeRequestedArgs final
    : public ComObject<win32::ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ::HRESULT STDMETHODCALLTYPE
  get_Request(win32::ICoreWebView2WebResourceRequest** request) override {
    *request = MakeCom<FakeRequest>().detach();
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE
  get_Response(win32::ICoreWebView2WebResourceResponse** response) override {
    *response = response_.get();
    // By COM's rules the caller releases what it receives, so the returned pointer needs a
    // reference besides the one `response_` holds. Without it, that release would take away the
    // fake's own.
    if (*response) (*response)->AddRef();
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE
  put_Response(win32::ICoreWebView2WebResourceResponse* response) override {
    // The smart pointer holds a reference of its own, so the response stays alive after the caller
    // releases it.
    response_ = ComPtr<win32::ICoreWebView2WebResourceResponse>(response);
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE GetDeferral(win32::ICoreWebView2Deferral** deferral) override {
    *deferral = MakeCom<FakeDeferral>(&completions_).detach();
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE
  get_ResourceContext(win32::COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = win32::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE;
    return S_OK;
  }

  ComPtr<win32::ICoreWebView2WebResourceResponse> response_;
  int completions_ = 0;
};

TEST(EngineAdapterTest, ResourceRequestsAreReadWithTheirHeadersOnDemand) {
  ComPtr<FakeRequestedArgs> fake = MakeCom<FakeRequestedArgs>();
  const port::ResourceRequest request = win32::ReadResourceRequest(
      ComPtr<win32::ICoreWebView2WebResourceRequestedEventArgs>(fake.get()));
  fake.reset();  // the reader keeps the request; its headers stay readable
  EXPECT_EQ(request.uri, "file:///app/\xc3\xa9t\xc3\xa9.js");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.context, port::ResourceContext::kImage);
  // Fatal, because the next lines call it, and an empty function must not be called.
  ASSERT_TRUE(request.header);
  std::string text;
  EXPECT_EQ(request.header("Accept", &text), port::kS_OK);
  EXPECT_EQ(text, "text/html, */*");
  // The fake refuses this name, and the reader must pass the error on instead of reporting an
  // empty header.
  EXPECT_EQ(request.header("Range", &text), port::kE_INVALIDARG);
}

// ---- The browser control over this engine ----------------------------------------------------

TEST_F(EngineTest, DrivesTheBrowserControlToACreatedWebView) {
  ASSERT_TRUE(factory_->IsRuntimeInstalled(kStandInPath));
  // Posted work only goes into the queue and runs when PumpUntil does, so nothing the control
  // posts can happen between two plain lines of this test.
  auto post = [](std::function<void()> task) { Tasks().push_back(std::move(task)); };
  BrowserControl browser(*factory_, post);
  std::vector<port::HRESULT> completions;
  // The hooks are set before SetParentWindow, which starts the creation, so the first completion
  // cannot be lost.
  browser.OnCreateWebViewCompleted = [&](port::HRESULT result) { completions.push_back(result); };
  std::vector<double> zooms;
  browser.OnZoomFactorChanged = [&](double zoom) { zooms.push_back(zoom); };
  std::vector<std::string> results;
  browser.OnExecuteScript = [&](port::HRESULT, const std::string& json) {
    results.push_back(json);
  };

  // Works before there is a web view because IsRuntimeInstalled has already given the factory its
  // loader. The same question after creation must give the same version.
  EXPECT_EQ(browser.BrowserVersionInfo(), kDefaultVersion);  // from the loader, no web view yet
  EXPECT_FALSE(browser.Navigate("file:///index.html"));      // kept for after creation
  browser.SetParentWindow(parent_);
  browser.Resize(640, 480);
  ASSERT_TRUE(PumpUntil([&] { return !completions.empty(); }));
  // Comparing the whole list also shows that the completion was reported once.
  EXPECT_EQ(completions, std::vector<port::HRESULT>{port::kS_OK});
  EXPECT_EQ(browser.BrowserControlState(), BrowserControl::ControlState::kCreated);
  EXPECT_TRUE(browser.WebViewCreated());
  EXPECT_EQ(browser.LastErrorCode(), port::kS_OK);
  // Navigate was called once, before creation, and returned false. Finding its URL here shows that
  // the control kept it and used it when the web view was ready.
  EXPECT_EQ(browser.LocationURL(), "file:///index.html");
  EXPECT_EQ(browser.BrowserVersionInfo(), kDefaultVersion);  // from the environment now

  EXPECT_TRUE(browser.ScriptEnabled());
  browser.SetScriptEnabled(false);
  EXPECT_FALSE(browser.ScriptEnabled());

  // The control's own registrations reach it through the engine.
  browser.SetZoomFactor(1.25);
  ASSERT_TRUE(PumpUntil([&] { return !zooms.empty(); }));
  // 1.25 has an exact binary form, so comparing doubles for equality is sound here.
  EXPECT_EQ(zooms, std::vector<double>{1.25});
  browser.ExecuteScript("document.title");
  ASSERT_TRUE(PumpUntil([&] { return !results.empty(); }));
  EXPECT_EQ(results, std::vector<std::string>{"null"});

  // Once closed, the zoom reads 0.0 and not the 1.25 set before. Reading it without a web view
  // must not leave an error either, which the last line checks.
  browser.CloseWebView();
  EXPECT_EQ(browser.ZoomFactor(), 0.0);
  EXPECT_FALSE(browser.WebViewCreated());
  EXPECT_EQ(browser.LastErrorCode(), port::kS_OK);
}

TEST_F(EngineTest, TheBrowserControlHearsOfAFailedController) {
  ASSERT_TRUE(factory_->IsRuntimeInstalled(kStandInPath));
  // Set before creation starts and kept to the end of the test. It affects the controller step, so
  // the environment is still created and the failure comes from the second half of the chain.
  ScopedVariable failure(standin::kControllerResultVariable, L"0x80070005");
  BrowserControl browser(*factory_,
                         [](std::function<void()> task) { Tasks().push_back(std::move(task)); });
  std::vector<port::HRESULT> completions;
  browser.OnCreateWebViewCompleted = [&](port::HRESULT result) { completions.push_back(result); };
  browser.SetParentWindow(parent_);
  ASSERT_TRUE(PumpUntil([&] { return !completions.empty(); }));
  // The control passes the runtime's code through unchanged and reports it once. The same code
  // must then be found in LastErrorCode, next to the failed state.
  EXPECT_EQ(completions, std::vector<port::HRESULT>{kAccessDenied});
  EXPECT_EQ(browser.BrowserControlState(), BrowserControl::ControlState::kFailed);
  EXPECT_EQ(browser.LastErrorCode(), kAccessDenied);
}

}  // namespace
}  // namespace lumo
