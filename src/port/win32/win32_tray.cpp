// The notification-area icon of the win32 port, its pop-up menu and the notifications shown as
// its balloons.
//
// The icon belongs to a hidden top-level window of its own, made on first use, which receives
// the shell's callback messages: a release of the primary button reports a click, a release of
// the secondary one opens the menu at the cursor (and reports the item chosen), a click on a
// balloon reports the notification's name. A notification shown while the icon is not adds the
// icon hidden, since balloons belong to an icon. When Explorer restarts, the icon is added again.
// UI thread only.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "port/callback_guard.h"
#include "port/os/os_error.h"
#include "port/os/win32_text.h"
#include "port/win32/win32_menus.h"
#include "port/win32/win32_ui.h"
#include "util/stream.h"

namespace lumo::port::win32 {
namespace {

constexpr wchar_t kTrayWindowClass[] = L"LumoTrayWindow";
constexpr UINT kIconId = 1;
constexpr UINT kCallbackMessage = WM_APP + 1;

// Copies `text` into a fixed field of `capacity` characters with its terminator, cut where
// needed, never between the two halves of a surrogate pair.
template <size_t capacity>
void CopyField(wchar_t (&field)[capacity], const std::wstring& text) {
  size_t length = std::min(text.size(), capacity - 1);
  if (length > 0 && length < text.size() && IS_HIGH_SURROGATE(text[length - 1])) --length;
  text.copy(field, length);
  field[length] = L'\0';
}

}  // namespace

struct TrayIcon::State {
  HWND window = nullptr;
  bool added = false;    // the shell holds the icon (maybe hidden)
  bool visible = false;  // the user sees it
  HICON icon = nullptr;
  bool owns_icon = false;
  std::wstring tooltip;
  TrayDelegate* delegate = nullptr;
  std::unique_ptr<Win32Menu> menu;
  NotificationDelegate* notification_delegate = nullptr;
  std::string notification_name;
  UINT taskbar_created = 0;

  ~State();
  bool EnsureWindow();
  void SetIcon(const std::string& icon_path);
  NOTIFYICONDATAW Data(UINT flags) const;
  bool AddOrModify(UINT flags);
  void ShowMenu();
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
};

TrayIcon::State::~State() {
  if (added) {
    NOTIFYICONDATAW data = Data(0);
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  if (window != nullptr) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  if (icon != nullptr && owns_icon) DestroyIcon(icon);
}

bool TrayIcon::State::EnsureWindow() {
  if (window != nullptr) return true;
  static const bool registered = [] {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &State::WindowProc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kTrayWindowClass;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return false;
  // A top-level window that is never shown: the pop-up menu needs one that can be foreground.
  window = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return false;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  return true;
}

void TrayIcon::State::SetIcon(const std::string& icon_path) {
  const int size = SmallIconSize();
  HICON loaded = nullptr;
  if (!icon_path.empty()) {
    loaded = static_cast<HICON>(
        LoadImageW(nullptr, os::Widen(icon_path).c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
    if (loaded == nullptr) {
      // Not an .ico: any picture the imaging component decodes (PNG above all).
      std::string bytes;
      if (ReadFileToString(icon_path, &bytes).ok()) loaded = DecodeImageIcon(bytes, size);
    }
  }
  if (loaded == nullptr) {
    loaded = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, size, size, 0));
  }
  bool owned = loaded != nullptr;
  if (loaded == nullptr) loaded = LoadIconW(nullptr, IDI_APPLICATION);  // shared: not destroyed
  if (icon != nullptr && owns_icon) DestroyIcon(icon);
  icon = loaded;
  owns_icon = owned;
}

NOTIFYICONDATAW TrayIcon::State::Data(UINT flags) const {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = kIconId;
  data.uFlags = flags;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon;
  CopyField(data.szTip, tooltip);
  data.dwStateMask = NIS_HIDDEN;
  data.dwState = visible ? 0 : NIS_HIDDEN;
  return data;
}

bool TrayIcon::State::AddOrModify(UINT flags) {
  NOTIFYICONDATAW data = Data(flags | NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE);
  if (added) return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  return added;
}

void TrayIcon::State::ShowMenu() {
  if (!menu || menu->Handle() == nullptr || GetMenuItemCount(menu->Handle()) <= 0) return;
  POINT cursor = {};
  GetCursorPos(&cursor);
  // Without being foreground, the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(window);
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu->Handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, cursor.x,
                     cursor.y, 0, window, nullptr));
  PostMessageW(window, WM_NULL, 0, 0);
  int id = 0;
  if (command != 0 && menu && menu->IdOfCommand(command, &id) && delegate != nullptr) {
    TrayDelegate* target = delegate;
    CallGuarded(kWin32Port, "the tray menu's click report",
                [target, id] { target->OnMenuItemClicked(id); });
  }
}

LRESULT CALLBACK TrayIcon::State::WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return state->HandleMessage(message, wparam, lparam);
}

LRESULT TrayIcon::State::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kCallbackMessage) {
    // The original protocol: wparam is the icon, lparam the mouse or balloon event.
    switch (static_cast<UINT>(lparam)) {
      case WM_LBUTTONUP:
        if (visible && delegate != nullptr) {
          TrayDelegate* target = delegate;
          CallGuarded(kWin32Port, "the tray icon's click report",
                      [target] { target->OnTrayIconClicked(); });
        }
        break;
      case WM_RBUTTONUP:
      case WM_CONTEXTMENU:
        if (visible) ShowMenu();
        break;
      case NIN_BALLOONUSERCLICK:
        if (notification_delegate != nullptr) {
          NotificationDelegate* target = notification_delegate;
          const std::string name = notification_name;
          CallGuarded(kWin32Port, "the notification's click report",
                      [target, name] { target->OnNotificationClicked(name); });
        }
        break;
      default:
        break;
    }
    return 0;
  }
  if (message == taskbar_created && taskbar_created != 0 && added) {
    // A new shell knows nothing of our icon.
    added = false;
    AddOrModify(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

TrayIcon::TrayIcon() : state_(std::make_unique<State>()) {}
TrayIcon::~TrayIcon() = default;

Status TrayIcon::Show(const std::string& tooltip, const std::string& icon_path,
                      TrayDelegate* delegate) {
  State& s = *state_;
  if (!s.EnsureWindow()) {
    return os::Win32Error("win32: the tray icon's window could not be made", GetLastError());
  }
  s.tooltip = os::Widen(tooltip);
  s.SetIcon(icon_path);
  s.delegate = delegate;
  const bool was_visible = s.visible;
  s.visible = true;
  if (!s.AddOrModify(0)) {
    s.visible = was_visible;
    return Status::IOError("win32: the notification area refused the tray icon");
  }
  return Status::Ok();
}

Status TrayIcon::Hide() {
  State& s = *state_;
  if (s.added) {
    NOTIFYICONDATAW data = s.Data(0);
    Shell_NotifyIconW(NIM_DELETE, &data);
    s.added = false;
  }
  s.visible = false;
  s.delegate = nullptr;
  return Status::Ok();
}

bool TrayIcon::Visible() const { return state_->visible; }

Status TrayIcon::SetMenu(const std::vector<MenuItemSpec>& items) {
  auto menu = std::make_unique<Win32Menu>(Win32Menu::Kind::kPopup, items, SmallIconSize());
  if (menu->Handle() == nullptr) {
    return os::Win32Error("win32: the tray menu could not be made", GetLastError());
  }
  state_->menu = std::move(menu);
  return Status::Ok();
}

Status TrayIcon::ShowNotification(const NotificationSpec& request, NotificationDelegate* delegate) {
  State& s = *state_;
  if (!s.EnsureWindow()) {
    return os::Win32Error("win32: the notification's window could not be made", GetLastError());
  }
  if (s.icon == nullptr) s.SetIcon("");
  // A balloon belongs to an icon: one not shown is added hidden.
  if (!s.added && !s.AddOrModify(0)) {
    return Status::IOError("win32: the notification area refused the notification's icon");
  }
  NOTIFYICONDATAW data = s.Data(NIF_INFO);
  CopyField(data.szInfoTitle, os::Widen(request.title));
  // An empty text would take a balloon away instead of showing one.
  CopyField(data.szInfo, request.body.empty() ? std::wstring(L" ") : os::Widen(request.body));
  data.dwInfoFlags = NIIF_INFO;
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
    return Status::IOError("win32: the notification area refused the notification");
  }
  s.notification_delegate = delegate;
  s.notification_name = request.name;
  return Status::Ok();
}

}  // namespace lumo::port::win32
