// The packaged page in the real engine: one test application, packaged once
// with the real runtime, whose pages check what they can see (files served
// from the archive and beside the executable, the bridge's answers) and report
// it in document.title; with DynamicAppTitle=1 the window's title shows it,
// which the test reads with xdotool. Runs under xvfb-run, where no window
// manager runs: close requests are sent as WM_DELETE_WINDOW client messages.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "startup/packaged_fixture.h"
#include "e2e_support.h"
#include "loopback_server.h"
#include "proc_tree.h"
#include "test_support.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::Process;
using testing::Shell;
using testing::TempDir;
using testing::WaitForWindow;
using testing::WindowTitle;

constexpr char kAppId[] = "page-e2e";

// ---- Processes and windows ---------------------------------------------------------------------

// A process the runtime started itself (not our child): killed by its id at the end.
class ForeignProcess {
 public:
  explicit ForeignProcess(pid_t pid) : pid_(pid) {}
  ~ForeignProcess() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_;
};

std::vector<std::string> Windows(const std::string& pattern) { return testing::FindWindows(pattern); }

// The command line of a running process, one item per element.
std::vector<std::string> CommandLineOf(pid_t pid) {
  const std::string raw = testing::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> items;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    items.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// Asks a top-level window to close as a window manager would: a WM_PROTOCOLS
// client message carrying WM_DELETE_WINDOW. Xlib is loaded at run time and its
// event declared here (the layout of XClientMessageEvent, padded to XEvent's
// size), so the test needs neither X headers, whose macros clash with ours, nor
// an X library at link time.
bool SendDeleteWindow(const std::string& window_id) {
  struct ClientMessage {
    int type;
    unsigned long serial;
    int send_event;
    void* display;
    unsigned long window;
    unsigned long message_type;
    int format;
    long data[5];
  };
  union Event {
    ClientMessage client;
    long pad[24];
  };
  constexpr int kClientMessage = 33;
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (xlib == nullptr) return false;
  auto open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
  auto intern_atom =
      reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(xlib, "XInternAtom"));
  auto send_event =
      reinterpret_cast<int (*)(void*, unsigned long, int, long, Event*)>(dlsym(xlib, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XFlush"));
  auto close_display = reinterpret_cast<int (*)(void*)>(dlsym(xlib, "XCloseDisplay"));
  bool sent = false;
  if (open_display && intern_atom && send_event && flush && close_display) {
    if (void* display = open_display(nullptr)) {
      const unsigned long window = std::strtoul(window_id.c_str(), nullptr, 10);
      Event event{};
      event.client.type = kClientMessage;
      event.client.window = window;
      event.client.message_type = intern_atom(display, "WM_PROTOCOLS", 0);
      event.client.format = 32;
      event.client.data[0] = static_cast<long>(intern_atom(display, "WM_DELETE_WINDOW", 0));
      event.client.data[1] = 0;  // CurrentTime
      sent = send_event(display, window, 0, 0, &event) != 0;
      flush(display);
      close_display(display);
    }
  }
  dlclose(xlib);
  return sent;
}

// ---- The test application ----------------------------------------------------------------------

// The start page runs every check and then titles itself "start ok" or
// "start failed: <names>", so one start shows every fault at once.
constexpr char kIndexHtml[] = R"(<!DOCTYPE html>
<html><head>
<link rel="stylesheet" href="app/my%20file.css">
<script>
window.checks = {};
function mark(name, value) { window.checks[name] = value; }
</script>
<script src="app/main.js?v=3"></script>
<script src="app/my%20file.js"></script>
<script src="app/both.js"></script>
<script src="data/beside.js"></script>
<script type="module" src="app/js/module.js"></script>
</head><body><p id="styled">styled</p>
<script>
const expected = {
  main: 'query cut', spaced: 'served', both: 'archive', beside: 'served', nested: 'a.js',
  module: 'imported', css: 'rgb(1, 2, 3)', type: 'application/javascript; charset=utf-8',
  hello: '2023.16', pair: '2023.16,true'
};
mark('css', getComputedStyle(document.getElementById('styled')).color);
fetch('app/main.js?v=3').then(r => mark('type', r.headers.get('content-type')),
                              e => mark('type', 'fetch failed: ' + e));
lumo.hello().then(v => mark('hello', v), e => mark('hello', 'rejected ' + e));
Promise.all([lumo.hello(), lumo.isRuntime()]).then(v => mark('pair', v.join(',')),
                                                   e => mark('pair', 'rejected ' + e));
const started = Date.now();
(function report() {
  const missing = Object.keys(expected).filter(k => !(k in window.checks));
  if (missing.length > 0 && Date.now() - started < 5000) { setTimeout(report, 50); return; }
  const failed = Object.keys(expected).filter(k => window.checks[k] !== expected[k])
      .map(k => k + '=' + window.checks[k]);
  document.title = failed.length === 0 ? 'start ok' : 'start failed: ' + failed.join(' ');
})();
</script></body></html>)";

// Closing: the default close handler stays; the page only says it is ready.
constexpr char kCloseDefaultHtml[] = R"(<html><body><script>
document.title = 'close default ready';
</script></body></html>)";

// Closing: a handler that keeps the window open and counts the close queries.
constexpr char kCloseKeepHtml[] = R"(<html><body><script>
let asked = 0;
lumo.events.onCloseQuery = () => { asked += 1; document.title = 'close keep asked ' + asked; };
document.title = 'close keep ready';
</script></body></html>)";

// Closing: a handler that throws cannot keep the window open.
constexpr char kCloseThrowHtml[] = R"(<html><body><script>
lumo.events.onCloseQuery = () => { throw new Error('the handler is broken'); };
document.title = 'close throw ready';
</script></body></html>)";

// Closing: the first close query takes the window to a document the application does not own
// (and keeps it open); that document cannot keep it.
constexpr char kCloseBlankHtml[] = R"(<html><body><script>
lumo.events.onCloseQuery = () => { location.href = 'about:blank'; };
document.title = 'close blank ready';
</script></body></html>)";

// A link that asks for a new window, clicked by the page itself.
constexpr char kNewWindowHtml[] = R"(<html><body>
<a href="page2.html?from=link" target="_blank">second</a>
<script>
document.title = 'opener ready';
document.querySelector('a').click();
</script></body></html>)";

constexpr char kPage2Html[] = R"(<html><body><script>
document.title = 'second ' + location.pathname + location.search;
</script></body></html>)";

// Goes to the loopback server whose port the query string names.
constexpr char kGoRemoteHtml[] = R"(<html><body><script>
const port = new URLSearchParams(location.search).get('port');
location.href = 'http://127.0.0.1:' + port + '/remote.html';
</script></body></html>)";

// Served by the test's web server: tries the bridge and the raw channel
// below it. The bridge refuses at once; the host answers nothing on the raw
// channel, which the page waits a second to hear.
constexpr char kRemoteHtml[] = R"(<html><body><script>
let heard = '';
if (window.chrome && window.chrome.webview) {
  window.chrome.webview.addEventListener('message', e => { heard = JSON.stringify(e.data); });
  window.chrome.webview.postMessage({id: 10002, uuid: 'a0000000-0000-4000-8000-000000000000',
                                     data: {}});
}
const bridge = window.lumo ? lumo.hello().then(v => 'answered ' + v, e => 'rejected: ' + e)
                           : Promise.resolve('no lumo');
bridge.then(result => setTimeout(() => {
  document.title = 'remote ' + result + (heard ? ', heard ' + heard : ', heard nothing');
}, 1000));
</script></body></html>)";

class PageE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    exe_ = testing::MakePackagedExe(
        *dir_, "page-app",
        {{"lumo.ini",
          std::string("[App]\nID=") + kAppId + "\nName=Page E2E\nDirName=www\nDynamicAppTitle=1\n"},
         {"www/index.html", kIndexHtml},
         {"www/app/main.js", "mark('main', 'query cut');"},
         {"www/app/my file.js", "mark('spaced', 'served');"},
         {"www/app/my file.css", "#styled { color: rgb(1, 2, 3); }"},
         {"www/app/both.js", "mark('both', 'archive');"},
         {"www/app/js/module.js",
          "import { name } from './a.js';\nmark('nested', name);\nmark('module', 'imported');"},
         {"www/app/js/a.js", "export const name = 'a.js';"},
         {"www/close-default.html", kCloseDefaultHtml},
         {"www/close-keep.html", kCloseKeepHtml},
         {"www/close-throw.html", kCloseThrowHtml},
         {"www/close-blank.html", kCloseBlankHtml},
         {"www/new-window.html", kNewWindowHtml},
         {"www/page2.html", kPage2Html},
         {"www/go-remote.html", kGoRemoteHtml}},
        ArchivePassword(), LUMO_RUNTIME_PATH);
    // Beside the executable: one file only there, one that the archive's copy hides.
    testing::WriteFile(dir_->File("data/beside.js"), "mark('beside', 'served');");
    testing::WriteFile(dir_->File("app/both.js"), "mark('both', 'beside the executable');");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // A start of the test application; with `page`, as the new-window process
  // starts it: the AppId and the page's URI.
  std::unique_ptr<Process> Start(const std::string& page = "") {
    std::vector<std::string> args;
    if (!page.empty()) args = {kAppId, page};
    return std::make_unique<Process>(exe_, args, Env());
  }

  std::vector<std::pair<std::string, std::string>> Env() {
    std::filesystem::create_directories(run_dir_.path() / "cache");
    return {{"LANG", "en_US.UTF-8"},
            {"NO_AT_BRIDGE", "1"},
            {"LC_ALL", ""},
            {"LC_MESSAGES", ""},
            {"XDG_RUNTIME_DIR", run_dir_.File("")},
            {"XDG_DATA_HOME", run_dir_.File("data")},
            {"XDG_CACHE_HOME", run_dir_.File("cache")},
            {"MESA_SHADER_CACHE_DISABLE", "true"}};
  }

  static TempDir* dir_;
  static std::string exe_;
  TempDir run_dir_;
};

TempDir* PageE2ETest::dir_ = nullptr;
std::string PageE2ETest::exe_;

TEST_F(PageE2ETest, StartPageLoadsItsFilesAndTalksToTheBridge) {
  auto app = Start();
  const std::string window = WaitForWindow("^start ");
  ASSERT_FALSE(window.empty()) << "the start page never reported";
  EXPECT_EQ(WindowTitle(window), "start ok");
}

TEST_F(PageE2ETest, DefaultCloseHandlerClosesTheWindow) {
  auto app = Start("file:///close-default.html");
  const std::string window = WaitForWindow("^close default ready$");
  ASSERT_FALSE(window.empty()) << "the page did not load";
  ASSERT_TRUE(SendDeleteWindow(window));
  EXPECT_EQ(app->WaitExit(10s), 0) << "the window must close after the page's answer";
}

TEST_F(PageE2ETest, ReplacedCloseHandlerKeepsTheWindowOpen) {
  auto app = Start("file:///close-keep.html");
  const std::string window = WaitForWindow("^close keep ready$");
  ASSERT_FALSE(window.empty()) << "the page did not load";
  ASSERT_TRUE(SendDeleteWindow(window));
  // The page's handler ran (so the close query was asked and answered by it) ...
  ASSERT_FALSE(WaitForWindow("^close keep asked 1$").empty()) << "the page was not asked";
  ASSERT_TRUE(SendDeleteWindow(window));
  ASSERT_FALSE(WaitForWindow("^close keep asked 2$").empty()) << "a second query was not asked";
  // ... and the window stays.
  EXPECT_EQ(app->WaitExit(500ms), -1) << "the window closed although the page kept it";
}

TEST_F(PageE2ETest, ACloseHandlerThatThrowsOrADocumentNotTheAppsOwnStillLetsTheWindowClose) {
  {
    auto app = Start("file:///close-throw.html");
    const std::string window = WaitForWindow("^close throw ready$");
    ASSERT_FALSE(window.empty()) << "the page did not load";
    ASSERT_TRUE(SendDeleteWindow(window));
    EXPECT_EQ(app->WaitExit(10s), 0) << "a throwing handler kept the window open";
  }
  {
    auto app = Start("file:///close-blank.html");
    const std::string window = WaitForWindow("^close blank ready$");
    ASSERT_FALSE(window.empty()) << "the page did not load";
    // Asked until the blank document is shown: before that, the page keeps the window.
    int code = -1;
    for (int i = 0; i < 50 && code == -1; ++i) {
      ASSERT_TRUE(SendDeleteWindow(window));
      code = app->WaitExit(200ms);
    }
    EXPECT_EQ(code, 0) << "the window showing a blank document did not close";
  }
}

TEST_F(PageE2ETest, AKilledWebProcessIsReplacedAndThePageAnswersAgain) {
  auto app = Start("file:///close-keep.html");
  const std::string window = WaitForWindow("^close keep ready$");
  ASSERT_FALSE(window.empty()) << "the page did not load";
  ASSERT_TRUE(SendDeleteWindow(window));
  ASSERT_FALSE(WaitForWindow("^close keep asked 1$").empty()) << "the page was not asked";

  const pid_t web = proc::WebProcessOf(app->pid());
  ASSERT_GT(web, 0) << "no web process below the runtime";
  ASSERT_EQ(kill(web, SIGKILL), 0);
  // The page loads again (its counter starts afresh) and answers the close query again.
  ASSERT_FALSE(WaitForWindow("^close keep ready$").empty()) << "the page was not loaded again";
  const pid_t new_web = proc::WebProcessOf(app->pid());
  EXPECT_GT(new_web, 0);
  EXPECT_NE(new_web, web);
  ASSERT_TRUE(SendDeleteWindow(window));
  EXPECT_FALSE(WaitForWindow("^close keep asked 1$").empty()) << "the reloaded page was not asked";
  EXPECT_EQ(app->WaitExit(0ms), -1) << "the window closed although the page kept it";
}

TEST_F(PageE2ETest, BlankTargetFileLinkOpensANewProcess) {
  auto app = Start("file:///new-window.html");
  const std::string second = WaitForWindow("^second ");
  ASSERT_FALSE(second.empty()) << "no second window";
  const pid_t pid = std::atoi(Shell("xdotool getwindowpid " + second).c_str());
  ForeignProcess second_process(pid);
  EXPECT_EQ(WindowTitle(second), "second /page2.html?from=link");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(CommandLineOf(pid),
            (std::vector<std::string>{exe_, kAppId, "file:///page2.html?from=link"}));
  // The opener stays as it was, in its own window.
  EXPECT_EQ(Windows("^opener ready$").size(), 1u);
  EXPECT_EQ(app->WaitExit(0ms), -1) << "the opener must keep running";
}

TEST_F(PageE2ETest, RemotePageCannotReachTheBridge) {
  LoopbackServer server(kRemoteHtml);
  ASSERT_GT(server.port(), 0);
  auto app = Start("file:///go-remote.html?port=" + std::to_string(server.port()));
  const std::string window = WaitForWindow("^remote ");
  ASSERT_FALSE(window.empty()) << "the remote page never reported";
  // Both channels exist in every document, a foreign one included: the bridge refuses at once
  // and the host answers its own pages only.
  EXPECT_EQ(WindowTitle(window),
            "remote rejected: window.lumo is available only to the application's own pages, "
            "heard nothing");
  // No page of the application can answer a close query: the window closes at once.
  ASSERT_TRUE(SendDeleteWindow(window));
  EXPECT_EQ(app->WaitExit(10s), 0) << "the window showing a remote page did not close";
}

}  // namespace
}  // namespace lumo
