// The null port, chosen through the platform factory: what it answers, that it leaves the
// process and the desktop alone, and that the runtime's main window ends on it by itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakes/headless_platform.h"
#include "port/engine.h"
#include "port/port.h"
#include "startup/packaged_fixture.h"
#include "startup/startup.h"
#include "window/main_window.h"

namespace lumo::port {
namespace {

// argv of a null platform: the program, then its arguments.
class NullLaunch {
 public:
  // Takes the pointers once storage_ is complete, since adding strings later could move them and
  // leave argv_ dangling. argv_ has no closing null pointer, so the count passed along is what
  // bounds it.
  explicit NullLaunch(std::vector<std::string> argv) : storage_(std::move(argv)) {
    for (std::string& a : storage_) argv_.push_back(a.data());
    platform_ = CreatePlatform(PortKind::kNull, static_cast<int>(argv_.size()), argv_.data());
  }
  // Dereferences without a check; made() tells whether the factory returned a platform.
  Platform& platform() { return *platform_; }
  bool made() const { return platform_ != nullptr; }

 private:
  // Declared first and so destroyed last: the strings outlive the pointers in argv_ and the
  // platform that was given them.
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
  std::unique_ptr<Platform> platform_;
};

TEST(NullPlatformTest, IsChosenOnRequestAndTakesItsCommandLine) {
  NullLaunch launch({"/opt/app/run", "first", ""});
  ASSERT_TRUE(launch.made());
  Platform& platform = launch.platform();
  EXPECT_EQ(platform.Name(), "null");
  EXPECT_EQ(platform.ExecutablePath(), "/opt/app/run");
  // The program is not among the arguments, and the empty argument is kept rather than skipped.
  EXPECT_EQ(platform.CommandLineArguments(), (std::vector<std::string>{"first", ""}));
  EXPECT_EQ(platform.UserLanguageCode(), "");
}

TEST(NullPlatformTest, EntriesThatNeedTheDesktopAnswerNotSupportedNamingThePort) {
  NullLaunch launch({"app"});
  Platform& p = launch.platform();
  // The outputs start with values that a refusal must replace, so the checks after the loop fail
  // if a call returns without resetting them.
  std::string text = "stale";
  std::vector<std::string> list{"stale"};
  bool flag = true;
  ProcessResult started{true, 7};
  std::unique_ptr<NativeWindow> window = p.CreateMainWindow(nullptr);
  ProcessSpec process;
  // Needed to reach the port: a process without a program is refused earlier with
  // kInvalidArgument, not kNotSupported.
  process.program = "sh";
  CommandSpec command;
  command.command = "echo";
  // Wrapping each call in a lambda lets one loop check them alike, and nothing runs while the
  // table is built. The lambdas hold references to the locals above.
  const struct {
    const char* entry;
    std::function<Status()> call;
  } cases[] = {
      {"KnownFolderPath", [&] { return p.KnownFolderPath(KnownFolder::kTemp, &text); }},
      {"SendToFirstInstance", [&] { return p.SendToFirstInstance("id", "[]"); }},
      {"ShowFileDialog", [&] { return p.ShowFileDialog(FileDialogSpec{}, &list); }},
      {"StartProcess", [&] { return p.StartProcess(process, &started); }},
      {"RunCommandOutput", [&] { return p.RunCommandOutput(command, &text); }},
      {"ShellOpen", [&] { return p.ShellOpen("file:///tmp"); }},
      {"ShellExecute", [&] { return p.ShellExecute("sh", ""); }},
      {"ShowInFileManager", [&] { return p.ShowInFileManager("/tmp"); }},
      {"TopLevelWindowCaptions", [&] { return p.TopLevelWindowCaptions(&list); }},
      {"EndSession", [&] { return p.EndSession(SessionAction::kLogOff); }},
      {"SetMainMenu", [&] { return p.SetMainMenu(window.get(), {}, nullptr); }},
      {"ShowTrayIcon", [&] { return p.ShowTrayIcon("tip", "", nullptr); }},
      {"SetTrayMenu", [&] { return p.SetTrayMenu({}); }},
      {"ShowNotification", [&] { return p.ShowNotification(NotificationSpec{}, nullptr); }},
      {"ApplyStyle", [&] { return p.ApplyStyle(nullptr); }},
      {"SetAppIdentity", [&] { return p.SetAppIdentity(AppIdentity{"app", "App", {}}); }},
      {"Registry().WriteValue", [&] { return p.Registry().WriteValue("Software", "a", "b"); }},
      {"Registry().ReadValue", [&] { return p.Registry().ReadValue("Software", "a", &text); }},
      {"Registry().KeyExists", [&] { return p.Registry().KeyExists("Software", &flag); }},
      {"Registry().DeleteKey", [&] { return p.Registry().DeleteKey("Software"); }},
  };
  for (const auto& c : cases) {
    const Status st = c.call();
    EXPECT_EQ(st.code(), Status::Code::kNotSupported) << c.entry;
    // Tests that the message starts with the port's name, which tells a reader of the error which
    // port refused.
    EXPECT_EQ(st.message().rfind("null: ", 0), 0u) << c.entry << ": " << st.message();
  }
  // A refusal leaves no stale answer behind.
  EXPECT_EQ(text, "");
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(flag);
  EXPECT_FALSE(started.started);
  EXPECT_FALSE(p.TrayIconVisible());
  EXPECT_TRUE(p.HideTrayIcon().ok());  // never shown: hiding it is no failure
}

TEST(NullPlatformTest, ItsEnvironmentIsPrivateAndTheProcessEnvironmentIsLeftAlone) {
  NullLaunch launch({"app"});
  Platform& platform = launch.platform();
  constexpr char kName[] = "LUMO_NULL_PORT_TEST_VARIABLE";
  // A precondition: if the process already had this variable, the later getenv check could not
  // show that SetEnv stayed out of it.
  ASSERT_EQ(std::getenv(kName), nullptr);
  EXPECT_EQ(platform.GetEnv(kName), std::nullopt);
  ASSERT_TRUE(platform.SetEnv(kName, "").ok());
  EXPECT_EQ(platform.GetEnv(kName), std::optional<std::string>(""));  // empty, not missing
  // Read from the real process environment, which the SetEnv above must not have reached.
  EXPECT_EQ(std::getenv(kName), nullptr);
  ASSERT_TRUE(platform.UnsetEnv(kName).ok());
  // Missing again, as opposed to the empty value two steps earlier.
  EXPECT_EQ(platform.GetEnv(kName), std::nullopt);
}

TEST(NullPlatformTest, DialogsAnswerAsIfClosedAndNothingIsLockedOrListenedFor) {
  NullLaunch launch({"app"});
  Platform& platform = launch.platform();
  MessageDialogSpec dialog;
  dialog.caption = "Caption";
  dialog.text = "null port test: this message is expected";
  dialog.buttons = {{DialogButton::kYes, "Yes", kMrYes}, {DialogButton::kNo, "No", kMrNo}};
  // Deliberately not the first button's result, so the answer shows that this port takes the
  // escape result, where HeadlessPlatform prefers the default button.
  dialog.escape_result = kMrNo;
  EXPECT_EQ(platform.ShowMessageDialog(dialog), kMrNo);
  PasswordPromptSpec prompt;
  // Would accept any text, so kMrCancel means that nothing was typed, not that a password was
  // refused.
  prompt.accepts = [](const std::string&) { return true; };
  EXPECT_EQ(platform.ShowPasswordPrompt(prompt), kMrCancel);
  EXPECT_NE(platform.ShowInstallerWindow(InstallerWindowSpec{}), nullptr);
  bool already_held = true;
  // A null lock here does not mean that another instance runs; callers have to read the flag,
  // which must be reset to false.
  EXPECT_EQ(platform.AcquireInstanceLock("lumo-null-test", &already_held), nullptr);
  EXPECT_FALSE(already_held);
  EXPECT_EQ(platform.ListenForLaterStarts("lumo-null-test", [](std::string) {}), nullptr);
}

TEST(NullPlatformTest, TheEngineCreatesNothingAndCallsNothingBack) {
  NullLaunch launch({"app"});
  WebViewEngineFactory& engine = *launch.platform().Engine();
  EXPECT_FALSE(engine.IsRuntimeInstalled(""));
  EXPECT_FALSE(engine.UsesLoaderLibrary());
  bool called = false;
  // The failure comes back as the return value, so the completion handler must not be called as
  // well; a caller handling both would see one error twice.
  EXPECT_EQ(engine.CreateCoreWebView2Environment(
                [&](HRESULT, std::shared_ptr<WebViewEnvironment>) { called = true; }),
            kE_NOTIMPL);
  std::string version = "stale";
  EXPECT_EQ(engine.GetBrowserVersionString(&version), kE_NOTIMPL);
  EXPECT_EQ(version, "");
  // Gives a handler posted as a task the chance to run; without this the check below could pass
  // too early.
  launch.platform().RunMessageLoop();
  EXPECT_FALSE(called);
}

TEST(NullPlatformTest, TheMessageLoopRunsPostedTasksInOrderUntilQuitOrNoneIsLeft) {
  NullLaunch launch({"app"});
  Platform& platform = launch.platform();
  std::vector<int> ran;
  platform.PostTask([&] {
    ran.push_back(1);
    // Joins the queue behind task 2, which was posted before the pass began. The pass therefore
    // yields {1, 2} and leaves 3 for the loop.
    platform.PostTask([&] { ran.push_back(3); });
  });
  platform.PostTask([&] { ran.push_back(2); });
  platform.ProcessPendingEvents();  // what a task posts waits for the next call
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  platform.RunMessageLoop();  // returns once nothing is left
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

  platform.PostTask([&] {
    ran.push_back(4);
    // Task 4 still completes; the quit takes effect between tasks, so 5 waits for the next loop.
    platform.QuitMessageLoop();
  });
  platform.PostTask([&] { ran.push_back(5); });
  platform.RunMessageLoop();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4})) << "a quit ends the loop before the next task";
  platform.RunMessageLoop();  // the quit was consumed: this loop runs what is left
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));
}

// Refuses to close until a test sets allow, and counts both callbacks so that a missing or
// repeated one shows.
class RecordingDelegate : public WindowDelegate {
 public:
  bool OnCloseQuery() override {
    ++queries;
    return allow;
  }
  void OnClosed() override { ++closed; }
  bool allow = false;
  int queries = 0;
  int closed = 0;
};

TEST(NullPlatformTest, TheWindowKeepsWhatItIsToldAndClosesThroughItsDelegate) {
  NullLaunch launch({"app"});
  RecordingDelegate delegate;
  std::unique_ptr<NativeWindow> window = launch.platform().CreateMainWindow(&delegate);
  ASSERT_NE(window, nullptr);
  // There is a handle to pass on even though no desktop window stands behind it.
  EXPECT_NE(window->NativeHandle(), nullptr);
  window->SetTitle("Title");
  WindowGeometry geometry;
  geometry.left = 10;
  geometry.top = 20;
  geometry.width = 300;
  geometry.height = 200;
  window->SetGeometry(geometry);
  // Maximizing must not overwrite the geometry: position and size still read back as 10, 20, 300
  // and 200 below.
  window->SetState(WindowState::kMaximized);
  window->Show();
  EXPECT_EQ(window->Title(), "Title");
  int width = 0, height = 0, left = 0, top = 0;
  window->GetSize(&width, &height);
  window->GetPosition(&left, &top);
  EXPECT_EQ((std::vector<int>{left, top, width, height}), (std::vector<int>{10, 20, 300, 200}));
  EXPECT_EQ(window->State(), WindowState::kMaximized);
  EXPECT_FALSE(window->RunShortcut(KeyEventKind::kKeyDown, 0x70, 0));

  window->RequestClose();  // refused
  EXPECT_EQ(delegate.closed, 0);
  delegate.allow = true;
  window->RequestClose();
  window->RequestClose();  // closed already: nobody is asked again
  // Three requests but two queries: one refused, one granted, and none for the window that was
  // already closed.
  EXPECT_EQ(delegate.queries, 2);
  EXPECT_EQ(delegate.closed, 1);
}

// What the runtime does after start-up, on the null port: the window opens, its web view cannot
// be created, the error is reported, the window closes and the loop ends with exit code 1.
TEST(NullPlatformTest, TheRuntimesMainWindowEndsOnItsOwnWithExitCodeOne) {
  // Declared first so that the folder outlives the objects below that use files in it.
  lumo::testing::TempDir dir;
  // The Name entry of the packaged lumo.ini is what the window's caption is compared with further
  // down.
  const std::string exe = lumo::testing::MakePackagedExe(
      dir, "app.exe",
      {{"lumo.ini", "[App]\nID=nulltest\nName=Null App\nDirName=www\n"},
       {"www/index.html", "<html>index</html>"}});
  // A copy, because exe is const and argv needs writable characters.
  std::vector<std::string> argv_storage{exe};
  std::vector<char*> argv{argv_storage[0].data()};
  // Start-up runs over the fakes, which keep its data folder in the test's folder.
  HeadlessPlatform fakes(1, argv.data());
  // Must come before Run: without a root the fakes fail their known-folder lookups.
  fakes.SetFolderRoot(dir.File("home"));
  Startup startup(fakes);
  // Asserted before the form is built, since the form takes the archive, globals and settings from
  // startup.
  ASSERT_EQ(startup.Run(), std::nullopt);

  // A second platform for the same executable: the fakes carry start-up, and the window runs on
  // the null port, which could not have answered KnownFolderPath.
  NullLaunch launch({exe});
  // Declared after launch and startup, so it is destroyed before the platform and the start-up
  // state it was handed.
  MainWindow form(launch.platform(), startup.archive(), startup.globals(), startup.settings());
  // Succeeds although the engine cannot create an environment; the failure shows in the exit code,
  // not in this status.
  ASSERT_TRUE(form.FormCreate().ok());
  EXPECT_EQ(form.Caption(), "Null App");
  // The test requests no quit itself. The loop also returns when its queue runs dry, so its return
  // alone does not prove that the window closed, and the last check looks at the form for that.
  launch.platform().RunMessageLoop();
  EXPECT_EQ(form.ExitCode(), 1);
  EXPECT_EQ(form.external_module(), nullptr) << "the window did not close";
}

}  // namespace
}  // namespace lumo::port
