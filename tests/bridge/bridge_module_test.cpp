/*
 * Drives a BridgeModule with fake web messages and checks which handlers run, when they run, and
 * what reaches the page. The fixture joins the module to a headless platform, an archive and fake
 * forms; a test builds a request text, passes it to Send, which also runs the platform's pending
 * events, and then reads replies, scripts and dialogs from the fakes. Those records accumulate, so
 * a test that expects a single reply after several sends clears the posted list in between. The
 * last test stands apart and compares the function table with a shared JSON file.
 */
#include "bridge/bridge_module.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/bridge_fakes.h"
#include "fakes/headless_platform.h"
#include "test_support.h"

namespace lumo {
namespace {

using nlohmann::json;
using testing::FakeBrowserForm;
using testing::FakeMainForm;
using testing::FakeWebMessage;

// The uuid a request carries unless a test passes its own. Tests whose messages overlap use
// different ones, because the uuid is what ties a reply to its call.
constexpr char kUuid[] = "0f8e4b1c-2d3a-4b5c-9d6e-7f8091a2b3c4";

std::string Request(int32_t id, const json& data = json::object(),
                    const std::string& uuid = kUuid) {
  // The library keeps object members sorted by name, so Request(10001) starts with "data", then
  // "id", then "uuid". The module therefore cannot depend on the order in which the members
  // arrive.
  return json{{"id", id}, {"uuid", uuid}, {"data", data}}.dump();
}

class BridgeModuleTest : public ::testing::Test {
 protected:
  // The module gets plain pointers to the fixture's members, so a test can swap or unset the
  // archive or a form later and the next message sees the change.
  BridgeModuleTest() {
    module_ = std::make_unique<BridgeModule>(platform_);
    module_->SetBrowserForm(&browser_);
    module_->SetMainForm(&main_form_);
    module_->SetExeZip(&archive_);  // runtime mode unless a test unsets it
  }

  // Delivers a message and lets its handler finish before returning, so the caller can check
  // results straight away. Tests about the time between arrival and handling call
  // EdgeBrowserWebMessageReceived themselves. It may also be called from inside a handler, where
  // it acts as a nested loop.
  void Send(const std::shared_ptr<WebMessageReceivedEventArgs>& message) {
    module_->EdgeBrowserWebMessageReceived(message);
    // The platform is fetched before the events run; a handler may then reset module_, as the
    // platform belongs to the fixture and outlives it.
    module_->platform().ProcessPendingEvents();  // the handler runs from the UI loop
  }
  void Send(const std::string& json_text) { Send(FakeWebMessage::Json(json_text)); }

  // Reads through the form's current web view, so it must not be called after a test has set that
  // view to null.
  const std::vector<std::string>& posted() const { return browser_.web_view->posted; }

  // The only reply posted so far, parsed; fails the test unless there is exactly one.
  json OnlyReply() const {
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    // Hence an EXPECT for the report and a separate early return that keeps posted()[0] from being
    // read in an empty list.
    EXPECT_EQ(posted().size(), 1u);
    if (posted().size() != 1) return json();
    // With exceptions turned off, invalid JSON gives a discarded value, which the next check
    // reports together with the raw text.
    const json reply = json::parse(posted()[0], nullptr, false);
    EXPECT_FALSE(reply.is_discarded()) << posted()[0];
    return reply;
  }

  // A handler for `id` that records the data it was given and answers `true`.
  void RecordCalls(int32_t id) {
    // Replaces the function's built-in handler. A failed ASSERT leaves just this helper, not the
    // calling test.
    ASSERT_TRUE(module_
                    ->SetHandler(id,
                                 [this](BridgeModule&, const BridgeRequest& request) {
                                   calls_.push_back(request.data);
                                   return BridgeReply::True();
                                 })
                    .ok());
  }

  port::HeadlessPlatform platform_;
  ZipArchive archive_;
  FakeBrowserForm browser_;
  FakeMainForm main_form_;
  // Declared after the platform, archive and forms it points to, so it is destroyed before them.
  // Tests also reset it early to play a window that closes.
  std::unique_ptr<BridgeModule> module_;
  std::vector<json> calls_;
};

TEST_F(BridgeModuleTest, HelloIsAnsweredOnceInTheReplyLayout) {
  Send(Request(10001));
  ASSERT_EQ(posted().size(), 1u);
  // Compares the raw text, so the spaces after colons and commas and the order uuid, success,
  // result are part of what is checked. No handler is set here: the module answers id 10001 by
  // itself.
  EXPECT_EQ(posted()[0],
            std::string(R"({"uuid": ")") + kUuid + R"(", "success": true, "result": "2023.16"})");
}

TEST_F(BridgeModuleTest, HandlerGetsTheDataObjectAndItsResultIsInsertedUnchanged) {
  ASSERT_TRUE(module_
                  ->SetHandler(60009,
                               [this](BridgeModule&, const BridgeRequest& request) {
                                 calls_.push_back(request.data);
                                 EXPECT_EQ(request.uuid, kUuid);
                                 // The request carries the table's entry for its id, so a handler
                                 // can tell which function it is serving.
                                 EXPECT_EQ(request.function.handler_name, "CallWindowGetSize");
                                 return BridgeReply::Success(
                                     R"({"top": 40, "left": 50, "width": 800, "height": 600})");
                               })
                  .ok());
  Send(Request(60009, {{"x", 1}}));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0], json({{"x", 1}}));
  ASSERT_EQ(posted().size(), 1u);
  // Searches the raw text, since parsing would hide a change. Had the result been parsed and
  // written again, its members would come out sorted and without spaces, as
  // {"height":600,"left":50,...}. The last brace closes the reply itself.
  EXPECT_NE(posted()[0].find(R"("result": {"top": 40, "left": 50, "width": 800, "height": 600}})"),
            std::string::npos)
      << posted()[0];
}

// A handler may run a nested loop (a modal dialog). Run inside the engine's event it would hold
// back everything the page sends meanwhile, so handlers run from the UI loop once the event has
// returned, in the order the messages came.
TEST_F(BridgeModuleTest, HandlersRunFromTheLoopAfterTheEnginesEventInArrivalOrder) {
  RecordCalls(60009);
  // Calls the module directly, as Send would run the loop after the first message and hide both
  // the delay and the order.
  module_->EdgeBrowserWebMessageReceived(FakeWebMessage::Json(Request(60009, {{"n", 1}}, "u-1")));
  module_->EdgeBrowserWebMessageReceived(FakeWebMessage::Json(Request(60009, {{"n", 2}}, "u-2")));
  EXPECT_TRUE(calls_.empty()) << "a handler ran inside the engine's event";
  EXPECT_TRUE(posted().empty());
  platform_.ProcessPendingEvents();
  EXPECT_EQ(calls_, (std::vector<json>{{{"n", 1}}, {{"n", 2}}}));
  ASSERT_EQ(posted().size(), 2u);
  EXPECT_NE(posted()[0].find("u-1"), std::string::npos);
  EXPECT_NE(posted()[1].find("u-2"), std::string::npos);
}

// A port that reports messages from its own turn of the loop, after the engine's callback has
// returned, holds nothing back: the handler runs and the reply is posted at once, with no extra
// turn of the loop per call.
TEST_F(BridgeModuleTest, AMessageReportedAfterTheEnginesCallbackIsAnsweredAtOnce) {
  RecordCalls(60009);
  module_->EdgeBrowserWebMessageReceived(
      FakeWebMessage::AfterEnginesCallback(Request(60009, {{"n", 1}}, "u-1")));
  // No events have been processed yet, so this call can have come only from within
  // EdgeBrowserWebMessageReceived.
  EXPECT_EQ(calls_, (std::vector<json>{{{"n", 1}}}));
  const json reply = OnlyReply();
  EXPECT_EQ(reply.value("uuid", ""), "u-1");
  EXPECT_EQ(reply.value("result", json()), json(true));
  // Running the loop now would bring out a second dispatch, had the message also been queued.
  platform_.ProcessPendingEvents();
  EXPECT_EQ(posted().size(), 1u) << "answered twice";
}

// The queued work sits in the platform, which outlives the module, so it still comes up in the
// loop and has to notice that its module is gone before it touches it.
TEST_F(BridgeModuleTest, AModuleGoneBeforeItsPostedHandlerRunsAnswersNothing) {
  RecordCalls(60009);
  module_->EdgeBrowserWebMessageReceived(FakeWebMessage::Json(Request(60009)));
  module_.reset();
  platform_.ProcessPendingEvents();
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(posted().empty());
}

TEST_F(BridgeModuleTest, MalformedRequestsAreAnsweredWhenTheyCarryAUuid) {
  // Rows with a uuid get a failure reply that says what was wrong; the last five have no readable
  // uuid, so no reply could be addressed. The row with id 30001 and an empty data object passes
  // the envelope checks and gets as far as the placeholder.
  static const struct {
    const char* message;
    const char* failure;  // null: no reply at all
  } cases[] = {
      {R"({"id": 10003, "uuid": "u", "data": {}})", "Unknown function ID: 10003"},
      {R"({"id": 0, "uuid": "u", "data": {}})", "Unknown function ID: 0"},
      {R"({"id": 10001.5, "uuid": "u", "data": {}})", "Unknown function ID: 10001.5"},
      {R"({"uuid": "u", "data": {}})", "Missing request id"},
      {R"({"id": 30001, "uuid": "u"})", "Missing request data"},
      {R"({"id": 30001, "uuid": "u", "data": "a.txt"})", "Request data is not a JSON object"},
      {R"({"id": 30001, "uuid": "u", "data": {}})", "Not implemented yet"},
      {R"({"id": 10001, "data": {}})", nullptr},
      {R"({"id": 10001, "uuid": "u", "data": {})", nullptr},
      {R"("hello")", nullptr},
      {"[1, 2]", nullptr},
      {"null", nullptr},
  };
  ASSERT_TRUE(module_->SetHandler(30001, nullptr).ok());  // a function without a handler
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    browser_.web_view->posted.clear();
    Send(c.message);
    if (!c.failure) {
      EXPECT_TRUE(posted().empty());
      continue;
    }
    // Compared as parsed values, so this test does not depend on the reply's spacing.
    const json reply = OnlyReply();
    EXPECT_EQ(reply, json({{"uuid", "u"}, {"success", false}, {"result", c.failure}}));
  }
}

TEST_F(BridgeModuleTest, IdIsReadAsTextSoANumberInAStringWorks) {
  Send(R"({"id": "10001", "uuid": "u", "data": {}})");
  EXPECT_EQ(OnlyReply()["result"], "2023.16");
}

// Every function of the table answers exactly once in either mode, lumo.app.close excepted.
TEST_F(BridgeModuleTest, EveryFunctionAnswersExactlyOnce) {
  int close_requests = 0;
  module_->SetOnAppCloseRequest([&] { ++close_requests; });
  for (const bool runtime : {true, false}) {
    // A null archive switches the module out of runtime mode. The handlers stay as they are, so
    // the same table is run through both modes.
    module_->SetExeZip(runtime ? &archive_ : nullptr);
    for (const BridgeFunction& function : BridgeFunctions()) {
      SCOPED_TRACE(std::string(function.page_name) + (runtime ? " (runtime)" : " (no archive)"));
      browser_.web_view->posted.clear();
      platform_.shown_dialogs.clear();
      // The data is empty, so a function that needs arguments may well answer a failure. That
      // counts too: what matters here is that exactly one reply comes, with the uuid of its own
      // call, such as "u10001".
      Send(Request(function.id, json::object(), "u" + std::to_string(function.id)));
      if (function.id == 50001) {
        EXPECT_TRUE(posted().empty());
        continue;
      }
      const json reply = OnlyReply();
      EXPECT_EQ(reply["uuid"], "u" + std::to_string(function.id));
      // A refusal is told twice with the same text, once to the page in the reply and once to the
      // user in a dialog. Other combinations must show no dialog.
      if (function.runtime_only && !runtime) {
        const std::string text = RuntimeOnlyMessage(function);
        EXPECT_EQ(reply["success"], false);
        EXPECT_EQ(reply["result"], text);
        ASSERT_EQ(platform_.shown_dialogs.size(), 1u);
        EXPECT_EQ(platform_.shown_dialogs[0].text, text);
      } else {
        EXPECT_TRUE(platform_.shown_dialogs.empty());
      }
    }
  }
  // One request for each mode, which also shows that lumo.app.close is not limited to runtime
  // mode.
  EXPECT_EQ(close_requests, 2);
}

TEST_F(BridgeModuleTest, OnlyTheApplicationsOriginReachesAHandler) {
  RecordCalls(10001);
  static const struct {
    const char* source;
    bool served;
  } cases[] = {
      {"file:///C:/Apps/Example/index.html", true},
      {"lumo:///index.html", true},
      {"https://example.com/", false},
      {"http://localhost:8080/index.html", false},
      {"file://server/share/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    browser_.web_view->posted.clear();
    // Both records are cleared for each row, so the counts below are 1 or 0 for that row alone.
    calls_.clear();
    Send(FakeWebMessage::Json(Request(10001), c.source));
    EXPECT_EQ(calls_.size(), c.served ? 1u : 0u);
    EXPECT_EQ(posted().size(), c.served ? 1u : 0u);
  }
}

TEST_F(BridgeModuleTest, RuntimeOnlyFunctionsAreRefusedWithoutAnArchive) {
  // Both functions get the recording handler, so calls_ shows whether a request got past the mode
  // check.
  RecordCalls(60006);  // window.setTitle, runtime only
  RecordCalls(60005);  // window.getTitle, any mode
  module_->SetExeZip(nullptr);

  Send(Request(60006, {{"title", "New"}}));
  // The refusal comes before the handler, so a runtime-only handler need not check the mode
  // itself.
  EXPECT_TRUE(calls_.empty());
  const std::string text = "Calls to lumo.window.setTitle() works only at runtime.";
  EXPECT_EQ(OnlyReply(), json({{"uuid", kUuid}, {"success", false}, {"result", text}}));
  ASSERT_EQ(platform_.shown_dialogs.size(), 1u);
  const port::MessageDialogSpec& dialog = platform_.shown_dialogs[0];
  EXPECT_EQ(dialog.text, text);
  EXPECT_EQ(dialog.type, port::DialogType::kCustom);  // no icon
  ASSERT_EQ(dialog.buttons.size(), 1u);
  EXPECT_EQ(dialog.buttons[0].kind, port::DialogButton::kOk);

  browser_.web_view->posted.clear();
  Send(Request(60005));
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(OnlyReply()["success"], true);

  browser_.web_view->posted.clear();
  Send(Request(10002));
  EXPECT_EQ(OnlyReply()["result"], false);  // isRuntime

  module_->SetExeZip(&archive_);
  browser_.web_view->posted.clear();
  Send(Request(60006, {{"title", "New"}}));
  // calls_ is not cleared in this test: one call from getTitle and one from this setTitle, while
  // the refused setTitle left none.
  EXPECT_EQ(calls_.size(), 2u);
  EXPECT_EQ(OnlyReply()["success"], true);
  // Still the dialog of the first refusal; the allowed call added none.
  EXPECT_EQ(platform_.shown_dialogs.size(), 1u);

  browser_.web_view->posted.clear();
  Send(Request(10002));
  EXPECT_EQ(OnlyReply()["result"], true);
}

TEST(RuntimeOnlyMessageTest, NamesTheFunctionAsThePageCallsIt) {
  // The text is "Calls to lumo." plus the page name plus "() works only at runtime.". The name has
  // to come from the table and not from the id's range: 30004 belongs to lumo.app, while 30001 is
  // a function of lumo.files.
  static const struct {
    int32_t id;
    const char* text;
  } cases[] = {
      {11001, "Calls to lumo.system.logoff() works only at runtime."},
      {60003, "Calls to lumo.window.getState() works only at runtime."},
      {80003, "Calls to lumo.themes.setTheme() works only at runtime."},
      {30004, "Calls to lumo.app.extractFile() works only at runtime."},
  };
  for (const auto& c : cases) {
    const BridgeFunction* function = FindBridgeFunction(c.id);
    // Stops the test on a missing id, as the next line dereferences the pointer.
    ASSERT_NE(function, nullptr) << c.id;
    EXPECT_EQ(RuntimeOnlyMessage(*function), c.text);
  }
}

TEST_F(BridgeModuleTest, ErrorsEscapingAHandlerAreAnsweredAsFailures) {
  // Four ways a handler can go wrong, and the page still gets one failure for each. An exception
  // with a message passes that message on. A thrown int has none, and a result that is not JSON
  // would spoil the reply it is inserted into, so both are described by the table's handler name.
  static const struct {
    const char* name;
    BridgeModule::Handler handler;
    const char* failure;
  } cases[] = {
      {"std::exception",
       [](BridgeModule&, const BridgeRequest&) -> BridgeReply {
         throw std::runtime_error("disk on fire");
       },
       "disk on fire"},
      {"argument reader",
       [](BridgeModule&, const BridgeRequest& request) {
         return BridgeReply::String(ReadArgString(request.data, "filePath"));
       },
       "Argument \"filePath\" must be text, not an object or array"},
      {"not an exception", [](BridgeModule&, const BridgeRequest&) -> BridgeReply { throw 42; },
       "CallFilesFileExists failed"},
      {"result that is not JSON",
       [](BridgeModule&, const BridgeRequest&) { return BridgeReply::Success("C:\\unquoted"); },
       "CallFilesFileExists answered a result that is not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    browser_.web_view->posted.clear();
    ASSERT_TRUE(module_->SetHandler(30001, c.handler).ok());
    // filePath is an object on purpose: it makes ReadArgString throw in the second row, and the
    // other handlers ignore it.
    Send(Request(30001, {{"filePath", json::object()}}));
    EXPECT_EQ(OnlyReply(), json({{"uuid", kUuid}, {"success", false}, {"result", c.failure}}));
  }
}

TEST_F(BridgeModuleTest, SetHandlerKnowsOnlyTheTablesIds) {
  // An id outside the table is refused with a failed status even when the handler is empty.
  EXPECT_FALSE(module_->SetHandler(10003, nullptr).ok());
  // An empty handler puts the placeholder back.
  ASSERT_TRUE(module_->SetHandler(10001, nullptr).ok());
  Send(Request(10001));
  EXPECT_EQ(OnlyReply()["result"], "Not implemented yet");
}

// A modal dialog runs a nested loop in which further messages are dispatched: each call is
// answered by its own uuid, the inner one first.
TEST_F(BridgeModuleTest, DispatchIsReentrant) {
  ASSERT_TRUE(module_
                  ->SetHandler(20001,
                               [this](BridgeModule&, const BridgeRequest&) {
                                 // Runs the pending events while the outer handler is still on the
                                 // stack, as a modal dialog would. The inner reply is therefore
                                 // posted before the outer handler has returned its own.
                                 Send(Request(10001, json::object(), "inner"));
                                 return BridgeReply::String("/tmp/a.txt");
                               })
                  .ok());
  Send(Request(20001, json::object(), "outer"));
  ASSERT_EQ(posted().size(), 2u);
  EXPECT_EQ(json::parse(posted()[0])["uuid"], "inner");
  EXPECT_EQ(json::parse(posted()[1])["uuid"], "outer");
  EXPECT_EQ(json::parse(posted()[1])["result"], "/tmp/a.txt");
}

TEST_F(BridgeModuleTest, CloseRequestRaisesTheHandlerAndIsNotAnswered) {
  int close_requests = 0;
  module_->SetOnAppCloseRequest([&] { ++close_requests; });
  Send(Request(50001));
  EXPECT_EQ(close_requests, 1);
  EXPECT_TRUE(posted().empty());
}

// Once the close handler returns, the module may no longer exist, so the dispatch must not touch
// its members afterwards.
TEST_F(BridgeModuleTest, CloseRequestMayDestroyTheModule) {
  // The main window frees the module while closing, inside the handler.
  module_->SetOnAppCloseRequest([this] { module_.reset(); });
  Send(Request(50001));
  EXPECT_EQ(module_, nullptr);
  EXPECT_TRUE(posted().empty());
}

TEST_F(BridgeModuleTest, HandlerThatDestroysTheModulePostsNothing) {
  ASSERT_TRUE(module_
                  ->SetHandler(20003,
                               [this](BridgeModule&, const BridgeRequest&) {
                                 // The handler uses nothing it captured after this line. Its
                                 // return value reaches a dispatch whose module is gone, and has
                                 // to be dropped instead of posted.
                                 module_.reset();  // the window closed during a dialog
                                 return BridgeReply::String("");
                               })
                  .ok());
  Send(Request(20003));
  EXPECT_TRUE(posted().empty());
}

TEST_F(BridgeModuleTest, CloseRequestWithoutAHandlerIsRefused) {
  // With nobody to carry out the close, silence would leave the page waiting, so this case is
  // answered with a failure.
  Send(Request(50001));
  EXPECT_EQ(OnlyReply()["success"], false);
}

TEST_F(BridgeModuleTest, ClickMessageFocusesTheBrowserOutsideRuntimeModeOnly) {
  // The page posts a bare string here, not a request. The first argument is its JSON form with
  // quotes, the last the plain text. It has no uuid, so neither mode posts a reply.
  const auto clicked = [] {
    return FakeWebMessage::Json(R"("lumo-webbrowser-clicked")", "file:///C:/app/index.html",
                                "lumo-webbrowser-clicked");
  };
  module_->SetExeZip(nullptr);
  Send(clicked());
  EXPECT_EQ(browser_.focus_requests, 1);
  EXPECT_TRUE(posted().empty());

  module_->SetExeZip(&archive_);
  Send(clicked());
  // The count stays at 1 from the first click, so in runtime mode the message is ignored.
  EXPECT_EQ(browser_.focus_requests, 1);
  EXPECT_TRUE(posted().empty());
}

TEST_F(BridgeModuleTest, InFullscreenAnswersTheProperty) {
  module_->SetInFullscreen(true);
  Send(Request(50002));
  EXPECT_EQ(OnlyReply()["result"], true);
  browser_.web_view->posted.clear();
  module_->SetInFullscreen(false);
  Send(Request(50002));
  EXPECT_EQ(OnlyReply()["result"], false);
}

TEST_F(BridgeModuleTest, NothingIsPostedOrRunWithoutAWebView) {
  // Keeps the fake alive and readable after the form lets go of it, so the test can still look for
  // stray posts and scripts.
  const std::shared_ptr<testing::FakeWebView> web_view = browser_.web_view;
  browser_.web_view = nullptr;
  // First a form without a web view, then, further down, no form at all. In both states a request
  // and a page event must pass without effect.
  Send(Request(10001));
  module_->CloseQuery();
  module_->SetBrowserForm(nullptr);
  Send(Request(10001));
  module_->TrayIconClick();
  EXPECT_TRUE(web_view->posted.empty());
  EXPECT_TRUE(web_view->scripts.empty());
}

TEST_F(BridgeModuleTest, EventsRunTheirScriptsInThePage) {
  module_->CloseQuery();
  module_->MainMenuItemClick(12);
  module_->TrayMenuItemClick(3);
  module_->TrayIconClick();
  module_->NotificationCenterReceiveLocalNotification("welcome");
  // No loop is run before this check, so the scripts are executed within the calls and in their
  // order. Menu ids reach the page as text: 12 becomes "12".
  EXPECT_EQ(browser_.web_view->scripts, (std::vector<std::string>{
                                            std::string(kCloseQueryScript),
                                            R"(lumo.events.onMainMenuItemClick("12");)",
                                            R"(lumo.events.onTrayMenuItemClick("3");)",
                                            "lumo.events.onTrayIconClick();",
                                            R"(lumo.events.onNotificationClick("welcome");)",
                                        }));
}

// The function table agrees with bridge_functions.json, which the page script's test checks
// against the script: together they keep the host's and the page's IDs the same.
TEST(BridgeFunctionTableTest, MatchesTheSharedTableAndFindsEveryId) {
  const std::string path =
      (std::filesystem::path(LUMO_TEST_SOURCE_DIR) / "bridge" / "bridge_functions.json").string();
  const json expected = json::parse(testing::ReadFile(path), nullptr, false);
  // A missing or broken file ends the test here, with its path, instead of as a confusing mismatch
  // below.
  ASSERT_TRUE(expected.is_array()) << path;

  json actual = json::array();
  for (const BridgeFunction& function : BridgeFunctions()) {
    actual.push_back({{"id", function.id},
                      {"name", std::string(function.page_name)},
                      {"runtimeOnly", function.runtime_only}});
    // Compares addresses, so the lookup must return the table's own entry and not a copy. It also
    // catches a repeated id, since one lookup cannot return two entries.
    EXPECT_EQ(FindBridgeFunction(function.id), &function) << function.id;
    // Handler names follow the page names: files.fileExists is CallFilesFileExists.
    std::string handler = "Call";
    bool upper = true;
    // For window.setTitle, "w" is raised, the dot is dropped and raises the "s" after it, which
    // gives CallWindowSetTitle.
    for (const char c : function.page_name) {
      if (c == '.') {
        upper = true;
        continue;
      }
      handler += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
    EXPECT_EQ(function.handler_name, handler);
  }
  // Arrays compare element by element, so the order of the two tables must agree as well as their
  // content.
  EXPECT_EQ(actual, expected);
  for (const int32_t id : {0, 10000, 10003, 50099, 90002, -1}) {
    EXPECT_EQ(FindBridgeFunction(id), nullptr) << id;
  }
}

}  // namespace
}  // namespace lumo
