/*
 * Checks HeadlessPlatform, the fake that stands in for a desktop, by calling it as a program would
 * and reading back what it recorded. Each test builds its own platform, scripts answers where it
 * needs them (queued dialog results, typed passwords, a folder root) and compares return values
 * with the fake's lists and the recording delegates. Those delegates count or collect callbacks,
 * which lets a test prove that a callback did not come as well as that it did. Instance lock names
 * are shared between platforms, unlike the other state here, so each lock test uses a name of its
 * own.
 */
#include "fakes/headless_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "util/path_rules.h"
#include "util/utf8_path.h"

namespace lumo::port {
namespace {

// Answers close queries from allow_close and counts both callbacks. It can also own the window it
// listens to, which lets a test destroy that window from inside its own callback.
class RecordingWindowDelegate : public WindowDelegate {
 public:
  bool OnCloseQuery() override {
    ++queries;
    return allow_close;
  }
  void OnClosed() override {
    ++closed;
    // Runs while the window's RequestClose is still on the stack, so the window must not use its
    // own members once OnClosed returns. The delegate itself survives; just the window goes.
    if (destroy_on_close) owned_window.reset();
  }

  bool allow_close = true;
  bool destroy_on_close = false;
  std::unique_ptr<NativeWindow> owned_window;
  int queries = 0;
  int closed = 0;
};

TEST(HeadlessWindowTest, CloseAsksTheDelegateAndClosesOnlyWhenGranted) {
  const struct {
    bool allow;
    bool expect_closed;
    int expect_on_closed;
  } cases[] = {{true, true, 1}, {false, false, 0}};
  for (const auto& c : cases) {
    HeadlessPlatform platform;
    RecordingWindowDelegate delegate;
    delegate.allow_close = c.allow;
    std::unique_ptr<NativeWindow> window = platform.CreateMainWindow(&delegate);
    // Shown first, so that visible() being false after a granted close is the effect of closing
    // and not of a window that was never shown.
    window->Show();
    window->RequestClose();
    EXPECT_EQ(delegate.queries, 1) << "allow=" << c.allow;
    EXPECT_EQ(delegate.closed, c.expect_on_closed) << "allow=" << c.allow;
    // A closed window stays known to the platform for as long as its unique_ptr lives, which is
    // why main_window() can be dereferenced in both rows.
    EXPECT_EQ(platform.main_window()->closed(), c.expect_closed) << "allow=" << c.allow;
    EXPECT_EQ(platform.main_window()->visible(), !c.expect_closed) << "allow=" << c.allow;
  }
}

TEST(HeadlessWindowTest, RefusedCloseCanBeGrantedLaterAndAClosedWindowIsNotAskedAgain) {
  HeadlessPlatform platform;
  RecordingWindowDelegate delegate;
  delegate.allow_close = false;
  std::unique_ptr<NativeWindow> window = platform.CreateMainWindow(&delegate);
  window->RequestClose();
  delegate.allow_close = true;
  window->RequestClose();
  // This request finds the window closed and must add neither a query nor an OnClosed: three
  // requests give two queries (refused, granted) and one close.
  window->RequestClose();
  EXPECT_EQ(delegate.queries, 2);
  EXPECT_EQ(delegate.closed, 1);
}

TEST(HeadlessWindowTest, OwnerMayDestroyTheWindowFromOnClosed) {
  HeadlessPlatform platform;
  RecordingWindowDelegate delegate;
  delegate.destroy_on_close = true;
  // The delegate has to be the sole owner here; a local unique_ptr would keep the window alive
  // through OnClosed and nothing would be tested.
  delegate.owned_window = platform.CreateMainWindow(&delegate);
  delegate.owned_window->RequestClose();
  EXPECT_EQ(delegate.owned_window, nullptr);
  // Destroying the window must also take it off the platform's list, or the platform would keep a
  // dangling pointer.
  EXPECT_EQ(platform.main_window(), nullptr);
  EXPECT_TRUE(platform.windows().empty());
}

TEST(HeadlessWindowTest, WindowMayOutliveItsPlatform) {
  std::unique_ptr<NativeWindow> window;
  {
    // The inner scope ends the platform before the window, the reverse of the other window tests,
    // where the platform is declared first and so dies last.
    HeadlessPlatform platform;
    window = platform.CreateMainWindow(nullptr);
  }
  window.reset();  // must not touch the destroyed platform's list
}

TEST(HeadlessInstanceLockTest, NameIsHeldUntilTheLastLockDies) {
  const std::string name = "lumo-headless-test-lock-release";
  // Two platforms play two processes, yet they see each other's locks: the held names live outside
  // any one platform, and a name is free again when its count of locks drops from 2 through 1 to
  // 0.
  HeadlessPlatform first_process;
  HeadlessPlatform second_process;
  // Starts as the opposite of the expected answer, so a call that left the flag untouched would
  // fail the check.
  bool held = true;
  auto first = first_process.AcquireInstanceLock(name, &held);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(held);

  auto second = second_process.AcquireInstanceLock(name, &held);
  ASSERT_NE(second, nullptr);  // kept even though the name was taken
  EXPECT_TRUE(held);

  first.reset();  // the second lock still holds the name
  EXPECT_TRUE(HeadlessPlatform::InstanceLockHeld(name));
  second.reset();
  EXPECT_FALSE(HeadlessPlatform::InstanceLockHeld(name));

  auto third = first_process.AcquireInstanceLock(name, &held);
  EXPECT_FALSE(held);
}

TEST(HeadlessInstanceLockTest, SimulatedOtherInstanceHoldsTheNameForThatPlatformOnly) {
  const std::string name = "lumo-headless-test-lock-simulated";
  HeadlessPlatform platform;
  platform.SimulateOtherInstance(name);
  bool held = false;
  auto lock = platform.AcquireInstanceLock(name, &held);
  EXPECT_NE(lock, nullptr);
  EXPECT_TRUE(held);
  // Has to go before the next platform asks. The lock is real and visible across platforms, so
  // while it lived the name would be held for that reason and not because of the simulation.
  lock.reset();

  HeadlessPlatform unrelated;
  auto other = unrelated.AcquireInstanceLock(name, &held);
  EXPECT_FALSE(held);
}

TEST(HeadlessDialogTest, UnscriptedDialogAnswersTheDefaultButtonElseTheEscapeResult) {
  const std::vector<MessageDialogButton> yes_no_cancel = {
      {DialogButton::kYes, "Yes", kMrYes},
      {DialogButton::kNo, "No", kMrNo},
      {DialogButton::kCancel, "Cancel", kMrCancel}};
  const struct {
    std::vector<MessageDialogButton> buttons;
    // A zero-based index into buttons. With three buttons, 3 is one past the end, and with none
    // even 0 is out of range; both fall back to escape_result.
    size_t default_button;
    // The out-of-range row uses kMrClose, which belongs to no button in the list, so that answer
    // can have come from this field alone.
    ModalResult escape_result;
    ModalResult expected;
  } cases[] = {
      {yes_no_cancel, 0, kMrCancel, kMrYes},
      {yes_no_cancel, 1, kMrCancel, kMrNo},
      {yes_no_cancel, 3, kMrClose, kMrClose},  // no such button
      {{}, 0, kMrCancel, kMrCancel},           // no buttons at all
  };
  for (const auto& c : cases) {
    HeadlessPlatform platform;
    MessageDialogSpec request;
    request.buttons = c.buttons;
    request.default_button = c.default_button;
    request.escape_result = c.escape_result;
    EXPECT_EQ(platform.ShowMessageDialog(request), c.expected) << "default " << c.default_button;
  }
}

TEST(HeadlessDialogTest, QueuedResultsAnswerInOrderThenTheDefaultReturns) {
  HeadlessPlatform platform;
  MessageDialogSpec request;
  request.caption = "Question";
  request.buttons = {{DialogButton::kOk, "OK", kMrOk}, {DialogButton::kCancel, "Cancel", kMrCancel}};
  platform.QueueDialogResult(kMrCancel);
  // No button of this dialog gives kMrIgnore: a queued result is returned as it stands, without
  // being matched against the buttons.
  platform.QueueDialogResult(kMrIgnore);
  EXPECT_EQ(platform.ShowMessageDialog(request), kMrCancel);
  EXPECT_EQ(platform.ShowMessageDialog(request), kMrIgnore);
  // The queue is empty now. Neither default_button nor escape_result was set, so this answer rests
  // on the spec's own defaults.
  EXPECT_EQ(platform.ShowMessageDialog(request), kMrOk);
  ASSERT_EQ(platform.shown_dialogs.size(), 3u);
  EXPECT_EQ(platform.shown_dialogs[2].caption, "Question");
}

TEST(HeadlessPasswordPromptTest, TypesWholeCharactersAndStopsAtTheFirstAcceptedText) {
  HeadlessPlatform platform;
  std::vector<std::string> asked;
  PasswordPromptSpec request;
  // Called after each typed character with the whole text so far, which makes asked a trace of the
  // typing.
  request.accepts = [&asked](const std::string& text) {
    asked.push_back(text);
    return text == "s\xC3\xA9";  // "sé": the second key types two bytes
  };
  // Refused to its end, so the same prompt moves on to the next queued text with an empty field:
  // accepts then sees "s", not "nos".
  platform.QueuePasswordText("no");
  // The text after the last hex escape must not begin with a hex digit, or the compiler would read
  // it as part of the escape; x is not one.
  platform.QueuePasswordText("s\xC3\xA9xyz");  // the rest after the accepted prefix is dropped
  platform.QueuePasswordText("later");

  EXPECT_EQ(platform.ShowPasswordPrompt(request), kMrOk);
  const std::vector<std::string> expected = {"n", "no", "s", "s\xC3\xA9"};
  EXPECT_EQ(asked, expected);
  // One key release per character, the accepted one included, and none for the x, y and z that
  // were dropped.
  EXPECT_EQ(platform.password_key_releases, expected);

  // "later" is still queued for the next prompt, which it does not satisfy.
  EXPECT_EQ(platform.ShowPasswordPrompt(request), kMrCancel);
  // Each prefix from "l" to "later" was refused, and with no further text queued the prompt ended
  // in kMrCancel.
  EXPECT_EQ(asked.back(), "later");
  EXPECT_EQ(platform.ShowPasswordPrompt(request), kMrCancel);  // nothing typed: closed
  EXPECT_EQ(platform.shown_password_prompts.size(), 3u);
}

TEST(HeadlessKnownFolderTest, FoldersLieUnderTheRootExistAndEndWithTheDelimiter) {
  lumo::testing::TempDir root;
  HeadlessPlatform platform;
  std::string path = "stale";
  // Fails because no folder root is set yet; the failure also has to clear the stale path.
  EXPECT_FALSE(platform.KnownFolderPath(KnownFolder::kLocalAppData, &path).ok());
  EXPECT_EQ(path, "");

  platform.SetFolderRoot(PathToUtf8(root.path()));
  std::vector<std::string> seen;
  for (KnownFolder folder : {KnownFolder::kLocalAppData, KnownFolder::kRoamingAppData,
                             KnownFolder::kDocuments, KnownFolder::kDesktop, KnownFolder::kTemp}) {
    ASSERT_TRUE(platform.KnownFolderPath(folder, &path).ok());
    EXPECT_EQ(path.back(), kPathDelimiter) << path;
    // Searching backwards from position 0 can match at 0 alone, so this is a starts-with test.
    EXPECT_EQ(path.rfind(PathToUtf8(root.path()), 0), 0u) << path;
    EXPECT_TRUE(std::filesystem::is_directory(PathFromUtf8(path))) << path;
    // Compares each folder with those before it, so no two kinds may share a directory.
    for (const std::string& other : seen) EXPECT_NE(path, other);
    seen.push_back(path);
  }
}

TEST(HeadlessKnownFolderTest, ExecutableFolderFollowsTheExecutablePath) {
  // A non-const string, because argv needs writable char pointers; it must stay alive and
  // unchanged while argv points into it.
  std::string program = std::string("bin") + kPathDelimiter + "app";
  char* argv[] = {program.data()};
  HeadlessPlatform platform(1, argv);
  std::string path;
  // Works without a folder root, unlike the folders above: the answer is the executable path cut
  // after its last delimiter.
  ASSERT_TRUE(platform.KnownFolderPath(KnownFolder::kExecutable, &path).ok());
  EXPECT_EQ(path, std::string("bin") + kPathDelimiter);

  platform.SetExecutablePath("app");  // no folder part at all
  EXPECT_FALSE(platform.KnownFolderPath(KnownFolder::kExecutable, &path).ok());
}

TEST(HeadlessKnownFolderTest, OneFolderCanBeOverriddenOrMadeToFail) {
  HeadlessPlatform platform;
  std::string path;
  // An override needs no folder root either, and the missing delimiter is added to it.
  platform.SetKnownFolder(KnownFolder::kDocuments, "docs");
  ASSERT_TRUE(platform.KnownFolderPath(KnownFolder::kDocuments, &path).ok());
  EXPECT_EQ(path, std::string("docs") + kPathDelimiter);

  // Set after the override, and it wins over it.
  platform.FailKnownFolder(KnownFolder::kDocuments);
  EXPECT_EQ(platform.KnownFolderPath(KnownFolder::kDocuments, &path).code(),
            Status::Code::kIOError);
  EXPECT_EQ(path, "");
}

TEST(HeadlessMessageLoopTest, LoopRunsTasksUntilQuitAndReturnsWhenNothingIsQueued) {
  HeadlessPlatform platform;
  platform.RunMessageLoop();  // nothing queued, no quit: returns

  std::vector<int> ran;
  platform.PostTask([&] { ran.push_back(1); });
  platform.PostTask([&] {
    ran.push_back(2);
    // Lets the current task finish but stops the loop before the next, so task 3 stays queued.
    platform.QuitMessageLoop();
  });
  platform.PostTask([&] { ran.push_back(3); });
  platform.RunMessageLoop();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(platform.pending_tasks(), 1u);

  platform.RunMessageLoop();  // the quit was consumed: the next loop runs the rest
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(HeadlessMessageLoopTest, QuitBeforeTheLoopEndsItAtOnce) {
  HeadlessPlatform platform;
  bool ran = false;
  platform.PostTask([&] { ran = true; });
  // A quit requested while no loop runs is remembered, and it beats the task that was queued
  // earlier.
  platform.QuitMessageLoop();
  platform.RunMessageLoop();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(platform.loop_running());
}

TEST(HeadlessMessageLoopTest, PendingEventsRunOnlyWhatWasQueuedBefore) {
  HeadlessPlatform platform;
  int runs = 0;
  // Each run queues another, so ProcessPendingEvents must fix its amount of work on entry;
  // draining until empty would never return. A std::function, because a lambda held in auto could
  // not name itself.
  std::function<void()> repost = [&] {
    ++runs;
    platform.PostTask(repost);
  };
  platform.PostTask(repost);
  platform.ProcessPendingEvents();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(platform.pending_tasks(), 1u);
}

class RecordingTrayDelegate : public TrayDelegate {
 public:
  void OnMenuItemClicked(int id) override { clicked.push_back(id); }
  void OnTrayIconClicked() override { ++icon_clicks; }
  std::vector<int> clicked;
  int icon_clicks = 0;
};

// Builds one menu entry. The caption "-" makes a separator, and an entry with children acts as a
// submenu header.
MenuItemSpec Item(int id, const std::string& caption, bool enabled = true,
                  std::vector<MenuItemSpec> children = {}) {
  MenuItemSpec item;
  item.id = id;
  item.caption = caption;
  item.enabled = enabled;
  item.children = std::move(children);
  return item;
}

// A click counts when the item exists, is enabled, is neither a separator nor a submenu header,
// and sits under no disabled menu. Main and tray menu must agree on each id.
TEST(HeadlessMenuTest, OnlyItemsTheUserCouldReachReportAClick) {
  const std::vector<MenuItemSpec> items = {
      Item(1, "&File", true, {Item(11, "&Open"), Item(12, "-"), Item(13, "&Save", false)}),
      Item(2, "&Tools", false, {Item(21, "&Options")}),
      Item(3, "&About")};

  const struct {
    int id;
    bool reported;
  } cases[] = {
      {11, true},   // enabled item in a submenu
      {3, true},    // top-level item
      {12, false},  // separator
      {13, false},  // disabled item
      {21, false},  // enabled item under a disabled menu
      {1, false},   // a submenu header opens its submenu
      {99, false},  // no such item
  };
  HeadlessPlatform platform;
  RecordingTrayDelegate delegate;
  std::unique_ptr<NativeWindow> window = platform.CreateMainWindow(nullptr);
  ASSERT_TRUE(platform.SetMainMenu(window.get(), items, &delegate).ok());
  ASSERT_TRUE(platform.SetTrayMenu(items).ok());
  // The tray menu's clicks go to the delegate given here, since SetTrayMenu takes none.
  ASSERT_TRUE(platform.ShowTrayIcon("tip", "", &delegate).ok());
  for (const auto& c : cases) {
    delegate.clicked.clear();
    EXPECT_EQ(platform.ClickMenuItem(c.id), c.reported) << "main menu, id " << c.id;
    EXPECT_EQ(platform.ClickTrayMenuItem(c.id), c.reported) << "tray menu, id " << c.id;
    // Both menus report to this one delegate, hence 2 for a reachable id: one from each menu.
    EXPECT_EQ(delegate.clicked.size(), c.reported ? 2u : 0u) << "id " << c.id;
  }

  // A hidden tray icon cannot be clicked.
  ASSERT_TRUE(platform.HideTrayIcon().ok());
  EXPECT_FALSE(platform.ClickTrayIcon());
  // Id 11 was reported in the loop above, so hiding the icon is what makes the difference.
  EXPECT_FALSE(platform.ClickTrayMenuItem(11));
  EXPECT_EQ(delegate.icon_clicks, 0);
}

class RecordingNotificationDelegate : public NotificationDelegate {
 public:
  void OnNotificationClicked(const std::string& name) override { clicked.push_back(name); }
  std::vector<std::string> clicked;
};

TEST(HeadlessNotificationTest, UnavailableServiceFailsAndClicksReachTheNewestOfThatName) {
  HeadlessPlatform platform;
  RecordingNotificationDelegate older, newer;
  ASSERT_TRUE(platform.ShowNotification({"n", "Title", "Body"}, &older).ok());
  ASSERT_TRUE(platform.ShowNotification({"n", "Title", "Body"}, &newer).ok());
  EXPECT_TRUE(platform.ClickNotification("n"));
  EXPECT_FALSE(platform.ClickNotification("other"));
  // The second notification took over the name, so the first delegate hears nothing.
  EXPECT_TRUE(older.clicked.empty());
  EXPECT_EQ(newer.clicked, std::vector<std::string>{"n"});

  platform.notification_service_available = false;
  EXPECT_FALSE(platform.ShowNotification({"m", "Title", "Body"}, &newer).ok());
  // The failed call is not recorded: still the two from before.
  EXPECT_EQ(platform.shown_notifications.size(), 2u);
}

}  // namespace
}  // namespace lumo::port
