// The Windows runtime's first exit under Wine: run with nothing appended, it shows message 5
// ("not a valid application") in the user's language, captioned with that language's "Error",
// and ends when the dialog is answered. Wine takes a process's locale from LC_ALL once, when it
// starts, and only a Unix program started from here gets this process's environment: each
// runtime is started through the Wine loader itself, with LC_ALL set for it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "port/os/win32_text.h"
#include "port/win32/runtime/wine_dialogs.h"
#include "startup/localized_messages.h"
#include "port/win32/support/wine_loader.h"

namespace lumo {
namespace {

using os::Widen;
using win32_test::WineLoader;

TEST(StartupLanguagesWineTest, NothingAppendedShowsMessage5InTheUsersLanguage) {
  const std::wstring loader = WineLoader();
  if (loader.empty()) GTEST_SKIP() << "the locale of a child can be chosen only under Wine";
  const std::pair<const char*, const char*> locales[] = {{"es_ES.UTF-8", "es"},
                                                         {"fr_FR.UTF-8", "fr"},
                                                         {"de_DE.UTF-8", "de"},
                                                         {"it_IT.UTF-8", "it"},
                                                         {"zh_CN.UTF-8", "zh"}};
  for (const auto& [locale, language] : locales) {
    SCOPED_TRACE(locale);
    std::string caption, message;
    ASSERT_TRUE(GetLocalizedMessage(kMsgErrorCaption, language, &caption).ok());
    ASSERT_TRUE(GetLocalizedMessage(kMsgNotAValidApplication, language, &message).ok());

    SetEnvironmentVariableW(L"LC_ALL", Widen(locale).c_str());
    // The loader finds itself by the name it is started with.
    const std::wstring loader_name = loader.substr(loader.rfind(L'\\') + 1);
    std::wstring command_line = loader_name + L" \"" + Widen(LUMO_RUNTIME_PATH) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(loader.c_str(), command_line.data(), nullptr, nullptr,
                                        FALSE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"LC_ALL", nullptr);
    ASSERT_TRUE(started) << GetLastError();
    // A Unix program started this way gives no process handle to wait on: its dialog is.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    const wine_test::FoundDialog dialog = wine_test::WaitForDialog(caption);
    ASSERT_NE(dialog.window, nullptr) << "no dialog captioned " << caption;
    EXPECT_TRUE(wine_test::Says(dialog, message)) << "the dialog does not say: " << message;

    // Answered, the dialog goes and the runtime with it.
    PostMessageW(dialog.window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(wine_test::WaitGone(dialog.window)) << "the dialog stayed after it was answered";
  }
}

}  // namespace
}  // namespace lumo
