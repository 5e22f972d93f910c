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
  std::vector<std::pair<std::string, bool>> puts;

#define LUMO_RECORD(Name)                                         \
  HRESULT get_##Name(bool* value) override {                      \
    *value = false;                                               \
    return kS_OK;                                                 \
  }                                                               \
  HRESULT put_##Name(bool value) override {                       \
    puts.emplace_back(#Name, value);                              \
    return kE_FAIL; /* refused: the rest must still be applied */ \
  }
  LUMO_RECORD(IsScriptEnabled)
  LUMO_RECORD(IsWebMessageEnabled)
  LUMO_RECORD(AreDefaultScriptDialogsEnabled)
  LUMO_RECORD(IsStatusBarEnabled)
  LUMO_RECORD(AreDevToolsEnabled)
  LUMO_RECORD(AreDefaultContextMenusEnabled)
  LUMO_RECORD(IsZoomControlEnabled)
  LUMO_RECORD(IsBuiltInErrorPageEnabled)
#undef LUMO_RECORD
};

TEST(BrowserSettingsTest, AppliedInTheFormsOrderWithTheAppsChoices) {
  const struct { bool zoom, debug, menus; } cases[] = {{true, false, true}, {false, true, false}};
  for (const auto& c : cases) {
    RecordingSettings settings;
    ApplyBrowserSettings(settings, PageBrowserSettings(c.zoom, c.debug, c.menus));
    const std::vector<std::pair<std::string, bool>> expected = {
        {"IsScriptEnabled", true},
        {"IsStatusBarEnabled", false},
        {"IsWebMessageEnabled", true},
        {"IsBuiltInErrorPageEnabled", true},
        {"IsZoomControlEnabled", c.zoom},
        {"AreDevToolsEnabled", c.debug},
        {"AreDefaultContextMenusEnabled", c.menus},
    };
    EXPECT_EQ(settings.puts, expected) << c.zoom << c.debug << c.menus;
  }
}

// ---- Resource requests through the engine ----------------------------------------------------

class FakeRequest : public port::WebResourceRequest {
 public:
  explicit FakeRequest(std::string uri) : uri_(std::move(uri)) {}
  HRESULT get_Uri(std::string* uri) override {
    *uri = uri_;
    return kS_OK;
  }
  HRESULT get_Method(std::string* method) override {
    *method = "GET";
    return kS_OK;
  }
  HRESULT GetHeader(const std::string&, std::string* value) override {
    value->clear();
    return kE_FAIL;
  }

 private:
  std::string uri_;
};

class FakeResponse : public port::WebResourceResponse {
 public:
  std::vector<uint8_t> content;
  int status = 0;
  std::string reason, headers;
  HRESULT get_StatusCode(int* s) override {
    *s = status;
    return kS_OK;
  }
  HRESULT get_ReasonPhrase(std::string* r) override {
    *r = reason;
    return kS_OK;
  }
  HRESULT get_Headers(std::string* h) override {
    *h = headers;
    return kS_OK;
  }
  HRESULT get_Content(std::vector<uint8_t>* c) override {
    *c = content;
    return kS_OK;
  }
};

class FakeRequestArgs : public port::WebResourceRequestedEventArgs {
 public:
  explicit FakeRequestArgs(std::string uri, HRESULT request_result = kS_OK)
      : request_(std::make_shared<FakeRequest>(std::move(uri))), request_result_(request_result) {}
  HRESULT get_Request(std::shared_ptr<port::WebResourceRequest>* request) override {
    *request = request_;
    return request_result_;
  }
  HRESULT get_ResourceContext(port::ResourceContext* context) override {
    *context = port::ResourceContext::kDocument;
    return kS_OK;
  }
  HRESULT put_Response(std::shared_ptr<port::WebResourceResponse> response) override {
    response_ = std::move(response);
    ++responses_set;
    return kS_OK;
  }
  FakeResponse* response() { return static_cast<FakeResponse*>(response_.get()); }
  int responses_set = 0;

 private:
  std::shared_ptr<port::WebResourceRequest> request_;
  HRESULT request_result_;
  std::shared_ptr<port::WebResourceResponse> response_;
};

class FakeEnvironment : public port::WebViewEnvironment {
 public:
  enum class Mode { kWorks, kFails, kThrows };
  explicit FakeEnvironment(Mode mode = Mode::kWorks) : mode_(mode) {}
  HRESULT CreateCoreWebView2Controller(
      void*, std::function<void(HRESULT, std::shared_ptr<port::WebViewController>)>) override {
    return port::kE_NOTIMPL;
  }
  HRESULT get_BrowserVersionString(std::string* version) override {
    *version = "fake";
    return kS_OK;
  }
  HRESULT CreateWebResourceResponse(std::vector<uint8_t> content, int status_code,
                                    const std::string& reason_phrase, const std::string& headers,
                                    std::shared_ptr<port::WebResourceResponse>* response) override {
    if (mode_ == Mode::kThrows) throw std::runtime_error("engine out of memory");
    if (mode_ == Mode::kFails) return port::kE_UNEXPECTED;
    auto made = std::make_shared<FakeResponse>();
    made->content = std::move(content);
    made->status = status_code;
    made->reason = reason_phrase;
    made->headers = headers;
    *response = made;
    return kS_OK;
  }

 private:
  Mode mode_;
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
  FakeRequestArgs args("lumo:///index.html");
  FakeEnvironment environment;
  EXPECT_EQ(AnswerWebResourceRequest(server_, args, environment), ServeOutcome::kServed);
  ASSERT_EQ(args.responses_set, 1);
  EXPECT_EQ(args.response()->status, 200);
  EXPECT_EQ(args.response()->reason, "OK");
  EXPECT_EQ(args.response()->headers, "Content-Type: text/html; charset=utf-8");
  EXPECT_EQ(std::string(args.response()->content.begin(), args.response()->content.end()),
            "<p>hi</p>");
}

TEST_F(AnswerRequestTest, EverythingElseLeavesTheRequestWithoutAResponse) {
  const struct {
    const char* uri;
    HRESULT request_result;
    FakeEnvironment::Mode mode;
    ServeOutcome outcome;
  } cases[] = {
      {"https://example.com/", kS_OK, FakeEnvironment::Mode::kWorks, ServeOutcome::kNotHandled},
      {"file:///nowhere.html", kS_OK, FakeEnvironment::Mode::kWorks, ServeOutcome::kNotFound},
      {"file:///index.html", kE_FAIL, FakeEnvironment::Mode::kWorks, ServeOutcome::kNotHandled},
      {"file:///index.html", kS_OK, FakeEnvironment::Mode::kFails, ServeOutcome::kUnreadable},
      {"file:///index.html", kS_OK, FakeEnvironment::Mode::kThrows, ServeOutcome::kUnreadable},
  };
  for (const auto& c : cases) {
    FakeRequestArgs args(c.uri, c.request_result);
    FakeEnvironment environment(c.mode);
    ServeOutcome outcome = ServeOutcome::kServed;
    ASSERT_NO_THROW(outcome = AnswerWebResourceRequest(server_, args, environment)) << c.uri;
    EXPECT_EQ(outcome, c.outcome) << c.uri;
    EXPECT_EQ(args.responses_set, 0) << c.uri;
  }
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

class FakePermissionArgs : public port::PermissionRequestedEventArgs {
 public:
  FakePermissionArgs(port::PermissionKind kind, std::string uri, HRESULT uri_result = kS_OK)
      : kind_(kind), uri_(std::move(uri)), uri_result_(uri_result) {}
  HRESULT get_Uri(std::string* uri) override {
    *uri = uri_;
    return uri_result_;
  }
  HRESULT get_PermissionKind(port::PermissionKind* kind) override {
    *kind = kind_;
    return kS_OK;
  }
  HRESULT get_IsUserInitiated(bool* value) override {
    *value = false;
    return kS_OK;
  }
  HRESULT put_State(port::PermissionState state) override {
    states.push_back(state);
    return kS_OK;
  }
  std::vector<port::PermissionState> states;

 private:
  port::PermissionKind kind_;
  std::string uri_;
  HRESULT uri_result_;
};

TEST(PermissionTest, TheApplicationsOwnPagesAreGrantedAndEveryOtherOriginDenied) {
  using port::PermissionState;
  const struct {
    const char* uri;
    HRESULT uri_result;
    PermissionState expected;
  } cases[] = {
      {"file:///index.html", kS_OK, PermissionState::kAllow},
      {"lumo:///app/camera.html", kS_OK, PermissionState::kAllow},
      {"FILE:///index.html", kS_OK, PermissionState::kAllow},
      {"https://elsewhere.example/", kS_OK, PermissionState::kDeny},
      {"http://127.0.0.1:8080/", kS_OK, PermissionState::kDeny},
      {"file://server/share/page.html", kS_OK, PermissionState::kDeny},
      {"about:blank", kS_OK, PermissionState::kDeny},
      {"", kS_OK, PermissionState::kDeny},
      // An address the engine cannot give counts as another origin.
      {"file:///index.html", port::kE_FAIL, PermissionState::kDeny},
  };
  for (const auto& c : cases) {
    for (auto kind : {port::PermissionKind::kUnknown, port::PermissionKind::kMicrophone,
                      port::PermissionKind::kCamera, port::PermissionKind::kGeolocation,
                      port::PermissionKind::kNotifications, port::PermissionKind::kClipboardRead}) {
      FakePermissionArgs args(kind, c.uri, c.uri_result);
      AnswerPermissionRequest(args);
      EXPECT_EQ(args.states, std::vector<PermissionState>{c.expected})
          << c.uri << " kind " << static_cast<int>(kind);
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
