// The flow for a missing engine runtime, through the headless fakes: every path, its dialogs in
// order, what it starts, and what it leaves in the data folder.
#include "startup/runtime_installation.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "fakes/headless_platform.h"
#include "packaged_fixture.h"
#include "startup/localized_messages.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;
using port::HeadlessPlatform;
using testing::MakePackagedExe;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr char kIni[] = "[App]\nID=demo\nName=Demo App\nDirName=www\n";

std::string Message(MessageIndex index) {
  std::string text;
  GetLocalizedMessage(index, "en", &text);
  return text;
}

struct Scenario {
  const char* what;
  std::string settings;       // added to the [App] section
  bool with_installer_entry;  // the archive carries the installer
  bool leftover_installer;    // a file from an earlier attempt is in the data folder
  port::ModalResult answer;   // to the confirmation
  bool installer_starts;      // the user accepts the elevation
  bool installed_afterwards;  // the runtime is there after the installer ran
  // What happened.
  std::vector<std::string> dialogs;  // texts, in order
  bool installer_run;                // started, or tried to
  bool restarted;
  bool data_folder_kept;
  bool installer_file_left;
  const char* installer_content = "";  // of the file the installer was started from
};

class RuntimeInstallationTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(RuntimeInstallationTest, EveryPathEndsTheProcessAsItShould) {
  const Scenario& c = GetParam();
  TempDir dir;
  std::vector<testing::PackagedFile> files = {{"lumo.ini", std::string(kIni) + c.settings},
                                              {"www/index.html", "<html></html>"},
                                              {"WebView2LoaderWin32.dll", "loader-bytes"}};
  if (c.with_installer_entry) files.push_back({"WebView2Installer.exe", "installer-bytes"});
  const std::string exe = MakePackagedExe(dir, "app.exe", files);

  HeadlessPlatform platform(1, const_cast<char**>(std::vector<const char*>{exe.c_str()}.data()));
  platform.SetExecutablePath(exe);
  platform.SetFolderRoot(dir.File("home"));
  platform.engine().runtime_installed_answers = {false, c.installed_afterwards};
  platform.QueueDialogResult(c.answer);
  platform.QueueProcessResult(port::ProcessResult{c.installer_starts, 0});

  // Where the data folder will be, and what an earlier attempt may have left in it.
  std::string local;
  platform.KnownFolderPath(port::KnownFolder::kLocalAppData, &local);
  const std::string data_folder = local + "demo" + static_cast<char>(fs::path::preferred_separator);
  const std::string installer = data_folder + "WebView2Installer.exe";
  if (c.leftover_installer) WriteFile(installer, "leftover-bytes");

  std::string content_when_run;
  platform.on_start_process = [&](const port::ProcessSpec& process) {
    if (process.program == installer) content_when_run = ReadFile(installer);
  };
  // Whether the data folder was there when each dialog showed: a path that deletes it does so
  // before telling the user, so that a process killed at the message starts clean next time.
  std::vector<bool> folder_at_dialog;
  platform.on_show_dialog = [&](const port::MessageDialogSpec&) {
    folder_at_dialog.push_back(fs::is_directory(data_folder));
  };
  Startup startup(platform);
  EXPECT_EQ(startup.Run(), 0) << c.what;
  EXPECT_EQ(content_when_run, c.installer_content) << c.what;

  std::vector<std::string> texts;
  for (const auto& dialog : platform.shown_dialogs) texts.push_back(dialog.text);
  EXPECT_EQ(texts, c.dialogs) << c.what;

  const auto& started = platform.started_processes;
  const bool installer_run = !started.empty() && started[0].program == installer;
  EXPECT_EQ(installer_run, c.installer_run) << c.what;
  if (installer_run) {
    EXPECT_TRUE(started[0].elevated && started[0].wait) << c.what;
    EXPECT_EQ(started[0].arguments, (std::vector<std::string>{"/silent", "/install"})) << c.what;
    ASSERT_EQ(platform.shown_installer_windows.size(), 1u) << c.what;
  }
  const bool restarted = started.size() == 2 && started[1].program == exe &&
                         started[1].arguments.empty() && !started[1].elevated;
  EXPECT_EQ(restarted, c.restarted) << c.what;
  EXPECT_EQ(fs::is_directory(data_folder), c.data_folder_kept) << c.what;
  if (!c.data_folder_kept && !folder_at_dialog.empty()) {
    EXPECT_FALSE(folder_at_dialog.back())
        << c.what << ": the last message came before the deletion";
  }
  EXPECT_EQ(fs::exists(installer), c.installer_file_left) << c.what;
  EXPECT_FALSE(platform.installer_window_open()) << c.what;
}

const std::vector<std::string> kAsked = {Message(kMsgRuntimeInstallQuestion)};

const std::vector<std::string> kCancelled = {Message(kMsgRuntimeInstallQuestion),
                                              Message(kMsgInstallationCancelled)};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Paths, RuntimeInstallationTest,
    ::testing::Values(
        // Each row: what, settings, installer entry, leftover installer, answer, installer starts,
        // installed afterwards, dialogs; then installer run, restarted, data folder kept,
        // installer file left, installer content.
        Scenario{"installer switched off",               "EdgeInstaller=0\n", true,  false,   port::kMrYes,    true,  true,     {Message(kMsgRuntimeRequired)},
                                                         false, false,    true, false},
        Scenario{"declined",                             "",                   true,  false,   port::kMrCancel, true,  true,     {Message(kMsgRuntimeInstallQuestion), Message(kMsgCannotContinue)},
                                                         false, false,    false, false},
        Scenario{"installed and restarted",              "",                   true,  false,   port::kMrYes,    true,  true,     kAsked,
                                                         true,  true,     true, false, "installer-bytes"},
        Scenario{"leftover installer reused",            "",                   true,  true,    port::kMrYes,    true,  true,     kAsked,
                                                         true,  true,     true, false, "leftover-bytes"},
        Scenario{"elevation declined",                   "",                   true,  false,   port::kMrYes,    false, false,    kCancelled,
                                                         true,  false,    false, false, "installer-bytes"},
        Scenario{"installer ran, runtime still missing", "",                   true,  false,   port::kMrYes,    true,  false,    kCancelled,
                                                         true,  false,    false, false, "installer-bytes"},
        Scenario{"installer entry missing",              "",                   false, false,   port::kMrYes,    false, false,    kCancelled,
                                                         true,  false,    false, false, ""}),
    [](const ::testing::TestParamInfo<Scenario>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });
// clang-format on

TEST(SettingsColorTest, SystemColoursResolveAndRgbStays) {
  EXPECT_EQ(ResolveSettingsColor(static_cast<int32_t>(0xFF00001A)).Bgr(), 0x00CC6600u);
  // The settings' order is blue, green, red: 0x00123456 is red 0x56, green 0x34, blue 0x12.
  const Color plain = ResolveSettingsColor(0x00123456);
  EXPECT_EQ(plain.Bgr(), 0x00123456u);
  EXPECT_EQ(plain.Rgb(), 0x00563412u);
  EXPECT_EQ(plain.red(), 0x56);
}

}  // namespace
}  // namespace lumo
