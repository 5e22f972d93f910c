// The WebKit engine in real windows: an application served from memory
// through the app scheme, web messages both ways, scripts, a captured
// preview; then the reports to the client, accelerator keys, a cancelled
// navigation and Close. Each
// test creates a real WebKitWebView, so they are few. CTest runs this binary
// under xvfb-run; without a display they are skipped by name.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/engine.h"
#include "gtk_test_support.h"
#include "port/gtk/gtk_platform.h"
#include "test_support.h"

namespace lumo::port {
namespace {

using lumo::testing::ReadFile;
using lumo::testing::TempDir;

constexpr int kWaitMs = 15000;

class QuietWindowDelegate : public WindowDelegate {
 public:
  bool OnCloseQuery() override { return true; }
  void OnClosed() override {}
};

// The client a test's web view reports to: a report calls the test's hook when one is set.
class TestClient : public DefaultEngineClient {
 public:
  std::function<void(const ResourceRequest&, Responder&)> resource_requested;
  std::function<bool(const NavigationStart&)> navigation_starting;
  std::function<void(const NavigationEnd&)> navigation_completed;
  std::function<void()> title_changed;
  std::function<void(const WebMessage&)> message_received;
  std::function<void()> zoom_changed;
  std::function<bool(const KeyPress&)> key_pressed;

  bool OnNavigationStarting(const NavigationStart& n) override {
    return navigation_starting && navigation_starting(n);
  }
  void OnNavigationCompleted(const NavigationEnd& n) override {
    if (navigation_completed) navigation_completed(n);
  }
  void OnDocumentTitleChanged() override {
    if (title_changed) title_changed();
  }
  void OnWebResourceRequested(const ResourceRequest& request, Responder respond) override {
    if (resource_requested) resource_requested(request, respond);
    if (respond) respond(std::nullopt);
  }
  void OnWebMessageReceived(const WebMessage& message) override {
    if (message_received) message_received(message);
  }
  void OnZoomFactorChanged() override {
    if (zoom_changed) zoom_changed();
  }
  bool OnAcceleratorKeyPressed(const KeyPress& key) override {
    return key_pressed && key_pressed(key);
  }
};

// The pieces of one created web view.
struct Browser {
  std::shared_ptr<WebViewEnvironment> environment;
  std::shared_ptr<TestClient> client = std::make_shared<TestClient>();
  std::shared_ptr<WebView> view;
};

class WebKitEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One data folder for the binary: WebKit keeps a context per folder for the process's life.
    data_folder_ = new TempDir();
    setenv("WEBVIEW2_USER_DATA_FOLDER", data_folder_->path().c_str(), 1);
    setenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
           "--disable-logging --disable-web-security --autoplay-policy=no-user-gesture-required",
           1);
  }
  static void TearDownTestSuite() {
    delete data_folder_;
    data_folder_ = nullptr;
  }

  void SetUp() override {
    if (!testing::HasDisplay()) GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    platform_ = testing::StartGtkPlatform();
    ASSERT_NE(gdk_display_get_default(), nullptr) << "the display cannot be opened";
    window_ = platform_->CreateMainWindow(&delegate_);
    ASSERT_NE(window_, nullptr);
    WindowGeometry geometry;
    geometry.width = 640;
    geometry.height = 480;
    window_->SetGeometry(geometry);
    window_->Show();
  }

  // Runs the GLib loop until `done` holds or the time is up; answers `done`.
  static bool RunUntil(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
    bool timed_out = false;
    const guint timer = g_timeout_add(
        timeout_ms,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out);
    while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
    if (!timed_out) g_source_remove(timer);
    return done();
  }

  // Factory → environment → web view in the main window.
  Browser CreateBrowser() {
    Browser browser;
    bool environment_done = false;
    HRESULT environment_result = kE_FAIL;
    EXPECT_EQ(platform_->Engine()->CreateCoreWebView2Environment(
                  [&](HRESULT hr, std::shared_ptr<WebViewEnvironment> environment) {
                    environment_done = true;
                    environment_result = hr;
                    browser.environment = std::move(environment);
                  }),
              kS_OK);
    EXPECT_FALSE(environment_done) << "the completion must come later";
    EXPECT_TRUE(RunUntil([&] { return environment_done; }));
    EXPECT_EQ(environment_result, kS_OK);
    if (browser.environment == nullptr) return browser;

    bool view_done = false;
    HRESULT view_result = kE_FAIL;
    EXPECT_EQ(browser.environment->CreateWebView(window_->NativeHandle(), browser.client,
                                                 [&](HRESULT hr, std::shared_ptr<WebView> view) {
                                                   view_done = true;
                                                   view_result = hr;
                                                   browser.view = std::move(view);
                                                 }),
              kS_OK);
    EXPECT_FALSE(view_done);
    EXPECT_TRUE(RunUntil([&] { return view_done; }));
    EXPECT_EQ(view_result, kS_OK);
    return browser;
  }

  static TempDir* data_folder_;
  std::unique_ptr<Platform> platform_;
  QuietWindowDelegate delegate_;
  std::unique_ptr<NativeWindow> window_;
};

TempDir* WebKitEngineTest::data_folder_ = nullptr;

// What the page looks like from inside, for a failure message.
std::string PageState(WebView& view) {
  std::string state;
  for (const char* script : {"location.href", "document.readyState", "typeof window.chrome.webview",
                             "document.documentElement.outerHTML"}) {
    bool done = false;
    std::string result;
    view.ExecuteScript(script, [&](HRESULT hr, const std::string& json) {
      done = true;
      result = std::to_string(hr) + " " + json;
    });
    for (int i = 0; i < 1000 && !done; ++i) g_main_context_iteration(nullptr, TRUE);
    state += std::string("\n") + script + " = " + result;
  }
  return state;
}

// The web view the engine packed under `root`, or null.
GtkWidget* FindWebView(GtkWidget* root) {
  if (g_strcmp0(G_OBJECT_TYPE_NAME(root), "WebKitWebView") == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
    found = FindWebView(GTK_WIDGET(c->data));
  }
  g_list_free(children);
  return found;
}

// Gives `widget` a key press and release as the keyboard would, at `time`.
void SendKey(GtkWidget* widget, guint keyval, GdkModifierType modifiers, guint32 time) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.time = time;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    event->key.hardware_keycode = count > 0 ? keys[0].keycode : 0;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
  g_free(keys);
}

struct Message {
  std::string source;
  std::string json;
  HRESULT string_result;
  std::string text;
  bool inside_engine_callback;
};

TEST_F(WebKitEngineTest, ServesTheAppFromMemoryAndCarriesMessagesBothWays) {
  Browser browser = CreateBrowser();
  ASSERT_NE(browser.view, nullptr);
  WebView& view = *browser.view;

  std::string version;
  ASSERT_EQ(browser.environment->get_BrowserVersionString(&version), kS_OK);
  EXPECT_EQ(version.rfind("WebKitGTK 2.", 0), 0u) << version;

  // The application, served from memory: a page, a module importing another,
  // a fetched file. The page names no charset: its non-ASCII text arrives
  // intact only if the Content-Type header is honoured.
  const std::map<std::string, std::pair<std::string, std::string>> files = {
      {"file:///index.html",
       {"text/html; charset=utf-8",
        "<!doctype html><html><head><script type=\"module\" src=\"app/main.js\"></script>"
        "</head><body data-word=\"fa\xC3\xA7"
        "ade\">app</body></html>"}},
      {"file:///app/main.js",
       {"application/javascript; charset=utf-8",
        "import { mark } from './words.js';\n"
        "window.chrome.webview.addEventListener('message', (e) => {\n"
        "  window.chrome.webview.postMessage({ echo: e.data });\n"
        "});\n"
        "fetch('app/data.json').then((r) => r.json()).then((d) => {\n"
        "  document.title = 'ready ' + document.body.dataset.word + ' ' + d.n + ' ' + mark;\n"
        "});\n"}},
      {"file:///app/words.js",
       {"application/javascript; charset=utf-8", "export const mark = '\xE2\x9C\x93';\n"}},
      {"file:///app/data.json", {"application/json; charset=utf-8", "{\"n\": 42}"}},
  };
  std::vector<std::string> requested;
  std::vector<ResourceContext> contexts;
  ASSERT_EQ(view.AddWebResourceRequestedFilter("file:///*", ResourceContext::kAll), kS_OK);
  browser.client->resource_requested = [&](const ResourceRequest& request, Responder& respond) {
    requested.push_back(request.uri);
    contexts.push_back(request.context);
    const auto file = files.find(request.uri);
    if (file == files.end()) return;
    ResourceResponse response;
    response.content.assign(file->second.second.begin(), file->second.second.end());
    response.headers = "Content-Type: " + file->second.first;
    // Answered later, from the loop, as a reader on another thread would.
    auto* later = new std::function<void()>(
        [respond = std::move(respond), response = std::move(response)]() mutable {
          respond(std::move(response));
        });
    respond = nullptr;
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* task = static_cast<std::function<void()>*>(data);
          (*task)();
          delete task;
          return G_SOURCE_REMOVE;
        },
        later);
  };

  std::vector<std::pair<bool, int32_t>> completions;
  int title_changes = 0;
  std::vector<Message> messages;
  browser.client->navigation_completed = [&](const NavigationEnd& n) {
    completions.emplace_back(n.is_success, n.web_error_status);
  };
  browser.client->title_changed = [&] { ++title_changes; };
  browser.client->message_received = [&](const WebMessage& received) {
    Message message;
    message.source = received.source;
    received.json(&message.json);
    message.string_result = received.text(&message.text);
    message.inside_engine_callback = received.inside_engine_callback;
    messages.push_back(message);
  };

  ASSERT_EQ(view.Navigate("file:///index.html"), kS_OK);
  ASSERT_TRUE(RunUntil([&] { return !completions.empty(); })) << "no NavigationCompleted";
  EXPECT_TRUE(completions[0].first) << "status " << completions[0].second;
  const std::string expected_title =
      "ready fa\xC3\xA7"
      "ade 42 \xE2\x9C\x93";
  std::string title;
  ASSERT_TRUE(RunUntil([&] {
    view.get_DocumentTitle(&title);
    return title == expected_title;
  })) << "title: "
      << title << PageState(view);
  EXPECT_TRUE(RunUntil([&] { return title_changes > 0; }));

  std::string source;
  ASSERT_EQ(view.get_Source(&source), kS_OK);
  EXPECT_EQ(source, "file:///index.html");
  ASSERT_GE(requested.size(), 4u);
  EXPECT_EQ(requested[0], "file:///index.html");
  EXPECT_EQ(contexts[0], ResourceContext::kDocument);
  EXPECT_EQ(requested[1], "file:///app/main.js");
  EXPECT_EQ(contexts[1], ResourceContext::kScript);

  // Page → host: a value, then a string.
  bool script_done = false;
  const auto run = [&](const std::string& script) {
    script_done = false;
    ASSERT_EQ(view.ExecuteScript(script, [&](HRESULT, const std::string&) { script_done = true; }),
              kS_OK);
    EXPECT_FALSE(script_done) << "the completion must come later";
    ASSERT_TRUE(RunUntil([&] { return script_done; }));
  };
  run("window.chrome.webview.postMessage({a: 1})");
  ASSERT_TRUE(RunUntil([&] { return messages.size() >= 1; }));
  EXPECT_EQ(messages[0].json, "{\"a\":1}");
  EXPECT_EQ(messages[0].source, "file:///index.html");
  EXPECT_FALSE(Succeeded(messages[0].string_result));
  run("window.chrome.webview.postMessage('h\xC3\xA9\"llo')");
  ASSERT_TRUE(RunUntil([&] { return messages.size() >= 2; }));
  EXPECT_EQ(messages[1].string_result, kS_OK);
  EXPECT_EQ(messages[1].text, "h\xC3\xA9\"llo");

  // Not heard: a window the page opened (WebKit gives it the opener's scripts
  // and channel), and a script calling the message handler without the shim.
  run("window.popup = window.open('about:blank');"
      "window.popup.eval(\"window.chrome.webview.postMessage('from the popup')\");"
      "window.webkit.messageHandlers.lumo.postMessage({t: 'guess', j: '1', s: false, u: 'x'});"
      "window.chrome.webview.postMessage('from the page');");
  ASSERT_TRUE(RunUntil([&] { return messages.size() >= 3; }));
  EXPECT_EQ(messages[2].text, "from the page");
  run("window.popup.close()");

  // Host → page: the listener echoes what it got.
  EXPECT_EQ(view.PostWebMessageAsJson("{\"x\":2}"), kS_OK);
  ASSERT_TRUE(RunUntil([&] { return messages.size() >= 4; }));
  EXPECT_EQ(messages[3].json, "{\"echo\":{\"x\":2}}");
  for (const Message& message : messages) {
    // Reported from the queue's own turn of the loop, after WebKit's signal has returned: the
    // host may answer at once.
    EXPECT_FALSE(message.inside_engine_callback) << message.json;
    EXPECT_EQ(message.json.find("popup"), std::string::npos) << message.json;
    EXPECT_NE(message.json, "1");
  }
  EXPECT_EQ(view.PostWebMessageAsJson("{not json"), kE_INVALIDARG);

  // Script results as JSON; a throwing script fails.
  std::vector<std::pair<HRESULT, std::string>> results;
  for (const char* script : {"1+1", "({b: [true, 'x']})", "undefined", "throw new Error('no')"}) {
    ASSERT_EQ(
        view.ExecuteScript(
            script, [&](HRESULT hr, const std::string& json) { results.emplace_back(hr, json); }),
        kS_OK);
  }
  ASSERT_TRUE(RunUntil([&] { return results.size() == 4; }));
  EXPECT_EQ(results[0], (std::pair<HRESULT, std::string>{kS_OK, "2"}));
  EXPECT_EQ(results[1], (std::pair<HRESULT, std::string>{kS_OK, "{\"b\":[true,\"x\"]}"}));
  EXPECT_EQ(results[2], (std::pair<HRESULT, std::string>{kS_OK, "null"}));
  EXPECT_FALSE(Succeeded(results[3].first));

  // A picture of the page.
  TempDir pictures;
  const std::string png = pictures.File("page.png");
  HRESULT capture_result = kE_UNEXPECTED;
  bool captured = false;
  ASSERT_EQ(view.CapturePreview(PreviewImageFormat::kPng, png,
                                [&](HRESULT hr) {
                                  capture_result = hr;
                                  captured = true;
                                }),
            kS_OK);
  ASSERT_TRUE(RunUntil([&] { return captured; }));
  EXPECT_EQ(capture_result, kS_OK);
  EXPECT_EQ(ReadFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_NE(view.CapturePreview(PreviewImageFormat::kPng, pictures.File("no/such/dir/x.png"),
                                [](HRESULT) {}),
            kS_OK);

  EXPECT_EQ(view.Close(), kS_OK);
}

TEST_F(WebKitEngineTest, ReportsKeysCancelledNavigationAndClose) {
  Browser browser = CreateBrowser();
  ASSERT_NE(browser.view, nullptr);
  WebView& view = *browser.view;
  WebView& controller = view;

  // A change the web view's own call causes is reported after the call.
  int zoom_changes = 0;
  browser.client->zoom_changed = [&] { ++zoom_changes; };
  ASSERT_EQ(controller.put_ZoomFactor(1.5), kS_OK);
  EXPECT_EQ(zoom_changes, 0) << "reported inside the call";
  ASSERT_TRUE(RunUntil([&] { return zoom_changes == 1; }));
  ASSERT_EQ(controller.put_ZoomFactor(2.0), kS_OK);
  ASSERT_TRUE(RunUntil([&] { return zoom_changes == 2; }));
  double zoom = 0;
  EXPECT_EQ(controller.get_ZoomFactor(&zoom), kS_OK);
  EXPECT_DOUBLE_EQ(zoom, 2.0);
  EXPECT_EQ(controller.put_ZoomFactor(0), kE_INVALIDARG);

  // Keys: an accelerator the host handles never reaches the page; one it
  // leaves does; a plain letter is no accelerator. Each is offered once,
  // although WebKit sends a key the page left alone through the widget again.
  bool loaded = false;
  browser.client->navigation_completed = [&](const NavigationEnd&) { loaded = true; };
  ASSERT_EQ(view.NavigateToString("<script>addEventListener('keydown', (e) => {"
                                  "document.title += '[' + e.key + ']'; });</script>"),
            kS_OK);
  ASSERT_TRUE(RunUntil([&] { return loaded; }));
  browser.client->navigation_completed = nullptr;
  std::vector<std::pair<uint32_t, KeyEventKind>> offered;
  browser.client->key_pressed = [&](const KeyPress& key) {
    offered.emplace_back(key.virtual_key, key.kind);
    return key.virtual_key == 'K';
  };
  ASSERT_EQ(controller.MoveFocus(MoveFocusReason::kProgrammatic), kS_OK);
  GtkWidget* web_view = FindWebView(GTK_WIDGET(window_->NativeHandle()));
  ASSERT_NE(web_view, nullptr);
  SendKey(web_view, GDK_KEY_k, GDK_CONTROL_MASK, 1000);
  SendKey(web_view, GDK_KEY_F5, GdkModifierType(0), 2000);
  SendKey(web_view, GDK_KEY_x, GdkModifierType(0), 3000);
  std::string title;
  EXPECT_TRUE(RunUntil([&] {
    view.get_DocumentTitle(&title);
    return title == "[F5][x]";
  })) << title;
  const std::vector<std::pair<uint32_t, KeyEventKind>> expected_keys = {
      {'K', KeyEventKind::kKeyDown},
      {'K', KeyEventKind::kKeyUp},
      {0x74, KeyEventKind::kKeyDown},
      {0x74, KeyEventKind::kKeyUp}};
  EXPECT_EQ(offered, expected_keys);

  EXPECT_EQ(view.Navigate("page.html"), kE_INVALIDARG);
  EXPECT_EQ(view.RemoveWebResourceRequestedFilter("file:///*", ResourceContext::kAll),
            kE_INVALIDARG);

  // A cancelled navigation still completes, unsuccessfully, and loads nothing.
  std::vector<std::string> starting;
  std::vector<std::pair<bool, int32_t>> completions;
  browser.client->navigation_starting = [&](const NavigationStart& n) {
    starting.push_back(n.uri);
    return true;
  };
  browser.client->navigation_completed = [&](const NavigationEnd& n) {
    completions.emplace_back(n.is_success, n.web_error_status);
  };
  std::string before;
  ASSERT_EQ(view.get_Source(&before), kS_OK);
  EXPECT_EQ(before, "file:///");  // NavigateToString's document, in the file: form
  ASSERT_EQ(view.Navigate("file:///nowhere/page.html"), kS_OK);
  ASSERT_TRUE(RunUntil([&] { return !completions.empty(); }));
  ASSERT_EQ(starting.size(), 1u);
  EXPECT_EQ(starting[0], "file:///nowhere/page.html");
  EXPECT_EQ(completions[0], (std::pair<bool, int32_t>{false, 14}));  // operation cancelled
  std::string source;
  view.get_Source(&source);
  EXPECT_EQ(source, before);

  std::shared_ptr<WebViewSettings> settings;
  ASSERT_EQ(view.get_Settings(&settings), kS_OK);

  // Close: the web view leaves the window; every later call answers an error, and the client
  // hears nothing more.
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(window_->NativeHandle()));
  ASSERT_TRUE(GTK_IS_BOX(box));
  EXPECT_EQ(gtk_widget_get_parent(web_view), box);
  ASSERT_EQ(controller.Close(), kS_OK);
  EXPECT_EQ(FindWebView(box), nullptr);
  EXPECT_EQ(controller.Close(), kE_INVALID_STATE);
  EXPECT_EQ(view.Navigate("about:blank"), kE_INVALID_STATE);
  EXPECT_EQ(view.get_Source(&source), kE_INVALID_STATE);
  EXPECT_EQ(controller.put_ZoomFactor(1.0), kE_INVALID_STATE);
  EXPECT_EQ(view.ExecuteScript("1", [](HRESULT, const std::string&) {}), kE_INVALID_STATE);
  // The settings object stays usable for the control that keeps it.
  EXPECT_EQ(settings->Put(Setting::kScript, false), kS_OK);
  bool enabled = true;
  EXPECT_EQ(settings->Get(Setting::kScript, &enabled), kS_OK);
  EXPECT_FALSE(enabled);
  platform_->ProcessPendingEvents();  // the widget's deferred end
  EXPECT_EQ(zoom_changes, 2);
}

}  // namespace
}  // namespace lumo::port
