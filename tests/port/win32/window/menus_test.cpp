// The main window's menu bar built from MenuItemSpec trees, read back through the system's menu
// functions, and its commands routed to the delegate. The windows stay hidden: under Wine without
// a window manager a window once shown takes seconds to end, and menus need no display.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "port/engine.h"
#include "port/win32/win32_menus.h"
#include "port/win32/win32_ui.h"
#include "test_support.h"
#include "port/win32/window/window_test_support.h"

namespace lumo::port::win32 {
namespace {

using testing::PumpFor;
using testing::PumpUntil;
using testing::RecordingWindowDelegate;

class RecordingMenuDelegate : public MenuDelegate {
 public:
  void OnMenuItemClicked(int id) override { ids.push_back(id); }
  std::vector<int> ids;
};

MenuItemSpec Item(int id, const std::string& caption) {
  MenuItemSpec item;
  item.id = id;
  item.caption = caption;
  return item;
}

std::wstring CaptionAt(HMENU menu, UINT position) {
  wchar_t text[128] = {};
  GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
  return text;
}

HBITMAP BitmapAt(HMENU menu, UINT position) {
  MENUITEMINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_BITMAP;
  GetMenuItemInfoW(menu, position, TRUE, &info);
  return info.hbmpItem;
}

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateMainWindow(&window_delegate_);
    ASSERT_NE(window_, nullptr);
    hwnd_ = static_cast<HWND>(window_->NativeHandle());
  }

  // Sends the command of the item at `path` (positions from the bar down) as a click would.
  void Click(std::initializer_list<int> path) {
    HMENU menu = GetMenu(hwnd_);
    auto it = path.begin();
    for (; it + 1 != path.end(); ++it) menu = GetSubMenu(menu, *it);
    const UINT command = GetMenuItemID(menu, *it);
    SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  }

  RecordingWindowDelegate window_delegate_;
  RecordingMenuDelegate menu_delegate_;
  std::unique_ptr<NativeWindow> window_;
  HWND hwnd_ = nullptr;
};

TEST_F(MenuBarTest, TreeBecomesTheBarAndCommandsReportTheirIds) {
  MenuItemSpec file = Item(10, "&File");
  MenuItemSpec open = Item(1, "&Open");
  open.checked = true;
  MenuItemSpec exit = Item(2, "E&xit");
  exit.enabled = false;
  MenuItemSpec recent = Item(11, "Recent");
  recent.submenu = true;  // empty, still a submenu
  file.children = {open, Item(0, "-"), exit, recent};
  MenuItemSpec help = Item(3, "&Help");  // a leaf on the bar
  MenuItemSpec edit = Item(12, "&Edit");
  // IDs may repeat and be negative.
  edit.children = {Item(7, "Copy"), Item(7, "Copy again"), Item(-5, "Negative")};

  ASSERT_TRUE(SetMainMenu(window_.get(), {file, help, edit}, &menu_delegate_).ok());
  HMENU bar = GetMenu(hwnd_);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 3);
  EXPECT_EQ(CaptionAt(bar, 0), L"&File");
  EXPECT_EQ(CaptionAt(bar, 1), L"&Help");

  HMENU file_menu = GetSubMenu(bar, 0);
  ASSERT_NE(file_menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(file_menu), 4);
  EXPECT_EQ(CaptionAt(file_menu, 0), L"&Open");
  EXPECT_TRUE(GetMenuState(file_menu, 0, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_FALSE(GetMenuState(file_menu, 0, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(file_menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(file_menu, 2, MF_BYPOSITION) & MF_GRAYED);
  HMENU recent_menu = GetSubMenu(file_menu, 3);
  ASSERT_NE(recent_menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(recent_menu), 0);
  EXPECT_EQ(GetSubMenu(bar, 1), nullptr);

  Click({0, 0});  // Open
  Click({0, 2});  // Exit
  Click({1});     // Help
  Click({2, 0});  // Copy
  Click({2, 1});  // Copy again
  Click({2, 2});  // Negative
  EXPECT_EQ(menu_delegate_.ids, (std::vector<int>{1, 2, 3, 7, 7, -5}));

  // Commands that are no menu's: a control's notification, an unknown number.
  SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(GetMenuItemID(file_menu, 0), BN_CLICKED),
               reinterpret_cast<LPARAM>(hwnd_));
  SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(60000, 0), 0);
  EXPECT_EQ(menu_delegate_.ids.size(), 6u);
}

TEST_F(MenuBarTest, ReplacingAndEmptyingTheBar) {
  ASSERT_TRUE(SetMainMenu(window_.get(), {Item(1, "One")}, &menu_delegate_).ok());
  RECT with_bar = {};
  GetClientRect(hwnd_, &with_bar);

  RecordingMenuDelegate second;
  ASSERT_TRUE(
      SetMainMenu(window_.get(), {Item(20, "Twenty"), Item(21, "Twenty-one")}, &second).ok());
  ASSERT_EQ(GetMenuItemCount(GetMenu(hwnd_)), 2);
  Click({1});
  EXPECT_EQ(second.ids, (std::vector<int>{21}));
  EXPECT_TRUE(menu_delegate_.ids.empty());

  ASSERT_TRUE(SetMainMenu(window_.get(), {}, &second).ok());
  EXPECT_EQ(GetMenu(hwnd_), nullptr);
  RECT without_bar = {};
  GetClientRect(hwnd_, &without_bar);
  EXPECT_GT(without_bar.bottom, with_bar.bottom);  // the bar's room goes to the client area
}

TEST_F(MenuBarTest, ImagesFromBytesOrFilesAndUndecodableOnesLeftOut) {
  lumo::testing::TempDir temp;
  const std::string png_path = temp.File("open.png");
  lumo::testing::WriteFile(png_path, testing::RedPng());

  MenuItemSpec from_bytes = Item(1, "Bytes");
  from_bytes.image_bytes = testing::RedPng();
  MenuItemSpec from_file = Item(2, "File");
  from_file.image_path = png_path;
  MenuItemSpec broken = Item(3, "Broken");
  broken.image_bytes = "not a picture";
  MenuItemSpec missing = Item(4, "Missing");
  missing.image_path = temp.File("absent.png");
  MenuItemSpec disabled = Item(5, "Disabled");
  disabled.image_bytes = testing::RedPng();
  disabled.enabled = false;
  MenuItemSpec top = Item(9, "&Images");
  top.children = {from_bytes, from_file, broken, missing, disabled};

  ASSERT_TRUE(SetMainMenu(window_.get(), {top}, &menu_delegate_).ok());
  HMENU menu = GetSubMenu(GetMenu(hwnd_), 0);
  ASSERT_EQ(GetMenuItemCount(menu), 5);
  for (UINT position : {0u, 1u, 4u}) {
    HBITMAP bitmap = BitmapAt(menu, position);
    ASSERT_NE(bitmap, nullptr) << position;
    BITMAP info = {};
    ASSERT_NE(GetObjectW(bitmap, sizeof(info), &info), 0);
    EXPECT_EQ(info.bmWidth, SmallIconSize());
    EXPECT_EQ(info.bmHeight, SmallIconSize());
    EXPECT_EQ(info.bmBitsPixel, 32);
  }
  EXPECT_EQ(BitmapAt(menu, 2), nullptr);
  EXPECT_EQ(BitmapAt(menu, 3), nullptr);

  // The disabled item's red is grey and half transparent (premultiplied BGRA): the system would
  // draw the bitmap as it is.
  DIBSECTION dib = {};
  ASSERT_EQ(GetObjectW(BitmapAt(menu, 4), sizeof(dib), &dib), static_cast<int>(sizeof(dib)));
  const auto* pixels = static_cast<const uint32_t*>(dib.dsBm.bmBits);
  const int size = SmallIconSize();
  EXPECT_EQ(pixels[(size / 2) * size + size / 2], 0x7F262626u);
  EXPECT_EQ(pixels[0], 0u);
}

// ---- The menu bar's keys, offered by the page -----------------------------------------------

// What a key offered to the window did: whether the window took it, whether the window went into
// menu mode and which pop-up (if any) opened.
struct KeyOutcome {
  bool taken = false;
  bool menu_mode = false;
  HMENU popup = nullptr;
};

struct MenuWatch {
  DWORD thread;
  HWND window;
  // How long the thread may take to enter menu mode: long for a key the window took (it posted
  // the menu's command), short for one it left, which posts nothing.
  int mode_wait_ms;
  bool expect_popup;  // an access key: wait for its pop-up to open
  bool menu_mode = false;
  HMENU popup = nullptr;
  std::atomic<bool> done{false};
};

BOOL CALLBACK FindPopupMenuWindow(HWND window, LPARAM data) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (wcscmp(name, L"#32768") != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(data) = window;
  return FALSE;
}

// Watches the test thread from another one: once it is in menu mode, notes the open pop-up's
// menu (waiting for it when one is expected) and cancels the mode.
void WatchMenuMode(MenuWatch* watch) {
  constexpr UINT kGetMenuOfPopup = 0x01E1;  // MN_GETHMENU
  const auto until = [](int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  };
  const auto mode_deadline = until(watch->mode_wait_ms);
  while (std::chrono::steady_clock::now() < mode_deadline) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (GetGUIThreadInfo(watch->thread, &info) && (info.flags & GUI_INMENUMODE)) {
      watch->menu_mode = true;
      // A pop-up that is expected opens soon after; one that is not would open as soon.
      HWND popup_window = nullptr;
      const auto popup_deadline = until(watch->expect_popup ? 5000 : 100);
      do {
        Sleep(10);
        EnumThreadWindows(watch->thread, FindPopupMenuWindow,
                          reinterpret_cast<LPARAM>(&popup_window));
      } while (popup_window == nullptr && std::chrono::steady_clock::now() < popup_deadline);
      if (popup_window != nullptr) {
        DWORD_PTR menu = 0;
        SendMessageTimeoutW(popup_window, kGetMenuOfPopup, 0, 0, SMTO_NORMAL, 1000, &menu);
        watch->popup = reinterpret_cast<HMENU>(menu);
      }
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(watch->window, WM_CANCELMODE, 0, 0, SMTO_NORMAL, 1000, &ignored);
      break;
    }
    Sleep(10);
  }
  watch->done = true;
}

class MenuKeysTest : public MenuBarTest {
 protected:
  void SetUp() override {
    MenuBarTest::SetUp();
    window_->SetSize(300, 200);
    window_->Show();
    ASSERT_TRUE(PumpUntil([this] { return IsWindowVisible(hwnd_) != FALSE; }));
  }

  // Offers the key to the window's shortcuts and watches what follows. An access key (a letter
  // offered with Alt) that the window takes opens its menu's pop-up.
  KeyOutcome Offer(KeyEventKind kind, uint32_t key, int32_t data = 0x00000001) {
    KeyOutcome outcome;
    outcome.taken = window_->RunShortcut(kind, key, data);
    const bool access_key = outcome.taken && key >= 'A' && key <= 'Z';
    MenuWatch watch{GetCurrentThreadId(), hwnd_, outcome.taken ? 5000 : 400, access_key};
    std::thread watcher(WatchMenuMode, &watch);
    PumpUntil([&watch] { return watch.done.load(); }, 15000);
    watcher.join();
    PumpFor(20);
    outcome.menu_mode = watch.menu_mode;
    outcome.popup = watch.popup;
    return outcome;
  }
};

TEST_F(MenuKeysTest, AccessKeysF10AndAltAloneOpenTheBarAndOtherKeysGoToThePage) {
  MenuItemSpec file = Item(1, "&File");
  file.children = {Item(11, "Open")};
  MenuItemSpec edit = Item(2, "&Edit");
  edit.children = {Item(21, "Copy")};
  MenuItemSpec help = Item(3, "He&lp && about");
  help.children = {Item(31, "About")};
  ASSERT_TRUE(SetMainMenu(window_.get(), {file, edit, help}, &menu_delegate_).ok());
  HMENU bar = GetMenu(hwnd_);
  constexpr int32_t kAltDown = 0x20000001;  // the lParam bit of Alt held

  KeyOutcome outcome = Offer(KeyEventKind::kSystemKeyDown, 'E', kAltDown);
  EXPECT_TRUE(outcome.taken);
  EXPECT_TRUE(outcome.menu_mode);
  EXPECT_EQ(outcome.popup, GetSubMenu(bar, 1));

  outcome = Offer(KeyEventKind::kSystemKeyDown, 'L', kAltDown);
  EXPECT_TRUE(outcome.taken);
  EXPECT_EQ(outcome.popup, GetSubMenu(bar, 2));

  // No item has X; a key without Alt is the page's.
  for (const auto& [kind, key] :
       {std::pair{KeyEventKind::kSystemKeyDown, 'X'}, std::pair{KeyEventKind::kKeyDown, 'E'},
        std::pair{KeyEventKind::kKeyUp, 'F'}}) {
    outcome = Offer(kind, static_cast<uint32_t>(key), kAltDown);
    EXPECT_FALSE(outcome.taken) << static_cast<char>(key);
    EXPECT_FALSE(outcome.menu_mode) << static_cast<char>(key);
  }

  // F10, and Alt pressed and released alone, enter the bar with no pop-up open.
  outcome = Offer(KeyEventKind::kSystemKeyDown, VK_F10);
  EXPECT_TRUE(outcome.taken);
  EXPECT_TRUE(outcome.menu_mode);
  EXPECT_EQ(outcome.popup, nullptr);
  EXPECT_FALSE(Offer(KeyEventKind::kSystemKeyDown, VK_MENU, kAltDown).taken);
  outcome = Offer(KeyEventKind::kSystemKeyUp, VK_MENU, static_cast<int32_t>(0xC0000001));
  EXPECT_TRUE(outcome.taken);
  EXPECT_TRUE(outcome.menu_mode);

  // Alt used with another key is not Alt alone.
  EXPECT_FALSE(Offer(KeyEventKind::kSystemKeyDown, VK_MENU, kAltDown).taken);
  EXPECT_FALSE(Offer(KeyEventKind::kSystemKeyDown, 'Q', kAltDown).taken);
  outcome = Offer(KeyEventKind::kSystemKeyUp, VK_MENU, static_cast<int32_t>(0xC0000001));
  EXPECT_FALSE(outcome.taken);
  EXPECT_FALSE(outcome.menu_mode);

  // Without a menu bar the window has no shortcuts.
  ASSERT_TRUE(SetMainMenu(window_.get(), {}, &menu_delegate_).ok());
  EXPECT_FALSE(window_->RunShortcut(KeyEventKind::kSystemKeyDown, 'F', kAltDown));
  EXPECT_FALSE(window_->RunShortcut(KeyEventKind::kSystemKeyDown, VK_F10, 1));
}

TEST(SmallIconSizeForDpi, ScalesWithTheResolution) {
  EXPECT_EQ(SmallIconSizeForDpi(96), 16);
  EXPECT_EQ(SmallIconSizeForDpi(192), 32);
  EXPECT_EQ(SmallIconSizeForDpi(144), 24);
}

TEST(DecodeImageBitmap, KeepsProportionsCentredWithPremultipliedAlpha) {
  // 4 × 2 red into 16 × 16: rows 4 to 11 are red, the others transparent.
  HBITMAP bitmap = DecodeImageBitmap(testing::RedPng(), 16, /*premultiplied=*/true);
  ASSERT_NE(bitmap, nullptr);
  DIBSECTION dib = {};
  ASSERT_EQ(GetObjectW(bitmap, sizeof(dib), &dib), static_cast<int>(sizeof(dib)));
  const auto* pixels = static_cast<const uint32_t*>(dib.dsBm.bmBits);
  EXPECT_EQ(pixels[0 * 16 + 8], 0u);
  EXPECT_EQ(pixels[3 * 16 + 8], 0u);
  EXPECT_EQ(pixels[4 * 16 + 8], 0xFFFF0000u);
  EXPECT_EQ(pixels[11 * 16 + 0], 0xFFFF0000u);
  EXPECT_EQ(pixels[12 * 16 + 8], 0u);
  DeleteObject(bitmap);

  EXPECT_EQ(DecodeImageBitmap("", 16, true), nullptr);
  EXPECT_EQ(DecodeImageBitmap(testing::RedPng().substr(0, 30), 16, true), nullptr);
}

TEST(SetMainMenu, RefusesAWindowThatIsNotAWin32MainWindow) {
  RecordingMenuDelegate delegate;
  EXPECT_FALSE(SetMainMenu(nullptr, {Item(1, "One")}, &delegate).ok());
}

}  // namespace
}  // namespace lumo::port::win32
