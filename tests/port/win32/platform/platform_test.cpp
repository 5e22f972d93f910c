// The win32 Platform's own entries under Wine: environment, folders, the instance mutex,
// processes and their command lines, command output, the shell, window captions and the
// user-interface loop with its posted tasks. Some tests start this test binary again as a child
// (Win32PlatformChild.ReportsWhatItSees) and read what the child's platform saw.
#include "port/win32/win32_platform.h"

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "port/os/os_process.h"
#include "port/os/win32_text.h"
#include "test_support.h"
#include "port/win32/support/wine_loader.h"

namespace lumo::port {
namespace {

using os::Narrow;
using os::Widen;
using win32_test::WineLoader;

constexpr char kChildFilter[] = "--gtest_filter=Win32PlatformChild.ReportsWhatItSees";
// Tell the child where to write its report, and which file to wait for first.
constexpr char kReportVariable[] = "LUMO_TEST_CHILD_REPORT";
constexpr char kWaitForVariable[] = "LUMO_TEST_CHILD_WAIT_FOR";
// The child's exit code when the file it waited for appeared.
constexpr int kSawTheFile = 5;

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(Widen(utf8));
}

bool Exists(const std::string& path) { return std::filesystem::exists(PathOf(path)); }

std::string RandomName(const char* prefix) {
  std::random_device random;
  return prefix + std::to_string(random()) + std::to_string(random());
}

// What a child reported: its language code and its arguments after the filter.
struct ChildReport {
  std::string language;
  std::vector<std::string> arguments;
};

// The report's format: the language code, a line break, then each argument as
// "<length>:<bytes>" (arguments may hold line breaks).
std::string FormatReport(const std::string& language, const std::vector<std::string>& arguments) {
  std::string text = language + "\n";
  for (const std::string& argument : arguments) {
    text += std::to_string(argument.size()) + ":" + argument;
  }
  return text;
}

bool ParseReport(const std::string& text, ChildReport* report) {
  const size_t line_end = text.find('\n');
  if (line_end == std::string::npos) return false;
  report->language = text.substr(0, line_end);
  for (size_t pos = line_end + 1; pos < text.size();) {
    const size_t colon = text.find(':', pos);
    if (colon == std::string::npos) return false;
    const size_t length = std::stoul(text.substr(pos, colon - pos));
    report->arguments.push_back(text.substr(colon + 1, length));
    pos = colon + 1 + length;
  }
  return true;
}

// Starts this binary as the reporting child with `arguments` after the filter, waits for it and
// reads its report. `variables` are set in this process around the start, so the child
// inherits them.
::testing::AssertionResult RunChild(Win32Platform& platform,
                                    const std::vector<std::string>& arguments,
                                    std::vector<std::pair<std::string, std::string>> variables,
                                    ChildReport* report) {
  lumo::testing::TempDir dir;
  const std::string report_path = Narrow(dir.path().wstring()) + "\\report.txt";
  variables.emplace_back(kReportVariable, report_path);
  for (const auto& [name, value] : variables) {
    if (!platform.SetEnv(name, value).ok()) return ::testing::AssertionFailure() << name;
  }
  ProcessSpec request;
  request.program = platform.ExecutablePath();
  request.arguments = {kChildFilter};
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.wait = true;
  request.hidden = true;
  ProcessResult result;
  const Status status = platform.StartProcess(request, &result);
  for (const auto& variable : variables) EXPECT_TRUE(platform.UnsetEnv(variable.first).ok());
  if (!status.ok()) return ::testing::AssertionFailure() << status.message();
  if (!result.started || result.exit_code != 0) {
    return ::testing::AssertionFailure() << "the child ended with " << result.exit_code;
  }
  std::ifstream in(dir.path() / "report.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!ParseReport(text, report)) return ::testing::AssertionFailure() << "report: " << text;
  return ::testing::AssertionSuccess();
}

// Not a test of its own: the child the tests above start. It waits for a file when asked to
// (exiting with kSawTheFile once it appears), else writes what its platform sees.
TEST(Win32PlatformChild, ReportsWhatItSees) {
  Win32Platform platform;
  const std::optional<std::string> report_path = platform.GetEnv(kReportVariable);
  if (!report_path) GTEST_SKIP() << "runs only as a child of the other tests";
  if (const std::optional<std::string> wait_for = platform.GetEnv(kWaitForVariable)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(*wait_for) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ExitProcess(Exists(*wait_for) ? kSawTheFile : 1);
  }
  std::vector<std::string> arguments = platform.CommandLineArguments();
  ASSERT_FALSE(arguments.empty());
  ASSERT_EQ(arguments.front(), kChildFilter);
  arguments.erase(arguments.begin());
  // Written beside it and renamed, so a parent polling for the report never reads half of it.
  const std::string part = *report_path + ".part";
  {
    std::ofstream out(PathOf(part), std::ios::binary);
    out << FormatReport(platform.UserLanguageCode(), arguments);
  }
  ASSERT_TRUE(MoveFileExW(Widen(part).c_str(), Widen(*report_path).c_str(),
                          MOVEFILE_REPLACE_EXISTING));
}

// ---- Process and environment -----------------------------------------------------------------

TEST(Win32PlatformTest, NamesItselfAndKnowsItsExecutable) {
  Win32Platform platform;
  EXPECT_EQ(platform.Name(), "win32");
  const std::string exe = platform.ExecutablePath();
  EXPECT_TRUE(Exists(exe)) << exe;
  EXPECT_EQ(PathOf(exe).filename(), L"lumo_win32_platform_tests.exe");
}

// The test program has no version information (the runtime's is read through the packaged
// application, RuntimeWineTest): that is a failure, not an empty version.
TEST(Win32PlatformTest, AnExecutableWithoutVersionInformationSaysSo) {
  Win32Platform platform;
  std::string version = "stale";
  const Status status = platform.ExecutableProductVersion(&version);
  EXPECT_EQ(status.code(), Status::Code::kNotFound) << status.message();
  EXPECT_EQ(version, "");
}

// Text goes to the clipboard as Unicode text and comes back whole, through the port and through
// the clipboard functions any program would use; a clipboard without text reads as "".
TEST(Win32PlatformTest, ClipboardTextComesBackWhole) {
  Win32Platform platform;
  const std::string texts[] = {"plain", "a\r\nb\tGr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD \xF0\x9F\x98\x80", ""};
  for (const std::string& text : texts) {
    ASSERT_TRUE(platform.WriteClipboardText(text).ok()) << text;
    std::string read = "stale";
    ASSERT_TRUE(platform.ReadClipboardText(&read).ok()) << text;
    EXPECT_EQ(read, text);
    ASSERT_TRUE(OpenClipboard(nullptr));
    const auto* wide = static_cast<const wchar_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
    EXPECT_EQ(wide != nullptr ? Narrow(wide) : "(none)", text);
    if (wide != nullptr) GlobalUnlock(GetClipboardData(CF_UNICODETEXT));
    CloseClipboard();
  }
  // Another program's bitmap only: no text, and no failure.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  SetClipboardData(CF_BITMAP, CreateBitmap(1, 1, 1, 1, nullptr));
  CloseClipboard();
  std::string read = "stale";
  ASSERT_TRUE(platform.ReadClipboardText(&read).ok());
  EXPECT_EQ(read, "");
}

TEST(Win32PlatformTest, EnvironmentVariablesAreSetReadAndDeleted) {
  Win32Platform platform;
  const std::string name = RandomName("LUMO_TEST_");
  EXPECT_EQ(platform.GetEnv(name), std::nullopt);
  const std::string values[] = {"plain", "Grüße 中文 😀", std::string(5000, 'x'), ""};
  for (const std::string& value : values) {
    ASSERT_TRUE(platform.SetEnv(name, value).ok());
    EXPECT_EQ(platform.GetEnv(name), value);  // an empty value is there, not missing
  }
  EXPECT_TRUE(platform.UnsetEnv(name).ok());
  EXPECT_EQ(platform.GetEnv(name), std::nullopt);
  EXPECT_TRUE(platform.UnsetEnv(name).ok());  // again: nothing to delete is no failure
  for (const std::string bad : {"", "A=B"}) {
    EXPECT_EQ(platform.SetEnv(bad, "v").code(), Status::Code::kInvalidArgument) << bad;
    EXPECT_EQ(platform.UnsetEnv(bad).code(), Status::Code::kInvalidArgument) << bad;
  }
}

TEST(Win32PlatformTest, KnownFoldersExistAndEndWithABackslash) {
  Win32Platform platform;
  const std::pair<KnownFolder, const char*> folders[] = {
      {KnownFolder::kLocalAppData, "local app data"}, {KnownFolder::kRoamingAppData, "app data"},
      {KnownFolder::kDocuments, "documents"},         {KnownFolder::kDesktop, "desktop"},
      {KnownFolder::kTemp, "temp"},                   {KnownFolder::kExecutable, "executable"},
  };
  for (const auto& [folder, what] : folders) {
    SCOPED_TRACE(what);
    std::string path;
    ASSERT_TRUE(platform.KnownFolderPath(folder, &path).ok());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '\\') << path;
    EXPECT_TRUE(std::filesystem::is_directory(PathOf(path))) << path;
  }
  std::string executable_folder;
  ASSERT_TRUE(platform.KnownFolderPath(KnownFolder::kExecutable, &executable_folder).ok());
  EXPECT_EQ(executable_folder + "lumo_win32_platform_tests.exe", platform.ExecutablePath());
}

TEST(Win32PlatformTest, TheInstanceMutexIsSeenUntilItsLastLockGoes) {
  Win32Platform platform;
  const std::string name = RandomName("LumoTestInstance");
  bool held = true;
  std::unique_ptr<InstanceLock> first = platform.AcquireInstanceLock(name, &held);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(held);
  std::unique_ptr<InstanceLock> second = platform.AcquireInstanceLock(name, &held);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(held);
  first.reset();
  std::unique_ptr<InstanceLock> third = platform.AcquireInstanceLock(name, &held);
  EXPECT_TRUE(held);  // the second still holds the name
  second.reset();
  third.reset();
  std::unique_ptr<InstanceLock> fourth = platform.AcquireInstanceLock(name, &held);
  ASSERT_NE(fourth, nullptr);
  EXPECT_FALSE(held);
}

// ---- Command lines ---------------------------------------------------------------------------

// Arguments a parent may pass: spaces, quotes, backslashes before quotes and at the end, empty
// ones, line breaks, characters outside the ANSI code page and the shell's special signs.
const std::vector<std::string> kHardArguments = {
    "plain",          "two words",       "",
    "quote\"inside",  "\"",              "\"\"",
    "back\\slash",    "trailing\\",      "trailing\\\\",
    "space end\\",    "\\\\server\\share\\", "before quote\\\"",
    "three\\\\\\\"q", "tab\there",       "new\nline",
    "Grüße 中文 😀",  "%PATH%",          "a&b|c<d>e^f",
    "-",              "\\",
};

TEST(Win32PlatformTest, QuotedCommandLinesParseBackToTheirArguments) {
  const std::string line = os::QuoteCommandLine(kHardArguments);
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(Widen("program.exe " + line).c_str(), &count);
  ASSERT_NE(words, nullptr);
  std::vector<std::string> parsed;
  for (int i = 1; i < count; ++i) parsed.push_back(Narrow(words[i]));
  LocalFree(words);
  EXPECT_EQ(parsed, kHardArguments) << line;
  // Arguments that need nothing stay as they are (the runtime installer's parameters).
  EXPECT_EQ(os::QuoteCommandLine({"/silent", "/install"}), "/silent /install");
}

TEST(Win32PlatformTest, AChildSeesItsArgumentsExactly) {
  Win32Platform platform;
  ChildReport report;
  ASSERT_TRUE(RunChild(platform, kHardArguments, {}, &report));
  EXPECT_EQ(report.arguments, kHardArguments);
}

// Wine reads the user's locale from the Unix locale variables once, when a process starts. A
// Windows process started by another gets the Unix environment the first Wine process had, not
// its parent's Windows environment, so LC_ALL set here never reaches such a child. A Unix
// program started from here does get the Windows environment as its own: the child is started
// through the Wine loader itself, which hands LC_ALL to the child's locale set-up.
TEST(Win32PlatformTest, UserLanguageCodeIsTheLanguageOfTheUsersLocale) {
  Win32Platform platform;
  const std::string own = platform.UserLanguageCode();
  EXPECT_TRUE(own.empty() || (own.size() == 2 && std::islower(own[0]) && std::islower(own[1])))
      << own;
  const std::wstring loader = WineLoader();
  if (loader.empty()) GTEST_SKIP() << "the locale of a child can be chosen only under Wine";
  const std::pair<const char*, const char*> locales[] = {
      {"es_ES.UTF-8", "es"}, {"de_DE.UTF-8", "de"}, {"zh_CN.UTF-8", "zh"}, {"C", "en"}};
  for (const auto& [locale, language] : locales) {
    SCOPED_TRACE(locale);
    lumo::testing::TempDir dir;
    const std::string report_path = Narrow(dir.path().wstring()) + "\\report.txt";
    ASSERT_TRUE(platform.SetEnv(kReportVariable, report_path).ok());
    ASSERT_TRUE(platform.SetEnv("LC_ALL", locale).ok());
    std::wstring command_line = L"wine64 " + Widen(os::QuoteCommandLine(
                                                 {platform.ExecutablePath(), kChildFilter}));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(loader.c_str(), command_line.data(), nullptr, nullptr,
                                        FALSE, 0, nullptr, nullptr, &startup, &process);
    EXPECT_TRUE(platform.UnsetEnv("LC_ALL").ok());
    EXPECT_TRUE(platform.UnsetEnv(kReportVariable).ok());
    ASSERT_TRUE(started) << GetLastError();
    // A Unix program started this way gives no process handle to wait on: the report is.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    ChildReport report;
    while (std::chrono::steady_clock::now() < deadline &&
           !ParseReport(lumo::testing::ReadFile(report_path), &report)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(report.language, language);
  }
}

// ---- Processes, commands, shell --------------------------------------------------------------

TEST(Win32PlatformTest, CommandOutputComesThroughTheCommandInterpreter) {
  Win32Platform platform;
  std::string output;
  ASSERT_TRUE(platform.RunCommandOutput({"echo hello", "", false}, &output).ok());
  EXPECT_EQ(output, "hello\r\n");
}

TEST(Win32PlatformTest, StartProcessWaitsForTheExitCode) {
  Win32Platform platform;
  ProcessSpec request;
  request.program = "cmd.exe";
  request.arguments = {"/C", "exit 3"};
  request.wait = true;
  request.hidden = true;
  ProcessResult result;
  ASSERT_TRUE(platform.StartProcess(request, &result).ok());
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 3);

  request.program = "C:\\no such folder\\no such program.exe";
  const Status status = platform.StartProcess(request, &result);
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(result.started);
  EXPECT_NE(status.message().find("no such program.exe"), std::string::npos) << status.message();
}

// While it waits, the thread's messages keep running: here a posted task makes the file the
// child waits for, so the child can only end if the task ran during the wait.
TEST(Win32PlatformTest, StartProcessKeepsTheInterfaceAliveWhileItWaits) {
  Win32Platform platform;
  lumo::testing::TempDir dir;
  const std::string flag = Narrow(dir.path().wstring()) + "\\flag";
  ASSERT_TRUE(platform.SetEnv(kWaitForVariable, flag).ok());
  ASSERT_TRUE(platform.SetEnv(kReportVariable, flag + ".report").ok());
  std::thread poster([&platform, flag] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform.PostTask([flag] { std::ofstream(PathOf(flag)) << "here"; });
  });
  ProcessSpec request;
  request.program = platform.ExecutablePath();
  request.arguments = {kChildFilter};
  request.wait = true;
  request.hidden = true;
  ProcessResult result;
  const Status status = platform.StartProcess(request, &result);
  poster.join();
  EXPECT_TRUE(platform.UnsetEnv(kWaitForVariable).ok());
  EXPECT_TRUE(platform.UnsetEnv(kReportVariable).ok());
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(result.exit_code, kSawTheFile);
}

TEST(Win32PlatformTest, ShellExecuteStartsProgramsAndGivesTheSystemsReason) {
  Win32Platform platform;
  lumo::testing::TempDir dir;
  const std::string report = Narrow(dir.path().wstring()) + "\\report.txt";
  ASSERT_TRUE(platform.SetEnv(kReportVariable, report).ok());
  const Status status =
      platform.ShellExecute(platform.ExecutablePath(), std::string(kChildFilter) + " \"a b\" c");
  EXPECT_TRUE(platform.UnsetEnv(kReportVariable).ok());
  ASSERT_TRUE(status.ok()) << status.message();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ChildReport parsed;
  while (std::chrono::steady_clock::now() < deadline &&
         !ParseReport(lumo::testing::ReadFile(report), &parsed)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(parsed.arguments, (std::vector<std::string>{"a b", "c"}));

  // A missing file or folder: the system's text alone, as the page receives it.
  const std::string missing_file = Narrow(dir.path().wstring()) + "\\nothing.txt";
  const std::pair<std::string, DWORD> missing[] = {
      {missing_file, ERROR_FILE_NOT_FOUND},
      {"C:\\no such folder\\nothing.txt", ERROR_PATH_NOT_FOUND}};
  for (const auto& [target, error] : missing) {
    SCOPED_TRACE(target);
    const Status status = platform.ShellExecute(target, "");
    EXPECT_EQ(status.code(), Status::Code::kIOError);
    EXPECT_EQ(status.message(), os::Win32ErrorText(error));
    EXPECT_EQ(platform.ShellOpen(target).message(), os::Win32ErrorText(error));
  }
}

TEST(Win32PlatformTest, WindowCaptionsListShownAndHiddenWindowsWithACaption) {
  Win32Platform platform;
  const std::string caption = RandomName("Lumo caption ");
  HWND hidden = CreateWindowExW(0, L"STATIC", Widen(caption).c_str(), WS_OVERLAPPEDWINDOW, 0, 0,
                                100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND blank = CreateWindowExW(0, L"STATIC", L" \t ", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100,
                               100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hidden, nullptr);
  ASSERT_NE(blank, nullptr);
  std::vector<std::string> captions;
  ASSERT_TRUE(platform.TopLevelWindowCaptions(&captions).ok());
  DestroyWindow(hidden);
  DestroyWindow(blank);
  EXPECT_EQ(std::count(captions.begin(), captions.end(), caption), 1);
  for (const std::string& listed : captions) {
    EXPECT_NE(listed.find_first_not_of(" \t\r\n"), std::string::npos) << "a blank caption";
  }
}

// ---- The user-interface loop -----------------------------------------------------------------

TEST(Win32PlatformTest, TasksFromTwoThreadsRunInOrderOnTheLoopsThread) {
  Win32Platform platform;
  constexpr int kPerThread = 2000;
  const DWORD ui_thread = GetCurrentThreadId();
  std::vector<std::pair<int, int>> ran;  // (thread, sequence number); touched on this thread only
  std::atomic<int> off_thread{0};
  auto post_all = [&](int thread) {
    for (int i = 0; i < kPerThread; ++i) {
      platform.PostTask([&, thread, i] {
        if (GetCurrentThreadId() != ui_thread) ++off_thread;
        ran.emplace_back(thread, i);
      });
    }
  };
  std::thread first(post_all, 0);
  std::thread second(post_all, 1);
  first.join();
  second.join();
  platform.PostTask([&] { platform.QuitMessageLoop(); });
  platform.RunMessageLoop();
  EXPECT_EQ(off_thread.load(), 0);
  ASSERT_EQ(ran.size(), 2u * kPerThread);
  int next[2] = {0, 0};
  for (const auto& [thread, i] : ran) {
    ASSERT_EQ(i, next[thread]) << "thread " << thread;
    ++next[thread];
  }
}

// Dev mode's reload: changes anywhere in the tree reach the loop's thread, one report per burst;
// nothing comes once the watch is gone.
TEST(Win32PlatformTest, FolderWatchReportsChangesInTheTreeOnTheLoop) {
  Win32Platform platform;
  lumo::testing::TempDir dir;
  lumo::testing::WriteFile(dir.File("www/index.html"), "<p>");
  const DWORD ui_thread = GetCurrentThreadId();
  int reports = 0;
  bool on_ui_thread = true;
  std::unique_ptr<FolderWatch> watch;
  ASSERT_TRUE(platform
                  .WatchFolder(dir.File("www"),
                               [&] {
                                 ++reports;
                                 on_ui_thread = on_ui_thread && GetCurrentThreadId() == ui_thread;
                               },
                               &watch)
                  .ok());
  // Runs the loop until a report comes (or 10 s), then 400 ms more to count the burst's reports.
  auto reports_after = [&](const std::function<void()>& change, int seconds = 10) {
    const int before = reports;
    change();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (reports == before && std::chrono::steady_clock::now() < deadline) {
      platform.ProcessPendingEvents();
      Sleep(10);
    }
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < settle) {
      platform.ProcessPendingEvents();
      Sleep(10);
    }
    return reports - before;
  };
  // The subfolder is made once the watch runs: Wine watches only the subfolders it sees made,
  // where Windows watches every one.
  EXPECT_EQ(reports_after([&] { lumo::testing::WriteFile(dir.File("www/js/app.js"), "1;"); }), 1);
  EXPECT_EQ(reports_after([&] {
              for (int i = 0; i < 10; ++i) {
                lumo::testing::WriteFile(dir.File("www/js/app.js"), std::to_string(i));
              }
            }),
            1);
  EXPECT_EQ(reports_after([&] { lumo::testing::WriteFile(dir.File("www/new.css"), "p{}"); }), 1);
  EXPECT_TRUE(on_ui_thread);
  watch.reset();
  EXPECT_EQ(
      reports_after([&] { lumo::testing::WriteFile(dir.File("www/late.css"), "p{}"); }, 1), 0);

  std::unique_ptr<FolderWatch> missing;
  EXPECT_FALSE(platform.WatchFolder(dir.File("nowhere"), [] {}, &missing).ok());
}

TEST(Win32PlatformTest, TasksKeepTheirOrderThroughNestedLoopsAndPostsFromTasks) {
  Win32Platform platform;
  std::vector<std::string> ran;
  platform.PostTask([&] {
    ran.push_back("a starts");
    platform.PostTask([&] { ran.push_back("posted by a"); });
    platform.ProcessPendingEvents();  // as a dialog or a process wait would
    ran.push_back("a ends");
  });
  platform.PostTask([&] { ran.push_back("b"); });
  platform.PostTask([&] { ran.push_back("c"); });
  platform.PostTask([&] { platform.QuitMessageLoop(); });
  platform.RunMessageLoop();
  EXPECT_EQ(ran, (std::vector<std::string>{"a starts", "b", "c", "posted by a", "a ends"}));
}

TEST(Win32PlatformTest, TasksLeftWhenThePlatformGoesAreDroppedUnrun) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  {
    Win32Platform platform;
    platform.PostTask([token = std::move(token), &ran] { ran = true; });
    platform.QuitMessageLoop();  // no loop runs: nothing to end
  }
  EXPECT_TRUE(watch.expired());  // destroyed with the platform
  // The run message sent for it finds no window and no queue.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_FALSE(ran);
  // A new platform on the same thread works as the first did.
  Win32Platform again;
  again.PostTask([&] { ran = true; });
  again.PostTask([&] { again.QuitMessageLoop(); });
  again.RunMessageLoop();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace lumo::port
