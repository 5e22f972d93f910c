// WebView2Loader against libraries built here: the stand-in loader (WebView2LoaderWin32.dll,
// tests/port/win32/webview2/standin), a library with only one of the loader's exports, a file that is
// not a library, and a path with nothing there. The environment and controller are created the
// way the browser control creates them: through completion handlers that run from this thread's
// message loop.
#include "port/win32/webview2_loader.h"

#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "port/win32/com_callback.h"
#include "port/win32/com_ptr.h"
#include "test_support.h"
#include "port/win32/webview2/standin/standin_config.h"
#include "port/win32/webview2/webview2_test_host.h"

namespace lumo::port::win32 {
namespace {

namespace standin = ::lumo::webview2_standin;
using namespace webview2_test;  // NOLINT(google-build-using-namespace): the folder's test host

const std::string kStandInPath = LUMO_WEBVIEW2_STANDIN_PATH;
const std::string kPartialLoaderPath = LUMO_WEBVIEW2_PARTIAL_LOADER_PATH;
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): facility 7, code 2. It is the expected answer when no
// runtime is installed.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE), 5023 being 0x139F. A closed controller and its web view
// are expected to answer with it.
constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x8007139F);

// A single-threaded apartment, as the runtime wants, and a window to host the browser. Wine
// without a display makes no top-level windows, so a message-only window is the host.
class WebView2LoaderTest : public ::testing::Test {
 protected:
  // The apartment must exist before any test creates an environment, and this thread has to stay
  // the one that pumps messages.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    parent_ = CreateWindowExW(0, L"STATIC", L"browser host", 0, 0, 0, 800, 600, HWND_MESSAGE,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  // Runs after a failed SetUp too, which is why the window is tested for null. COM goes last,
  // undoing the initialization made first.
  void TearDown() override {
    if (parent_) DestroyWindow(parent_);
    CoUninitialize();
  }

  HWND parent_ = nullptr;
};

TEST_F(WebView2LoaderTest, ReadsTheInstalledVersionOrItsAbsence) {
  struct Case {
    const wchar_t* version;     // the stand-in's setting, null for its default
    const wchar_t* no_runtime;  // null: a runtime is installed
    HRESULT result;
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, S_OK, Ascii(standin::kDefaultBrowserVersion)},
      {L"98.0.1108.43 beta", nullptr, S_OK, "98.0.1108.43 beta"},
      {nullptr, L"1", kFileNotFound, ""},
      {nullptr, L"0", S_OK, Ascii(standin::kDefaultBrowserVersion)},
  };
  WebView2Loader loader;
  ASSERT_TRUE(loader.Load(kStandInPath).ok());
  for (const Case& c : cases) {
    // Both live for one pass of the loop, so the next case starts without them.
    ScopedVariable version(standin::kVersionVariable, c.version);
    ScopedVariable no_runtime(standin::kNoRuntimeVariable, c.no_runtime);
    // Filled beforehand so that the absent-runtime case proves the string is cleared on failure,
    // not merely left alone.
    std::string read = "left over";
    EXPECT_EQ(loader.GetAvailableBrowserVersionString(&read), c.result) << c.expected;
    EXPECT_EQ(read, c.expected);
  }
}

// In the first case the last parts decide: 2 is less than 10, so the result is -1, while a text
// comparison would put "10" before "2". In the second case 101 against 100 settles it at once and
// the longer tail of the other version has no weight.
TEST_F(WebView2LoaderTest, ComparesVersionsThroughTheLibrary) {
  struct Case {
    const char* first;
    const char* second;
    HRESULT hr;
    int result;
  };
  const Case cases[] = {
      {"100.0.1.2", "100.0.1.10", S_OK, -1},  // numbers, not text
      {"101.0", "100.9.9.9", S_OK, 1},
      {"100.0.1.2 beta", "100.0.1.2", S_OK, 0},  // the channel is ignored
      {"not a version", "100.0", E_INVALIDARG, 7},
  };
  WebView2Loader loader;
  ASSERT_TRUE(loader.Load(kStandInPath).ok());
  for (const Case& c : cases) {
    // 7 is outside the -1, 0 and 1 of a comparison, so finding it again after E_INVALIDARG shows
    // that a failed call does not write the result.
    int result = 7;
    EXPECT_EQ(loader.CompareBrowserVersions(c.first, c.second, &result), c.hr) << c.first;
    EXPECT_EQ(result, c.result) << c.first << " vs " << c.second;
  }
}

// Each refused library has its own status code, and the message must name the path. For the
// partial library the message must list just the exports it lacks, so the one it does have may not
// appear there.
TEST_F(WebView2LoaderTest, RefusesWhatIsNotALoaderAndCanRetry) {
  lumo::testing::TempDir temp;
  const std::string not_a_library = temp.File("WebView2LoaderWin32.dll");
  lumo::testing::WriteFile(not_a_library, "This is text, not a Windows module.\n");
  struct Case {
    std::string path;
    Status::Code code;
    std::string must_say;  // besides the path
    std::string must_not_say;
  };
  const Case cases[] = {
      {temp.File("absent/WebView2LoaderWin32.dll"), Status::Code::kNotFound, "Failed to load", ""},
      {not_a_library, Status::Code::kIOError, "Failed to load", ""},
      {kPartialLoaderPath, Status::Code::kNotSupported,
       "lacks the exports CreateCoreWebView2Environment, "
       "CreateCoreWebView2EnvironmentWithOptions, CompareBrowserVersions",
       "GetAvailableCoreWebView2BrowserVersionString"},
  };
  for (const Case& c : cases) {
    // A fresh loader for each case, so that a refusal is judged without anything left from the
    // case before.
    WebView2Loader loader;
    Status status = loader.Load(c.path);
    EXPECT_EQ(status.code(), c.code) << status.message();
    EXPECT_NE(status.message().find("Win32: "), std::string::npos) << status.message();
    EXPECT_NE(status.message().find(c.path), std::string::npos) << status.message();
    EXPECT_NE(status.message().find(c.must_say), std::string::npos) << status.message();
    if (!c.must_not_say.empty()) {
      EXPECT_EQ(status.message().find(c.must_not_say), std::string::npos) << status.message();
    }
    EXPECT_FALSE(loader.loaded());
    // Matters for the partial library: it has to be mapped before its exports can be looked up, so
    // refusing it includes giving that reference back.
    EXPECT_FALSE(Loaded("PartialWebView2Loader.dll")) << "a refused library stays loaded";

    // Nothing is called while nothing is loaded.
    EnvironmentCompletion completion;
    // Without a library the calls answer E_FAIL themselves. The two output arguments differ: the
    // version string is cleared, while the comparison result keeps its 7.
    EXPECT_EQ(loader.CreateCoreWebView2Environment(EnvironmentHandler(&completion).get()), E_FAIL);
    std::string version = "left over";
    EXPECT_EQ(loader.GetAvailableBrowserVersionString(&version), E_FAIL);
    EXPECT_EQ(version, "");
    int result = 7;
    EXPECT_EQ(loader.CompareBrowserVersions("1.0", "2.0", &result), E_FAIL);
    EXPECT_EQ(result, 7);

    // A failed load is tried again at the next one.
    EXPECT_TRUE(loader.Load(kStandInPath).ok());
    EXPECT_TRUE(loader.loaded());
  }
}

// Windows counts references to a module, so one Unload takes the library out of the process only
// if the two Loads before it took one reference between them. The third Load leaves a library for
// the destructor to free when the block ends.
TEST_F(WebView2LoaderTest, FreesTheLibraryOnce) {
  {
    WebView2Loader loader;
    ASSERT_TRUE(loader.Load(kStandInPath).ok());
    ASSERT_TRUE(loader.Load(kStandInPath).ok());  // the same path: no second reference
    EXPECT_TRUE(Loaded("WebView2LoaderWin32.dll"));
    loader.Unload();
    EXPECT_FALSE(Loaded("WebView2LoaderWin32.dll"));
    EXPECT_FALSE(loader.loaded());
    ASSERT_TRUE(loader.Load(kStandInPath).ok());
  }
  EXPECT_FALSE(Loaded("WebView2LoaderWin32.dll")) << "the destructor frees it";
}

// Walks the whole chain a host needs: environment, controller, web view, settings. Each object
// comes from the one before, hence the fatal assertions on every link.
TEST_F(WebView2LoaderTest, CreatesEnvironmentControllerAndWebViewThroughTheMessageLoop) {
  WebView2Loader loader;  // first in, last out: the objects below go before the library
  ASSERT_TRUE(loader.Load(kStandInPath).ok());

  EnvironmentCompletion environment;
  // The handler's holder is a temporary that is gone when this statement ends, so the completion
  // can arrive later only if the library keeps a reference of its own.
  ASSERT_EQ(loader.CreateCoreWebView2Environment(EnvironmentHandler(&environment).get()), S_OK);
  EXPECT_FALSE(environment.done) << "the handler ran inside the create call";
  ASSERT_TRUE(PumpUntil([&] { return environment.done; }));
  ASSERT_EQ(environment.result, S_OK);
  ASSERT_TRUE(environment.environment);
  LPWSTR version = nullptr;
  EXPECT_EQ(environment.environment->get_BrowserVersionString(&version), S_OK);
  EXPECT_EQ(TakeString(version), Ascii(standin::kDefaultBrowserVersion));

  ControllerCompletion controller;
  // A missing parent window is refused by the return value of the call, not through the handler.
  // 0x578 is 1400, the Win32 code for an invalid window handle.
  EXPECT_EQ(environment.environment->CreateCoreWebView2Controller(
                nullptr, ControllerHandler(&controller).get()),
            static_cast<HRESULT>(0x80070578));  // HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE)
  ASSERT_EQ(environment.environment->CreateCoreWebView2Controller(
                parent_, ControllerHandler(&controller).get()),
            S_OK);
  EXPECT_FALSE(controller.done) << "the handler ran inside the create call";
  ASSERT_TRUE(PumpUntil([&] { return controller.done; }));
  ASSERT_EQ(controller.result, S_OK);
  ASSERT_TRUE(controller.controller);

  ComPtr<ICoreWebView2> web_view;
  ASSERT_EQ(controller.controller->get_CoreWebView2(web_view.put()), S_OK);
  ASSERT_TRUE(web_view);
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(web_view->get_Settings(settings.put()), S_OK);
  ASSERT_TRUE(settings);

  // A round trip through the vtable: what is put is read back.
  BOOL enabled = FALSE;
  // The variable holds the opposite of the expected answer before each read: FALSE before the
  // default TRUE, TRUE before the stored FALSE, then FALSE again before the other setting. A
  // getter that wrote nothing would be noticed.
  EXPECT_EQ(settings->get_IsScriptEnabled(&enabled), S_OK);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(settings->put_IsScriptEnabled(FALSE), S_OK);
  EXPECT_EQ(settings->get_IsScriptEnabled(&enabled), S_OK);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(settings->get_IsWebMessageEnabled(&enabled), S_OK);
  EXPECT_TRUE(enabled) << "another setting changed with it";

  // Half the parent's 800 by 600 in each direction, so bounds merely taken from the parent would
  // not compare equal.
  const RECT bounds = {0, 0, 400, 300};
  EXPECT_EQ(controller.controller->put_Bounds(bounds), S_OK);
  RECT read = {};
  EXPECT_EQ(controller.controller->get_Bounds(&read), S_OK);
  EXPECT_TRUE(EqualRect(&read, &bounds));

  EXPECT_EQ(web_view->Navigate(L"file:///index.html"), S_OK);
  LPWSTR source = nullptr;
  EXPECT_EQ(web_view->get_Source(&source), S_OK);
  EXPECT_EQ(TakeString(source), "file:///index.html");

  // A completion with a string argument, and an event whose handler receives the controller.
  std::string script_result;
  // Captures locals by reference, so it must run while this test is still in scope; the pump below
  // sees to that. A failure stores "failed", which is not empty and so ends the wait at once with
  // a readable mismatch.
  auto script_done =
      MakeCallback<ICoreWebView2ExecuteScriptCompletedHandler>([&](HRESULT result, LPCWSTR json) {
        script_result = result == S_OK && json ? Ascii(json) : "failed";
        return S_OK;
      });
  bool zoom_changed = false;
  auto zoom_handler = MakeCallback<ICoreWebView2ZoomFactorChangedEventHandler>(
      [&](ICoreWebView2Controller* sender, IUnknown*) {
        zoom_changed = sender == controller.controller.get();
        return S_OK;
      });
  EventRegistrationToken token = {};
  EXPECT_EQ(controller.controller->add_ZoomFactorChanged(zoom_handler.get(), &token), S_OK);
  EXPECT_EQ(web_view->ExecuteScript(L"1 + 1;", script_done.get()), S_OK);
  EXPECT_EQ(controller.controller->put_ZoomFactor(1.5), S_OK);
  // Both calls have returned by now and neither handler may have run, because a host relies on
  // callbacks arriving from its message loop.
  EXPECT_TRUE(script_result.empty() && !zoom_changed) << "completed inside the call";
  EXPECT_TRUE(PumpUntil([&] { return !script_result.empty() && zoom_changed; }));
  EXPECT_EQ(script_result, "null");

  // Closed, the controller and its web view refuse further work.
  EXPECT_EQ(controller.controller->Close(), S_OK);
  // The references held here stay valid after Close; the calls through them answer with an error,
  // and the output pointer stays null.
  ComPtr<ICoreWebView2> after_close;
  EXPECT_EQ(controller.controller->get_CoreWebView2(after_close.put()), kInvalidState);
  EXPECT_FALSE(after_close);
  EXPECT_EQ(web_view->Navigate(L"file:///other.html"), kInvalidState);
}

// Failures come in two ways, and a host has to handle both: a missing runtime is refused by the
// create call itself, while a configured result travels through the handler after the call has
// returned S_OK.
TEST_F(WebView2LoaderTest, StandInReportsItsConfiguredFailures) {
  WebView2Loader loader;
  ASSERT_TRUE(loader.Load(kStandInPath).ok());

  {
    // No runtime: refused at once, the handler is never called.
    ScopedVariable no_runtime(standin::kNoRuntimeVariable, L"1");
    EnvironmentCompletion completion;
    EXPECT_EQ(loader.CreateCoreWebView2Environment(EnvironmentHandler(&completion).get()),
              kFileNotFound);
    EXPECT_EQ(loader.CreateCoreWebView2EnvironmentWithOptions(
                  "", "", nullptr, EnvironmentHandler(&completion).get()),
              kFileNotFound);
    // Gives a wrongly queued handler the chance to run; without it the flag would be false in
    // either case.
    PumpBriefly();
    EXPECT_FALSE(completion.done);
  }
  {
    // The value is the HRESULT as hexadecimal text, here E_FAIL, and it arrives without an
    // environment.
    ScopedVariable failure(standin::kEnvironmentResultVariable, L"0x80004005");
    EnvironmentCompletion completion;
    ASSERT_EQ(loader.CreateCoreWebView2Environment(EnvironmentHandler(&completion).get()), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return completion.done; }));
    EXPECT_EQ(completion.result, E_FAIL);
    EXPECT_FALSE(completion.environment);
  }
  {
    EnvironmentCompletion environment;
    ASSERT_EQ(loader.CreateCoreWebView2EnvironmentWithOptions(
                  "", "", nullptr, EnvironmentHandler(&environment).get()),
              S_OK);
    ASSERT_TRUE(PumpUntil([&] { return environment.done; }));
    ASSERT_TRUE(environment.environment);
    // Set once the environment exists, so only the controller's creation is affected. 0x80070005
    // is E_ACCESSDENIED.
    ScopedVariable failure(standin::kControllerResultVariable, L"0x80070005");
    ControllerCompletion controller;
    ASSERT_EQ(environment.environment->CreateCoreWebView2Controller(
                  parent_, ControllerHandler(&controller).get()),
              S_OK);
    ASSERT_TRUE(PumpUntil([&] { return controller.done; }));
    EXPECT_EQ(controller.result, E_ACCESSDENIED);
    EXPECT_FALSE(controller.controller);
  }
}

}  // namespace
}  // namespace lumo::port::win32
