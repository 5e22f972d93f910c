#include "page/page_form_logic.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "archive/zip_reader.h"
#include "archive/zip_writer.h"
#include "test_support.h"
#include "util/stream.h"

namespace lumo {
namespace {

using port::HRESULT;
using port::kE_FAIL;
using port::kS_OK;

// ---- Page scripts ----------------------------------------------------------------------------

TEST(PageScriptsTest, PiecesAreJoinedInOrderEachAfterACarriageReturn) {
  const std::string guards =
      "\rwindow.addEventListener(\"dragover\", function(e){e.preventDefault();},false);"
      "\rwindow.addEventListener(\"drop\", function(e){e.preventDefault();}, false);";
  const std::string click =
      "\rwindow.addEventListener(\"click\", function () "
      "{window.chrome.webview.postMessage(\"lumo-webbrowser-clicked\");});";
  const struct {
    const char* what;
    PageScriptSources sources;
    std::string joined;
  } cases[] = {
      {"runtime, bridge and app script",
       {true, "BRIDGE", true, "app();"},
       "\rBRIDGE" + guards + "\rapp();"},
      {"app script kept untrimmed",
       {true, "BRIDGE", true, "  app();\r\n"},
       "\rBRIDGE" + guards + "\r  app();\r\n"},
      {"blank app script left out", {true, "BRIDGE", true, " \t\r\n\x01 "}, "\rBRIDGE" + guards},
      {"no bridge without WithExternal", {false, "BRIDGE", true, "app();"}, guards + "\rapp();"},
      {"an empty bridge still takes its place", {true, "", true, ""}, "\r" + guards},
      {"outside the runtime: click hook, no app script",
       {false, "", false, "app();"},
       guards + click},
      {"outside the runtime with the bridge", {true, "B", false, ""}, "\rB" + guards + click},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPageScripts(c.sources), c.joined) << c.what;
}

TEST(PageScriptsTest, BlankMeansNothingAboveTheSpaceCharacter) {
  EXPECT_TRUE(IsBlankScript(""));
  EXPECT_TRUE(IsBlankScript(" \t\r\n\x0B\x0C\x1F"));
  EXPECT_FALSE(IsBlankScript(" ;"));
  EXPECT_FALSE(IsBlankScript("\xC2\xA0"));  // a no-break space is text, not trimmed
}

// ---- Browser settings ------------------------------------------------------------------------

class RecordingSettings : public port::WebViewSettings {
 public:
  std::vector<std::pair<port::Setting, bool>> puts;

  HRESULT Get(port::Setting, bool* value) override {
    *value = false;
    return kS_OK;
  }
  HRESULT Put(port::Setting setting, bool value) override {
    puts.emplace_back(setting, value);
    return kE_FAIL;  // refused: the rest must still be applied
  }
};

TEST(BrowserSettingsTest, AppliedInTheFormsOrderWithTheAppsChoices) {
  const struct { bool zoom, debug, menus; } cases[] = {{true, false, true}, {false, true, false}};
  for (const auto& c : cases) {
    RecordingSettings settings;
    ApplyBrowserSettings(settings, PageBrowserSettings(c.zoom, c.debug, c.menus));
    using port::Setting;
    const std::vector<std::pair<Setting, bool>> expected = {
        {Setting::kScript, true},
        {Setting::kStatusBar, false},
        {Setting::kWebMessage, true},
        {Setting::kBuiltInErrorPage, true},
        {Setting::kZoomControl, c.zoom},
        {Setting::kDevTools, c.debug},
        {Setting::kDefaultContextMenus, c.menus},
    };
    EXPECT_EQ(settings.puts, expected) << c.zoom << c.debug << c.menus;
  }
}

// ---- Resource requests through the engine ----------------------------------------------------

// A request as the control hands it to the form; `answers` records what reached the engine.
struct FakeRequest {
  explicit FakeRequest(std::string uri) {
    port::ResourceRequest request;
    request.uri = std::move(uri);
    args = std::make_shared<WebResourceRequestedEventArgs>(
        request, [this](std::optional<port::ResourceResponse> response) {
          answers.push_back(std::move(response));
        });
  }
  // The handler returns: the engine gets the answer.
  void Return() { args->HandlerReturned(); }

  std::shared_ptr<WebResourceRequestedEventArgs> args;
  std::vector<std::optional<port::ResourceResponse>> answers;
};

class AnswerRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZipWriter writer(bytes_, "pw");
    ASSERT_TRUE(writer.AddBytes("www/index.html", "<p>hi</p>", ToDosDateTime(1700000000)).ok());
    ASSERT_TRUE(writer.Finish().ok());
    zip_.SetPassword("pw");
    ASSERT_TRUE(zip_.SetStream(&bytes_).ok());
  }

  MemoryStream bytes_;
  ZipArchive zip_;
  testing::TempDir exe_dir_;
  RequestServer server_{&zip_, "www", exe_dir_.path().string() + "/"};
};

TEST_F(AnswerRequestTest, AServedFileBecomesTheEnginesResponse) {
  FakeRequest request("lumo:///index.html");
  EXPECT_EQ(AnswerWebResourceRequest(server_, *request.args), ServeOutcome::kServed);
  request.Return();
  ASSERT_EQ(request.answers.size(), 1u);
  ASSERT_TRUE(request.answers[0].has_value());
  const port::ResourceResponse& response = *request.answers[0];
  EXPECT_EQ(response.status_code, 200);
  EXPECT_EQ(response.reason_phrase, "OK");
  EXPECT_EQ(response.headers, "Content-Type: text/html; charset=utf-8");
  EXPECT_EQ(std::string(response.content.begin(), response.content.end()), "<p>hi</p>");
}

TEST_F(AnswerRequestTest, EverythingElseLeavesTheRequestWithoutAResponse) {
  const struct {
    const char* uri;
    ServeOutcome outcome;
  } cases[] = {
      {"https://example.com/", ServeOutcome::kNotHandled},
      {"file:///nowhere.html", ServeOutcome::kNotFound},
  };
  for (const auto& c : cases) {
    FakeRequest request(c.uri);
    ServeOutcome outcome = ServeOutcome::kServed;
    ASSERT_NO_THROW(outcome = AnswerWebResourceRequest(server_, *request.args)) << c.uri;
    EXPECT_EQ(outcome, c.outcome) << c.uri;
    request.Return();
    ASSERT_EQ(request.answers.size(), 1u) << c.uri;
    EXPECT_FALSE(request.answers[0].has_value()) << c.uri;
  }

  // A response put after the handler returned is refused: the engine has its answer.
  FakeRequest late("lumo:///index.html");
  late.Return();
  EXPECT_EQ(AnswerWebResourceRequest(server_, *late.args), ServeOutcome::kServed);
  ASSERT_EQ(late.answers.size(), 1u);
  EXPECT_FALSE(late.answers[0].has_value());
}

// ---- New windows and permissions -------------------------------------------------------------

TEST(NewWindowTest, FileAddressesOpenInANewProcessWithAppIdAndUriQuoted) {
  const struct {
    const char* uri;
    bool new_process;
  } cases[] = {
      {"file:///page2.html", true},      {"FILE:///C:/docs/a.html", true},
      {"lumo:///page2.html?x=1", true},  {"file:page.html", true},
      {"https://example.com/", false},   {"about:blank", false},
      {"filesystem:https://x/a", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(OpensInNewProcess(c.uri), c.new_process) << c.uri;

  EXPECT_EQ(NewWindowParameters("com.example.notes", "file:///page2.html"),
            "\"com.example.notes\" \"file:///page2.html\"");
  EXPECT_EQ(NewWindowParameters("", "lumo:///a%20b.html"), "\"\" \"lumo:///a%20b.html\"");
  EXPECT_EQ(NewWindowArguments("com.example.notes", "file:///page2.html"),
            (std::vector<std::string>{"com.example.notes", "file:///page2.html"}));
}

TEST(PermissionTest, TheApplicationsOwnPagesAreGrantedAndEveryOtherOriginDenied) {
  using port::PermissionState;
  const struct {
    const char* uri;
    PermissionState expected;
  } cases[] = {
      {"file:///index.html", PermissionState::kAllow},
      {"lumo:///app/camera.html", PermissionState::kAllow},
      {"FILE:///index.html", PermissionState::kAllow},
      {"https://elsewhere.example/", PermissionState::kDeny},
      {"http://127.0.0.1:8080/", PermissionState::kDeny},
      {"file://server/share/page.html", PermissionState::kDeny},
      {"about:blank", PermissionState::kDeny},
      {"", PermissionState::kDeny},
  };
  for (const auto& c : cases) {
    for (auto kind : {port::PermissionKind::kUnknown, port::PermissionKind::kMicrophone,
                      port::PermissionKind::kCamera, port::PermissionKind::kGeolocation,
                      port::PermissionKind::kNotifications, port::PermissionKind::kClipboardRead}) {
      PermissionRequestedEventArgs args({c.uri, kind, false});
      AnswerPermissionRequest(args);
      EXPECT_EQ(args.state(), c.expected) << c.uri << " kind " << static_cast<int>(kind);
    }
  }
}

TEST(PageRecoveryTest, RecoversAtOnceUnlessTheProcessDiesAgainSoonAfter) {
  using Action = PageRecoveryAction;
  using port::ProcessFailedKind;
  const PageRecovery::Clock::time_point t0{};
  const auto at = [&](int seconds) { return t0 + std::chrono::seconds(seconds); };

  PageRecovery recovery;
  // A page that is only slow to answer is left alone, and nothing counts.
  EXPECT_EQ(recovery.OnProcessFailed(ProcessFailedKind::kRenderProcessUnresponsive, at(100)),
            Action::kNone);
  EXPECT_EQ(recovery.OnProcessFailed(ProcessFailedKind::kRenderProcessExited, at(101)),
            Action::kReload);
  // Again within the window: the user is asked; the answer reloads and counts as a recovery.
  EXPECT_EQ(recovery.OnProcessFailed(ProcessFailedKind::kRenderProcessExited, at(110)),
            Action::kAsk);
  EXPECT_EQ(recovery.Retry(at(120)), Action::kReload);
  EXPECT_EQ(recovery.OnProcessFailed(ProcessFailedKind::kBrowserProcessExited, at(125)),
            Action::kAsk);
  EXPECT_EQ(recovery.Retry(at(126)), Action::kRecreate) << "the recovery the failure needs";
  // Long after the last recovery: at once again.
  EXPECT_EQ(recovery.OnProcessFailed(ProcessFailedKind::kBrowserProcessExited,
                                     at(126) + PageRecovery::kRepeatWindow),
            Action::kRecreate);
}

}  // namespace
}  // namespace lumo
