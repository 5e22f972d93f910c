// The tray icon with the shell of Wine's desktop: shown and hidden, the shell's callback messages
// routed to the delegates (icon click, menu choice, balloon click), and the visual style painting
// the main window's background.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "port/win32/win32_ui.h"
#include "test_support.h"
#include "port/win32/window/window_test_support.h"

namespace lumo::port::win32 {
namespace {

using testing::PumpFor;
using testing::PumpUntil;
using testing::RecordingTrayDelegate;
using testing::RecordingWindowDelegate;

constexpr UINT kCallbackMessage = WM_APP + 1;  // the tray window's shell callback

std::string IconPath() { return std::string(LUMO_TEST_SOURCE_DIR) + "/../resources/lumo.ico"; }

// The tray icon's hidden window, where the shell sends its callbacks.
HWND TrayWindow() { return FindWindowW(L"LumoTrayWindow", nullptr); }

// Skips the test when the shell has no notification area (Wine without its desktop's tray).
#define SHOW_OR_SKIP(tray, tooltip, path, delegate)                                    \
  do {                                                                                 \
    const Status shown = (tray).Show((tooltip), (path), (delegate));                   \
    if (!shown.ok()) GTEST_SKIP() << "no notification area here: " << shown.message(); \
  } while (0)

TEST(TrayIcon, ShowsHidesAndReportsIconClicks) {
  RecordingTrayDelegate delegate;
  auto owned = std::make_unique<TrayIcon>();
  TrayIcon& tray = *owned;
  EXPECT_FALSE(tray.Visible());
  SHOW_OR_SKIP(tray, "Lumo \xE2\x80\x94 " + std::string(200, 'x'), IconPath(), &delegate);
  EXPECT_TRUE(tray.Visible());
  HWND window = TrayWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));

  SendMessageW(window, kCallbackMessage, 1, WM_LBUTTONDOWN);
  EXPECT_EQ(delegate.icon_clicks, 0);  // a release makes the click
  SendMessageW(window, kCallbackMessage, 1, WM_LBUTTONUP);
  EXPECT_EQ(delegate.icon_clicks, 1);

  // Shown again with other texts and a picture that is no icon: still fine.
  lumo::testing::TempDir temp;
  const std::string png = temp.File("tray.png");
  lumo::testing::WriteFile(png, testing::RedPng());
  EXPECT_TRUE(tray.Show("again", png, &delegate).ok());
  EXPECT_TRUE(tray.Show("no icon file", temp.File("absent.ico"), &delegate).ok());

  EXPECT_TRUE(tray.Hide().ok());
  EXPECT_FALSE(tray.Visible());
  SendMessageW(window, kCallbackMessage, 1, WM_LBUTTONUP);
  EXPECT_EQ(delegate.icon_clicks, 1);
  EXPECT_TRUE(tray.Hide().ok());  // twice is fine

  // The icon's window ends with it.
  owned.reset();
  EXPECT_EQ(TrayWindow(), nullptr);
}

bool g_menu_keys_sent = false;

void CALLBACK PickSecondItem(HWND, UINT, UINT_PTR, DWORD) {
  HWND popup = FindWindowW(L"#32768", nullptr);
  if (popup == nullptr || g_menu_keys_sent) return;
  g_menu_keys_sent = true;
  PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
}

void CALLBACK EndAnyMenu(HWND, UINT, UINT_PTR, DWORD) { EndMenu(); }

TEST(TrayIcon, SecondaryClickOpensTheMenuAndReportsTheChoice) {
  RecordingTrayDelegate delegate;
  TrayIcon tray;
  MenuItemSpec parent;
  parent.id = 5;
  parent.caption = "Parent";
  parent.submenu = true;
  MenuItemSpec open;
  open.id = 42;
  open.caption = "&Open";
  ASSERT_TRUE(tray.SetMenu({parent, open}).ok());
  SHOW_OR_SKIP(tray, "menu", IconPath(), &delegate);
  HWND window = TrayWindow();
  ASSERT_NE(window, nullptr);

  // While the menu runs its own loop, a timer finds the pop-up and picks the second item; a
  // second timer ends a menu that did not take the keys, so that the test cannot hang.
  g_menu_keys_sent = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, &PickSecondItem);
  const UINT_PTR guard = SetTimer(nullptr, 0, 3000, &EndAnyMenu);
  SendMessageW(window, kCallbackMessage, 1, WM_RBUTTONUP);
  KillTimer(nullptr, timer);
  KillTimer(nullptr, guard);
  PumpFor(20);
  EXPECT_TRUE(g_menu_keys_sent);
  EXPECT_EQ(delegate.menu_ids, (std::vector<int>{42}));
  EXPECT_EQ(delegate.icon_clicks, 0);
}

TEST(TrayIcon, NotificationsAreBalloonsThatReportTheirName) {
  RecordingTrayDelegate delegate;
  TrayIcon tray;
  NotificationSpec request;
  request.name = "welcome";
  request.title = "Hello \xE2\x9C\x93 " + std::string(100, 't');  // cut to the field's size
  request.body = std::string(300, 'b');
  const Status shown = tray.ShowNotification(request, &delegate);
  if (!shown.ok()) GTEST_SKIP() << "no notification area here: " << shown.message();
  // The icon carries the balloon but stays out of sight.
  EXPECT_FALSE(tray.Visible());
  HWND window = TrayWindow();
  ASSERT_NE(window, nullptr);
  SendMessageW(window, kCallbackMessage, 1, NIN_BALLOONUSERCLICK);
  EXPECT_EQ(delegate.notifications, (std::vector<std::string>{"welcome"}));
  // Hidden icons report no clicks of their own.
  SendMessageW(window, kCallbackMessage, 1, WM_LBUTTONUP);
  EXPECT_EQ(delegate.icon_clicks, 0);

  request.name = "second";
  request.body.clear();
  ASSERT_TRUE(tray.ShowNotification(request, &delegate).ok());
  SendMessageW(window, kCallbackMessage, 1, NIN_BALLOONUSERCLICK);
  EXPECT_EQ(delegate.notifications, (std::vector<std::string>{"welcome", "second"}));
}

// ---- Visual styles ---------------------------------------------------------------------------

COLORREF ClientPixel(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
  PumpFor(30);
  HDC dc = GetDC(window);
  const COLORREF pixel = GetPixel(dc, 20, 20);
  ReleaseDC(window, dc);
  return pixel;
}

TEST(ApplyStyle, PaletteColoursTheMainWindowAndNullRestoresTheSystemLook) {
  RecordingWindowDelegate delegate;
  auto window = CreateMainWindow(&delegate);
  ASSERT_NE(window, nullptr);
  HWND hwnd = static_cast<HWND>(window->NativeHandle());
  window->SetSize(200, 150);
  window->Show();
  PumpUntil([hwnd] { return IsWindowVisible(hwnd) != FALSE; });

  StylePalette palette;
  palette.name = "Test Dark";
  palette.window = Color::FromRgb(0x123456);
  palette.dark = true;
  ASSERT_TRUE(ApplyStyle(&palette).ok());
  EXPECT_EQ(ClientPixel(hwnd), RGB(0x12, 0x34, 0x56));

  palette.window = Color::FromRgb(0xA0B0C0);
  ASSERT_TRUE(ApplyStyle(&palette).ok());
  EXPECT_EQ(ClientPixel(hwnd), RGB(0xA0, 0xB0, 0xC0));

  // The busy indicator takes the highlight on the window colour, made before or after the style.
  palette.highlight = Color::FromRgb(0x2E86DE);
  window->ShowProgressBar(true);
  ASSERT_TRUE(ApplyStyle(&palette).ok());
  HWND bar = FindWindowExW(hwnd, nullptr, PROGRESS_CLASSW, nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(SendMessageW(bar, PBM_GETBARCOLOR, 0, 0), RGB(0x2E, 0x86, 0xDE));
  EXPECT_EQ(SendMessageW(bar, PBM_GETBKCOLOR, 0, 0), RGB(0xA0, 0xB0, 0xC0));

  ASSERT_TRUE(ApplyStyle(nullptr).ok());
  EXPECT_EQ(ClientPixel(hwnd), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(bar, PBM_GETBARCOLOR, 0, 0)), CLR_DEFAULT);
  window->ShowProgressBar(false);

  // A window made while a style is active takes it at once.
  ASSERT_TRUE(ApplyStyle(&palette).ok());
  RecordingWindowDelegate second_delegate;
  auto second = CreateMainWindow(&second_delegate);
  HWND second_hwnd = static_cast<HWND>(second->NativeHandle());
  second->SetSize(200, 150);
  second->Show();
  EXPECT_EQ(ClientPixel(second_hwnd), RGB(0xA0, 0xB0, 0xC0));
  second->ShowProgressBar(true);
  HWND second_bar = FindWindowExW(second_hwnd, nullptr, PROGRESS_CLASSW, nullptr);
  EXPECT_EQ(SendMessageW(second_bar, PBM_GETBARCOLOR, 0, 0), RGB(0x2E, 0x86, 0xDE));
  ASSERT_TRUE(ApplyStyle(nullptr).ok());
}

}  // namespace
}  // namespace lumo::port::win32
