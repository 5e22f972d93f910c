// The stand-in's fake page, driven the way the win32 port drives the runtime: a host written
// here with raw COM registers its handlers, answers resource requests with responses made by
// CreateWebResourceResponse (at once, through a deferral completed from a worker thread, or not
// at all), answers web messages with PostWebMessageAsJson, and runs scripts. Each test writes a
// page-action script, navigates, pumps the message loop and reads the record file.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "port/win32/com_callback.h"
#include "port/win32/com_ptr.h"
#include "port/win32/webview2_loader.h"
#include "test_support.h"
#include "util/base64.h"
#include "port/win32/webview2/standin/standin_config.h"
#include "port/win32/webview2/webview2_test_host.h"

namespace lumo::port::win32 {
namespace {

namespace standin = ::lumo::webview2_standin;
using namespace webview2_test;  // NOLINT(google-build-using-namespace): the folder's test host
using nlohmann::json;

const std::string kStandInPath = LUMO_WEBVIEW2_STANDIN_PATH;

// Asks for the length first, then converts into a string of that size. The byte count is passed
// explicitly, so no terminator is counted: the two bytes of "\xc3\xa9" give n = 1. Empty input
// returns early because MultiByteToWideChar treats a length of 0 as an error.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(), n);
  return result;
}

// The length -1 makes both calls include the terminator, hence n - 1 characters: for a single
// U+00E9, n is 3 and the string holds 2 bytes. The second call writes its zero onto the string's
// own terminator. Null and empty text both give an empty string.
std::string Utf8(const wchar_t* text) {
  if (!text || !*text) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), n, nullptr, nullptr);
  return result;
}

// For strings that a COM getter allocated for its caller: the text is copied, then freed, so the
// pointer must not be used afterwards. Null is accepted, since CoTaskMemFree ignores it.
std::string TakeUtf8(LPWSTR text) {
  std::string result = Utf8(text);
  CoTaskMemFree(text);
  return result;
}

// The record file's lines, parsed; a line that is not JSON shows up as kind "unparsable".
std::vector<json> ReadRecord(const std::string& path) {
  std::vector<json> lines;
  // The file is read from its start at every call. If it does not exist yet the stream fails to
  // open and the result is empty, which lets RunUntil poll before the first line is written.
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // The last argument turns exceptions off, so a bad line yields a discarded value and not a
    // throw. It is kept with its text, so a failure message can show it.
    json parsed = json::parse(line, nullptr, false);
    if (parsed.is_discarded()) parsed = json{{"kind", "unparsable"}, {"line", line}};
    lines.push_back(parsed);
  }
  return lines;
}

// Copies the matching lines in record order, so at(0) is the earliest one. A line without a kind
// counts as the empty kind. When nothing matches, the at(0) of a caller throws, so a test that
// must go on checks the size or waits with RunUntil first.
std::vector<json> OfKind(const std::vector<json>& record, const std::string& kind) {
  std::vector<json> found;
  for (const json& line : record) {
    if (line.value("kind", "") == kind) found.push_back(line);
  }
  return found;
}

// The kinds in order, leaving out the "action" and "environment" lines.
std::vector<std::string> Kinds(const std::vector<json>& record) {
  std::vector<std::string> kinds;
  for (const json& line : record) {
    const std::string kind = line.value("kind", "");
    // The replay's own steps and the environment's creation are no events of the page.
    if (kind != "action" && kind != "environment") kinds.push_back(kind);
  }
  return kinds;
}

// The record is text, so a body travels as base64 and may hold zero bytes or bytes that are not
// UTF-8; the string built here keeps them all. Text that does not decode fails the test without
// stopping it.
std::string Body(const json& response) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(Base64Decode(response.value("body_base64", ""), &bytes).ok());
  return std::string(bytes.begin(), bytes.end());
}

// A stream over a copy of `bytes`, positioned at its start, as the page form hands out.
ComPtr<IStream> StreamOf(const std::string& bytes) {
  ComPtr<IStream> stream;
  // With no memory handle given the stream allocates its own, and TRUE makes it free that memory
  // with its last reference.
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  ULONG written = 0;
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  LARGE_INTEGER start = {};
  // After the write the position is at the end, where a reader would find nothing.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Runs `task` from this thread's message loop after `milliseconds` (a thread timer).
std::map<UINT_PTR, std::function<void()>>& LaterTasks() {
  // Keyed by timer id. There is no lock, because tasks are added by handlers and taken out by
  // timer callbacks that both run on the thread pumping the messages.
  static std::map<UINT_PTR, std::function<void()>> tasks;
  return tasks;
}
// A Windows timer repeats until it is killed, so that comes first. The task is moved out and
// erased before it runs, so it can schedule another task, or pump messages, without meeting its
// own entry again. An id with no task is ignored.
void CALLBACK RunLaterTask(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto found = LaterTasks().find(id);
  if (found == LaterTasks().end()) return;
  std::function<void()> task = std::move(found->second);
  LaterTasks().erase(found);
  task();
}
// Without a window the system chooses the timer id, and the 0 passed here is not used. Storing the
// task after starting the timer is no race: the callback needs this thread to dispatch a message,
// which cannot happen before this function returns.
void RunLater(UINT milliseconds, std::function<void()> task) {
  UINT_PTR id = SetTimer(nullptr, 0, milliseconds, RunLaterTask);
  ASSERT_NE(id, 0u);
  LaterTasks()[id] = std::move(task);
}

// The host's parent window: a message-only window (Wine makes no top-level window without a
// display) that counts the WM_CLOSE it receives instead of closing.
int close_messages = 0;
// The default handling of WM_CLOSE would destroy the window, and the fixture still needs it as the
// parent of later controllers and for its own DestroyWindow.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    ++close_messages;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

class StandInPageTest : public ::testing::Test {
 protected:
  // Gives each test its own directory, and with it an empty record and no script, then publishes
  // both paths before any web view is created.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = HostWindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"LumoStandInPageHost";
    RegisterClassW(&window_class);  // fails harmlessly when a former test registered it
    parent_ = CreateWindowExW(0, L"LumoStandInPageHost", L"browser host", 0, 0, 0, 800, 600,
                              HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent_, nullptr);
    // The counter is a global and would carry over from an earlier test in the same process.
    close_messages = 0;
    record_path_ = temp_.File("record.jsonl");
    script_path_ = temp_.File("page.txt");
    record_variable_ =
        std::make_unique<ScopedVariable>(standin::kRecordVariable, Wide(record_path_).c_str());
    script_variable_ =
        std::make_unique<ScopedVariable>(standin::kScriptVariable, Wide(script_path_).c_str());
    ASSERT_TRUE(loader_.Load(kStandInPath).ok());
  }
  // Closing first ends the page's replay. The interfaces are then released by hand because the
  // members outlive this function, and their destructors would run only after CoUninitialize. The
  // null checks cover tests that stopped before they had a controller or a window.
  void TearDown() override {
    if (controller_) controller_->Close();
    web_view_.reset();
    controller_.reset();
    environment_.reset();
    PumpBriefly(50);  // lets the stand-in drop what it still holds
    if (parent_) DestroyWindow(parent_);
    CoUninitialize();
  }

  // Replaces the former script whole. The tests call it before they create the web view that is to
  // replay it.
  void WriteScript(const std::string& text) { lumo::testing::WriteFile(script_path_, text); }

  // Each step waits for the completion of the one before, since a controller can only be asked of
  // a finished environment. It can be called again in the same test: the new objects take the
  // place of the old ones in the members, and the tests then work with the new web view.
  void CreateWebView() {
    EnvironmentCompletion environment;
    ASSERT_EQ(loader_.CreateCoreWebView2Environment(EnvironmentHandler(&environment).get()), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return environment.done; }));
    ASSERT_TRUE(environment.environment);
    // Takes a reference of its own, as the completion it comes from is a local of this function.
    environment_ = environment.environment;
    ControllerCompletion controller;
    ASSERT_EQ(
        environment_->CreateCoreWebView2Controller(parent_, ControllerHandler(&controller).get()),
        S_OK);
    ASSERT_TRUE(PumpUntil([&] { return controller.done; }));
    ASSERT_TRUE(controller.controller);
    controller_ = controller.controller;
    ASSERT_EQ(controller_->get_CoreWebView2(web_view_.put()), S_OK);
  }

  // Pumps the message loop until the record has a line of `kind`; the record then.
  std::vector<json> RunUntil(const std::string& kind, DWORD limit_ms = 10000) {
    // Lives outside the lambda so that the last reading survives the wait. When the time runs out,
    // the failure message prints it and the caller still gets it.
    std::vector<json> record;
    bool found = PumpUntil(
        [&] {
          record = ReadRecord(record_path_);
          return !OfKind(record, kind).empty();
        },
        limit_ms);
    EXPECT_TRUE(found) << "no " << kind << " in the record:\n" << RecordText(record);
    return record;
  }

  // One line of JSON per entry, for failure messages: a mismatch in the order of events is hard to
  // understand without the whole record.
  static std::string RecordText(const std::vector<json>& record) {
    std::string text;
    for (const json& line : record) text += line.dump() + "\n";
    return text;
  }

  WebView2Loader loader_;  // first in, last out: the objects below go before the library
  lumo::testing::TempDir temp_;
  std::string record_path_;
  std::string script_path_;
  // Held by pointer because their values, the two paths, are known only in SetUp. They are
  // declared after the directory, so they are destroyed before it.
  std::unique_ptr<ScopedVariable> record_variable_;
  std::unique_ptr<ScopedVariable> script_variable_;
  HWND parent_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
  // Every registration writes its token here, over the one before. That is enough because no test
  // removes a handler; a test that does needs a token for each.
  EventRegistrationToken token_ = {};
};

// Each request meets a different fate: main.js is answered late from a worker, missing.css not at
// all, example.com lies outside the filter, held.txt gets a deferral that is never completed, and
// data.bin is answered at once. The lowered timeout stands after main.js, so it applies to
// held.txt without cutting the worker's answer short. The last line ends in a carriage return and
// line feed, which must not become part of the uri.
TEST_F(StandInPageTest, ServesTheDocumentAndResourcesFromTheHostsAnswers) {
  WriteScript(
      "# what the page asks for once its document is there\n"
      "request file:///app/main.js?v=3\n"
      "request file:///missing.css\n"
      "request https://example.com/logo.png\n"
      "timeout 300\n"
      "request file:///held.txt\n"
      "request file:///app/data.bin\r\n");
  CreateWebView();
  const std::string kHtml = "<html><body>start</body></html>";
  // The length is given because the first byte is zero and would otherwise end the string at once:
  // 4 raw bytes, 7 for " binary" and 2 for the line ending make 13.
  const std::string kBinary("\x00\x01\xff\xfe binary\r\n", 13);

  std::vector<std::string> events;
  struct Seen {
    std::string uri, method, accept;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  };
  std::vector<Seen> requests;
  // Keeps the unfinished deferral alive to the end of the test, so that the page's wait ends by
  // its timeout and not by a release.
  std::vector<ComPtr<ICoreWebView2Deferral>> held;
  std::vector<std::thread> workers;

  auto starting = MakeCallback<ICoreWebView2NavigationStartingEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        events.push_back("starting " + TakeUtf8(uri));
        return S_OK;
      });
  auto source_changed = MakeCallback<ICoreWebView2SourceChangedEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs* args) {
        // Tells a new document from a change within the same one; the navigation here must report
        // a new one.
        BOOL is_new = FALSE;
        args->get_IsNewDocument(&is_new);
        events.push_back(is_new ? "source new" : "source");
        return S_OK;
      });
  auto content_loading = MakeCallback<ICoreWebView2ContentLoadingEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        events.push_back("content");
        return S_OK;
      });
  auto completed = MakeCallback<ICoreWebView2NavigationCompletedEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        args->get_IsSuccess(&success);
        events.push_back(success ? "completed" : "failed");
        return S_OK;
      });
  auto requested = MakeCallback<ICoreWebView2WebResourceRequestedEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        EXPECT_EQ(args->get_Request(request.put()), S_OK);
        LPWSTR text = nullptr;
        Seen seen;
        request->get_Uri(&text);
        seen.uri = TakeUtf8(text);
        request->get_Method(&text);
        seen.method = TakeUtf8(text);
        ComPtr<ICoreWebView2HttpRequestHeaders> headers;
        request->get_Headers(headers.put());
        // The header is asked for in lower case. If it is absent, the field stays empty and the
        // comparison below fails.
        if (headers && headers->GetHeader(L"accept", &text) == S_OK) seen.accept = TakeUtf8(text);
        args->get_ResourceContext(&seen.context);
        requests.push_back(seen);
        events.push_back("request " + seen.uri);

        ComPtr<ICoreWebView2WebResourceResponse> response;
        if (seen.uri == "file:///index.html") {
          environment_->CreateWebResourceResponse(StreamOf(kHtml).get(), 200, L"OK",
                                                  L"Content-Type: text/html; charset=utf-8",
                                                  response.put());
          args->put_Response(response.get());
        } else if (seen.uri == "file:///app/main.js?v=3") {
          // Answered later from a worker thread, as a host that reads files off the UI thread.
          ComPtr<ICoreWebView2Deferral> deferral;
          EXPECT_EQ(args->GetDeferral(deferral.put()), S_OK);
          environment_->CreateWebResourceResponse(
              StreamOf("console.log(1);").get(), 200, L"OK",
              L"Content-Type: application/javascript; charset=utf-8", response.put());
          // The event arguments are used after the handler has returned, so the worker needs a
          // reference of its own. The lambda copies all three pointers for the same reason.
          ComPtr<ICoreWebView2WebResourceRequestedEventArgs> keep(args);
          workers.emplace_back([keep, response, deferral] {
            // Long enough that a page which did not wait for the deferral would go on without this
            // answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            // The response has to be in place before Complete, which is the signal for the page to
            // read it.
            keep->put_Response(response.get());
            EXPECT_EQ(deferral->Complete(), S_OK);
            EXPECT_NE(deferral->Complete(), S_OK) << "a deferral completes once";
          });
        } else if (seen.uri == "file:///held.txt") {
          held.emplace_back();
          EXPECT_EQ(args->GetDeferral(held.back().put()), S_OK);
        } else if (seen.uri == "file:///app/data.bin") {
          environment_->CreateWebResourceResponse(
              StreamOf(kBinary).get(), 200, L"OK",
              L"Content-Type: application/octet-stream\r\nX-Extra: 1", response.put());
          args->put_Response(response.get());
        }
        return S_OK;
      });
  ASSERT_EQ(web_view_->add_NavigationStarting(starting.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->add_SourceChanged(source_changed.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->add_ContentLoading(content_loading.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->add_NavigationCompleted(completed.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->add_WebResourceRequested(requested.get(), &token_), S_OK);
  ASSERT_EQ(
      web_view_->AddWebResourceRequestedFilter(L"file:///*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
      S_OK);
  // Has to be registered before Navigate, because it runs when a document is created. No
  // completion handler is passed, as the test does not need the script's id.
  ASSERT_EQ(web_view_->AddScriptToExecuteOnDocumentCreated(L"window.lumo = {};", nullptr), S_OK);
  ComPtr<ICoreWebView2Settings> settings;
  ASSERT_EQ(web_view_->get_Settings(settings.put()), S_OK);
  settings->put_IsStatusBarEnabled(FALSE);

  ASSERT_EQ(web_view_->Navigate(L"file:///index.html"), S_OK);
  EXPECT_TRUE(events.empty()) << "an event was raised inside Navigate";
  std::vector<json> record = RunUntil("end");
  // A std::thread destroyed while joinable ends the process. Joining also makes sure the workers'
  // own expectations have been checked.
  for (std::thread& worker : workers) worker.join();

  // The request for the document comes before the source change, since the page's content is the
  // answer to it. The example.com request is missing from the list because the filter kept it from
  // the host.
  const std::vector<std::string> expected_events = {"starting file:///index.html",
                                                    "request file:///index.html",
                                                    "source new",
                                                    "content",
                                                    "completed",
                                                    "request file:///app/main.js?v=3",
                                                    "request file:///missing.css",
                                                    "request file:///held.txt",
                                                    "request file:///app/data.bin"};
  EXPECT_EQ(events, expected_events);
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].accept, "*/*");
  // The context follows from the kind of request: the navigation is a document, .js a script even
  // with "?v=3" behind it, .css a stylesheet, and .bin falls to fetch. Index 3 is held.txt.
  EXPECT_EQ(requests[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  EXPECT_EQ(requests[1].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT);
  EXPECT_EQ(requests[2].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET);
  EXPECT_EQ(requests[4].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH);

  // After "navigation-completed" come the script's requests in order: main.js, missing.css,
  // example.com, then held.txt with two lines, its timeout and the missing answer, and last
  // data.bin.
  const std::vector<std::string> expected_kinds = {
      "navigate", "settings",    "response",   "document-script",  "navigation-completed",
      "response", "no-response", "unfiltered", "deferral-timeout", "no-response",
      "response", "end"};
  EXPECT_EQ(Kinds(record), expected_kinds) << RecordText(record);
  for (const json& line : record) EXPECT_EQ(line.value("pid", 0u), GetCurrentProcessId());

  json settings_line = OfKind(record, "settings").at(0);
  // The fallback is the opposite of the expected value, so a line that lacks the key fails as
  // well.
  EXPECT_EQ(settings_line.value("status_bar", true), false);
  EXPECT_EQ(settings_line.value("script", false), true);
  EXPECT_EQ(OfKind(record, "document-script").at(0).value("script", ""), "window.lumo = {};");

  std::vector<json> responses = OfKind(record, "response");
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(responses[0].value("uri", ""), "file:///index.html");
  EXPECT_EQ(responses[0].value("context", ""), "document");
  EXPECT_EQ(responses[0].value("status", 0), 200);
  EXPECT_EQ(responses[0].value("reason", ""), "OK");
  EXPECT_EQ(responses[0].value("headers", ""), "Content-Type: text/html; charset=utf-8");
  EXPECT_EQ(Body(responses[0]), kHtml);
  EXPECT_EQ(responses[1].value("uri", ""), "file:///app/main.js?v=3");
  EXPECT_EQ(Body(responses[1]), "console.log(1);") << "the deferred answer was not waited for";
  EXPECT_EQ(responses[2].value("headers", ""),
            "Content-Type: application/octet-stream\r\nX-Extra: 1");
  EXPECT_EQ(Body(responses[2]), kBinary);
  // The first of two such lines is missing.css; the second belongs to held.txt.
  EXPECT_EQ(OfKind(record, "no-response").at(0).value("context", ""), "stylesheet");
  EXPECT_EQ(OfKind(record, "unfiltered").at(0).value("uri", ""), "https://example.com/logo.png");
  EXPECT_EQ(OfKind(record, "deferral-timeout").at(0).value("uri", ""), "file:///held.txt");
}

// Covers both directions of messaging. The page sends an object and stops until the reply with the
// same uuid arrives, then sends a string, changes its title, and asks to be closed, which the host
// answers by running a script the page waits for.
TEST_F(StandInPageTest, DeliversWebMessagesAndWaitsForTheHostsAnswers) {
  // The title literal is split before "code" because c is a hexadecimal digit and would be read as
  // part of the escape \xaf.
  WriteScript(
      "message-json {\"id\":10001,\"uuid\":\"u-1\",\"data\":{}}\n"
      "wait-message \"uuid\":\"u-1\"\n"
      "message-string hello \"world\" \\ \xc3\xa9\n"
      "title \xc3\x9cn\xc3\xaf"
      "code title\n"
      "close-request\n"
      "wait-script onCloseQuery\n");
  CreateWebView();
  struct Message {
    std::string source, json;
    HRESULT string_result;
    std::string text;
  };
  std::vector<Message> messages;
  std::string title;
  auto received = MakeCallback<ICoreWebView2WebMessageReceivedEventHandler>(
      [&](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
        Message message;
        LPWSTR text = nullptr;
        args->get_Source(&text);
        message.source = TakeUtf8(text);
        args->get_WebMessageAsJson(&text);
        message.json = TakeUtf8(text);
        // Succeeds only for a message sent as a string. An object gives an error and no text, so a
        // host that accepts both has to look at this result.
        message.string_result = args->TryGetWebMessageAsString(&text);
        message.text = TakeUtf8(text);
        messages.push_back(message);
        // The string message parses to a JSON string and not to an object, so it gets no reply.
        json request = json::parse(message.json, nullptr, false);
        if (request.is_object() && request.contains("uuid")) {
          // The reply comes a little later, as from a handler that did some work first.
          ComPtr<ICoreWebView2> web_view(sender);
          // The dump has no spaces, so the reply contains "uuid":"u-1" just as the script's
          // wait-message line spells it.
          std::wstring reply = Wide(
              json{{"uuid", request["uuid"]}, {"success", true}, {"result", "2023.16"}}.dump());
          // Both captures are copies: the handler's locals are gone when the timer fires, and the
          // web view must still be there.
          RunLater(100, [web_view, reply] { web_view->PostWebMessageAsJson(reply.c_str()); });
        }
        return S_OK;
      });
  auto title_changed = MakeCallback<ICoreWebView2DocumentTitleChangedEventHandler>(
      [&](ICoreWebView2* sender, IUnknown*) {
        // The event brings no title with it, so it is read from the sender.
        LPWSTR text = nullptr;
        EXPECT_EQ(sender->get_DocumentTitle(&text), S_OK);
        title = TakeUtf8(text);
        return S_OK;
      });
  // The page's window.close(): the host asks the page whether it may close, as on a close
  // request of the main window.
  auto close_requested = MakeCallback<ICoreWebView2WindowCloseRequestedEventHandler>(
      [&](ICoreWebView2* sender, IUnknown*) {
        sender->ExecuteScript(L"lumo.events.onCloseQuery();", nullptr);
        return S_OK;
      });
  ASSERT_EQ(web_view_->add_WebMessageReceived(received.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->add_DocumentTitleChanged(title_changed.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->add_WindowCloseRequested(close_requested.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->Navigate(L"file:///index.html"), S_OK);
  std::vector<json> record = RunUntil("end");

  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].source, "file:///index.html");
  EXPECT_EQ(messages[0].json, "{\"id\":10001,\"uuid\":\"u-1\",\"data\":{}}");
  EXPECT_EQ(messages[0].string_result, E_INVALIDARG) << "an object read as a string";
  EXPECT_EQ(messages[0].text, "");
  const std::string kText = "hello \"world\" \\ \xc3\xa9";
  EXPECT_EQ(messages[1].string_result, S_OK);
  EXPECT_EQ(messages[1].text, kText);
  // Compared as parsed values, because JSON allows a character such as U+00E9 to be written
  // plainly or as an escape.
  EXPECT_EQ(json::parse(messages[1].json), json(kText)) << messages[1].json;
  EXPECT_EQ(title,
            "\xc3\x9cn\xc3\xaf"
            "code title");

  // The reply was posted after the page began to wait, and the page went on only then.
  size_t posted = record.size();
  size_t next_action = record.size();
  for (size_t i = 0; i < record.size(); ++i) {
    if (record[i].value("kind", "") == "post-json" && posted == record.size()) posted = i;
    if (record[i].value("text", "").rfind("message-string", 0) == 0) next_action = i;
  }
  // Needed before the record is indexed with this value.
  ASSERT_LT(posted, record.size()) << RecordText(record);
  EXPECT_LT(posted, next_action);
  json reply = json::parse(record[posted].value("json", ""), nullptr, false);
  EXPECT_EQ(reply.value("uuid", ""), "u-1");
  EXPECT_EQ(reply.value("result", ""), "2023.16");
  EXPECT_EQ(OfKind(record, "script").at(0).value("script", ""), "lumo.events.onCloseQuery();");
  EXPECT_EQ(OfKind(record, "title").at(0).value("title", ""),
            "\xc3\x9cn\xc3\xaf"
            "code title");
}

// An on-start line begins a section for one start page, so for index.html only the lines from the
// third on are replayed. They raise one event after another, with the host answering some of them,
// until an unknown action stops the replay with an error, which is why the test waits for "error"
// and not for "end".
TEST_F(StandInPageTest, RaisesThePagesRequestsAndRecordsHowTheHostAnswered) {
  WriteScript(
      "on-start file:///other.html\n"
      "title not for this page\n"
      "on-start file:///index.html\n"
      "new-window file:///page2.html\n"
      "new-window https://example.com/\n"
      "permission camera\n"
      "permission geolocation https://example.com/\n"
      "fullscreen on\n"
      "process-failed render\n"
      "navigate file:///page2.html\n"
      "navigation-completed failed 6\n"
      "bogus action\n"
      "title never\n");
  CreateWebView();
  std::vector<std::pair<std::string, BOOL>> navigations;  // uri, user initiated
  std::vector<std::pair<BOOL, int>> completions;          // success, web error status
  BOOL full_screen = FALSE;
  // No process failure kind has this value, so it shows that the handler did not run.
  int failed_kind = -1;
  auto starting = MakeCallback<ICoreWebView2NavigationStartingEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        BOOL user = FALSE;
        args->get_Uri(&uri);
        args->get_IsUserInitiated(&user);
        navigations.emplace_back(TakeUtf8(uri), user);
        return S_OK;
      });
  auto completed = MakeCallback<ICoreWebView2NavigationCompletedEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        args->get_IsSuccess(&success);
        // Stored as a plain number, since the script sets the status by number too: its "failed 6"
        // has to arrive as {FALSE, 6}.
        args->get_WebErrorStatus(&status);
        completions.emplace_back(success, status);
        return S_OK;
      });
  // file: links are the host's (it starts a process); others are left to the runtime.
  auto new_window = MakeCallback<ICoreWebView2NewWindowRequestedEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        // A prefix test: rfind from position 0 can match only at the start. Other uris keep the
        // default, so the record shows them as not handled.
        if (TakeUtf8(uri).rfind("file:", 0) == 0) args->put_Handled(TRUE);
        return S_OK;
      });
  // Granted, through a deferral completed from the message loop.
  auto permission = MakeCallback<ICoreWebView2PermissionRequestedEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        ComPtr<ICoreWebView2Deferral> deferral;
        EXPECT_EQ(args->GetDeferral(deferral.put()), S_OK);
        ComPtr<ICoreWebView2PermissionRequestedEventArgs> keep(args);
        // The state is set after the handler has returned, so the record can show ALLOW only if
        // the page waited for the deferral. The arguments are kept alive until then, and the state
        // goes in before Complete.
        RunLater(50, [keep, deferral] {
          keep->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
          deferral->Complete();
        });
        return S_OK;
      });
  auto full_screen_changed =
      MakeCallback<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
          [&](ICoreWebView2* sender, IUnknown*) {
            sender->get_ContainsFullScreenElement(&full_screen);
            return S_OK;
          });
  auto process_failed = MakeCallback<ICoreWebView2ProcessFailedEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        // Starts as a kind other than the expected one, so that a getter which wrote nothing would
        // be noticed.
        COREWEBVIEW2_PROCESS_FAILED_KIND kind =
            COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
        args->get_ProcessFailedKind(&kind);
        failed_kind = kind;
        return S_OK;
      });
  ASSERT_EQ(web_view_->add_NavigationStarting(starting.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->add_NavigationCompleted(completed.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->add_NewWindowRequested(new_window.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->add_PermissionRequested(permission.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->add_ContainsFullScreenElementChanged(full_screen_changed.get(), &token_),
            S_OK);
  ASSERT_EQ(web_view_->add_ProcessFailed(process_failed.get(), &token_), S_OK);
  ASSERT_EQ(web_view_->Navigate(L"file:///index.html"), S_OK);
  std::vector<json> record = RunUntil("error");
  PumpBriefly();  // nothing runs after the error

  // Covers two lines: the title in the section for other.html, and the one after the bogus action.
  EXPECT_TRUE(OfKind(record, "title").empty()) << "a line of another page's section ran";
  // Read afresh, because the record in hand dates from before the last pump.
  EXPECT_TRUE(OfKind(ReadRecord(record_path_), "end").empty());
  std::vector<json> windows = OfKind(record, "new-window");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].value("uri", ""), "file:///page2.html");
  EXPECT_EQ(windows[0].value("handled", false), true);
  EXPECT_EQ(windows[1].value("handled", true), false);
  std::vector<json> permissions = OfKind(record, "permission");
  ASSERT_EQ(permissions.size(), 2u);
  EXPECT_EQ(permissions[0].value("permission", ""), "camera");
  // "permission camera" names no uri, so the page's own is reported; the geolocation line brings
  // its own.
  EXPECT_EQ(permissions[0].value("uri", ""), "file:///index.html");
  EXPECT_EQ(permissions[0].value("state", 0), COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(permissions[1].value("uri", ""), "https://example.com/");
  EXPECT_EQ(permissions[1].value("state", 0), COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_TRUE(full_screen);
  EXPECT_EQ(failed_kind, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);

  // Navigate called by the host is not user initiated, while the script's navigate action is a
  // link followed in the page and is reported as such.
  const std::vector<std::pair<std::string, BOOL>> expected_navigations = {
      {"file:///index.html", FALSE}, {"file:///page2.html", TRUE}};
  EXPECT_EQ(navigations, expected_navigations);
  // Two pages loaded, index.html and page2.html, then the failure raised by the script's own
  // navigation-completed line.
  const std::vector<std::pair<BOOL, int>> expected_completions = {{TRUE, 0}, {TRUE, 0}, {FALSE, 6}};
  EXPECT_EQ(completions, expected_completions);
  LPWSTR source = nullptr;
  EXPECT_EQ(web_view_->get_Source(&source), S_OK);
  // The page's own navigation moved the source on, and the scripted failure after it did not
  // change it back.
  EXPECT_EQ(TakeUtf8(source), "file:///page2.html");

  json error = OfKind(record, "error").at(0);
  // Lines are counted from 1 over the whole script, including the section that was skipped.
  EXPECT_EQ(error.value("line", 0), 12);
  EXPECT_EQ(error.value("text", ""), "bogus action");
}

// Three ways for a replay to stop before its "end" line, tried one after another in the same
// process. Each part starts with a new record and a new web view, since the checks count lines and
// would also see those of the part before.
TEST_F(StandInPageTest, EndsTheReplayAtAMissedWaitOrAClosedController) {
  // A wait past its limit ends the replay.
  WriteScript(
      "timeout 200\n"
      "wait-message never sent\n"
      "title unreachable\n");
  CreateWebView();
  ASSERT_EQ(web_view_->Navigate(L"file:///index.html"), S_OK);
  std::vector<json> record = RunUntil("timeout");
  // Names the wait itself, the script's second line. The first line only sets the limit to 200
  // milliseconds.
  EXPECT_EQ(OfKind(record, "timeout").at(0).value("line", 0), 2);
  PumpBriefly();
  // The record is read again after more pumping, so a replay that went on past the timeout would
  // show its title or end line.
  record = ReadRecord(record_path_);
  EXPECT_TRUE(OfKind(record, "title").empty());
  EXPECT_TRUE(OfKind(record, "end").empty());

  // A controller the host closes ends the replay of its web view without a timeout; a second
  // web view of the same process replays the script again.
  controller_->Close();
  DeleteFileW(Wide(record_path_).c_str());
  WriteScript(
      "close-window\n"
      "wait-script never run\n"
      "title unreachable\n");
  CreateWebView();
  ASSERT_EQ(web_view_->Navigate(L"file:///index.html"), S_OK);
  RunUntil("action");
  // Two actions mean that the replay has passed close-window and now stands at wait-script.
  // Closing sooner would not test an interrupted wait.
  ASSERT_TRUE(PumpUntil([&] { return OfKind(ReadRecord(record_path_), "action").size() == 2; }));
  EXPECT_EQ(close_messages, 1) << "close-window posts WM_CLOSE to the host's window";
  EXPECT_EQ(controller_->Close(), S_OK);
  // Time for a replay that wrongly went on to leave a trace in the record.
  PumpBriefly(300);
  record = ReadRecord(record_path_);
  EXPECT_EQ(OfKind(record, "closed").size(), 1u);
  EXPECT_TRUE(OfKind(record, "timeout").empty()) << RecordText(record);
  EXPECT_TRUE(OfKind(record, "title").empty());
  EXPECT_TRUE(OfKind(record, "end").empty());

  // A script that cannot be read is an error of the replay, not of the navigation.
  DeleteFileW(Wide(record_path_).c_str());
  DeleteFileW(Wide(script_path_).c_str());
  CreateWebView();
  ASSERT_EQ(web_view_->Navigate(L"file:///index.html"), S_OK);
  record = RunUntil("error");
  EXPECT_NE(OfKind(record, "error").at(0).value("message", "").find("cannot open the script"),
            std::string::npos);
  // The page itself still loads: the navigation reports success although the replay could not
  // begin.
  EXPECT_EQ(OfKind(record, "navigation-completed").at(0).value("success", false), true);
}

}  // namespace
}  // namespace lumo::port::win32
