// The gtk port's entries that need no display: locale language, environment,
// known folders, the instance lock across processes, and the start without a
// display.
#include "port/gtk/gtk_platform.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "port/gtk/instance_lock.h"
#include "port/gtk/locale_language.h"
#include "port/gtk/desktop_test_support.h"
#include "test_support.h"

namespace lumo::port {
namespace {

using lumo::testing::TempDir;

using testing::ScopedEnv;

// Runs `body` in a forked child and answers its exit code (-1 when it did not exit).
int ExitCodeOfChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// In a child: 1 when another process holds the lock, 0 when the child got it, 2 on failure.
int ChildTriesLock(const std::string& name) {
  return ExitCodeOfChild([&] {
    char program[] = "lumo-test";
    char* argv[] = {program, nullptr};
    bool held = false;
    auto lock = CreateGtkPlatform(1, argv)->AcquireInstanceLock(name, &held);
    return lock == nullptr ? 2 : held ? 1 : 0;
  });
}

std::unique_ptr<Platform> NewPlatform() {
  static char program[] = "lumo-test";
  static char* argv[] = {program, nullptr};
  return CreateGtkPlatform(1, argv);
}

TEST(LanguageOfLocaleTest, TakesTheLettersBeforeTerritoryCodesetOrModifier) {
  const struct {
    const char* locale;
    const char* expected;
  } cases[] = {
      {"es_MX.UTF-8", "es"},   {"pt_BR", "pt"},    {"de_DE@euro", "de"},
      {"sr@latin", "sr"},      {"fr.UTF-8", "fr"}, {"en", "en"},
      {"ast_ES", "ast"},       {"EN_us", "en"},    {"C", ""},
      {"C.UTF-8", ""},         {"POSIX", ""},      {"", ""},
      {"english", ""},         {"e1_XX", ""},      {"_US", ""},
      {"zh_CN.GB18030", "zh"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageOfLocale(c.locale), c.expected) << c.locale;
  }
}

TEST(LanguageOfLocaleTest, FirstSetAndNonEmptyVariableDecides) {
  const struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, "es_ES.UTF-8", "es"},
      {"", "", "it_IT", "it"},  // empty counts as unset
      {"fr_FR", "de_DE", "es_ES", "fr"},
      {nullptr, "de_DE", "es_ES", "de"},
      {"C", nullptr, "es_ES", ""},  // an explicit C locale wins, as in the C library
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageOfLocaleVariables(c.lc_all, c.lc_messages, c.lang), c.expected)
        << (c.lc_all ? c.lc_all : "(unset)") << " / " << (c.lc_messages ? c.lc_messages : "(unset)")
        << " / " << (c.lang ? c.lang : "(unset)");
  }
}

TEST(GtkPlatformTest, ProcessEntriesWorkOnTheRealProcess) {
  char program[] = "/opt/app/lumo";
  char first[] = "app.id";
  char second[] = "lumo:///page two.html";
  char empty[] = "";
  char* argv[] = {program, first, second, empty, nullptr};
  auto platform = CreateGtkPlatform(4, argv);
  EXPECT_EQ(platform->Name(), "gtk");
  EXPECT_EQ(platform->CommandLineArguments(),
            (std::vector<std::string>{"app.id", "lumo:///page two.html", ""}));
  EXPECT_EQ(platform->ExecutablePath(), std::filesystem::canonical("/proc/self/exe").string());

  ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", "pt_BR.UTF-8");
  EXPECT_EQ(platform->UserLanguageCode(), "pt");

  ScopedEnv variable("LUMO_GTK_TEST_VARIABLE", nullptr);
  ASSERT_TRUE(platform->SetEnv("LUMO_GTK_TEST_VARIABLE", "a=b c").ok());
  ASSERT_NE(std::getenv("LUMO_GTK_TEST_VARIABLE"), nullptr);  // the real environment
  EXPECT_STREQ(std::getenv("LUMO_GTK_TEST_VARIABLE"), "a=b c");
  ASSERT_TRUE(platform->SetEnv("LUMO_GTK_TEST_VARIABLE", "").ok());
  EXPECT_EQ(platform->GetEnv("LUMO_GTK_TEST_VARIABLE"), std::optional<std::string>(""));
  ASSERT_TRUE(platform->UnsetEnv("LUMO_GTK_TEST_VARIABLE").ok());
  EXPECT_EQ(platform->GetEnv("LUMO_GTK_TEST_VARIABLE"), std::nullopt);
  EXPECT_EQ(std::getenv("LUMO_GTK_TEST_VARIABLE"), nullptr);
  for (const char* bad : {"", "A=B"}) {
    EXPECT_EQ(platform->SetEnv(bad, "x").code(), Status::Code::kInvalidArgument) << bad;
  }

  // ELF executables carry no version information: that is said, not an empty success.
  std::string version = "stale";
  const Status versioned = platform->ExecutableProductVersion(&version);
  EXPECT_EQ(versioned.code(), Status::Code::kNotSupported);
  EXPECT_EQ(versioned.message(), "gtk: version information of executables is not supported");
  EXPECT_EQ(version, "");
}

// Ctrl+C in dev mode: the signal becomes a call on the loop, and the default comes back when
// the handler is taken away (checked in a child, which the restored default ends).
TEST(GtkPlatformTest, InterruptsRunTheHandlerOnTheLoop) {
  auto platform = NewPlatform();
  int interrupts = 0;
  platform->SetOnInterrupt([&] { ++interrupts; });
  raise(SIGINT);
  EXPECT_TRUE(testing::PumpUntil([&] { return interrupts == 1; }));
  raise(SIGTERM);
  EXPECT_TRUE(testing::PumpUntil([&] { return interrupts == 2; }));
  platform->SetOnInterrupt(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    raise(SIGINT);
    _exit(0);  // reached only if SIGINT were still caught
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
}

TEST(GtkPlatformTest, KnownFoldersEndWithSlashAndFollowTheEnvironment) {
  TempDir dir;
  const std::string base = dir.path().string();
  auto platform = NewPlatform();
  // Set after the platform exists and after GLib may have read them: the
  // answer must follow the environment of the moment.
  std::string ignored;
  ASSERT_TRUE(platform->KnownFolderPath(KnownFolder::kLocalAppData, &ignored).ok());
  ScopedEnv data("XDG_DATA_HOME", (base + "/data").c_str());
  ScopedEnv config("XDG_CONFIG_HOME", (base + "/config/").c_str());
  ScopedEnv tmp("TMPDIR", (base + "/tmp").c_str());

  const struct {
    KnownFolder folder;
    std::string expected;  // empty: only the form is checked
  } cases[] = {
      {KnownFolder::kLocalAppData, base + "/data/"},
      {KnownFolder::kRoamingAppData, base + "/config/"},
      {KnownFolder::kTemp, base + "/tmp/"},
      {KnownFolder::kExecutable,
       std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/"},
      {KnownFolder::kDocuments, ""},
      {KnownFolder::kDesktop, ""},
  };
  for (const auto& c : cases) {
    std::string path;
    ASSERT_TRUE(platform->KnownFolderPath(c.folder, &path).ok()) << static_cast<int>(c.folder);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/') << path;
    EXPECT_EQ(path.back(), '/') << path;
    EXPECT_EQ(path.find("//"), std::string::npos) << path;
    if (!c.expected.empty()) {
      EXPECT_EQ(path, c.expected);
    }
  }
}

TEST(GtkInstanceLockTest, FileNamesAreSafeAndNeverShared) {
  const std::string long_name(1000, 'x');
  const std::string names[] = {"",    ".",   "..",       "a/b",     "a:b",          "a_b",
                               "A_b", "x y", "\xC3\xBC", long_name, long_name + "y"};
  std::set<std::string> files;
  for (const auto& name : names) {
    const std::string file = InstanceLockFileName(name);
    EXPECT_EQ(file.find('/'), std::string::npos) << file;
    EXPECT_LE(file.size(), 255u) << file;
    EXPECT_TRUE(files.insert(file).second) << "shared file " << file;
  }
  EXPECT_NE(InstanceLockFileName("com.example.app").find("com.example.app"), std::string::npos);
}

TEST(GtkInstanceLockTest, OtherProcessesSeeTheLockUntilItIsReleased) {
  TempDir runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
  auto platform = NewPlatform();

  bool held = true;
  auto lock = platform->AcquireInstanceLock("com.example/app", &held);
  ASSERT_NE(lock, nullptr);
  EXPECT_FALSE(held);
  EXPECT_EQ(ChildTriesLock("com.example/app"), 1);
  // A name that cleans to the same characters is another lock.
  EXPECT_EQ(ChildTriesLock("com.example:app"), 0);
  EXPECT_EQ(ChildTriesLock("com.example_app"), 0);

  // The file lives in the user's runtime folder.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(runtime.path())) {
    files += entry.path().filename().string().find("com.example_app") != std::string::npos;
  }
  EXPECT_GE(files, 1);

  lock.reset();
  EXPECT_EQ(ChildTriesLock("com.example/app"), 0);
}

TEST(GtkInstanceLockTest, AKilledHolderLeavesTheLockFree) {
  TempDir runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool held = true;
    auto lock = NewPlatform()->AcquireInstanceLock("killed.app", &held);
    const char answer = lock != nullptr && !held ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  ASSERT_EQ(answer, 'y');

  auto platform = NewPlatform();
  bool held = false;
  auto lock = platform->AcquireInstanceLock("killed.app", &held);
  EXPECT_TRUE(held);  // the child holds it

  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  lock = platform->AcquireInstanceLock("killed.app", &held);
  ASSERT_NE(lock, nullptr);
  EXPECT_FALSE(held);
}

TEST(GtkInstanceLockTest, UsesTheTempFolderWithoutARuntimeFolder) {
  TempDir tmp;
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv env("TMPDIR", tmp.path().c_str());
  bool held = true;
  auto lock = NewPlatform()->AcquireInstanceLock("com.example.app", &held);
  ASSERT_NE(lock, nullptr);
  EXPECT_FALSE(held);
  const std::string expected =
      std::to_string(getuid()) + "-" + InstanceLockFileName("com.example.app");
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / expected)) << expected;
  EXPECT_EQ(ChildTriesLock("com.example.app"), 1);
}

// Start-up may show its first dialog on a machine without a display: it must
// neither hang nor crash, and the message must still reach the user; the
// clipboard, which needs a display too, fails instead of hanging. Exits 0
// when the entries answered as they should.
void StartWithoutDisplay() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  auto platform = NewPlatform();
  MessageDialogSpec request;
  request.caption = "Erreur";
  request.text = "Ce n'est pas une application valide.";
  request.type = DialogType::kError;
  request.buttons = {{DialogButton::kYes, "J'accepte", kMrYes}};
  request.escape_result = kMrAbort;
  const ModalResult result = platform->ShowMessageDialog(request);
  const bool no_window = platform->CreateMainWindow(nullptr) == nullptr;
  std::string text = "stale";
  const bool no_clipboard = !platform->WriteClipboardText("x").ok() &&
                            !platform->ReadClipboardText(&text).ok() && text.empty();
  platform->RunMessageLoop();  // returns at once: nothing could end it
  platform->ProcessPendingEvents();
  std::exit(result == kMrAbort && no_window && no_clipboard ? 0 : 1);
}

TEST(GtkNoDisplayTest, DialogsGoToStderrAndWindowsAreRefused) {
  // A fresh process, in which GTK has never started.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartWithoutDisplay(), ::testing::ExitedWithCode(0),
              "Erreur: Ce n.est pas une application valide\\.");
}

}  // namespace
}  // namespace lumo::port
