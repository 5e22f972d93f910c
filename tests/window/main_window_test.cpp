// The main window with its page form and bridge, through the headless fakes
// and its fake engine: set-up, serving from the archive, start page, title,
// and the close protocol.
#include "window/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "fakes/headless_platform.h"
#include "startup/localized_messages.h"
#include "startup/packaged_fixture.h"

namespace lumo {
namespace {

using port::HeadlessPlatform;
using testing::TempDir;

constexpr char kMainJs[] = "document.title = 'ready';";
constexpr char kExtraScript[] = "window.extraScriptRan = true;";

class MainWindowTest : public ::testing::Test {
 protected:
  void Start(const std::string& ini_extra = "", std::vector<std::string> args = {}) {
    form_.reset();
    startup_.reset();
    argv_.clear();
    const std::string exe = testing::MakePackagedExe(
        dir_, "app.exe",
        {{"lumo.ini", "[App]\nID=demo\nName=Demo App\nDirName=www\n" + ini_extra},
         {"www/index.html", "<html>index</html>"},
         {"www/app/main.js", kMainJs},
         {"lumo-webviewjs", kExtraScript}});
    argv_storage_ = std::move(args);
    argv_storage_.insert(argv_storage_.begin(), exe);
    for (auto& a : argv_storage_) argv_.push_back(a.data());
    platform_ = std::make_unique<HeadlessPlatform>(static_cast<int>(argv_.size()), argv_.data());
    platform_->SetFolderRoot(dir_.File("home"));
    platform_->engine().controller_completion_result = controller_result_;
    startup_ = std::make_unique<Startup>(*platform_);
    ASSERT_EQ(startup_->Run(), std::nullopt);
    form_ = std::make_unique<MainWindow>(*platform_, startup_->archive(), startup_->globals(),
                                         startup_->settings());
    ASSERT_TRUE(form_->FormCreate().ok());
    Pump();
    if (controller_result_ == port::kS_OK) {
      ASSERT_NE(web_view(), nullptr) << "the fake engine did not create a web view";
    }
  }
  // The page finished loading what the web view shows now.
  void PageLoaded() {
    web_view()->FireNavigationCompleted(std::make_shared<port::HeadlessNavigationCompletedArgs>());
  }
  std::string Message(MessageIndex index) {
    std::string text;
    GetLocalizedMessage(index, "en", &text);
    return text;
  }
  void Pump() {
    for (int i = 0; i < 20 && platform_->pending_tasks() > 0; ++i)
      platform_->ProcessPendingEvents();
  }
  port::HeadlessWebView* web_view() { return platform_->engine().web_view(); }
  port::HeadlessWindow* window() { return platform_->main_window(); }

  port::HRESULT controller_result_ = port::kS_OK;
  TempDir dir_;
  std::vector<std::string> argv_storage_;
  std::vector<char*> argv_;
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<Startup> startup_;
  std::unique_ptr<MainWindow> form_;
};

TEST_F(MainWindowTest, BrowserReadyRegistersScriptsSettingsFilterAndStartPage) {
  Start();
  port::HeadlessWebView& view = *web_view();
  ASSERT_EQ(view.document_created_scripts.size(), 1u);
  const std::string& script = view.document_created_scripts[0];
  EXPECT_EQ(script.front(), '\r');
  EXPECT_NE(script.find("window.lumo"), std::string::npos);
  EXPECT_NE(script.find(kExtraScript), std::string::npos);
  EXPECT_NE(script.find("\"dragover\""), std::string::npos);
  ASSERT_EQ(view.resource_filters.size(), 1u);
  EXPECT_EQ(view.navigations, std::vector<std::string>{"file:///index.html"});
  EXPECT_TRUE(view.settings->is_script_enabled);
  EXPECT_FALSE(view.settings->are_dev_tools_enabled);
  EXPECT_EQ(window()->Title(), "Demo App");
  EXPECT_TRUE(window()->progress_bar_visible());
  view.FireNavigationCompleted(std::make_shared<port::HeadlessNavigationCompletedArgs>());
  EXPECT_FALSE(window()->progress_bar_visible());
}

TEST_F(MainWindowTest, WindowStyleOneStartsInTheSystemsFullScreen) {
  Start("WindowStyle=1\nWindowBorder=2\n");
  EXPECT_EQ(window()->State(), port::WindowState::kFullScreen);
  EXPECT_EQ(window()->border_style(), port::BorderStyle::kNone);
  EXPECT_TRUE(form_->external_module()->InFullscreen());
}

TEST_F(MainWindowTest, ThePageHasTheFocusAtStartAndWhenActivatedAndRestsWhileMinimized) {
  Start();
  port::HeadlessController& controller = *platform_->engine().controller();
  EXPECT_EQ(controller.focus_moves.size(), 1u) << "the page gets the focus at start";
  form_->OnActivated();
  EXPECT_EQ(controller.focus_moves.size(), 2u);

  // Minimized by the page (the window does not report what it was asked) ...
  form_->SetState(port::WindowState::kMinimized);
  EXPECT_FALSE(controller.visible);
  form_->SetState(port::WindowState::kNormal);
  EXPECT_TRUE(controller.visible);
  // ... or by the user, whose changes the window reports.
  window()->SetState(port::WindowState::kMinimized);
  form_->OnStateChanged(port::WindowState::kMinimized);
  EXPECT_FALSE(controller.visible);
  form_->LaterStart({"/opt/app/run"});  // a later start brings it back
  EXPECT_TRUE(controller.visible);
  form_->OnStateChanged(port::WindowState::kMaximized);
  EXPECT_TRUE(controller.visible);
}

TEST_F(MainWindowTest, ServesTheArchiveWithItsContentType) {
  Start();
  // Each file request is read on a worker and answered from the user-interface loop.
  const auto serve = [&](const std::string& uri) {
    auto args = web_view()->FireWebResourceRequested(
        std::make_shared<port::HeadlessWebResourceRequestedArgs>(uri));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!args->answered() && std::chrono::steady_clock::now() < deadline) {
      platform_->ProcessPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(args->answers, 1) << uri;
    return args->response;
  };
  const std::optional<port::ResourceResponse> served = serve("file:///app/main.js?v=3");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(std::string(served->content.begin(), served->content.end()), kMainJs);
  EXPECT_EQ(served->headers, "Content-Type: application/javascript; charset=utf-8");
  EXPECT_FALSE(serve("file:///nowhere/x.css").has_value());
  EXPECT_FALSE(serve("https://example.org/x.js").has_value());
}

TEST_F(MainWindowTest, ManyRequestsAtOnceGetTheirAnswersFromTheWorkers) {
  Start();
  // Many requests at once, as a page's parser makes them: each is deferred, read on a worker,
  // and answered on the user-interface thread when its posted task runs.
  std::vector<std::shared_ptr<port::HeadlessWebResourceRequestedArgs>> requests;
  for (int i = 0; i < 40; ++i) {
    auto args = std::make_shared<port::HeadlessWebResourceRequestedArgs>(
        i % 4 == 3 ? "file:///nowhere/" + std::to_string(i) + ".css"
                   : "file:///app/main.js?n=" + std::to_string(i));
    requests.push_back(web_view()->FireWebResourceRequested(args));
  }
  auto remote = web_view()->FireWebResourceRequested(
      std::make_shared<port::HeadlessWebResourceRequestedArgs>("https://example.org/x"));
  EXPECT_EQ(remote->answers, 1) << "a web address is not the form's to serve: answered at once";
  EXPECT_FALSE(remote->response.has_value());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto all_done = [&] {
    return std::all_of(requests.begin(), requests.end(),
                       [](const auto& r) { return r->answered(); });
  };
  while (!all_done() && std::chrono::steady_clock::now() < deadline) {
    platform_->ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i]->answers, 1);
    if (i % 4 == 3) {
      EXPECT_FALSE(requests[i]->response.has_value());
      continue;
    }
    ASSERT_TRUE(requests[i]->response.has_value());
    const std::vector<uint8_t>& content = requests[i]->response->content;
    EXPECT_EQ(std::string(content.begin(), content.end()), kMainJs);
  }
}

TEST_F(MainWindowTest, RequestsStillWaitingWhenTheWindowGoesAreAnsweredEmpty) {
  Start();
  std::vector<std::shared_ptr<port::HeadlessWebResourceRequestedArgs>> requests;
  for (int i = 0; i < 20; ++i) {
    auto args = std::make_shared<port::HeadlessWebResourceRequestedArgs>("file:///app/main.js");
    requests.push_back(web_view()->FireWebResourceRequested(args));
  }
  form_.reset();  // before any posted answer ran
  platform_->ProcessPendingEvents();
  for (const auto& r : requests) {
    EXPECT_EQ(r->answers, 1) << "every request is answered once, served or not";
  }
}

TEST_F(MainWindowTest, StartPageFollowsTheChildCommandLine) {
  const struct {
    std::vector<std::string> args;
    const char* start_page;
  } cases[] = {
      {{"demo", "file:///other.html"}, "file:///other.html"},
      {{"demo"}, "file:///index.html"},
      {{"Demo", "file:///other.html"}, "file:///index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start_page);
    Start("AllowInstances=1\n", c.args);
    EXPECT_EQ(web_view()->navigations, std::vector<std::string>{c.start_page});
    form_.reset();
    startup_.reset();
    platform_.reset();
    argv_.clear();
  }
}

TEST_F(MainWindowTest, ClosesOnlyWhenThePageAgrees) {
  Start();
  window()->RequestClose();
  EXPECT_FALSE(window()->closed());
  EXPECT_EQ(web_view()->executed_scripts.back(), kCloseQueryScript);
  // The page's default handler answers with lumo.app.close.
  web_view()->FireWebMessageReceived(port::HeadlessWebMessageReceivedArgs::Json(
      "file:///index.html", R"({"id":50001,"uuid":"u-1","data":{}})"));
  platform_->ProcessPendingEvents();  // the bridge's handler runs from the UI loop
  EXPECT_TRUE(window()->closed());
}

TEST_F(MainWindowTest, ACloseRequestClosesAtOnceWhenNoApplicationPageCanAnswer) {
  const struct {
    const char* situation;
    std::function<void(port::HeadlessWebView&)> make;
  } cases[] = {
      {"the page's process died",
       [](port::HeadlessWebView& view) {
         view.FireProcessFailed(std::make_shared<port::HeadlessProcessFailedArgs>(
             port::ProcessFailedKind::kRenderProcessExited));
       }},
      {"a remote page is shown",
       [](port::HeadlessWebView& view) { view.source = "https://a.example/"; }},
      {"a share's page is shown",
       [](port::HeadlessWebView& view) { view.source = "file://server/share/index.html"; }},
      {"a blank document is shown",
       [](port::HeadlessWebView& view) { view.source = "about:blank"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    Start();
    PageLoaded();
    c.make(*web_view());
    const size_t scripts = web_view()->executed_scripts.size();
    window()->RequestClose();
    EXPECT_TRUE(window()->closed());
    EXPECT_EQ(web_view()->executed_scripts.size(), scripts) << "nobody to ask";
  }
}

TEST_F(MainWindowTest, ACloseHandlerThatFailsClosesTheWindowAndSaysWhy) {
  Start();
  PageLoaded();
  window()->RequestClose();
  ASSERT_FALSE(window()->closed());
  // What the close query's script posts when the page's handler throws.
  ::testing::internal::CaptureStderr();
  web_view()->FireWebMessageReceived(port::HeadlessWebMessageReceivedArgs::Json(
      "file:///index.html",
      R"({"id":50001,"uuid":"close-query-failed","data":{"reason":"TypeError: x is undefined"}})"));
  platform_->ProcessPendingEvents();
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(window()->closed());
  EXPECT_NE(output.find("close handler failed, so the window closes: TypeError: x is undefined"),
            std::string::npos)
      << output;
}

TEST_F(MainWindowTest, AWebViewThatCannotBeCreatedIsReportedAndEndsWithStatusOne) {
  controller_result_ = static_cast<port::HRESULT>(0x80070005);
  ::testing::internal::CaptureStderr();
  Start();
  Pump();
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(platform_->shown_dialogs.size(), 1u);
  const port::MessageDialogSpec& dialog = platform_->shown_dialogs[0];
  EXPECT_EQ(dialog.text, Message(kMsgWebViewFailed) + "\n\n0x80070005");
  EXPECT_EQ(dialog.type, port::DialogType::kError);
  EXPECT_FALSE(window()->progress_bar_visible());
  EXPECT_TRUE(window()->closed());
  EXPECT_EQ(form_->ExitCode(), 1);
}

TEST_F(MainWindowTest, ADeadPageLoadsAgainAndTheUserChoosesWhenItKeepsDying) {
  const auto die = [this] {
    web_view()->FireProcessFailed(std::make_shared<port::HeadlessProcessFailedArgs>(
        port::ProcessFailedKind::kRenderProcessExited));
    Pump();
  };
  Start();
  EXPECT_EQ(form_->ExitCode(), 0);
  web_view()->source = "file:///page2.html";  // the page the user went on to
  PageLoaded();
  ::testing::internal::CaptureStderr();
  die();
  EXPECT_EQ(web_view()->navigations.back(), "file:///page2.html");
  EXPECT_TRUE(window()->progress_bar_visible());
  EXPECT_TRUE(platform_->shown_dialogs.empty());
  PageLoaded();
  EXPECT_FALSE(window()->progress_bar_visible());

  // Soon again: the user is asked, and reloads.
  platform_->QueueDialogResult(port::kMrYes);
  const size_t navigations = web_view()->navigations.size();
  die();
  ASSERT_EQ(platform_->shown_dialogs.size(), 1u);
  const port::MessageDialogSpec& dialog = platform_->shown_dialogs[0];
  EXPECT_EQ(dialog.text, Message(kMsgPageFailedAgain));
  ASSERT_EQ(dialog.buttons.size(), 2u);
  EXPECT_EQ(dialog.buttons[0].caption, Message(kMsgReloadButton));
  EXPECT_EQ(dialog.buttons[1].caption, Message(kMsgCloseButton));
  EXPECT_EQ(web_view()->navigations.size(), navigations + 1);
  EXPECT_EQ(web_view()->navigations.back(), "file:///page2.html");
  PageLoaded();

  // And again: the user closes; the window goes without asking the dead page.
  platform_->QueueDialogResult(port::kMrNo);
  die();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(platform_->shown_dialogs.size(), 2u);
  EXPECT_TRUE(window()->closed());
  EXPECT_EQ(form_->ExitCode(), 0);
}

TEST_F(MainWindowTest, ALaterStartRestoresTheWindowAndHandsThePageItsArguments) {
  Start();
  window()->SetState(port::WindowState::kMinimized);
  const int presents = window()->presents();
  form_->LaterStart({"/opt/app/run", "open", "a b.txt"});
  EXPECT_EQ(window()->State(), port::WindowState::kNormal);
  EXPECT_EQ(window()->presents(), presents + 1);
  EXPECT_EQ(web_view()->executed_scripts.back(),
            R"(lumo.events.onSecondInstance(["\/opt\/app\/run","open","a b.txt"]);)");
  // A maximized window stays maximized, and comes to the front.
  window()->SetState(port::WindowState::kMaximized);
  form_->LaterStart({"/opt/app/run"});
  EXPECT_EQ(window()->State(), port::WindowState::kMaximized);
  EXPECT_EQ(window()->presents(), presents + 2);
}

TEST_F(MainWindowTest, DocumentTitleFollowsThePageOnlyWhenAsked) {
  Start();
  web_view()->FireDocumentTitleChanged("Page Title");
  EXPECT_EQ(window()->Title(), "Demo App");
  form_.reset();
  startup_.reset();
  platform_.reset();
  argv_.clear();
  Start("DynamicAppTitle=1\nAllowInstances=1\n");
  web_view()->FireDocumentTitleChanged("Page Title");
  EXPECT_EQ(window()->Title(), "Page Title");
}

TEST_F(MainWindowTest, KeysInThePageAreOfferedToTheWindowsShortcutsFirst) {
  Start();
  window()->set_shortcut_keys({'F'});
  port::HeadlessController& controller = *platform_->engine().controller();
  // Alt+F (a system key, with the Windows lParam of its key-down) is a shortcut: it has run and
  // the page does not get it.
  auto shortcut = controller.FireAcceleratorKeyPressed(
      std::make_shared<port::HeadlessAcceleratorKeyPressedArgs>(port::KeyEventKind::kSystemKeyDown,
                                                                'F', 0x20210001));
  EXPECT_TRUE(shortcut->handled);
  // Any other key goes on to the page.
  auto other = controller.FireAcceleratorKeyPressed(
      std::make_shared<port::HeadlessAcceleratorKeyPressedArgs>(port::KeyEventKind::kKeyUp, 'Q',
                                                                static_cast<int32_t>(0xC0100001)));
  EXPECT_FALSE(other->handled);

  ASSERT_EQ(window()->offered_keys().size(), 2u);
  const auto& first = window()->offered_keys()[0];
  EXPECT_EQ(first.kind, port::KeyEventKind::kSystemKeyDown);
  EXPECT_EQ(first.virtual_key, static_cast<uint32_t>('F'));
  EXPECT_EQ(first.key_data, 0x20210001);
  EXPECT_EQ(window()->offered_keys()[1].key_data, static_cast<int32_t>(0xC0100001));
}

}  // namespace
}  // namespace lumo
