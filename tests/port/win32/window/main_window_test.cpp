// The win32 main window in a real window under Wine: geometry and constraints, border styles,
// states with full screen, stay on top, the close protocol, the title, the busy indicator, and
// which changes are reported to the delegate. Windows are shown only where a test needs it: under
// Wine without a window manager, a window once shown takes two seconds to end.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <utility>

#include "port/os/win32_text.h"
#include "port/win32/win32_ui.h"
#include "port/win32/window/window_test_support.h"

namespace lumo::port::win32 {
namespace {

using testing::PumpFor;
using testing::PumpUntil;
using testing::RecordingWindowDelegate;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateMainWindow(&delegate_);
    ASSERT_NE(window_, nullptr);
    hwnd_ = static_cast<HWND>(window_->NativeHandle());
    ASSERT_TRUE(IsWindow(hwnd_));
  }

  DWORD Style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)); }
  DWORD ExStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)); }
  // What the window answers: its outer size, frame included.
  SIZE Size() const {
    int width = 0, height = 0;
    window_->GetSize(&width, &height);
    return {width, height};
  }
  SIZE ClientSize() const {
    RECT client = {};
    GetClientRect(hwnd_, &client);
    return {client.right, client.bottom};
  }
  std::pair<int, int> ClientPair() const {
    const SIZE client = ClientSize();
    return {static_cast<int>(client.cx), static_cast<int>(client.cy)};
  }
  RECT WindowRect() const {
    RECT rect = {};
    GetWindowRect(hwnd_, &rect);
    return rect;
  }
  MONITORINFO Monitor() const {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor;
  }

  RecordingWindowDelegate delegate_;
  std::unique_ptr<NativeWindow> window_;
  HWND hwnd_ = nullptr;
};

TEST_F(MainWindowTest, OuterSizeFollowsGeometryWithinConstraints) {
  static const struct {
    int width, height, min_width, min_height, max_width, max_height;
    int expected_width, expected_height;
  } kCases[] = {
      {640, 480, 0, 0, 0, 0, 640, 480},          // 0: no constraint
      {200, 150, 300, 250, 0, 0, 300, 250},      // raised to the minimum
      {900, 700, 0, 0, 500, 400, 500, 400},      // lowered to the maximum
      {900, 100, 0, 200, 600, 0, 600, 200},      // one bound per dimension
      {420, 330, 400, 300, 800, 600, 420, 330},  // inside both
  };
  for (const auto& c : kCases) {
    WindowGeometry geometry;
    geometry.width = c.width;
    geometry.height = c.height;
    geometry.min_width = c.min_width;
    geometry.min_height = c.min_height;
    geometry.max_width = c.max_width;
    geometry.max_height = c.max_height;
    window_->SetGeometry(geometry);
    const SIZE size = Size();
    EXPECT_EQ(size.cx, c.expected_width) << c.width << "x" << c.height;
    EXPECT_EQ(size.cy, c.expected_height) << c.width << "x" << c.height;
    const RECT outer = WindowRect();
    EXPECT_EQ(outer.right - outer.left, c.expected_width);
    EXPECT_EQ(outer.bottom - outer.top, c.expected_height);
    // The frame takes its share: the page gets less than the window.
    EXPECT_LT(ClientSize().cx, c.expected_width);
    EXPECT_LT(ClientSize().cy, c.expected_height);
  }
}

TEST_F(MainWindowTest, ConstraintsHoldForSizesNotAskedThroughTheWindow) {
  WindowGeometry geometry;
  geometry.width = 500;
  geometry.height = 400;
  geometry.min_width = 300;
  geometry.min_height = 200;
  geometry.max_width = 700;
  geometry.max_height = 600;
  window_->SetGeometry(geometry);
  // As a drag of the frame would: the system asks WM_GETMINMAXINFO and keeps to its answer.
  SetWindowPos(hwnd_, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(Size().cx, 300);
  EXPECT_EQ(Size().cy, 200);
  SetWindowPos(hwnd_, nullptr, 0, 0, 3000, 3000, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(Size().cx, 700);
  EXPECT_EQ(Size().cy, 600);
  // Changes made outside the interface are the user's, and reported as the page's room.
  ASSERT_FALSE(delegate_.sizes.empty());
  EXPECT_EQ(delegate_.sizes.back(), ClientPair());
}

TEST_F(MainWindowTest, CenteredOnTheWorkAreaOrMovedWhenShown) {
  WindowGeometry geometry;
  geometry.width = 400;
  geometry.height = 300;
  geometry.left = 10;
  geometry.top = 10;
  geometry.centered = true;
  window_->SetGeometry(geometry);
  const RECT outer = WindowRect();
  const RECT work = Monitor().rcWork;
  EXPECT_NEAR(outer.left - work.left, work.right - outer.right, 1);
  EXPECT_NEAR(outer.top - work.top, work.bottom - outer.bottom, 1);
  int left = 0, top = 0;
  window_->GetPosition(&left, &top);
  EXPECT_EQ(left, outer.left);
  EXPECT_EQ(top, outer.top);

  window_->Show();
  geometry.centered = false;
  geometry.left = 70;
  geometry.top = 80;
  window_->SetGeometry(geometry);
  window_->GetPosition(&left, &top);
  EXPECT_EQ(left, 70);
  EXPECT_EQ(top, 80);
  EXPECT_EQ(Size().cx, 400);
}

TEST_F(MainWindowTest, BorderStylesSetTheirBitsAndKeepTheOuterSize) {
  static const struct {
    BorderStyle border;
    DWORD present, absent, ex_present, ex_absent;
  } kCases[] = {
      {BorderStyle::kNone, WS_POPUP, WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, 0,
       WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME},
      {BorderStyle::kSingle, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
       WS_THICKFRAME | WS_POPUP, 0, WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME},
      {BorderStyle::kSizeable, WS_OVERLAPPEDWINDOW, WS_POPUP, 0,
       WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME},
      {BorderStyle::kDialog, WS_CAPTION | WS_SYSMENU,
       WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_EX_DLGMODALFRAME, WS_EX_TOOLWINDOW},
      {BorderStyle::kToolWindow, WS_CAPTION, WS_THICKFRAME, WS_EX_TOOLWINDOW, WS_EX_DLGMODALFRAME},
      {BorderStyle::kSizeToolWindow, WS_CAPTION | WS_THICKFRAME, WS_POPUP, WS_EX_TOOLWINDOW,
       WS_EX_DLGMODALFRAME},
  };
  window_->SetSize(500, 350);
  for (const auto& c : kCases) {
    const int index = static_cast<int>(c.border);
    window_->SetBorderStyle(c.border);
    EXPECT_EQ(Style() & c.present, c.present) << "border " << index;
    EXPECT_EQ(Style() & c.absent, 0) << "border " << index;
    EXPECT_EQ(ExStyle() & c.ex_present, c.ex_present) << "border " << index;
    EXPECT_EQ(ExStyle() & c.ex_absent, 0) << "border " << index;
    EXPECT_FALSE(Style() & WS_VISIBLE) << "border " << index;
    EXPECT_EQ(Size().cx, 500) << "border " << index;
    EXPECT_EQ(Size().cy, 350) << "border " << index;
    // The page's room is what the frame leaves, and the web view hears of it.
    ASSERT_FALSE(delegate_.sizes.empty());
    EXPECT_EQ(delegate_.sizes.back(), ClientPair()) << "border " << index;
  }
  // Without a frame the page has the whole window.
  window_->SetBorderStyle(BorderStyle::kNone);
  EXPECT_EQ(ClientPair(), std::make_pair(500, 350));
}

TEST_F(MainWindowTest, StatesComeAndGoWithoutStateReports) {
  window_->SetSize(480, 360);
  window_->Show();
  const RECT normal = WindowRect();

  window_->SetState(WindowState::kMinimized);
  EXPECT_TRUE(IsIconic(hwnd_));
  EXPECT_EQ(window_->State(), WindowState::kMinimized);
  EXPECT_EQ(Size().cx, 480);  // the size it comes back to
  // Minimized from maximized, asked for normal: normal, not maximized again.
  window_->SetState(WindowState::kMaximized);
  EXPECT_TRUE(IsZoomed(hwnd_));
  EXPECT_EQ(window_->State(), WindowState::kMaximized);
  window_->SetState(WindowState::kMinimized);
  EXPECT_EQ(window_->State(), WindowState::kMinimized);
  window_->SetState(WindowState::kNormal);
  EXPECT_FALSE(IsIconic(hwnd_));
  EXPECT_FALSE(IsZoomed(hwnd_));
  EXPECT_EQ(window_->State(), WindowState::kNormal);
  EXPECT_EQ(Size().cx, 480);
  EXPECT_EQ(Size().cy, 360);

  // Full screen: a borderless window over the whole monitor, then the frame and place back.
  window_->SetState(WindowState::kFullScreen);
  EXPECT_EQ(window_->State(), WindowState::kFullScreen);
  EXPECT_EQ(Style() & WS_CAPTION, 0);
  EXPECT_TRUE(Style() & WS_POPUP);
  const RECT screen = Monitor().rcMonitor;
  const RECT full = WindowRect();
  EXPECT_EQ(full.left, screen.left);
  EXPECT_EQ(full.top, screen.top);
  EXPECT_EQ(full.right, screen.right);
  EXPECT_EQ(full.bottom, screen.bottom);
  window_->SetState(WindowState::kNormal);
  EXPECT_EQ(window_->State(), WindowState::kNormal);
  EXPECT_EQ(Style() & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(Style() & WS_POPUP, 0);
  const RECT back = WindowRect();
  EXPECT_EQ(back.left, normal.left);
  EXPECT_EQ(back.top, normal.top);
  EXPECT_EQ(back.right, normal.right);
  EXPECT_EQ(back.bottom, normal.bottom);

  // A maximized window comes back maximized; a border chosen meanwhile is taken up.
  window_->SetState(WindowState::kMaximized);
  window_->SetState(WindowState::kFullScreen);
  window_->SetBorderStyle(BorderStyle::kSingle);
  EXPECT_EQ(Style() & WS_CAPTION, 0);
  window_->SetState(WindowState::kMaximized);
  EXPECT_TRUE(IsZoomed(hwnd_));
  EXPECT_EQ(window_->State(), WindowState::kMaximized);
  EXPECT_EQ(Style() & WS_THICKFRAME, 0);
  EXPECT_EQ(Style() & WS_CAPTION, WS_CAPTION);

  // States asked through the window are not the user's; the sizes they give are reported.
  EXPECT_TRUE(delegate_.states.empty());
  ASSERT_FALSE(delegate_.sizes.empty());
  EXPECT_EQ(delegate_.sizes.back(), ClientPair());
}

TEST_F(MainWindowTest, UserStateChangesAreReported) {
  window_->SetSize(400, 300);
  window_->Show();
  // The caption buttons send these.
  SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  SendMessageW(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_EQ(delegate_.states.size(), 2u);
  EXPECT_EQ(delegate_.states[0], WindowState::kMaximized);
  EXPECT_EQ(delegate_.states[1], WindowState::kNormal);
  ASSERT_FALSE(delegate_.sizes.empty());
  EXPECT_EQ(delegate_.sizes.back(), ClientPair());
  EXPECT_EQ(Size().cx, 400);
  EXPECT_EQ(Size().cy, 300);
}

TEST_F(MainWindowTest, StateAskedWhileHiddenWaitsForShow) {
  window_->SetState(WindowState::kMaximized);
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  EXPECT_EQ(window_->State(), WindowState::kMaximized);
  window_->Show();
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_TRUE(IsZoomed(hwnd_));

  window_->Hide();
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  window_->SetState(WindowState::kNormal);
  EXPECT_EQ(window_->State(), WindowState::kNormal);
  window_->Present();
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_FALSE(IsZoomed(hwnd_));
}

TEST_F(MainWindowTest, StayOnTopSetsAndClearsTopmost) {
  window_->SetStayOnTop(true);
  EXPECT_TRUE(ExStyle() & WS_EX_TOPMOST);
  window_->SetStayOnTop(false);
  EXPECT_FALSE(ExStyle() & WS_EX_TOPMOST);
}

TEST_F(MainWindowTest, TitleRoundTripsUnicode) {
  const std::string title = "Caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89";
  window_->SetTitle(title);
  EXPECT_EQ(window_->Title(), title);
  wchar_t text[64] = {};
  GetWindowTextW(hwnd_, text, 64);
  EXPECT_EQ(std::wstring(text), os::Widen(title));
  window_->SetTitle("");
  EXPECT_EQ(window_->Title(), "");
}

TEST_F(MainWindowTest, RefusedCloseKeepsTheWindow) {
  delegate_.allow_close = false;
  window_->RequestClose();
  PumpUntil([this] { return delegate_.close_queries > 0; });
  EXPECT_EQ(delegate_.close_queries, 1);
  // The close box and Alt+F4 arrive the same way.
  SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  EXPECT_EQ(delegate_.close_queries, 2);
  PumpFor(50);
  EXPECT_TRUE(IsWindow(hwnd_));
  EXPECT_EQ(delegate_.closed, 0);
  EXPECT_EQ(window_->NativeHandle(), hwnd_);
}

TEST_F(MainWindowTest, GrantedCloseDestroysAndReportsOnce) {
  window_->SetTitle("closing");
  window_->SetSize(320, 240);
  EXPECT_EQ(OwnerWindow(), hwnd_);
  delegate_.allow_close = true;
  window_->RequestClose();
  ASSERT_TRUE(PumpUntil([this] { return !IsWindow(hwnd_); }));
  EXPECT_EQ(delegate_.close_queries, 1);
  EXPECT_EQ(delegate_.closed, 1);
  EXPECT_EQ(window_->NativeHandle(), nullptr);
  EXPECT_EQ(OwnerWindow(), nullptr);
  // The object stays usable and quiet.
  window_->RequestClose();
  window_->SetState(WindowState::kMaximized);
  PumpFor(50);
  EXPECT_EQ(delegate_.close_queries, 1);
  EXPECT_EQ(delegate_.closed, 1);
  EXPECT_EQ(window_->Title(), "closing");
  EXPECT_EQ(Size().cx, 320);
  EXPECT_EQ(Size().cy, 240);
}

TEST_F(MainWindowTest, DestroyingTheObjectReportsNothing) {
  window_->SetTitle("going");
  window_.reset();
  PumpFor(20);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_EQ(delegate_.close_queries, 0);
  EXPECT_EQ(delegate_.closed, 0);
}

TEST_F(MainWindowTest, ProgressBarLiesAlongTheBottomAboveLaterChildren) {
  // Under Wine, a window once shown takes seconds to end without a window manager: the bar is
  // checked in a hidden window, through its own visibility bit.
  window_->SetSize(400, 300);
  window_->ShowProgressBar(true);
  HWND bar = FindWindowExW(hwnd_, nullptr, PROGRESS_CLASSW, nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(GetWindowLongPtrW(bar, GWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE);
  RECT rect = {};
  GetWindowRect(bar, &rect);
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&rect), 2);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, ClientSize().cx);
  EXPECT_EQ(rect.bottom, ClientSize().cy);
  EXPECT_GT(rect.bottom - rect.top, 0);
  EXPECT_LT(rect.bottom - rect.top, 20);

  // A child made later, as the web view's window is, goes under it.
  HWND page = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, hwnd_,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetWindow(hwnd_, GW_CHILD), bar);

  // It follows the window's size.
  window_->SetSize(600, 450);
  GetWindowRect(bar, &rect);
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&rect), 2);
  EXPECT_EQ(rect.right, ClientSize().cx);
  EXPECT_EQ(rect.bottom, ClientSize().cy);
  EXPECT_GT(ClientSize().cx, 400);

  window_->ShowProgressBar(false);
  EXPECT_FALSE(GetWindowLongPtrW(bar, GWL_STYLE) & WS_VISIBLE);
}

}  // namespace
}  // namespace lumo::port::win32
