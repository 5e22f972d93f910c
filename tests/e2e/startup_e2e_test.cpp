// The runtime's start-up as a user meets it: real processes of lumo-runtime
// on the gtk port, in a real X display (the test runs under xvfb-run), observed
// with xdotool and driven through the accessibility tree (desktop_support/).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "startup/packaged_fixture.h"
#include "desktop_support/a11y.h"
#include "e2e_support.h"
#include "test_support.h"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using testing::Process;
using testing::Shell;
using testing::TempDir;

// The id of a shown window titled exactly `title`, waiting up to 15 s.
std::string WaitForWindow(const std::string& title) {
  return testing::WaitForWindow("^" + title + "$", 15);
}

int CountWindows(const std::string& title) {
  return static_cast<int>(testing::FindWindows("^" + title + "$").size());
}

class StartupE2ETest : public ::testing::Test {
 protected:
  std::vector<std::pair<std::string, std::string>> Env(const std::string& lang = "en_US.UTF-8") {
    return {{"LANG", lang},
            {"NO_AT_BRIDGE", "0"},  // the dialogs are driven through the accessibility tree
            {"LC_ALL", ""},
            {"LC_MESSAGES", ""},
            {"XDG_RUNTIME_DIR", dir_.File("")},
            {"XDG_DATA_HOME", dir_.File("data")}};
  }
  TempDir dir_;
};

TEST_F(StartupE2ETest, NothingAppendedShowsMessage5InTheUsersLanguage) {
  // The bare runtime carries no archive. Italian: its caption differs from the English one.
  Process runtime(LUMO_RUNTIME_PATH, {}, Env("it_IT.UTF-8"));
  ASSERT_EQ(testing::DriveA11y({"window Errore", "focus", "key Return", "closed"}), "")
      << "no dialog captioned Errore, or Return did not close it";
  EXPECT_EQ(runtime.WaitExit(10s), 0);
}

TEST_F(StartupE2ETest, IniWithoutIdSaysThePackageIsDamaged) {
  const std::string app = testing::MakePackagedApp(dir_, "[App]\nName=NoId App\nDirName=www\n", "app",
                                                    LUMO_RUNTIME_PATH);
  Process runtime(app, {}, Env());
  ASSERT_EQ(testing::DriveA11y({"window Error", "focus", "key Return", "closed"}), "")
      << "no error dialog";
  EXPECT_EQ(runtime.WaitExit(10s), 1);
  EXPECT_EQ(CountWindows("NoId App"), 0);
}

TEST_F(StartupE2ETest, SecondInstanceEndsAndChildInstanceRunsAlongside) {
  const std::string app =
      testing::MakePackagedApp(dir_, "[App]\nID=e2e-app\nName=E2E Window\nDirName=www\n",
                               "app", LUMO_RUNTIME_PATH);
  Process first(app, {}, Env());
  ASSERT_FALSE(WaitForWindow("E2E Window").empty()) << "the main window did not open";

  Process second(app, {}, Env());
  EXPECT_EQ(second.WaitExit(10s), 0) << "a second normal start must end by itself";

  Process child(app, {"e2e-app", "file:///other.html"}, Env());
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (CountWindows("E2E Window") < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(CountWindows("E2E Window"), 2) << "the child instance must open its own window";
  EXPECT_EQ(child.WaitExit(200ms), -1) << "the child instance must keep running";
}

// A second start hands its arguments to the running instance, whose page hears them, and ends.
TEST_F(StartupE2ETest, ASecondStartHandsItsArgumentsToTheRunningPage) {
  const std::string app = testing::MakePackagedExe(
      dir_, "single",
      {{"lumo.ini", "[App]\nID=e2e-single\nName=Single\nDirName=www\nDynamicAppTitle=1\n"},
       {"www/index.html",
        "<html><head><title>first ready</title><script>"
        "lumo.events.onSecondInstance = (args) => {"
        "  document.title = 'second start ' + JSON.stringify(args.slice(1)); };"
        "</script></head></html>"}},
      ArchivePassword(), LUMO_RUNTIME_PATH);
  Process first(app, {}, Env());
  ASSERT_FALSE(WaitForWindow("first ready").empty()) << "the first instance did not open";
  Process second(app, {"open", "a b.txt"}, Env());
  EXPECT_EQ(second.WaitExit(10s), 0) << "the second start must end";
  EXPECT_FALSE(WaitForWindow("second start \\[\"open\",\"a b\\.txt\"\\]").empty())
      << "the running page did not hear the second start";
  EXPECT_EQ(CountWindows("Single"), 0) << "the second start opened a window of its own";
}

TEST_F(StartupE2ETest, PageFromTheArchiveReachesTheBridge) {
  // The page's script comes from the archive, calls the host and shows the
  // answer in the document title, which the window follows.
  const std::string app = testing::MakePackagedExe(
      dir_, "app",
      {{"lumo.ini", "[App]\nID=e2e-page\nName=Page App\nDirName=www\nDynamicAppTitle=1\n"},
       {"www/index.html", "<html><head><script src=\"app/main.js\"></script></head></html>"},
       {"www/app/main.js",
        "lumo.hello().then(v => { document.title = 'hello ' + v; });"}},
      ArchivePassword(), LUMO_RUNTIME_PATH);
  Process runtime(app, {}, Env());
  EXPECT_FALSE(WaitForWindow("hello 2023.16").empty())
      << "the page did not get the bridge's answer";
}

TEST_F(StartupE2ETest, PasswordPromptOpensTheAppOnlyAtTheExactPassword) {
  const std::string app = testing::MakePackagedExe(
      dir_, "locked",
      {{"lumo.ini", "[App]\nID=e2e-locked\nName=Locked App\nDirName=www\nDynamicAppTitle=1\n"
                    "Password=Open Sesame\n"},
       {"www/index.html", "<html><head><title>unlocked</title></head></html>"}},
      ArchivePassword(), LUMO_RUNTIME_PATH);
  Process runtime(app, {}, Env());
  // Types into the prompt once it has the focus and waits until the field holds every key.
  const auto type = [](const std::string& text) {
    return testing::DriveA11y({"window 'Locked App'", "focus", "type " + testing::A11yQuote(text),
                               "length " + std::to_string(text.size())});
  };
  const auto clear = [] {
    return testing::DriveA11y({"window 'Locked App'", "focus", "key ctrl+a BackSpace", "length 0"});
  };
  // A wrong password, and the right one in the wrong case, leave the prompt open.
  ASSERT_EQ(type("wrong"), "") << "no password prompt captioned with the application's name";
  EXPECT_EQ(CountWindows("Locked App"), 1);
  ASSERT_EQ(clear(), "");
  ASSERT_EQ(type("open sesame"), "");
  EXPECT_EQ(CountWindows("Locked App"), 1);
  EXPECT_EQ(CountWindows("unlocked"), 0);
  // The right one opens the application at the release of its last key, without Enter.
  ASSERT_EQ(clear(), "");
  ASSERT_EQ(testing::DriveA11y({"window 'Locked App'", "focus", "type 'Open Sesame'", "closed"}),
            "");
  EXPECT_FALSE(WaitForWindow("unlocked").empty()) << "the application did not open";
}

// The child window a locked application opens itself skips the prompt its parent passed; the ID
// typed by a person on the command line does not.
TEST_F(StartupE2ETest, OnlyTheApplicationsOwnChildWindowSkipsThePassword) {
  const std::string app = testing::MakePackagedExe(
      dir_, "locked-child",
      {{"lumo.ini", "[App]\nID=e2e-locked-child\nName=Locked Child\nDynamicAppTitle=1\n"
                    "DirName=www\nPassword=pw\n"},
       {"www/index.html",
        "<html><body><a href=\"page2.html\" target=\"_blank\">second</a><script>"
        "document.title = 'opener ready'; document.querySelector('a').click();"
        "</script></body></html>"},
       {"www/page2.html", "<html><head><title>second window</title></head></html>"}},
      ArchivePassword(), LUMO_RUNTIME_PATH);
  Process first(app, {}, Env());
  ASSERT_EQ(testing::DriveA11y({"window 'Locked Child'", "focus", "type pw", "closed"}), "");
  EXPECT_FALSE(WaitForWindow("second window").empty()) << "the child window did not open";
  EXPECT_EQ(CountWindows("Locked Child"), 0) << "the child window asked for the password";

  Process typed(app, {"e2e-locked-child", "file:///page2.html"}, Env());
  ASSERT_EQ(testing::DriveA11y({"window 'Locked Child'", "focus", "key Escape", "closed"}), "")
      << "a start with the ID typed by a person must ask for the password";
  EXPECT_EQ(typed.WaitExit(10s), 0);
}

TEST_F(StartupE2ETest, ClosingThePasswordPromptEndsTheProcess) {
  const std::string app = testing::MakePackagedExe(
      dir_, "locked2",
      {{"lumo.ini", "[App]\nID=e2e-locked2\nName=Locked Two\nDirName=www\nPassword=x\n"},
       {"www/index.html", "<html></html>"}},
      ArchivePassword(), LUMO_RUNTIME_PATH);
  Process runtime(app, {}, Env());
  ASSERT_EQ(testing::DriveA11y({"window 'Locked Two'", "focus", "key Escape", "closed"}), "")
      << "no password prompt, or Escape did not close it";
  EXPECT_EQ(runtime.WaitExit(10s), 0);
}

}  // namespace
}  // namespace lumo
