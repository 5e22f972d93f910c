// The seams between the pieces of the win32 port: the Platform (win32_platform.cpp) hands its
// windows, menus, tray, notifications, styles, dialogs, start-up windows, clipboard and web view
// engine to the files that implement them, declared here so that each piece stays in its own
// file.
//
// Windows builds only. Every function runs on the user-interface thread (the thread that runs
// the message loop), which owns every window these functions create.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "port/engine.h"
#include "port/port.h"
#include "util/status.h"

namespace lumo::port::win32 {

// The port's name in its messages and callback reports (CallGuarded, port/callback_guard.h).
inline constexpr char kWin32Port[] = "win32";

// ---- Main window and its menu (win32_main_window.cpp, win32_menus.cpp) ----------------------

// A top-level window for the page; its NativeHandle() is the HWND the web view fills.
std::unique_ptr<NativeWindow> CreateMainWindow(WindowDelegate* delegate);
// Replaces the window's menu bar with `items` (an empty list removes it); clicks go to
// `delegate` on the user-interface thread.
Status SetMainMenu(NativeWindow* window, const std::vector<MenuItemSpec>& items,
                   MenuDelegate* delegate);
// The open main window that owns dialogs, or null when there is none.
HWND OwnerWindow();

// ---- Tray icon and notifications (win32_tray.cpp) -------------------------------------------

// The notification-area icon, its menu and the notifications shown as its balloons. One per
// Platform; hides the icon when destroyed.
class TrayIcon {
 public:
  TrayIcon();
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  Status Show(const std::string& tooltip, const std::string& icon_path, TrayDelegate* delegate);
  Status Hide();
  bool Visible() const;
  Status SetMenu(const std::vector<MenuItemSpec>& items);
  Status ShowNotification(const NotificationSpec& request, NotificationDelegate* delegate);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---- Visual styles (win32_styles.cpp) -------------------------------------------------------

// Colours our own windows (main window, dialogs, menus) with `palette`; null restores the
// system look.
Status ApplyStyle(const StylePalette* palette);

// ---- Dialogs and start-up windows (win32_dialogs.cpp, win32_startup_windows.cpp) ------------

ModalResult ShowMessageDialog(const MessageDialogSpec& request, HWND owner);
Status ShowFileDialog(const FileDialogSpec& request, HWND owner, std::vector<std::string>* paths);
ModalResult ShowPasswordPrompt(const PasswordPromptSpec& request);
std::unique_ptr<InstallerWindow> ShowInstallerWindow(const InstallerWindowSpec& request);

// ---- Clipboard (win32_clipboard.cpp) --------------------------------------------------------

// The clipboard's text; "" and ok when it holds none.
Status ReadClipboardText(std::string* text);
// Replaces the clipboard's content with `text`.
Status WriteClipboardText(const std::string& text);

// ---- The web view engine (webview2_engine.cpp) ----------------------------------------------

// The engine over the WebView2 loader library written by start-up; completions arrive through
// the message loop of the user-interface thread.
std::unique_ptr<WebViewEngineFactory> CreateWebView2EngineFactory();

}  // namespace lumo::port::win32
