// The WebView2 engine (CreateWebView2EngineFactory) over the stand-in loader library
// (tests/port/win32/webview2/standin): runtime presence and version, the environment → controller →
// web view chain through the real asynchronous completions, creation failures, settings,
// navigation, scripts, messages, responses, event registrations, calls after Close, and the
// browser control driven to a created web view over this engine, as the runtime drives it.
// The event-argument adapters are checked against small COM fakes of the runtime's arguments,
// through the same handler objects the engine registers.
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
using port::EventToken;
using port::WebView;
using port::WebViewController;
using port::WebViewEngineFactory;
using port::WebViewEnvironment;
using win32::ComObject;
using win32::ComPtr;
using win32::MakeCom;

const std::string kStandInPath = LUMO_WEBVIEW2_STANDIN_PATH;
const std::string kDefaultVersion = "125.0.2535.51";
constexpr port::HRESULT kFileNotFound = static_cast<port::HRESULT>(0x80070002);
constexpr port::HRESULT kInvalidWindow = static_cast<port::HRESULT>(0x80070578);
constexpr port::HRESULT kAccessDenied = static_cast<port::HRESULT>(0x80070005);
constexpr port::HRESULT kPointer = static_cast<port::HRESULT>(0x80004003);

using win32::webview2_test::ScopedVariable;

// The browser control's UI task queue, run by the pump below.
std::deque<std::function<void()>>& Tasks() {
  static std::deque<std::function<void()>> tasks;
  return tasks;
}

// Runs this thread's message loop and the task queue until `done` holds or five seconds pass.
bool PumpUntil(const std::function<bool()>& done) {
  DWORD start = GetTickCount();
  while (!done()) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    while (!Tasks().empty()) {
      std::function<void()> task = std::move(Tasks().front());
      Tasks().pop_front();
      task();
    }
    if (done()) break;
    if (GetTickCount() - start > 5000) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// Gives queued messages a chance to run, to show that something did not happen.
void PumpBriefly() {
  DWORD start = GetTickCount();
  PumpUntil([&] { return GetTickCount() - start > 200; });
}

struct EnvironmentResult {
  bool done = false;
  port::HRESULT result = port::kE_UNEXPECTED;
  std::shared_ptr<WebViewEnvironment> environment;
};

struct ControllerResult {
  bool done = false;
  port::HRESULT result = port::kE_UNEXPECTED;
  std::shared_ptr<WebViewController> controller;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExW(0, L"STATIC", L"browser host", 0, 0, 0, 800, 600, HWND_MESSAGE,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    factory_ = win32::CreateWebView2EngineFactory();
    ASSERT_NE(factory_, nullptr);
  }
  void TearDown() override {
    Tasks().clear();
    DestroyWindow(parent_);
  }

  // Starts an environment creation; the result lands in `out`.
  port::HRESULT StartEnvironment(WebViewEngineFactory& factory, EnvironmentResult* out) {
    return factory.CreateCoreWebView2Environment(
        [out](port::HRESULT result, std::shared_ptr<WebViewEnvironment> environment) {
          out->done = true;
          out->result = result;
          out->environment = std::move(environment);
        });
  }
  port::HRESULT StartController(WebViewEnvironment& environment, void* parent,
                                ControllerResult* out) {
    return environment.CreateCoreWebView2Controller(
        parent, [out](port::HRESULT result, std::shared_ptr<WebViewController> controller) {
          out->done = true;
          out->result = result;
          out->controller = std::move(controller);
        });
  }

  // The whole chain over the stand-in, through the message loop.
  void CreateAll() {
    ASSERT_TRUE(factory_->IsRuntimeInstalled(kStandInPath));
    EnvironmentResult environment;
    ASSERT_EQ(StartEnvironment(*factory_, &environment), port::kS_OK);
    ASSERT_TRUE(PumpUntil([&] { return environment.done; }));
    ASSERT_EQ(environment.result, port::kS_OK);
    ASSERT_NE(environment.environment, nullptr);
    environment_ = environment.environment;
    ControllerResult controller;
    ASSERT_EQ(StartController(*environment_, parent_, &controller), port::kS_OK);
    ASSERT_TRUE(PumpUntil([&] { return controller.done; }));
    ASSERT_EQ(controller.result, port::kS_OK);
    ASSERT_NE(controller.controller, nullptr);
    controller_ = controller.controller;
    ASSERT_EQ(controller_->get_CoreWebView2(&web_view_), port::kS_OK);
    ASSERT_NE(web_view_, nullptr);
  }

  HWND parent_ = nullptr;
  std::unique_ptr<WebViewEngineFactory> factory_;
  std::shared_ptr<WebViewEnvironment> environment_;
  std::shared_ptr<WebViewController> controller_;
  std::shared_ptr<WebView> web_view_;
};

// ---- Factory --------------------------------------------------------------------------------

TEST_F(EngineTest, ReportsWhetherTheRuntimeIsInstalledAndItsVersion) {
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
    ScopedVariable no_runtime(standin::kNoRuntimeVariable, c.no_runtime);
    ScopedVariable version(standin::kVersionVariable, c.version);
    std::unique_ptr<WebViewEngineFactory> factory = win32::CreateWebView2EngineFactory();
    EXPECT_TRUE(factory->UsesLoaderLibrary());
    EXPECT_EQ(factory->IsRuntimeInstalled(c.path), c.installed);
    std::string text = "left over";
    EXPECT_EQ(factory->GetBrowserVersionString(&text), c.version_result);
    if (c.version_result == port::kS_OK) {
      EXPECT_EQ(text, c.expected_version);
    }
  }
}

TEST_F(EngineTest, CreationWithoutALoaderFailsAtOnceAndALaterLoaderIsFound) {
  EnvironmentResult result;
  // Nobody asked about the runtime: there is no loader to create with.
  EXPECT_EQ(StartEnvironment(*factory_, &result), kFileNotFound);

  testing::TempDir folder;
  const std::string path = folder.File("WebView2LoaderWin32.dll");
  {
    std::unique_ptr<WebViewEngineFactory> factory = win32::CreateWebView2EngineFactory();
    EXPECT_FALSE(factory->IsRuntimeInstalled(path));
    EXPECT_EQ(StartEnvironment(*factory, &result), kFileNotFound);
    PumpBriefly();
    EXPECT_FALSE(result.done);

    // The library appears (start-up writes it late): the next need loads it.
    ASSERT_TRUE(CopyFileW(std::filesystem::path(kStandInPath).wstring().c_str(),
                          std::filesystem::path(path).wstring().c_str(), FALSE));
    ASSERT_EQ(StartEnvironment(*factory, &result), port::kS_OK);
    EXPECT_FALSE(result.done);  // never inside the call
    ASSERT_TRUE(PumpUntil([&] { return result.done; }));
    EXPECT_EQ(result.result, port::kS_OK);
    EXPECT_NE(result.environment, nullptr);
    result.environment.reset();
  }
  // Everything made from the copy is gone, so the library is unloaded and can be deleted.
  EXPECT_TRUE(DeleteFileW(std::filesystem::path(path).wstring().c_str()));
}

// ---- Creation -------------------------------------------------------------------------------

TEST_F(EngineTest, CreatesEnvironmentControllerAndWebViewThroughTheMessageLoop) {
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

  ControllerResult controller;
  ASSERT_EQ(StartController(*environment.environment, parent_, &controller), port::kS_OK);
  EXPECT_FALSE(controller.done);
  ASSERT_TRUE(PumpUntil([&] { return controller.done; }));
  ASSERT_EQ(controller.result, port::kS_OK);
  ASSERT_NE(controller.controller, nullptr);

  std::shared_ptr<WebView> first;
  std::shared_ptr<WebView> second;
  ASSERT_EQ(controller.controller->get_CoreWebView2(&first), port::kS_OK);
  ASSERT_EQ(controller.controller->get_CoreWebView2(&second), port::kS_OK);
  EXPECT_EQ(first, second);
  std::shared_ptr<port::WebViewSettings> settings;
  EXPECT_EQ(first->get_Settings(&settings), port::kS_OK);
  EXPECT_NE(settings, nullptr);

  WebViewController& c = *controller.controller;
  EXPECT_EQ(c.put_Bounds({0, 0, 400, 300}), port::kS_OK);
  EXPECT_EQ(c.put_IsVisible(false), port::kS_OK);
  EXPECT_EQ(c.MoveFocus(port::MoveFocusReason::kProgrammatic), port::kS_OK);
  // Enumerations go by value: one the runtime does not know is its to refuse.
  EXPECT_EQ(c.MoveFocus(static_cast<port::MoveFocusReason>(7)), port::kE_INVALIDARG);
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
    ScopedVariable no_runtime(standin::kNoRuntimeVariable, L"1");
    EnvironmentResult environment;
    EXPECT_EQ(StartEnvironment(*factory_, &environment), kFileNotFound);
  }

  EnvironmentResult environment;
  ASSERT_EQ(StartEnvironment(*factory_, &environment), port::kS_OK);
  ASSERT_TRUE(PumpUntil([&] { return environment.done; }));
  ASSERT_NE(environment.environment, nullptr);
  {
    SCOPED_TRACE("controller");
    ScopedVariable failure(standin::kControllerResultVariable, L"0x80070005");
    ControllerResult controller;
    ASSERT_EQ(StartController(*environment.environment, parent_, &controller), port::kS_OK);
    ASSERT_TRUE(PumpUntil([&] { return controller.done; }));
    EXPECT_EQ(controller.result, kAccessDenied);
    EXPECT_EQ(controller.controller, nullptr);
  }
  {
    SCOPED_TRACE("parent that is no window");
    ControllerResult controller;
    HWND gone =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    EXPECT_EQ(StartController(*environment.environment, gone, &controller), kInvalidWindow);
    PumpBriefly();
    EXPECT_FALSE(controller.done);
  }
}

// ---- Web view -------------------------------------------------------------------------------

TEST_F(EngineTest, SettingsRoundTripEachOnItsOwn) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  std::shared_ptr<port::WebViewSettings> settings;
  ASSERT_EQ(web_view_->get_Settings(&settings), port::kS_OK);
  using Settings = port::WebViewSettings;
  static const struct {
    const char* name;
    port::HRESULT (Settings::*get)(bool*);
    port::HRESULT (Settings::*put)(bool);
  } kSettings[] = {
      {"script", &Settings::get_IsScriptEnabled, &Settings::put_IsScriptEnabled},
      {"web message", &Settings::get_IsWebMessageEnabled, &Settings::put_IsWebMessageEnabled},
      {"script dialogs", &Settings::get_AreDefaultScriptDialogsEnabled,
       &Settings::put_AreDefaultScriptDialogsEnabled},
      {"status bar", &Settings::get_IsStatusBarEnabled, &Settings::put_IsStatusBarEnabled},
      {"dev tools", &Settings::get_AreDevToolsEnabled, &Settings::put_AreDevToolsEnabled},
      {"context menus", &Settings::get_AreDefaultContextMenusEnabled,
       &Settings::put_AreDefaultContextMenusEnabled},
      {"zoom control", &Settings::get_IsZoomControlEnabled, &Settings::put_IsZoomControlEnabled},
      {"error page", &Settings::get_IsBuiltInErrorPageEnabled,
       &Settings::put_IsBuiltInErrorPageEnabled},
  };
  Settings& s = *settings;
  for (const auto& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    ASSERT_EQ((s.*setting.put)(false), port::kS_OK);
    for (const auto& other : kSettings) {
      bool value = false;
      ASSERT_EQ((s.*other.get)(&value), port::kS_OK);
      EXPECT_EQ(value, &other != &setting) << other.name;
    }
    ASSERT_EQ((s.*setting.put)(true), port::kS_OK);
    bool value = false;
    ASSERT_EQ((s.*setting.get)(&value), port::kS_OK);
    EXPECT_TRUE(value);
  }
}

TEST_F(EngineTest, NavigatesAndReadsTheSourceInUtf8) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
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
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  PumpBriefly();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result, port::kS_OK);
  EXPECT_EQ(json, "null");
  // Without a completion the script still runs.
  EXPECT_EQ(web_view_->ExecuteScript("void 0", nullptr), port::kS_OK);
}

TEST_F(EngineTest, DocumentScriptsMessagesAndFiltersReachTheRuntime) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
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
  bool value = true;
  EXPECT_EQ(web_view_->get_CanGoBack(&value), port::kS_OK);
  EXPECT_FALSE(value);
}

TEST_F(EngineTest, WebResourceResponsesReadBackWhatWasMade) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  std::vector<uint8_t> large(300 * 1024);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
  const std::vector<std::vector<uint8_t>> contents = {
      {0x89, 'P', 'N', 'G', 0x00, 0xFF, 0x00, 0x0A}, large, {}};
  static const struct {
    const char* name;
    int status;
    std::string reason;
    std::string headers;
  } kCases[] = {
      {"page", 200, "OK", "Content-Type: text/html; charset=utf-8"},
      {"several headers", 200, "OK",
       "Content-Type: application/javascript; charset=utf-8\r\nCache-Control: no-cache"},
      {"no headers, text in UTF-8", 404, "Nicht gefunden \xc3\xbc", ""},
  };
  for (const auto& c : kCases) {
    for (const std::vector<uint8_t>& expected : contents) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(expected.size()) + " bytes");
      std::shared_ptr<port::WebResourceResponse> response;
      ASSERT_EQ(environment_->CreateWebResourceResponse(expected, c.status, c.reason, c.headers,
                                                        &response),
                port::kS_OK);
      ASSERT_NE(response, nullptr);
      int status = 0;
      std::string reason;
      std::string headers;
      EXPECT_EQ(response->get_StatusCode(&status), port::kS_OK);
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(response->get_ReasonPhrase(&reason), port::kS_OK);
      EXPECT_EQ(reason, c.reason);
      EXPECT_EQ(response->get_Headers(&headers), port::kS_OK);
      EXPECT_EQ(headers, c.headers);
      // Reading leaves the stream where the runtime will start: a second read sees it all.
      for (int read = 0; read < 2; ++read) {
        std::vector<uint8_t> bytes = {1, 2, 3};
        EXPECT_EQ(response->get_Content(&bytes), port::kS_OK);
        EXPECT_EQ(bytes, expected);
      }
    }
  }
}

TEST_F(EngineTest, EventHandlersAreRegisteredAndRemovedByToken) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  int calls = 0;
  EventToken token = 0;
  ASSERT_EQ(controller_->add_ZoomFactorChanged([&] { ++calls; }, &token), port::kS_OK);
  ASSERT_EQ(controller_->put_ZoomFactor(2.0), port::kS_OK);
  EXPECT_EQ(calls, 0);  // never inside the call that caused it
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);

  EXPECT_EQ(controller_->remove_ZoomFactorChanged(token), port::kS_OK);
  ASSERT_EQ(controller_->put_ZoomFactor(3.0), port::kS_OK);
  PumpBriefly();
  EXPECT_EQ(calls, 1);
  // A token no longer registered is the runtime's to answer; nothing breaks.
  EXPECT_EQ(controller_->remove_ZoomFactorChanged(token), port::kS_OK);

  // Every registration gets a token of its own; an empty handler is refused.
  EventToken a = 0;
  EventToken b = 0;
  EXPECT_EQ(web_view_->add_WebMessageReceived([](const auto&) {}, &a), port::kS_OK);
  EXPECT_EQ(web_view_->add_NavigationCompleted([](const auto&) {}, &b), port::kS_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(web_view_->remove_WebMessageReceived(a), port::kS_OK);
  EXPECT_EQ(web_view_->remove_NavigationCompleted(b), port::kS_OK);
  EventToken unused = 0;
  EXPECT_EQ(web_view_->add_HistoryChanged(nullptr, &unused), port::kE_INVALIDARG);
  EXPECT_EQ(web_view_->add_WebMessageReceived(nullptr, &unused), port::kE_INVALIDARG);
}

TEST_F(EngineTest, CallsAfterCloseAnswerTheRuntimesError) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  ASSERT_EQ(controller_->Close(), port::kS_OK);
  std::string text;
  EventToken token = 0;
  bool completed = false;
  double zoom = 0;
  std::shared_ptr<WebView> web_view;
  const port::HRESULT answers[] = {
      web_view_->Navigate("file:///index.html"),
      web_view_->get_Source(&text),
      web_view_->ExecuteScript("1", [&](port::HRESULT, const std::string&) { completed = true; }),
      web_view_->PostWebMessageAsJson("{}"),
      web_view_->AddScriptToExecuteOnDocumentCreated("1"),
      web_view_->add_WebMessageReceived([](const auto&) {}, &token),
      web_view_->Reload(),
      controller_->put_Bounds({0, 0, 10, 10}),
      controller_->get_ZoomFactor(&zoom),
      controller_->add_GotFocus([] {}, &token),
      controller_->get_CoreWebView2(&web_view),
  };
  for (size_t i = 0; i < std::size(answers); ++i) {
    EXPECT_EQ(answers[i], port::kE_INVALID_STATE) << "call " << i;
  }
  EXPECT_EQ(web_view, nullptr);
  PumpBriefly();
  EXPECT_FALSE(completed);
}

TEST_F(EngineTest, CapturePreviewCreatesTheFileAndPassesTheRuntimesAnswer) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  testing::TempDir folder;
  const std::string path = folder.File("preview.png");
  bool completed = false;
  // The stand-in cannot draw: its refusal comes back, and the completion never runs.
  EXPECT_EQ(web_view_->CapturePreview(port::PreviewImageFormat::kPng, path,
                                      [&](port::HRESULT) { completed = true; }),
            port::kE_NOTIMPL);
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
  testing::WriteFile(script,
                     "request file:///app/main.js\n"
                     "message-json {\"id\":30001}\n"
                     "title Caf\xc3\xa9\n");
  ScopedVariable script_variable(standin::kScriptVariable,
                                 std::filesystem::path(script).wstring().c_str());
  ScopedVariable record_variable(standin::kRecordVariable,
                                 std::filesystem::path(record).wstring().c_str());
  ASSERT_NO_FATAL_FAILURE(CreateAll());

  std::vector<std::string> requests;
  std::vector<std::string> messages;
  std::vector<std::string> titles;
  int completed = 0;
  EventToken token = 0;
  ASSERT_EQ(web_view_->add_WebResourceRequested(
                [&](const std::shared_ptr<port::WebResourceRequestedEventArgs>& args) {
                  std::shared_ptr<port::WebResourceRequest> request;
                  std::string uri;
                  ASSERT_EQ(args->get_Request(&request), port::kS_OK);
                  ASSERT_EQ(request->get_Uri(&uri), port::kS_OK);
                  requests.push_back(uri);
                  std::shared_ptr<port::WebResourceResponse> response;
                  ASSERT_EQ(environment_->CreateWebResourceResponse(
                                {'b', 'o', 'd', 'y'}, 200, "OK",
                                "Content-Type: application/javascript", &response),
                            port::kS_OK);
                  EXPECT_EQ(args->put_Response(response), port::kS_OK);
                },
                &token),
            port::kS_OK);
  ASSERT_EQ(web_view_->add_WebMessageReceived(
                [&](const std::shared_ptr<port::WebMessageReceivedEventArgs>& args) {
                  std::string json;
                  EXPECT_EQ(args->get_WebMessageAsJson(&json), port::kS_OK);
                  messages.push_back(json);
                },
                &token),
            port::kS_OK);
  ASSERT_EQ(web_view_->add_DocumentTitleChanged(
                [&] {
                  std::string title;
                  EXPECT_EQ(web_view_->get_DocumentTitle(&title), port::kS_OK);
                  titles.push_back(title);
                },
                &token),
            port::kS_OK);
  ASSERT_EQ(web_view_->add_NavigationCompleted([&](const auto&) { ++completed; }, &token),
            port::kS_OK);
  ASSERT_EQ(web_view_->AddWebResourceRequestedFilter("file:///*", port::ResourceContext::kAll),
            port::kS_OK);
  ASSERT_EQ(web_view_->Navigate("file:///index.html"), port::kS_OK);

  ASSERT_TRUE(PumpUntil([&] {
    return testing::ReadFile(record).find("\"kind\":\"end\"") != std::string::npos;
  })) << testing::ReadFile(record);
  EXPECT_GE(completed, 1);
  EXPECT_EQ(requests, (std::vector<std::string>{"file:///index.html", "file:///app/main.js"}));
  EXPECT_EQ(messages, std::vector<std::string>{"{\"id\":30001}"});
  EXPECT_EQ(titles, std::vector<std::string>{"Caf\xc3\xa9"});
  // The page read the answer the seam put: status, headers and the body ("body").
  const std::string lines = testing::ReadFile(record);
  EXPECT_NE(lines.find("\"uri\":\"file:///app/main.js\""), std::string::npos);
  EXPECT_NE(lines.find("\"status\":200"), std::string::npos);
  EXPECT_NE(lines.find("Content-Type: application/javascript"), std::string::npos);
  EXPECT_NE(lines.find("\"body_base64\":\"Ym9keQ==\""), std::string::npos) << lines;
  controller_->Close();
}

// ---- Event-argument adapters over fakes of the runtime's arguments ------------------------

// A CoTaskMemAlloc copy, as the runtime hands out strings.
::HRESULT Out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  wcscpy(*out, text.c_str());
  return S_OK;
}

class FakeWebMessageArgs final : public ComObject<win32::ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeWebMessageArgs(std::wstring json, const wchar_t* text) : json_(std::move(json)) {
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
    return is_string_ ? Out(text_, text) : E_INVALIDARG;
  }

 private:
  std::wstring json_;
  std::wstring text_;
  bool is_string_ = false;
};

TEST(EngineAdapterTest, WebMessagesReadAsJsonAndAsString) {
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
    std::shared_ptr<port::WebMessageReceivedEventArgs> seen;
    auto handler = win32::MakeEventHandler<win32::ICoreWebView2WebMessageReceivedEventHandler>(
        port::EventHandler<port::WebMessageReceivedEventArgs>(
            [&](const std::shared_ptr<port::WebMessageReceivedEventArgs>& args) { seen = args; }));
    ComPtr<FakeWebMessageArgs> args = MakeCom<FakeWebMessageArgs>(c.json, c.text);
    ASSERT_EQ(handler->Invoke(nullptr, args.get()), S_OK);
    ASSERT_NE(seen, nullptr);
    args.reset();  // the handler kept the arguments; they stay usable
    std::string source;
    std::string json;
    std::string text;
    EXPECT_EQ(seen->get_Source(&source), port::kS_OK);
    EXPECT_EQ(source, "file:///index.html");
    EXPECT_EQ(seen->get_WebMessageAsJson(&json), port::kS_OK);
    EXPECT_EQ(json, c.expected_json);
    EXPECT_EQ(seen->TryGetWebMessageAsString(&text), c.string_result);
    EXPECT_EQ(text, c.expected_text);
  }
}

TEST(EngineAdapterTest, AHandlerThatThrowsDoesNotReachTheRuntime) {
  auto handler = win32::MakeEventHandler<win32::ICoreWebView2WebMessageReceivedEventHandler>(
      port::EventHandler<port::WebMessageReceivedEventArgs>(
          [](const auto&) { throw std::runtime_error("handler failed"); }));
  ComPtr<FakeWebMessageArgs> args = MakeCom<FakeWebMessageArgs>(L"1", nullptr);
  EXPECT_EQ(handler->Invoke(nullptr, args.get()), E_UNEXPECTED);
  EXPECT_EQ(handler->Invoke(nullptr, nullptr), E_POINTER);
}

class FakeKeyArgs final : public ComObject<win32::ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  ::HRESULT STDMETHODCALLTYPE get_KeyEventKind(win32::COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = win32::COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = VK_F4;
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    *lparam = static_cast<INT>(0xE03E0001);  // the high bit set: negative as an INT
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(win32::COREWEBVIEW2_PHYSICAL_KEY_STATUS*) override {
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
};

TEST(EngineAdapterTest, KeyArgumentsMapByValue) {
  ComPtr<FakeKeyArgs> fake = MakeCom<FakeKeyArgs>();
  win32::ComAcceleratorKeyPressedArgs args(
      ComPtr<win32::ICoreWebView2AcceleratorKeyPressedEventArgs>(fake.get()));
  port::KeyEventKind kind = port::KeyEventKind::kKeyDown;
  uint32_t key = 0;
  int32_t lparam = 0;
  EXPECT_EQ(args.get_KeyEventKind(&kind), port::kS_OK);
  EXPECT_EQ(kind, port::KeyEventKind::kSystemKeyDown);
  EXPECT_EQ(args.get_VirtualKey(&key), port::kS_OK);
  EXPECT_EQ(key, static_cast<uint32_t>(VK_F4));
  EXPECT_EQ(args.get_KeyEventLParam(&lparam), port::kS_OK);
  EXPECT_EQ(lparam, static_cast<int32_t>(0xE03E0001));
  EXPECT_EQ(args.put_Handled(true), port::kS_OK);
  EXPECT_EQ(fake->handled_, TRUE);
  EXPECT_EQ(args.get_VirtualKey(nullptr), kPointer);
}

class FakeRequestHeaders final : public ComObject<win32::ICoreWebView2HttpRequestHeaders> {
 public:
  ::HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    *value = nullptr;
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
  explicit FakeDeferral(int* completions) : completions_(completions) {}
  ::HRESULT STDMETHODCALLTYPE Complete() override {
    ++*completions_;
    return S_OK;
  }

 private:
  int* completions_;
};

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
    if (*response) (*response)->AddRef();
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE
  put_Response(win32::ICoreWebView2WebResourceResponse* response) override {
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

// A response this engine did not make.
class PlainResponse final : public port::WebResourceResponse {
 public:
  port::HRESULT get_StatusCode(int* status) override {
    *status = 200;
    return port::kS_OK;
  }
  port::HRESULT get_ReasonPhrase(std::string* reason) override {
    *reason = "OK";
    return port::kS_OK;
  }
  port::HRESULT get_Headers(std::string* headers) override {
    *headers = "Content-Type: image/png";
    return port::kS_OK;
  }
  port::HRESULT get_Content(std::vector<uint8_t>* content) override {
    *content = {1, 2, 3};
    return port::kS_OK;
  }
};

TEST_F(EngineTest, ResourceRequestsAreReadAndAnsweredThroughTheAdapters) {
  ASSERT_NO_FATAL_FAILURE(CreateAll());
  // The web view's registration passes the environment along; the same handler object is made
  // here over the fake arguments.
  std::shared_ptr<port::WebResourceRequestedEventArgs> seen;
  ComPtr<win32::ICoreWebView2Environment> no_environment;
  auto handler = win32::MakeEventHandler<win32::ICoreWebView2WebResourceRequestedEventHandler>(
      port::EventHandler<port::WebResourceRequestedEventArgs>(
          [&](const std::shared_ptr<port::WebResourceRequestedEventArgs>& args) { seen = args; }),
      no_environment);
  ComPtr<FakeRequestedArgs> fake = MakeCom<FakeRequestedArgs>();
  ASSERT_EQ(handler->Invoke(nullptr, fake.get()), S_OK);
  ASSERT_NE(seen, nullptr);

  std::shared_ptr<port::WebResourceRequest> request;
  ASSERT_EQ(seen->get_Request(&request), port::kS_OK);
  std::string text;
  EXPECT_EQ(request->get_Uri(&text), port::kS_OK);
  EXPECT_EQ(text, "file:///app/\xc3\xa9t\xc3\xa9.js");
  EXPECT_EQ(request->get_Method(&text), port::kS_OK);
  EXPECT_EQ(text, "GET");
  EXPECT_EQ(request->GetHeader("Accept", &text), port::kS_OK);
  EXPECT_EQ(text, "text/html, */*");
  EXPECT_EQ(request->GetHeader("Range", &text), port::kE_INVALIDARG);
  port::ResourceContext context = port::ResourceContext::kAll;
  EXPECT_EQ(seen->get_ResourceContext(&context), port::kS_OK);
  EXPECT_EQ(context, port::ResourceContext::kImage);

  // A response of the environment goes to the runtime as the very object it made.
  std::shared_ptr<port::WebResourceResponse> ours;
  ASSERT_EQ(environment_->CreateWebResourceResponse({'h', 'i'}, 200, "OK", "", &ours), port::kS_OK);
  ASSERT_EQ(seen->put_Response(ours), port::kS_OK);
  EXPECT_EQ(fake->response_.get(), static_cast<win32::ComWebResourceResponse*>(ours.get())->com());
  // A foreign one needs the environment to become the runtime's; without it, refused.
  EXPECT_EQ(seen->put_Response(std::make_shared<PlainResponse>()), port::kE_INVALIDARG);
  EXPECT_EQ(seen->put_Response(nullptr), port::kS_OK);
  EXPECT_EQ(fake->response_.get(), nullptr);

  // Deferrals complete once: when asked, or when let go.
  std::shared_ptr<port::Deferral> deferral;
  ASSERT_EQ(seen->GetDeferral(&deferral), port::kS_OK);
  EXPECT_EQ(fake->completions_, 0);
  EXPECT_EQ(deferral->Complete(), port::kS_OK);
  EXPECT_EQ(deferral->Complete(), port::kE_INVALID_STATE);
  deferral.reset();
  EXPECT_EQ(fake->completions_, 1);
  ASSERT_EQ(seen->GetDeferral(&deferral), port::kS_OK);
  deferral.reset();
  EXPECT_EQ(fake->completions_, 2);
}

TEST_F(EngineTest, AForeignResponseIsCopiedIntoOneOfTheEnvironment) {
  // The COM environment the web view hands to its resource arguments, made here through a
  // loader of the stand-in as the factory makes it.
  win32::WebView2Loader loader;
  ASSERT_TRUE(loader.Load(kStandInPath).ok());
  ComPtr<win32::ICoreWebView2Environment> environment;
  bool done = false;
  auto completed =
      win32::MakeCallback<win32::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [&](::HRESULT, win32::ICoreWebView2Environment* made) -> ::HRESULT {
            environment = ComPtr<win32::ICoreWebView2Environment>(made);
            done = true;
            return S_OK;
          });
  ASSERT_EQ(loader.CreateCoreWebView2Environment(completed.get()), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  ASSERT_TRUE(environment);

  std::shared_ptr<port::WebResourceRequestedEventArgs> seen;
  auto handler = win32::MakeEventHandler<win32::ICoreWebView2WebResourceRequestedEventHandler>(
      port::EventHandler<port::WebResourceRequestedEventArgs>(
          [&](const std::shared_ptr<port::WebResourceRequestedEventArgs>& args) { seen = args; }),
      environment);
  ComPtr<FakeRequestedArgs> fake = MakeCom<FakeRequestedArgs>();
  ASSERT_EQ(handler->Invoke(nullptr, fake.get()), S_OK);
  ASSERT_EQ(seen->put_Response(std::make_shared<PlainResponse>()), port::kS_OK);
  ASSERT_TRUE(fake->response_);
  win32::ComWebResourceResponse copy(fake->response_);
  int status = 0;
  std::string headers;
  std::vector<uint8_t> content;
  EXPECT_EQ(copy.get_StatusCode(&status), port::kS_OK);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(copy.get_Headers(&headers), port::kS_OK);
  EXPECT_EQ(headers, "Content-Type: image/png");
  EXPECT_EQ(copy.get_Content(&content), port::kS_OK);
  EXPECT_EQ(content, (std::vector<uint8_t>{1, 2, 3}));
}

// ---- The browser control over this engine ----------------------------------------------------

TEST_F(EngineTest, DrivesTheBrowserControlToACreatedWebView) {
  ASSERT_TRUE(factory_->IsRuntimeInstalled(kStandInPath));
  auto post = [](std::function<void()> task) { Tasks().push_back(std::move(task)); };
  BrowserControl browser(*factory_, post);
  std::vector<port::HRESULT> completions;
  browser.OnCreateWebViewCompleted = [&](port::HRESULT result) { completions.push_back(result); };
  std::vector<double> zooms;
  browser.OnZoomFactorChanged = [&](double zoom) { zooms.push_back(zoom); };
  std::vector<std::string> results;
  browser.OnExecuteScript = [&](port::HRESULT, const std::string& json) {
    results.push_back(json);
  };

  EXPECT_EQ(browser.BrowserVersionInfo(), kDefaultVersion);  // from the loader, no web view yet
  EXPECT_FALSE(browser.Navigate("file:///index.html"));      // kept for after creation
  browser.SetParentWindow(parent_);
  browser.Resize(640, 480);
  ASSERT_TRUE(PumpUntil([&] { return !completions.empty(); }));
  EXPECT_EQ(completions, std::vector<port::HRESULT>{port::kS_OK});
  EXPECT_EQ(browser.BrowserControlState(), BrowserControl::ControlState::kCreated);
  EXPECT_TRUE(browser.WebViewCreated());
  EXPECT_EQ(browser.LastErrorCode(), port::kS_OK);
  EXPECT_EQ(browser.LocationURL(), "file:///index.html");
  EXPECT_EQ(browser.BrowserVersionInfo(), kDefaultVersion);  // from the environment now

  EXPECT_TRUE(browser.ScriptEnabled());
  browser.SetScriptEnabled(false);
  EXPECT_FALSE(browser.ScriptEnabled());

  // The control's own registrations reach it through the engine.
  browser.SetZoomFactor(1.25);
  ASSERT_TRUE(PumpUntil([&] { return !zooms.empty(); }));
  EXPECT_EQ(zooms, std::vector<double>{1.25});
  browser.ExecuteScript("document.title");
  ASSERT_TRUE(PumpUntil([&] { return !results.empty(); }));
  EXPECT_EQ(results, std::vector<std::string>{"null"});

  browser.CloseWebView();
  EXPECT_EQ(browser.ZoomFactor(), 0.0);
  EXPECT_FALSE(browser.WebViewCreated());
  EXPECT_EQ(browser.LastErrorCode(), port::kS_OK);
}

TEST_F(EngineTest, TheBrowserControlHearsOfAFailedController) {
  ASSERT_TRUE(factory_->IsRuntimeInstalled(kStandInPath));
  ScopedVariable failure(standin::kControllerResultVariable, L"0x80070005");
  BrowserControl browser(*factory_,
                         [](std::function<void()> task) { Tasks().push_back(std::move(task)); });
  std::vector<port::HRESULT> completions;
  browser.OnCreateWebViewCompleted = [&](port::HRESULT result) { completions.push_back(result); };
  browser.SetParentWindow(parent_);
  ASSERT_TRUE(PumpUntil([&] { return !completions.empty(); }));
  EXPECT_EQ(completions, std::vector<port::HRESULT>{kAccessDenied});
  EXPECT_EQ(browser.BrowserControlState(), BrowserControl::ControlState::kFailed);
  EXPECT_EQ(browser.LastErrorCode(), kAccessDenied);
}

}  // namespace
}  // namespace lumo
