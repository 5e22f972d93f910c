// lumo-pack dev in a real window: the project runs straight from its folder with every bridge
// function, reloads when a file changes, tells the terminal about page errors and failed
// requests, ends cleanly on Ctrl+C, and with --url lets exactly the dev server's origin use the
// bridge. The window's title (DynamicAppTitle=1) carries what the page saw.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "loopback_server.h"
#include "test_support.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::Process;
using testing::ReadFile;
using testing::TempDir;
using testing::WaitForTitle;
using testing::WaitForWindow;
using testing::WriteFile;

constexpr char kIni[] = "[App]\nID=dev-e2e\nName=Dev E2E\nDirName=www\nDynamicAppTitle=1\n";

// The page titles itself with the version app.js sets; then it makes an error of its own and
// asks for a script that is not there.
constexpr char kIndexHtml[] = R"(<!DOCTYPE html>
<html><head><title>dev loading</title><script src="app.js"></script></head><body>
<script>
lumo.isRuntime().then(r => { document.title = 'dev ' + window.version + ' runtime=' + r; });
setTimeout(() => { notDefinedAnywhere(); }, 0);
const missing = document.createElement('script');
missing.src = 'missing.js';
document.head.appendChild(missing);
</script></body></html>)";

// Served by the dev server: the bridge answers it in dev mode.
constexpr char kServerHtml[] = R"(<html><head><title>server loading</title></head><body><script>
lumo.hello().then(v => { document.title = 'server answered ' + v; },
                  e => { document.title = 'server rejected ' + e; });
</script></body></html>)";

class DevE2ETest : public ::testing::Test {
 protected:
  DevE2ETest() {
    WriteFile(dir_.File("project/lumo.ini"), kIni);
    WriteFile(dir_.File("project/www/index.html"), kIndexHtml);
    WriteFile(dir_.File("project/www/app.js"), "window.version = 'v1';");
  }

  // lumo-pack dev in a session of its own, as a terminal would run it: Ctrl+C there reaches
  // every process of the group. Its standard error goes to log().
  std::unique_ptr<Process> StartDev(const std::string& extra = "") {
    const std::string command =
        "exec setsid " + std::string(LUMO_PACK_PATH) + " dev --ini '" +
        dir_.File("project/lumo.ini") + "' --app '" + dir_.File("project/www") + "' " + extra +
        " 2>'" + log_path_ + "'";
    auto env = testing::PackagedAppEnvironment(dir_.File("home/"));
    auto process =
        std::make_unique<Process>("/bin/sh", std::vector<std::string>{"-c", command}, env);
    group_ = process->pid();
    return process;
  }
  // Whatever a failed test leaves running (the runtime and its web processes) goes with it.
  ~DevE2ETest() override {
    if (group_ > 0) kill(-group_, SIGKILL);
  }
  std::string log() const { return ReadFile(log_path_); }

  // Waits until the log holds `text` (the runtime writes as things happen).
  bool WaitForLog(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  TempDir dir_;
  std::string log_path_ = dir_.File("dev.log");
  pid_t group_ = 0;
};

TEST_F(DevE2ETest, RunsFromTheFolderReloadsOnChangeReportsErrorsAndEndsOnCtrlC) {
  auto dev = StartDev();
  const std::string window = WaitForWindow("^dev v1 runtime=true$", 30);
  ASSERT_FALSE(window.empty()) << log();
  EXPECT_NE(log().find("Dev E2E in dev mode"), std::string::npos) << log();

  // The page's own error and the script that is not there, with where they happened.
  EXPECT_TRUE(WaitForLog("notDefinedAnywhere")) << log();
  EXPECT_NE(log().find("page error: "), std::string::npos) << log();
  EXPECT_NE(log().find("lumo:///index.html:"), std::string::npos) << log();
  EXPECT_TRUE(WaitForLog("missing.js (no such file in the app folder)")) << log();
  EXPECT_NE(log().find("failed to load: <script> (lumo:///missing.js)"), std::string::npos) << log();

  // An edit reloads the page, which sees the new file.
  WriteFile(dir_.File("project/www/app.js"), "window.version = 'v2';");
  EXPECT_EQ(WaitForTitle(window, "^dev v2 runtime=true$"), "dev v2 runtime=true") << log();
  EXPECT_NE(log().find("reloading"), std::string::npos) << log();

  // Ctrl+C: the window closes and lumo-pack reports the runtime's clean end.
  ASSERT_EQ(kill(-dev->pid(), SIGINT), 0);
  EXPECT_EQ(dev->WaitExit(20s), 0) << log();
  EXPECT_NE(log().find("interrupted"), std::string::npos) << log();
}

TEST_F(DevE2ETest, ADevServersPageMayUseTheBridgeInDevMode) {
  LoopbackServer server(kServerHtml);
  ASSERT_GT(server.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  auto dev = StartDev("--url " + url);
  const std::string window = WaitForWindow("^server ", 30);
  ASSERT_FALSE(window.empty()) << log();
  EXPECT_EQ(WaitForTitle(window, "^server answered"), "server answered 2023.16") << log();
  EXPECT_NE(log().find("may use window.lumo"), std::string::npos) << log();
  kill(-dev->pid(), SIGINT);
  EXPECT_EQ(dev->WaitExit(20s), 0) << log();
}

TEST_F(DevE2ETest, BadProjectsAreRefusedBeforeAnyWindow) {
  const struct {
    std::string args;
    std::string says;
  } cases[] = {
      {"--ini '" + dir_.File("none.ini") + "' --app '" + dir_.File("project/www") + "'",
       "does not exist"},
      {"--ini '" + dir_.File("project/lumo.ini") + "' --app '" + dir_.File("nowhere") + "'",
       "does not exist"},
      {"--ini '" + dir_.File("project/lumo.ini") + "' --app '" + dir_.File("project/www") +
           "' --url ftp://localhost/",
       "http or https"},
  };
  for (const auto& c : cases) {
    const std::string output =
        testing::Shell(std::string(LUMO_PACK_PATH) + " dev " + c.args + " 2>&1; echo \"exit=$?\"");
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    EXPECT_NE(output.find("exit=1"), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace lumo
