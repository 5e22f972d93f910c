// The main menu, notifications and the tray icon in the packaged application and the real
// engine. The test page (tests/e2e/menus/menus.html) builds its menu from JSON, renames a nested
// item and reports each click it hears through lumo.events in its title, which the test reads
// with xdotool. The menu bar is clicked and its access keys pressed with xdotool, each key once
// the accessibility tree shows the window focused or the menu open (desktop_support/), and a
// screenshot shows the item's image taken from the archive; a notification goes to a real
// daemon (dunst) on a private session bus, whose default action the test invokes with dunstctl;
// the tray icon registers with a StatusNotifierWatcher mock on that bus, and the test calls the
// item as a tray host would. The private bus starts no service by itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "startup/packaged_fixture.h"
#include "desktop_support/a11y.h"
#include "e2e_support.h"
#include "private_bus_config.h"
#include "test_support.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using testing::Environment;
using testing::PackagedAppEnvironment;
using testing::Process;
using testing::Shell;
using testing::TempDir;
using testing::WaitForTitle;
using testing::WaitForWindow;
namespace fs = std::filesystem;

constexpr char kNoBus[] = "unix:path=/nonexistent/lumo-e2e-session-bus";

// ---- Fixture files -----------------------------------------------------------------------------

void AppendChunk(std::string* png, const char* type, const std::string& data) {
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const std::string body = std::string(type, 4) + data;
  *png += be32(static_cast<uint32_t>(data.size())) + body;
  *png += be32(static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A PNG of `size` x `size` pixels of one RGB colour.
std::string SolidPng(int size, uint8_t r, uint8_t g, uint8_t b) {
  std::string rows;
  for (int y = 0; y < size; ++y) {
    rows += '\0';  // no filter
    for (int x = 0; x < size; ++x)
      rows += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
  }
  uLongf length = compressBound(static_cast<uLong>(rows.size()));
  std::string compressed(length, '\0');
  compress(reinterpret_cast<Bytef*>(compressed.data()), &length,
           reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()));
  compressed.resize(length);
  std::string header;
  for (const int value : {size, size}) {
    header += {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
               static_cast<char>(value >> 8), static_cast<char>(value)};
  }
  header += {8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, no filter, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  AppendChunk(&png, "IHDR", header);
  AppendChunk(&png, "IDAT", compressed);
  AppendChunk(&png, "IEND", "");
  return png;
}

// Pixels of exactly this colour on the whole screen, from a screenshot (ImageMagick's import);
// -1 when no screenshot could be taken.
int ScreenPixelsOf(const std::string& work_file, uint8_t r, uint8_t g, uint8_t b) {
  std::error_code error;
  fs::remove(work_file, error);
  Shell("import -window root -depth 8 'ppm:" + work_file + "' 2>/dev/null");
  const std::string ppm = testing::ReadFile(work_file);
  // "P6\n<width> <height>\n255\n" and the pixels.
  std::smatch header;
  static const std::regex kHeader(R"(^P6\s+(\d+)\s+(\d+)\s+255\s)");
  const std::string start = ppm.substr(0, 64);
  if (!std::regex_search(start, header, kHeader)) return -1;
  const size_t offset = static_cast<size_t>(header.length(0));
  int count = 0;
  for (size_t i = offset; i + 2 < ppm.size(); i += 3) {
    if (static_cast<uint8_t>(ppm[i]) == r && static_cast<uint8_t>(ppm[i + 1]) == g &&
        static_cast<uint8_t>(ppm[i + 2]) == b) {
      ++count;
    }
  }
  return count;
}

// ---- Windows -----------------------------------------------------------------------------------

// ---- A private session bus ---------------------------------------------------------------------

// A dbus-daemon of the test's own that starts no service by itself; ended with the object.
class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const TempDir& dir) {
    const std::string config = dir.File("session-bus.conf");
    testing::WriteFile(config, testing::kPrivateSessionBusConfig);

    const std::string started = Shell("dbus-daemon --config-file='" + config +
                                      "' --fork --print-address=1 --print-pid=1 2>/dev/null");
    const size_t line = started.find('\n');
    if (line == std::string::npos) return;
    address_ = started.substr(0, line);
    pid_ = std::stoi(started.substr(line + 1));
  }
  ~PrivateSessionBus() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }

  bool running() const { return pid_ > 0; }
  const std::string& address() const { return address_; }
  // A command line with this bus as the session bus.
  std::string With(const std::string& command) const {
    return "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' " + command;
  }
  bool NameHasOwner(const std::string& name) const {
    return Shell(With("timeout 5 gdbus call --session --dest org.freedesktop.DBus --object-path "
                      "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner " +
                      name + " 2>/dev/null")) == "(true,)";
  }
  bool WaitForName(const std::string& name) const {
    for (int i = 0; i < 100; ++i) {
      if (NameHasOwner(name)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

 private:
  std::string address_;
  int pid_ = -1;
};

// ---- The test application ----------------------------------------------------------------------

class MenusE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    testing::MakePackagedExe(
        *dir_, "menus-app",
        {{"lumo.ini",
          "[App]\nID=menus-e2e\nName=Menus E2E\nDirName=www\nDynamicAppTitle=1\n"
          "IndexHtml=menus.html\nWidth=640\nHeight=480\n"},
         {"www/menus.html",
          testing::ReadFile(std::string(LUMO_TEST_SOURCE_DIR) + "/e2e/menus/menus.html")},
         {"www/img/red.png", SolidPng(16, 255, 0, 0)}},
        ArchivePassword(), LUMO_RUNTIME_PATH);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  std::unique_ptr<Process> Start(const std::string& session_bus) {
    Environment env = PackagedAppEnvironment(home_.File(""));
    env.push_back({"DBUS_SESSION_BUS_ADDRESS", session_bus});
    env.push_back({"NO_AT_BRIDGE", "0"});  // its menus are driven through the accessibility tree
    return std::make_unique<Process>(dir_->File("menus-app"),
                                     std::vector<std::string>{work_.File("")}, env);
  }

  // Starts the application and waits until its menu is set; the window's id, or "".
  std::string StartAndWaitReady(const std::string& session_bus, std::unique_ptr<Process>* app) {
    *app = Start(session_bus);
    const std::string window = WaitForWindow("^menus ", 20);
    if (window.empty()) return "";
    const std::string title = WaitForTitle(window, "^menus (ready|failed)");
    EXPECT_EQ(title, "menus ready true true") << "setItems and updateItem answer true";
    return title == "menus ready true true" ? window : "";
  }

  void Go(int step) { testing::WriteFile(work_.File("go-" + std::to_string(step)), ""); }

  static TempDir* dir_;
  TempDir home_;
  TempDir work_;
};

TempDir* MenusE2ETest::dir_ = nullptr;

TEST_F(MenusE2ETest, TheMenuBarIsClickedAndItsItemsReportTheirIds) {
  std::unique_ptr<Process> app;
  const std::string window = StartAndWaitReady(kNoBus, &app);
  ASSERT_FALSE(window.empty()) << "the page did not set its menu";
  const std::string screenshot = work_.File("screen.ppm");
  const int red_before = ScreenPixelsOf(screenshot, 255, 0, 0);
  ASSERT_GE(red_before, 0) << "no screenshot (ImageMagick's import)";

  // File sits at the left of the menu bar, at the top of the window's content; the click opens
  // it, showing Open with its image from the archive. Down moves into the menu by keyboard,
  // where q chooses &Quit (renamed from E&xit).
  Shell("xdotool windowfocus --sync " + window + "; xdotool mousemove --window " + window +
        " 20 12 click 1");
  int red_open = 0;
  for (int i = 0; i < 50 && red_open < 200; ++i) {
    std::this_thread::sleep_for(100ms);
    red_open = ScreenPixelsOf(screenshot, 255, 0, 0);
  }
  EXPECT_GE(red_open - red_before, 200) << "the 16 x 16 red image of the Open item";
  ASSERT_EQ(testing::DriveA11y({"item Quit", "key Down q"}), "");
  EXPECT_EQ(WaitForTitle(window, "^menus clicked"), "menus clicked string 3");

  // Alt+H opens Help through its access key, a chooses &About.
  ASSERT_EQ(testing::DriveA11y({"window 'menus clicked string 3'", "focus", "key alt+h",
                                "item About", "key a"}),
            "");
  EXPECT_EQ(WaitForTitle(window, "^menus clicked string 11"), "menus clicked string 11");
}

TEST_F(MenusE2ETest, ANotificationActivatedInTheDaemonReachesThePage) {
  const std::string dunst = Shell("command -v dunst");
  if (dunst.empty()) GTEST_SKIP() << "dunst is not installed";
  PrivateSessionBus bus(work_);
  ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
  Process daemon(dunst, {},
                 {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                  {"HOME", home_.File("")},
                  {"XDG_CONFIG_HOME", home_.File("config")}});
  ASSERT_TRUE(bus.WaitForName("org.freedesktop.Notifications")) << "dunst did not start";

  std::unique_ptr<Process> app;
  const std::string window = StartAndWaitReady(bus.address(), &app);
  ASSERT_FALSE(window.empty()) << "the page did not set its menu";
  Go(1);
  ASSERT_EQ(WaitForTitle(window, "^menus 1 "), "menus 1 true");
  // What a click on the notification does: dunst invokes its default action.
  Shell(bus.With("dunstctl action 0"));
  EXPECT_EQ(WaitForTitle(window, "^menus notification"), "menus notification wel\"come");
}

TEST_F(MenusE2ETest, TheTrayItemAnswersTheHostAndItsMenuReportsTheId) {
  if (Shell("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null && echo yes") != "yes") {
    GTEST_SKIP() << "python3-dbusmock is not installed";
  }
  PrivateSessionBus bus(work_);
  ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
  Process watcher("/usr/bin/python3",
                  {"-m", "dbusmock", "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                   "org.kde.StatusNotifierWatcher"},
                  {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_TRUE(bus.WaitForName("org.kde.StatusNotifierWatcher")) << "the watcher mock did not start";
  const std::string watcher_call =
      "timeout 5 gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path "
      "/StatusNotifierWatcher --method org.freedesktop.DBus.Mock.";
  Shell(bus.With(watcher_call +
                 "AddMethod org.kde.StatusNotifierWatcher RegisterStatusNotifierItem s '' ''"));

  std::unique_ptr<Process> app;
  const std::string window = StartAndWaitReady(bus.address(), &app);
  ASSERT_FALSE(window.empty()) << "the page did not set its menu";
  // No notification daemon on this bus: the notification answers false.
  Go(1);
  EXPECT_EQ(WaitForTitle(window, "^menus 1 "), "menus 1 false");
  Go(2);
  ASSERT_EQ(WaitForTitle(window, "^menus 2 "), "menus 2 true");

  // The item's bus name, as it registered with the watcher.
  std::smatch name;
  const std::string calls = Shell(bus.With(watcher_call + "GetCalls"));
  ASSERT_TRUE(std::regex_search(calls, name, std::regex(R"(org\.kde\.StatusNotifierItem-[0-9-]+)")))
      << calls;
  const std::string item_call = "timeout 5 gdbus call --session --dest " + name.str() +
                                " --object-path /StatusNotifierItem --method "
                                "org.kde.StatusNotifierItem.";
  Shell(bus.With(item_call + "Activate 0 0"));
  EXPECT_EQ(WaitForTitle(window, "^menus tray icon"), "menus tray icon clicked");

  // The context menu pops up where the host asks; the keyboard chooses its first item.
  Shell(bus.With(item_call + "ContextMenu 300 300"));
  ASSERT_EQ(testing::DriveA11y({"item Show", "key Down Return"}), "");
  EXPECT_EQ(WaitForTitle(window, "^menus tray string"), "menus tray string 21");
}

}  // namespace
}  // namespace lumo
