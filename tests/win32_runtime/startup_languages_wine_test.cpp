// The Windows runtime's first exit under Wine: run with nothing appended, it shows message 5
// ("not a valid application") in the user's language, captioned with that language's "Error",
// and ends when the dialog is answered. Wine takes a process's locale from LC_ALL once, when it
// starts, and only a Unix program started from here gets this process's environment: each
// runtime is started through the Wine loader itself, with LC_ALL set for it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "port/os/win32_text.h"
#include "startup/localized_messages.h"

namespace lumo {
namespace {

using os::Narrow;
using os::Widen;

// The Unix path of the Wine loader that runs this process (Z: is the Unix root); empty outside
// Wine.
std::wstring WineLoader() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return {};
  const wchar_t* candidates[] = {sizeof(void*) == 8 ? L"Z:\\usr\\lib\\wine\\wine64"
                                                    : L"Z:\\usr\\lib\\wine\\wine",
                                 sizeof(void*) == 8 ? L"Z:\\usr\\bin\\wine64" : L"Z:\\usr\\bin\\wine"};
  for (const wchar_t* candidate : candidates) {
    if (GetFileAttributesW(candidate) != INVALID_FILE_ATTRIBUTES) return candidate;
  }
  return {};
}

std::string WindowText(HWND window) {
  wchar_t text[1024] = {};
  const int n = GetWindowTextW(window, text, 1024);
  return Narrow(std::wstring(text, n > 0 ? n : 0));
}

struct FoundDialog {
  std::string caption;
  HWND window = nullptr;
  std::vector<std::string> texts;  // of its child windows (the message, the button)
};

BOOL CALLBACK CollectChildText(HWND child, LPARAM param) {
  reinterpret_cast<FoundDialog*>(param)->texts.push_back(WindowText(child));
  return TRUE;
}

BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<FoundDialog*>(param);
  if (!IsWindowVisible(window) || WindowText(window) != found->caption) return TRUE;
  found->window = window;
  EnumChildWindows(window, CollectChildText, param);
  return FALSE;
}

// A visible top-level window captioned `caption`; its children's texts. (The callbacks are
// functions: a lambda does not convert to a 32-bit CALLBACK pointer.)
FoundDialog FindDialog(const std::string& caption) {
  FoundDialog found;
  found.caption = caption;
  EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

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

    FoundDialog dialog;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      dialog = FindDialog(caption);
      if (dialog.window != nullptr) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(dialog.window, nullptr) << "no dialog captioned " << caption;
    EXPECT_NE(std::find(dialog.texts.begin(), dialog.texts.end(), message), dialog.texts.end())
        << "the dialog does not say: " << message;

    // Answered, the dialog goes and the runtime with it.
    PostMessageW(dialog.window, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(dialog.window, WM_CLOSE, 0, 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      gone = !IsWindow(dialog.window);
    }
    EXPECT_TRUE(gone) << "the dialog stayed after it was answered";
  }
}

}  // namespace
}  // namespace lumo
