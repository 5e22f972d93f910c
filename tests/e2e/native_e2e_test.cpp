// The native functions in the packaged application and the real engine: test pages (in
// tests/e2e/native/) call the functions and report; the test checks what they answered and what
// they did to files, the registry store, the window and a mock logind on a private D-Bus bus
// (never the machine's own). Dialogs are answered in the real GTK dialogs through the
// accessibility tree (desktop_support/a11y_driver.py); the window-manager behaviour runs under
// openbox on the Xvfb display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge_module.h"
#include "startup/packaged_fixture.h"
#include "desktop_support/a11y.h"
#include "e2e_support.h"
#include "test_support.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Environment;
using testing::PackagedAppEnvironment;
using testing::Process;
using testing::Shell;
using testing::TempDir;
using testing::WaitForTitle;
using testing::WaitForWindow;
using testing::WindowTitle;
namespace fs = std::filesystem;

std::string PageSource(const std::string& name) {
  return testing::ReadFile(std::string(LUMO_TEST_SOURCE_DIR) + "/e2e/native/" + name);
}

// A private bus with a mock logind on it, standing in for the system bus. Not started (and the
// test's session-end calls go nowhere) when dbus-daemon or python3-dbusmock is missing.
class MockLogind {
 public:
  MockLogind() {
    const std::string started =
        Shell("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
    const size_t line = started.find('\n');
    if (line == std::string::npos) return;
    address_ = started.substr(0, line);
    daemon_pid_ = std::stoi(started.substr(line + 1));
    if (Shell("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null && echo yes") != "yes") return;
    mock_ = std::make_unique<Process>(
        "/usr/bin/python3", std::vector<std::string>{"-m", "dbusmock", "--template", "logind"},
        std::vector<std::pair<std::string, std::string>>{{"DBUS_SYSTEM_BUS_ADDRESS", address_}});
    for (int i = 0; i < 100 && !running_; ++i) {
      std::this_thread::sleep_for(100ms);
      running_ = !Call("org.freedesktop.DBus.Introspectable.Introspect").empty();
    }
  }
  ~MockLogind() {
    mock_.reset();
    if (daemon_pid_ > 0) kill(daemon_pid_, SIGTERM);
  }

  bool running() const { return running_; }
  // What the runtime must use as its system bus: the private one, or an address that leads
  // nowhere, so that a missing mock can never let a call reach the machine's logind.
  std::string address() const {
    return running_ ? address_ : "unix:path=/nonexistent/lumo-e2e-system-bus";
  }
  // The calls the mock's manager object received.
  std::string ManagerCalls() { return Call("org.freedesktop.DBus.Mock.GetCalls"); }

 private:
  std::string Call(const std::string& method) {
    return Shell("DBUS_SYSTEM_BUS_ADDRESS='" + address_ +
                 "' timeout 5 gdbus call --system --dest org.freedesktop.login1 --object-path "
                 "/org/freedesktop/login1 --method " +
                 method + " 2>/dev/null");
  }

  std::string address_;
  int daemon_pid_ = -1;
  std::unique_ptr<Process> mock_;
  bool running_ = false;
};

class NativeE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    for (const std::string page : {"functions", "dialogs", "wm", "everyday"}) {
      testing::MakePackagedExe(
          *dir_, page + "-app",
          {{"lumo.ini", "[App]\nID=native-e2e-" + page +
                            "\nName=Native E2E\nDirName=www\nDynamicAppTitle=1\nIndexHtml=" +
                            page + ".html\nWidth=800\nHeight=600\n" +
                            (page == "wm" ? "MinWidth=400\nMinHeight=300\n" : "") +
                            (page == "everyday" ? "Version=4.5.6\n" : "")},
           {"www/" + page + ".html", PageSource(page + ".html")},
           {"www/data/list.json", "[1, 2, 3]"}},
          ArchivePassword(), LUMO_RUNTIME_PATH);
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  std::unique_ptr<Process> Start(const std::string& page, const std::vector<std::string>& args,
                                 const std::string& system_bus = "", const Environment& extra = {}) {
    Environment env = PackagedAppEnvironment(home_.File(""));
    env.push_back({"XDG_SESSION_ID", "c7"});  // the session the mock logind knows
    if (!system_bus.empty()) env.push_back({"DBUS_SYSTEM_BUS_ADDRESS", system_bus});
    env.insert(env.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(dir_->File(page + "-app"), args, env);
  }

  static TempDir* dir_;
  TempDir home_;
  TempDir work_;
};

TempDir* NativeE2ETest::dir_ = nullptr;

TEST_F(NativeE2ETest, EveryFunctionAnswersInThePackagedApplication) {
  MockLogind logind;
  const std::string marker = work_.File("marker.txt");
  testing::WriteFile(work_.File("mark.sh"),
                     "#!/bin/sh\nprintf '%s|' \"$@\" > '" + marker + "'\n");
  chmod(work_.File("mark.sh").c_str(), 0755);
  const std::string results_path = work_.File("results.json");

  auto app = Start("functions", {results_path, work_.File(""), "b c"}, logind.address());
  const std::string window = WaitForWindow("^functions ", 20);
  ASSERT_FALSE(window.empty()) << "the page never reported";
  ASSERT_EQ(WaitForTitle(window, "^functions (done|failed)"), "functions done");

  std::string text = testing::ReadFile(results_path);
  ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF") << "writeTextFile writes the byte-order mark";
  ASSERT_GE(text.size(), 5u);
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  const json results = json::parse(text.substr(3, text.size() - 5), nullptr, false);
  ASSERT_TRUE(results.is_object()) << text;
  const auto answered = [&](const char* name) { return results.value(name, json{{"ok", false}}); };
  const auto ok = [&](const char* name, const json& value) {
    EXPECT_EQ(answered(name), (json{{"ok", true}, {"value", value}})) << name;
  };
  const auto failed = [&](const char* name, const json& value) {
    EXPECT_EQ(answered(name), (json{{"ok", false}, {"value", value}})) << name;
  };

  const std::string exe = dir_->File("functions-app");
  ok("args", json::array({exe, results_path, work_.File(""), "b c"}));
  ok("hello", "2023.16");
  ok("isRuntime", true);

  ok("write", true);
  ok("writeRelative", true);
  EXPECT_EQ(testing::ReadFile(dir_->File("rel/x.txt")), "\xEF\xBB\xBFx\r\n");
  ok("existsRelative", true);
  ok("exists", true);
  ok("delete", true);
  ok("existsAfterDelete", false);
  ok("extract", true);
  EXPECT_EQ(testing::ReadFile(work_.File("list.json")), "[1, 2, 3]");
  failed("extractMissing", "File not found");
  EXPECT_FALSE(fs::exists(work_.File("none.json")));
  EXPECT_FALSE(answered("writeUnwritable")["ok"].get<bool>());
  ok("dirExists", true);
  ok("deleteDir", true);
  ok("dirExistsAfterDelete", false);
  for (const char* folder : {"getTempDir", "getUserDocumentsDir", "getUserDesktopDir",
                             "getAppExecutableDir", "getAppDataDir"}) {
    const json reply = answered(folder);
    ASSERT_TRUE(reply["ok"].get<bool>()) << folder;
    const std::string path = reply["value"].get<std::string>();
    EXPECT_TRUE(!path.empty() && path.back() == '/') << folder << ": " << path;
  }
  ok("getAppExecutableDir", dir_->File(""));
  ok("getAppDataDir", home_.File("config") + "/");

  ok("regWrite", true);
  ok("regRead", "5");
  ok("regWriteSub", true);
  ok("regValueExist", true);
  ok("regDeleteValue", true);
  ok("regValueExistAfter", false);
  ok("regKeyExist", true);
  ok("regDeleteKey", true);
  ok("regKeyExistAfter", false);
  ok("regDeleteKeyAgain", false);
  ok("regReadMissingKey", "");

  ok("echo", "hello\n");
  ok("interleaved", "a\nb\nc\n");
  ok("pwd", work_.path().string() + "\n");
  ok("badWorkingDir", "");
  ok("bigLength", 10485760);
  ok("execute", true);
  for (int i = 0; i < 50 && !fs::exists(marker); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(testing::ReadFile(marker), "x y|z|");
  EXPECT_FALSE(answered("executeMissing")["ok"].get<bool>());
  EXPECT_FALSE(answered("exploreMissing")["ok"].get<bool>());

  ok("setTitle", true);
  ok("getTitle", "Native E2E renamed");
  const json windows = answered("windows");
  ASSERT_TRUE(windows["ok"].get<bool>()) << windows;
  EXPECT_NE(windows["value"].dump().find("Native E2E renamed"), std::string::npos) << windows;
  ok("setZoom", true);
  ok("getZoom", "1.5");
  ok("setZoomComma", false);
  ok("getZoomAfterComma", "1");
  ok("setSizeGarbage", true);
  ok("getBorder", "sizeable");
  ok("setBorderThick", true);
  ok("getBorderAfterThick", "sizeable");
  ok("getStyle", "normal");
  ok("inFullscreen", false);

  if (logind.running()) {
    ok("logoff", true);
    ok("reboot", true);
    ok("shutdown", true);
    const std::string calls = logind.ManagerCalls();
    EXPECT_NE(calls.find("Reboot"), std::string::npos) << calls;
    EXPECT_NE(calls.find("PowerOff"), std::string::npos) << calls;
    EXPECT_NE(calls.find("TerminateSession"), std::string::npos) << calls;
  } else {
    // No mock: the calls went to an address that leads nowhere and were refused with a reason.
    for (const char* name : {"logoff", "reboot", "shutdown"}) {
      EXPECT_FALSE(answered(name)["ok"].get<bool>()) << name;
    }
  }

  ok("badInput", json::array());
  failed("nameMissing", "Missing value name.");
  failed("bothMissing", "Missing registry key.");
}

// The clipboard as another program on the display sees it: python3's GTK (its introspection
// data) reads it, or takes it with a text and holds it until ended. Empty when it has no GTK.
const char kClipboardReader[] =
    "import sys, gi\n"
    "gi.require_version('Gtk', '3.0')\n"
    "from gi.repository import Gtk, Gdk\n"
    "text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()\n"
    "sys.stdout.buffer.write((text or '').encode('utf-8'))\n";
const char kClipboardOwner[] =
    "import sys, gi\n"
    "gi.require_version('Gtk', '3.0')\n"
    "from gi.repository import Gtk, Gdk\n"
    "Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.argv[1], -1)\n"
    "Gtk.main()\n";

bool HasPythonGtk() {
  return Shell("/usr/bin/python3 -c \"import gi; gi.require_version('Gtk', '3.0'); "
               "from gi.repository import Gtk\" 2>/dev/null && echo yes") == "yes";
}

std::string ClipboardFromOutside() {
  return Shell("timeout 10 /usr/bin/python3 -c \"" + std::string(kClipboardReader) +
               "\" 2>/dev/null");
}

TEST_F(NativeE2ETest, EverydayFunctionsAnswerInThePackagedApplication) {
  const std::string work = work_.File("");
  testing::WriteFile(work + "utf16.txt", std::string("\xFF\xFE\xE9\x00\xAC\x20", 6));
  std::string big;
  while (big.size() < (8u << 20)) big += "0123456789abcdef";
  testing::WriteFile(work + "big.txt", big);
  // One byte over the limit, sparse: refused before anything is read.
  testing::WriteFile(work + "huge.bin", "");
  fs::resize_file(work + "huge.bin", BridgeModule::kMaxReadFileBytes + 1);
  const std::string results_path = home_.File("results.json");

  auto app = Start("everyday", {results_path, work});
  const std::string window = WaitForWindow("^everyday ", 20);
  ASSERT_FALSE(window.empty()) << "the page never reported";
  ASSERT_EQ(WaitForTitle(window, "^everyday (copied|failed)"), "everyday copied");

  // The page's copy is on the display's clipboard for every program; then another program's
  // text replaces it, and the page reads that.
  const bool outside = HasPythonGtk();
  const std::string from_outside = "from the test \xC3\xA9";
  std::unique_ptr<Process> owner;
  if (outside) {
    EXPECT_EQ(ClipboardFromOutside(), "from the page \xE2\x9C\x93");
    owner = std::make_unique<Process>(
        "/usr/bin/python3", std::vector<std::string>{"-c", kClipboardOwner, from_outside},
        Environment{});
    std::string seen;
    for (int i = 0; i < 100 && seen != from_outside; ++i) {
      std::this_thread::sleep_for(100ms);
      seen = ClipboardFromOutside();
    }
    ASSERT_EQ(seen, from_outside) << "the other program never took the clipboard";
  } else {
    std::fprintf(stderr, "no GTK for python3: the clipboard is checked from the page alone\n");
  }
  testing::WriteFile(work + "go", "");
  ASSERT_EQ(WaitForTitle(window, "^everyday (done|failed)"), "everyday done");

  const std::string text = testing::ReadFile(results_path);
  ASSERT_GE(text.size(), 5u);
  const json results = json::parse(text.substr(3, text.size() - 5), nullptr, false);
  ASSERT_TRUE(results.is_object()) << text;
  const auto answered = [&](const char* name) { return results.value(name, json{{"ok", false}}); };
  const auto ok = [&](const char* name, const json& value) {
    EXPECT_EQ(answered(name), (json{{"ok", true}, {"value", value}})) << name;
  };
  const auto failed = [&](const char* name, const std::string& path, const std::string& reason) {
    const json reply = answered(name);
    EXPECT_FALSE(reply["ok"].get<bool>()) << name;
    const std::string message = reply["value"].is_string() ? reply["value"].get<std::string>() : "";
    EXPECT_NE(message.find("\"" + path + "\""), std::string::npos) << name << ": " << message;
    EXPECT_NE(message.find(reason), std::string::npos) << name << ": " << message;
  };

  ok("version", "4.5.6");
  ok("writeBinary", true);
  ok("readBinary", "AAEC/w==");
  EXPECT_EQ(testing::ReadFile(work + "bin/a.bin"), std::string("\0\1\2\xFF", 4));
  ok("writeText", true);
  ok("readText", "h\xC3\xA9llo\r\nworld\r\n");
  ok("readUtf16", "\xC3\xA9\xE2\x82\xAC");
  ok("bigLength", big.size());
  failed("readMissing", work + "missing.txt", "no such file");
  failed("readHuge", work + "huge.bin", "larger than");
  ok("copy", true);
  failed("copyAgain", work + "copy/t.txt", "exists");
  ok("copyOverwrite", true);
  ok("move", true);
  EXPECT_EQ(testing::ReadFile(work + "moved.bin"), std::string("\0\1\2\xFF", 4));
  const json moved = answered("infoMoved");
  EXPECT_EQ(moved["value"].value("size", 0), 4) << moved;
  EXPECT_TRUE(std::regex_match(moved["value"].value("modified", ""),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << moved;
  ok("infoGone", {{"exists", false}, {"isDir", false}, {"size", 0}, {"modified", ""}});
  EXPECT_TRUE(answered("infoFolder")["value"].value("isDir", false));
  ok("create", true);
  ok("createAgain", true);
  EXPECT_TRUE(fs::is_directory(work + "made/deep/er"));
  json names = json::array();
  const json listed = answered("list");
  for (const json& entry : listed["value"]) {
    names.push_back(entry.value("name", "") + (entry.value("isDir", false) ? "/" : ""));
  }
  EXPECT_EQ(names, json::array({"big.txt", "bin/", "copy/", "huge.bin", "made/", "moved.bin",
                                "t.txt", "utf16.txt"}));
  failed("listFile", work + "t.txt", "it is a file, not a folder");

  ok("copyToClipboard", true);
  ok("readOwnClipboard", "from the page \xE2\x9C\x93");
  ok("pasteFromOutside", outside ? from_outside : "from the page \xE2\x9C\x93");
}

TEST_F(NativeE2ETest, DialogsAreAnsweredInTheRealDialogs) {
  if (!testing::HasA11yBus()) GTEST_SKIP() << "no accessibility bus (with-accessibility-bus.sh)";
  testing::WriteFile(work_.File("pick.txt"), "x");
  fs::create_directories(work_.path() / "chosen");
  testing::WriteFile(work_.File("several/a.txt"), "a");
  testing::WriteFile(work_.File("several/b.txt"), "b");
  auto app = Start("dialogs", {work_.File("")}, "", {{"NO_AT_BRIDGE", "0"}});

  // Puts the path into the dialog's location field and presses its default button, as a user
  // who typed it would; each step waits for the dialog's state it needs.
  const auto answer = [](const std::string& title, const std::string& path) {
    return testing::DriveA11y({"window " + testing::A11yQuote(title), "location",
                               "text " + testing::A11yQuote(path),
                               "press default", "closed"});
  };

  ASSERT_EQ(answer("E2E open", work_.File("pick.txt")), "");
  const std::string main_window = WaitForWindow("^opened ");
  ASSERT_FALSE(main_window.empty()) << "the open dialog's answer never arrived";
  EXPECT_EQ(WaitForTitle(main_window, "^opened "), "opened [" + work_.File("pick.txt") + "]");
  ASSERT_EQ(answer("E2E save", work_.File("saved.txt")), "");
  EXPECT_EQ(WaitForTitle(main_window, "^saved "), "saved [" + work_.File("saved.txt") + "]");
  ASSERT_EQ(answer("E2E folder", work_.File("chosen")), "");
  EXPECT_EQ(WaitForTitle(main_window, "^folder "), "folder [" + work_.File("chosen") + "/]");

  // Escape, pressed for real once the dialog has the focus.
  ASSERT_EQ(testing::DriveA11y({"window 'E2E cancel'", "focus", "key Escape", "closed"}), "");
  EXPECT_EQ(WaitForTitle(main_window, "^cancelled "), "cancelled []");

  // Several files: the dialog starts with a.txt chosen; Ctrl+A in its list chooses both.
  ASSERT_EQ(testing::DriveA11y({"window 'E2E several'", "focus", "key ctrl+a", "press default",
                                "closed"}),
            "");
  EXPECT_EQ(WaitForTitle(main_window, "^several "),
            "several [" + work_.File("several/a.txt") + "|" + work_.File("several/b.txt") + "]");
}

// The window's outer size as "WxH": its client geometry and the frame the window manager put
// around it (_NET_FRAME_EXTENTS: left, right, top, bottom); empty while either is unknown.
std::string OuterSize(const std::string& window) {
  const std::string geometry = Shell("xdotool getwindowgeometry " + window + " 2>/dev/null");
  const std::string extents = Shell("xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null");
  int width = 0, height = 0, left = 0, right = 0, top = 0, bottom = 0;
  const size_t at = geometry.find("Geometry: ");
  const size_t equals = extents.find(" = ");
  if (at == std::string::npos || equals == std::string::npos ||
      std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height) != 2 ||
      std::sscanf(extents.c_str() + equals, " = %d, %d, %d, %d", &left, &right, &top, &bottom) !=
          4) {
    return "";
  }
  return std::to_string(width + left + right) + "x" + std::to_string(height + top + bottom);
}

// The window manager's verdict, from the window's _NET_WM_STATE.
std::string NetWmState(const std::string& window) {
  return Shell("xprop -id " + window + " _NET_WM_STATE 2>/dev/null");
}

TEST_F(NativeE2ETest, WindowFunctionsUnderAWindowManager) {
  if (Shell("command -v openbox").empty()) GTEST_SKIP() << "openbox is not installed";
  Process openbox("/usr/bin/openbox", {"--sm-disable"}, {});
  // A window mapped before the window manager runs is never managed: wait until it announces
  // itself on the root window.
  for (int i = 0; i < 100 && Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                                     .find("window id") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(100ms);
  }
  auto app = Start("wm", {work_.File("")});
  const std::string window = WaitForWindow("^wm ready$", 20);
  ASSERT_FALSE(window.empty()) << "the page did not load";
  // The settings' Width and Height are the framed window's, once the window manager framed it.
  std::string outer;
  for (int i = 0; i < 100 && outer != "800x600"; ++i) {
    outer = OuterSize(window);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(outer, "800x600");
  // The frame takes its share: the page's room is smaller.
  EXPECT_EQ(Shell("xdotool getwindowgeometry " + window).find("Geometry: 800x600"),
            std::string::npos);

  int step = 0;
  const auto next = [&] {
    ++step;
    testing::WriteFile(work_.File("go-" + std::to_string(step)), "");
    return WaitForTitle(window, "^wm " + std::to_string(step) + " ");
  };
  const auto state_has = [&](const std::string& atom) {
    for (int i = 0; i < 50; ++i) {
      if (NetWmState(window).find(atom) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  const auto state_lacks = [&](const std::string& atom) {
    for (int i = 0; i < 50; ++i) {
      if (NetWmState(window).find(atom) == std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };

  EXPECT_EQ(next(), "wm 1 true");
  EXPECT_TRUE(state_has("_NET_WM_STATE_ABOVE")) << NetWmState(window);
  EXPECT_EQ(next(), "wm 2 true");
  EXPECT_TRUE(state_lacks("_NET_WM_STATE_ABOVE")) << NetWmState(window);

  EXPECT_EQ(next(), "wm 3 true");
  EXPECT_TRUE(state_has("_NET_WM_STATE_MAXIMIZED_VERT")) << NetWmState(window);
  EXPECT_EQ(next(), "wm 4 true");
  EXPECT_TRUE(state_lacks("_NET_WM_STATE_MAXIMIZED_VERT")) << NetWmState(window);

  EXPECT_EQ(next(), "wm 5 true");
  // The size is the outer window's, the window manager's frame included: the client area the
  // window system applies after the call answered, plus the frame's extents. The read-back
  // waits for it.
  for (int i = 0; i < 100 && outer != "640x480"; ++i) {
    outer = OuterSize(window);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(outer, "640x480");
  const std::string size = next();
  EXPECT_NE(size.find("\"width\":640"), std::string::npos) << size;
  EXPECT_NE(size.find("\"height\":480"), std::string::npos) << size;

  // The window manager's client list names our window (by its title at the time).
  const std::string windows = next();
  EXPECT_NE(windows.find("wm 6 {"), std::string::npos) << windows;

  // Full screen is the window manager's own, above panels, not a maximized window.
  EXPECT_EQ(next(), "wm 8 true");
  EXPECT_TRUE(state_has("_NET_WM_STATE_FULLSCREEN")) << NetWmState(window);
  EXPECT_EQ(next(), "wm 9 none");
  EXPECT_EQ(next(), "wm 10 true");
  EXPECT_TRUE(state_lacks("_NET_WM_STATE_FULLSCREEN")) << NetWmState(window);
  EXPECT_TRUE(state_lacks("_NET_WM_STATE_MAXIMIZED_VERT")) << NetWmState(window);
  EXPECT_EQ(next(), "wm 11 sizeable");

  // The limits are outer sizes too: asked for less, the framed window is 400 by 300.
  EXPECT_EQ(next(), "wm 12 true");
  for (int i = 0; i < 100 && outer != "400x300"; ++i) {
    outer = OuterSize(window);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(outer, "400x300");
  const std::string least = next();
  EXPECT_NE(least.find("\"width\":400"), std::string::npos) << least;
  EXPECT_NE(least.find("\"height\":300"), std::string::npos) << least;
}

}  // namespace
}  // namespace lumo
