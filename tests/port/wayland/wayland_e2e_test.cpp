// A packaged application on a Wayland display: weston's headless backend, on a runtime folder
// and socket of the test's own. That compositor has no seat (no pointer, no keyboard), the
// harshest case for GTK: the page from the archive must load, its bridge calls must answer, its
// close request must end the application, and GTK must not report a fault on the way.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "startup/packaged_fixture.h"
#include "e2e/e2e_support.h"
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
namespace fs = std::filesystem;

constexpr char kAppName[] = "Wayland E2E";

// weston with its headless backend, listening on `socket` in a runtime folder of its own. With
// `debug`, it answers weston-debug, whose scene-graph dump names each window's title and app id.
class HeadlessWeston {
 public:
  explicit HeadlessWeston(const std::string& program, bool debug = false) {
    fs::create_directories(runtime_.File("run"));
    // Wayland wants the runtime folder private to its user.
    fs::permissions(runtime_.File("run"), fs::perms::owner_all, fs::perm_options::replace);
    socket_ = runtime_.File("run/lumo-test-wayland");
    weston_ = std::make_unique<Process>(
        program,
        debug ? std::vector<std::string>{"--backend=headless-backend.so",
                                         "--socket=lumo-test-wayland", "--idle-time=0",
                                         "--no-config", "--log=" + log_path(), "--debug"}
              : std::vector<std::string>{"--backend=headless-backend.so",
                                         "--socket=lumo-test-wayland", "--idle-time=0",
                                         "--no-config", "--log=" + log_path()},
        Environment{{"XDG_RUNTIME_DIR", runtime_.File("run")}});
  }

  // Waits until the compositor accepts a connection on its socket, or it ends, or 10 s pass.
  // The socket's file appears when it is bound, a moment before it listens.
  bool WaitListening() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Accepts()) return true;
      if (weston_->WaitExit(20ms) != -1) return false;  // it ended: look at the log
    }
    return false;
  }

  // What WAYLAND_DISPLAY names: the socket's absolute path, so that clients keep their own
  // runtime folder.
  const std::string& socket() const { return socket_; }
  // The compositor's description of what it shows (weston-debug's scene-graph scope).
  std::string SceneGraph() const {
    return Shell("XDG_RUNTIME_DIR='" + runtime_.File("run") +
                 "' WAYLAND_DISPLAY=lumo-test-wayland timeout 5 weston-debug scene-graph 2>&1");
  }
  std::string log_path() const { return runtime_.File("weston.log"); }

 private:
  bool Accepts() const {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (socket_.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, socket_.c_str(), socket_.size() + 1);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool accepted =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return accepted;
  }

  TempDir runtime_;
  std::string socket_;
  std::unique_ptr<Process> weston_;
};

// The lines of `text` in which GDK or GTK report a fault, except the one GTK itself prints in
// every process (ours and the web process) that starts on a compositor without a seat: its
// Wayland backend looks the keymap up through the null default seat once GTK starts, whatever
// the program does.
std::vector<std::string> ToolkitFaults(const std::string& text) {
  static const std::regex fault(R"((Gdk|Gtk|GLib-GObject)-(CRITICAL|WARNING))");
  static const std::regex seatless_keymap(
      R"(Gdk-CRITICAL \*\*: [0-9:.]+: gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT \(seat\)' failed)");
  std::vector<std::string> faults;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, fault) && !std::regex_search(line, seatless_keymap)) {
      faults.push_back(line);
    }
  }
  return faults;
}

TEST(WaylandE2ETest, PackagedAppRunsAndClosesOnAHeadlessCompositor) {
  const std::string weston_program = Shell("command -v weston");
  if (weston_program.empty()) GTEST_SKIP() << "weston is not installed (scripts/setup.sh)";

  TempDir dir;
  const std::string exe = testing::MakePackagedExe(
      dir, "wayland-app",
      {{"lumo.ini", std::string("[App]\nID=wayland-e2e\nName=") + kAppName +
                        "\nDirName=www\nWidth=640\nHeight=480\n"},
       {"www/index.html",
        testing::ReadFile(std::string(LUMO_TEST_SOURCE_DIR) + "/port/wayland/app/index.html")}},
      ArchivePassword(), LUMO_RUNTIME_PATH);

  HeadlessWeston weston(weston_program);
  ASSERT_TRUE(weston.WaitListening()) << "weston did not start listening:\n"
                                      << testing::ReadFile(weston.log_path());

  TempDir home;
  Environment env = PackagedAppEnvironment(home.File(""));
  env.insert(env.end(), {{"LANG", "C.UTF-8"},  // present on every system, unlike en_US
                         {"GDK_BACKEND", "wayland"},
                         {"WAYLAND_DISPLAY", weston.socket()},
                         {"DISPLAY", ""}});  // no X server to fall back on
  // The app's standard error goes to a file the test reads once it has ended.
  const std::string results_path = home.File("results.json");
  const std::string stderr_path = home.File("stderr.txt");
  Process app("/bin/sh",
              {"-c", "e=$1; shift; exec \"$0\" \"$@\" 2>\"$e\"", exe, stderr_path, results_path},
              env);
  // The page writes its results and closes the application itself.
  const int exit_code = app.WaitExit(30s);
  const std::string errors = testing::ReadFile(stderr_path);
  ASSERT_EQ(exit_code, 0) << "the application did not end by itself (-1) or failed; stderr:\n"
                          << errors;

  std::string text = testing::ReadFile(results_path);
  // writeTextFile adds a byte-order mark and a line break.
  ASSERT_GE(text.size(), 5u) << "the page wrote no results; stderr:\n" << errors;
  const json results = json::parse(text.substr(3, text.size() - 5), nullptr, false);
  ASSERT_TRUE(results.is_object()) << text;
  const auto answer = [&](const char* name) { return results.value(name, json::object()); };
  EXPECT_EQ(answer("isRuntime"), (json{{"ok", true}, {"value", true}}));
  EXPECT_EQ(answer("title"), (json{{"ok", true}, {"value", kAppName}}));
  // Wayland shows no program the others' windows: the list holds the application's own.
  EXPECT_EQ(answer("windows"), (json{{"ok", true}, {"value", json::array({kAppName})}}));
  EXPECT_EQ(answer("setSize"), (json{{"ok", true}, {"value", true}}));
  const json size = answer("size").value("value", json::object());
  EXPECT_EQ(size.value("width", 0), 500) << size;
  EXPECT_EQ(size.value("height", 0), 400) << size;

  EXPECT_EQ(ToolkitFaults(errors), std::vector<std::string>{}) << errors;
}

// The compositor knows the app's window by the app id made from its ID, which names its desktop
// entry: the password prompt, its first window, carries it already.
TEST(WaylandE2ETest, TheAppsWindowCarriesItsAppId) {
  const std::string weston_program = Shell("command -v weston");
  if (weston_program.empty()) GTEST_SKIP() << "weston is not installed (scripts/setup.sh)";
  if (Shell("command -v weston-debug").empty()) GTEST_SKIP() << "weston-debug is not installed";

  TempDir dir;
  const std::string exe = testing::MakePackagedExe(
      dir, "wayland-id",
      {{"lumo.ini", "[App]\nID=org.example.WaylandId\nName=Wayland Id\nDirName=www\nPassword=x\n"},
       {"www/index.html", "<html></html>"}},
      ArchivePassword(), LUMO_RUNTIME_PATH);
  HeadlessWeston weston(weston_program, /*debug=*/true);
  ASSERT_TRUE(weston.WaitListening()) << testing::ReadFile(weston.log_path());
  TempDir home;
  Environment env = PackagedAppEnvironment(home.File(""));
  env.insert(env.end(), {{"LANG", "C.UTF-8"},
                         {"GDK_BACKEND", "wayland"},
                         {"WAYLAND_DISPLAY", weston.socket()},
                         {"DISPLAY", ""}});
  Process app(exe, {}, env);
  const std::string shown = "top-level window 'Wayland Id' of org.example.WaylandId";
  std::string scene;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline &&
         (scene = weston.SceneGraph()).find(shown) == std::string::npos) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(scene.find(shown), std::string::npos) << scene;
}

}  // namespace
}  // namespace lumo
