// The win32 start-up windows under Wine: the password prompt typed into from a second thread
// (it closes by itself at the accepted text, stays open otherwise, and answers Cancel when
// dismissed), and the installer window (top-most, undecorated, animated, deaf to closing, gone
// with its object).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "port/win32/win32_ui.h"
#include "port/win32/dialogs/dialog_driver.h"

namespace lumo::port::win32 {
namespace {

using namespace win32_test;  // NOLINT(google-build-using-namespace): the folder's driver

constexpr wchar_t kPromptTitle[] = L"Lumo test: password";

HWND PasswordEdit(HWND dialog) {
  const std::vector<HWND> edits = Children(dialog, L"Edit");
  return edits.empty() ? nullptr : edits.front();
}

void Type(HWND edit, const std::wstring& text) {
  for (const wchar_t c : text) {
    PostMessageW(edit, WM_CHAR, c, 1);
    Pause(10);
  }
}

// A prompt that accepts `password` only, recording every text it was asked about.
struct Prompt {
  explicit Prompt(std::string password) {
    request.caption = "Lumo test: password";
    request.accepts = [this, password = std::move(password)](const std::string& text) {
      asked.push_back(text);
      return text == password;
    };
  }
  PasswordPromptSpec request;
  std::vector<std::string> asked;  // read once the prompt has returned
};

TEST(Win32PasswordPrompt, ClosesWithOkAtTheLastKeyOfThePassword) {
  Prompt prompt("Secret");
  bool masked = false;
  bool open_before_last_key = false;
  ModalResult result;
  {
    DialogResponder responder(kPromptTitle, [&](HWND dialog) {
      HWND edit = PasswordEdit(dialog);
      masked = (GetWindowLongPtrW(edit, GWL_STYLE) & ES_PASSWORD) != 0;
      Type(edit, L"Secre");
      Pause(100);
      open_before_last_key = IsWindow(dialog) && IsWindowVisible(dialog);
      Type(edit, L"t");
    });
    result = ShowPasswordPrompt(prompt.request);
    ASSERT_TRUE(responder.found());
  }
  EXPECT_EQ(result, kMrOk);
  EXPECT_TRUE(masked);
  EXPECT_TRUE(open_before_last_key);
  EXPECT_EQ(prompt.asked, (std::vector<std::string>{"S", "Se", "Sec", "Secr", "Secre", "Secret"}));
}

// Wrong texts leave the prompt open, whatever ends it then: a text differing in letter case,
// a longer text, the OK button and Enter with a wrong text; then Cancel, Escape or the close
// box answer Cancel.
TEST(Win32PasswordPrompt, StaysOpenForWrongTextsAndAnswersCancelWhenDismissed) {
  enum class Dismiss { kCancelButton, kEscape, kCloseBox };
  struct Case {
    const char* name;
    const wchar_t* typed;
    Dismiss dismiss;
  };
  const Case cases[] = {
      {"letter case differs", L"secret", Dismiss::kCancelButton},
      {"more than the password", L"Secret!", Dismiss::kEscape},
      {"nothing typed", L"", Dismiss::kCloseBox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prompt prompt("Secret");
    bool still_open = false;
    ModalResult result;
    {
      DialogResponder responder(kPromptTitle, [&](HWND dialog) {
        HWND edit = PasswordEdit(dialog);
        Send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed));
        Click(GetDlgItem(dialog, IDOK));
        PressKey(edit, VK_RETURN);
        Pause(150);
        still_open = IsWindow(dialog) && IsWindowVisible(dialog);
        switch (c.dismiss) {
          case Dismiss::kCancelButton:
            Click(GetDlgItem(dialog, IDCANCEL));
            break;
          case Dismiss::kEscape:
            PressKey(edit, VK_ESCAPE);
            break;
          case Dismiss::kCloseBox:
            PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        }
      });
      result = ShowPasswordPrompt(prompt.request);
      ASSERT_TRUE(responder.found());
    }
    EXPECT_TRUE(still_open);
    EXPECT_EQ(result, kMrCancel);
  }
}

// OK asks again: a text refused while typed closes the prompt once it is accepted at OK.
TEST(Win32PasswordPrompt, OkClosesOnlyWhenTheTextIsAccepted) {
  std::atomic<bool> accept{false};
  int asked_at_ok = 0;
  PasswordPromptSpec request;
  request.caption = "Lumo test: password";
  request.accepts = [&](const std::string& text) {
    if (accept) ++asked_at_ok;
    return accept && text == "abc";
  };
  ModalResult result;
  {
    DialogResponder responder(kPromptTitle, [&](HWND dialog) {
      Type(PasswordEdit(dialog), L"abc");
      Pause(100);
      accept = true;
      Click(GetDlgItem(dialog, IDOK));
    });
    result = ShowPasswordPrompt(request);
  }
  EXPECT_EQ(result, kMrOk);
  EXPECT_EQ(asked_at_ok, 1);
}

// The text reaches portable code as UTF-8; an error escaping the check keeps the prompt open.
TEST(Win32PasswordPrompt, AsksInUtf8AndSurvivesAThrowingCheck) {
  std::vector<std::string> asked;
  PasswordPromptSpec request;
  request.caption = "Lumo test: password";
  request.accepts = [&](const std::string& text) -> bool {
    asked.push_back(text);
    if (text == "boom") throw std::runtime_error("the check failed");
    return text == "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC";
  };
  ModalResult result;
  {
    DialogResponder responder(kPromptTitle, [&](HWND dialog) {
      HWND edit = PasswordEdit(dialog);
      Send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"boom"));
      Pause(50);
      Send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"p\u00e4ssw\u00f6rd\u20ac"));
    });
    result = ShowPasswordPrompt(request);
  }
  EXPECT_EQ(result, kMrOk);
  EXPECT_EQ(asked, (std::vector<std::string>{"boom", "p\xC3\xA4ssw\xC3\xB6rd\xE2\x82\xAC"}));
}

// ---- Installer window ------------------------------------------------------------------------

HWND FindInstallerWindow() {
  for (HWND window : ThreadWindows(GetCurrentThreadId(), false)) {
    if (ClassName(window) == L"LumoInstallerWindow") return window;
  }
  return nullptr;
}

// The window's client pixels as 0x00BBGGRR values, read back from its own device context.
std::vector<COLORREF> Pixels(HWND window, int* side) {
  RECT client;
  GetClientRect(window, &client);
  *side = client.right;
  std::vector<COLORREF> pixels;
  HDC dc = GetDC(window);
  for (int y = 0; y < client.bottom; ++y) {
    for (int x = 0; x < client.right; ++x) pixels.push_back(GetPixel(dc, x, y));
  }
  ReleaseDC(window, dc);
  return pixels;
}

TEST(Win32InstallerWindow, IsATopMostUndecoratedSquareThatRefusesToClose) {
  InstallerWindowSpec look;
  look.background_color = Color::FromBgr(0x00563412);
  std::unique_ptr<InstallerWindow> installer = ShowInstallerWindow(look);
  ASSERT_NE(installer, nullptr);
  HWND window = FindInstallerWindow();
  ASSERT_NE(window, nullptr);
  PumpMessages(100);

  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_NE(style & WS_POPUP, 0);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU), 0);
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, client.bottom);
  EXPECT_GE(client.right, 80);
  // Centred on the work area of its monitor.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT outer;
  GetWindowRect(window, &outer);
  EXPECT_NEAR((outer.left + outer.right) / 2, (monitor.rcWork.left + monitor.rcWork.right) / 2, 2);
  EXPECT_NEAR((outer.top + outer.bottom) / 2, (monitor.rcWork.top + monitor.rcWork.bottom) / 2, 2);

  SendMessageW(window, WM_CLOSE, 0, 0);
  SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  PumpMessages(50);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(IsWindowVisible(window));

  installer.reset();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(FindInstallerWindow(), nullptr);
}

// Every indicator type draws in the chosen colour on the chosen background, and moves.
TEST(Win32InstallerWindow, AnimatesEachIndicatorInItsColours) {
  struct Case {
    int type;
    int color;
    COLORREF background;
  };
  const Case cases[] = {
      {0, 1, RGB(0x00, 0x78, 0xD7)},
      {1, 0, RGB(0xF0, 0xE0, 0xD0)},
      {2, 1, RGB(0x20, 0x40, 0x60)},
      {2, 0, RGB(0x80, 0xC0, 0x80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("indicator type " + std::to_string(c.type) + ", colour " +
                 std::to_string(c.color));
    InstallerWindowSpec look;
    look.background_color = Color::FromBgr(c.background);
    look.indicator_color = c.color;
    look.indicator_type = c.type;
    std::unique_ptr<InstallerWindow> installer = ShowInstallerWindow(look);
    ASSERT_NE(installer, nullptr);
    HWND window = FindInstallerWindow();
    ASSERT_NE(window, nullptr);
    PumpMessages(120);
    int side = 0;
    const std::vector<COLORREF> first = Pixels(window, &side);
    PumpMessages(250);
    const std::vector<COLORREF> later = Pixels(window, &side);
    ASSERT_EQ(first.size(), static_cast<size_t>(side) * side);

    const COLORREF shade = c.color == 0 ? RGB(0, 0, 0) : RGB(255, 255, 255);
    // Just inside the rounded corner the background shows; the indicator is drawn in its shade.
    EXPECT_EQ(first[static_cast<size_t>(side) * 5 + 5], c.background);
    EXPECT_NE(std::count(first.begin(), first.end(), shade), 0);
    EXPECT_NE(first, later) << "the indicator did not move";
    installer.reset();
  }
}

}  // namespace
}  // namespace lumo::port::win32
