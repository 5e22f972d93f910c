// The main window of the win32 port: a top-level window of our own class behind the portable
// NativeWindow interface, with its menu bar and its busy indicator.
//
// It reports upward only. A close request (the close box, Alt+F4, the task bar, RequestClose)
// arrives as WM_CLOSE, asks the delegate's OnCloseQuery and destroys the window only on true;
// OnClosed follows the destruction once. State and client-size changes the user makes are
// reported; those asked through the interface are not (a guard is held while the window carries
// them out, and the messages they cause arrive synchronously inside it).
//
// The object owns the HWND: destroying the object destroys the window without reports. The
// window may end first (a granted close); the object then stays usable and its entries do
// nothing. Sizes are client-area sizes in physical pixels, as Windows reports them to a
// per-monitor DPI aware process. UI thread only.
#include <windows.h>
// After windows.h, which these need.
#include <commctrl.h>
#include <dwmapi.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "port/callback_guard.h"
#include "port/engine.h"
#include "port/os/os_error.h"
#include "port/os/win32_text.h"
#include "port/win32/win32_menus.h"
#include "port/win32/win32_styles.h"
#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"LumoMainWindow";
// Rounded corners of Windows 11; older systems (and Wine) refuse the attribute.
constexpr DWORD kWindowCornerPreference = 33;
constexpr int kCornerRound = 2;
// The busy indicator's height at 96 DPI.
constexpr int kProgressBarHeight = 4;
constexpr UINT kMarqueeIntervalMs = 30;

// The style bits each border style decides; the others (visible, minimized, maximized,
// disabled, topmost) are the window's own and kept across changes.
constexpr DWORD kBorderStyleMask =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD kBorderExStyleMask =
    WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE;

// Window styles are 32 bits in both widths, whatever GetWindowLongPtr's type.
DWORD StyleOf(HWND window, int which) {
  return static_cast<DWORD>(GetWindowLongPtrW(window, which));
}

void SetStyle(HWND window, int which, DWORD style) {
  SetWindowLongPtrW(window, which, static_cast<LONG_PTR>(static_cast<LONG>(style)));
}

struct BorderBits {
  DWORD style;
  DWORD ex_style;
};

BorderBits BitsOf(BorderStyle border) {
  switch (border) {
    case BorderStyle::kNone:
      return {WS_POPUP, 0};
    case BorderStyle::kSingle:
      return {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0};
    case BorderStyle::kSizeable:
      return {WS_OVERLAPPEDWINDOW, 0};
    case BorderStyle::kDialog:
      return {WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME};
    case BorderStyle::kToolWindow:
      return {WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW};
    case BorderStyle::kSizeToolWindow:
      return {WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_TOOLWINDOW};
  }
  return {WS_OVERLAPPEDWINDOW, 0};
}

// The window's DPI; GetDpiForWindow is looked up because systems before Windows 10 1607 lack it.
UINT DpiOf(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = get_dpi != nullptr ? get_dpi(window) : 0;
  return dpi != 0 ? dpi : 96;
}

int Clamp(int value, int low, int high) {
  if (high > 0) value = std::min(value, high);
  if (low > 0) value = std::max(value, low);
  return std::max(value, 1);
}

class Win32MainWindow;

// The live main windows of the thread, newest last: the newest owns dialogs.
std::vector<Win32MainWindow*>& LiveWindows() {
  static std::vector<Win32MainWindow*> windows;
  return windows;
}

class Win32MainWindow : public NativeWindow {
 public:
  explicit Win32MainWindow(WindowDelegate* delegate);
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  bool Created() const { return hwnd_ != nullptr; }
  HWND Handle() const { return hwnd_; }

  void SetTitle(const std::string& title) override;
  std::string Title() const override;
  void SetGeometry(const WindowGeometry& geometry) override;
  void SetSize(int width, int height) override;
  void GetSize(int* width, int* height) const override;
  void SetBorderStyle(BorderStyle style) override;
  void SetState(WindowState state) override;
  WindowState State() const override;
  void SetStayOnTop(bool on_top) override;
  void GetPosition(int* left, int* top) const override;
  void Show() override;
  void Present() override;
  void Hide() override;
  void RequestClose() override;
  void ShowProgressBar(bool visible) override;
  void* NativeHandle() override { return hwnd_; }
  // The menu bar's keys, which the system only sees for keys sent to the window itself: Alt with
  // an access key opens that menu, F10 and Alt pressed and released alone enter the bar.
  bool RunShortcut(KeyEventKind kind, uint32_t virtual_key, int32_t key_data) override;

  Status SetMenuBar(const std::vector<MenuItemSpec>& items, MenuDelegate* delegate);

 private:
  // Held while the window carries out a request of the interface: what it causes is not the
  // user's doing and is not reported.
  class Applying {
   public:
    explicit Applying(Win32MainWindow* window) : window_(window) { ++window_->applying_; }
    ~Applying() { --window_->applying_; }
    Applying(const Applying&) = delete;
    Applying& operator=(const Applying&) = delete;

   private:
    Win32MainWindow* window_;
  };

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void OnClose();
  void OnSize(WPARAM kind, int width, int height);
  void OnMinMaxInfo(MINMAXINFO* info) const;
  void OnNcDestroy();

  // Sizes are the outer window's, frame and menu bar included, like its position.
  void ResizeOuter(int width, int height);
  void CenterOnWorkArea();
  void EnterFullScreen();
  void LeaveFullScreen();
  void ApplyState(WindowState state);
  void RestoreToNormal();
  void PlaceProgressBar();
  WindowState CurrentState() const;

  WindowDelegate* delegate_;
  HWND hwnd_ = nullptr;
  HWND progress_bar_ = nullptr;  // a child of hwnd_, made on first use
  std::unique_ptr<Win32Menu> menu_;
  MenuDelegate* menu_delegate_ = nullptr;
  std::vector<MenuItemSpec> menu_items_;  // what menu_ was built from
  int applying_ = 0;
  bool closing_by_owner_ = false;
  bool alt_alone_ = false;  // Alt is down and no other key came since

  std::string title_;
  WindowGeometry geometry_;
  // A state asked for while the window is hidden; Show displays the window in it.
  bool has_pending_state_ = false;
  WindowState pending_state_ = WindowState::kNormal;

  bool full_screen_ = false;
  DWORD saved_style_ = 0, saved_ex_style_ = 0;
  WINDOWPLACEMENT saved_placement_ = {};

  WindowState reported_state_ = WindowState::kNormal;
  int reported_width_ = -1, reported_height_ = -1;
  // The last outer size and position of a window that was not minimized: answered once the
  // window has ended.
  int last_width_ = 0, last_height_ = 0;
  int last_left_ = 0, last_top_ = 0;
};

bool RegisterWindowClass(WNDPROC procedure) {
  static const bool registered = [procedure] {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The application's icon as packaging writes it, else the system's default.
    window_class.hIcon = LoadIconW(instance, L"MAINICON");
    if (window_class.hIcon == nullptr) window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    window_class.hbrBackground = nullptr;  // WM_ERASEBKGND paints with the style's brush
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

Win32MainWindow::Win32MainWindow(WindowDelegate* delegate) : delegate_(delegate) {
  if (!RegisterWindowClass(&WindowProc)) return;
  // What creation causes is not reported, nor its end should it fail half-way.
  Applying applying(this);
  closing_by_owner_ = true;
  const BorderBits bits = BitsOf(BorderStyle::kSizeable);
  // The window procedure knows the object from WM_NCCREATE on.
  hwnd_ = CreateWindowExW(static_cast<DWORD>(bits.ex_style), kWindowClass, L"",
                          static_cast<DWORD>(bits.style | WS_CLIPCHILDREN), CW_USEDEFAULT,
                          CW_USEDEFAULT, geometry_.width, geometry_.height, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (hwnd_ == nullptr) return;
  closing_by_owner_ = false;
  LiveWindows().push_back(this);
  int corner = kCornerRound;
  DwmSetWindowAttribute(hwnd_, kWindowCornerPreference, &corner, sizeof(corner));
  ApplyStyleToWindow(hwnd_);
  RECT outer = {}, client = {};
  GetWindowRect(hwnd_, &outer);
  GetClientRect(hwnd_, &client);
  last_width_ = outer.right - outer.left;
  last_height_ = outer.bottom - outer.top;
  reported_width_ = client.right;
  reported_height_ = client.bottom;
}

Win32MainWindow::~Win32MainWindow() {
  if (hwnd_ == nullptr) return;
  // The owner ends the window: no reports to a delegate that may be going away.
  closing_by_owner_ = true;
  DestroyWindow(hwnd_);
}

void Win32MainWindow::SetTitle(const std::string& title) {
  title_ = title;
  if (hwnd_ != nullptr) SetWindowTextW(hwnd_, os::Widen(title).c_str());
}

std::string Win32MainWindow::Title() const {
  if (hwnd_ == nullptr) return title_;
  const int length = GetWindowTextLengthW(hwnd_);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd_, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(copied, 0)));
  return os::Narrow(text);
}

void Win32MainWindow::ResizeOuter(int width, int height) {
  if (IsIconic(hwnd_) || IsZoomed(hwnd_) || full_screen_) {
    // The size is the one the window comes back to.
    WINDOWPLACEMENT* placement = full_screen_ ? &saved_placement_ : nullptr;
    WINDOWPLACEMENT current = {};
    current.length = sizeof(current);
    if (placement == nullptr) {
      GetWindowPlacement(hwnd_, &current);
      // Setting the placement shows the window in its showCmd: a hidden one stays hidden.
      if (!IsWindowVisible(hwnd_)) current.showCmd = SW_HIDE;
      placement = &current;
    }
    placement->rcNormalPosition.right = placement->rcNormalPosition.left + width;
    placement->rcNormalPosition.bottom = placement->rcNormalPosition.top + height;
    if (placement == &current) SetWindowPlacement(hwnd_, &current);
    last_width_ = width;
    last_height_ = height;
    return;
  }
  SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainWindow::CenterOnWorkArea() {
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  RECT outer = {};
  GetWindowRect(hwnd_, &outer);
  const RECT& area = monitor.rcWork;
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  const int left = area.left + std::max(0L, (area.right - area.left - width) / 2);
  const int top = area.top + std::max(0L, (area.bottom - area.top - height) / 2);
  SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainWindow::SetGeometry(const WindowGeometry& geometry) {
  geometry_ = geometry;
  if (hwnd_ == nullptr) return;
  Applying applying(this);
  ResizeOuter(Clamp(geometry.width, geometry.min_width, geometry.max_width),
               Clamp(geometry.height, geometry.min_height, geometry.max_height));
  if (IsIconic(hwnd_) || IsZoomed(hwnd_) || full_screen_) return;
  if (geometry.centered) {
    CenterOnWorkArea();
  } else if (IsWindowVisible(hwnd_)) {
    // A hidden window keeps the place the system chose for it; a shown one moves.
    SetWindowPos(hwnd_, nullptr, geometry.left, geometry.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Win32MainWindow::SetSize(int width, int height) {
  geometry_.width = width;
  geometry_.height = height;
  if (hwnd_ == nullptr) return;
  Applying applying(this);
  ResizeOuter(Clamp(width, geometry_.min_width, geometry_.max_width),
               Clamp(height, geometry_.min_height, geometry_.max_height));
}

void Win32MainWindow::GetSize(int* width, int* height) const {
  if (hwnd_ == nullptr) {
    *width = last_width_;
    *height = last_height_;
    return;
  }
  RECT outer = {};
  if (IsIconic(hwnd_)) {
    // The size it comes back to.
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    GetWindowPlacement(hwnd_, &placement);
    outer = placement.rcNormalPosition;
  } else {
    GetWindowRect(hwnd_, &outer);
  }
  *width = outer.right - outer.left;
  *height = outer.bottom - outer.top;
}

void Win32MainWindow::GetPosition(int* left, int* top) const {
  if (hwnd_ == nullptr) {
    *left = last_left_;
    *top = last_top_;
    return;
  }
  if (IsIconic(hwnd_)) {
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof(placement);
    GetWindowPlacement(hwnd_, &placement);
    *left = placement.rcNormalPosition.left;
    *top = placement.rcNormalPosition.top;
    return;
  }
  RECT outer = {};
  GetWindowRect(hwnd_, &outer);
  *left = outer.left;
  *top = outer.top;
}

void Win32MainWindow::SetBorderStyle(BorderStyle border) {
  if (hwnd_ == nullptr) return;
  const BorderBits bits = BitsOf(border);
  if (full_screen_) {
    // Taken up when full screen ends.
    saved_style_ = (saved_style_ & ~kBorderStyleMask) | bits.style;
    saved_ex_style_ = (saved_ex_style_ & ~kBorderExStyleMask) | bits.ex_style;
    return;
  }
  Applying applying(this);
  SetStyle(hwnd_, GWL_STYLE, (StyleOf(hwnd_, GWL_STYLE) & ~kBorderStyleMask) | bits.style);
  SetStyle(hwnd_, GWL_EXSTYLE, (StyleOf(hwnd_, GWL_EXSTYLE) & ~kBorderExStyleMask) | bits.ex_style);
  // The window keeps its outer size; the page gets the room the new frame leaves.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainWindow::EnterFullScreen() {
  if (full_screen_) return;
  saved_style_ = StyleOf(hwnd_, GWL_STYLE);
  saved_ex_style_ = StyleOf(hwnd_, GWL_EXSTYLE);
  saved_placement_.length = sizeof(saved_placement_);
  GetWindowPlacement(hwnd_, &saved_placement_);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
  full_screen_ = true;
  // Out of minimized or maximized first, so that the rectangle below is the window's own.
  if (IsIconic(hwnd_) || IsZoomed(hwnd_)) {
    ShowWindow(hwnd_, IsWindowVisible(hwnd_) ? SW_RESTORE : SW_HIDE);
    SetStyle(hwnd_, GWL_STYLE, StyleOf(hwnd_, GWL_STYLE) & ~DWORD{WS_MINIMIZE | WS_MAXIMIZE});
  }
  SetStyle(hwnd_, GWL_STYLE, (StyleOf(hwnd_, GWL_STYLE) & ~kBorderStyleMask) | WS_POPUP);
  SetStyle(hwnd_, GWL_EXSTYLE, saved_ex_style_ & ~kBorderExStyleMask);
  const RECT& area = monitor.rcMonitor;
  SetWindowPos(hwnd_, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
               SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainWindow::LeaveFullScreen() {
  if (!full_screen_) return;
  full_screen_ = false;
  const DWORD keep = StyleOf(hwnd_, GWL_STYLE) & WS_VISIBLE;
  SetStyle(hwnd_, GWL_STYLE,
           (saved_style_ & ~DWORD{WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE}) | keep);
  SetStyle(hwnd_, GWL_EXSTYLE, saved_ex_style_);
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  WINDOWPLACEMENT placement = saved_placement_;
  // A hidden window stays hidden; a shown one comes back as it was before (maybe maximized).
  if (!IsWindowVisible(hwnd_)) {
    placement.showCmd = SW_HIDE;
  } else if (placement.showCmd == SW_SHOWMINIMIZED || placement.showCmd == SW_MINIMIZE) {
    placement.showCmd = SW_SHOWNORMAL;
  }
  SetWindowPlacement(hwnd_, &placement);
}

void Win32MainWindow::RestoreToNormal() {
  // A window minimized from maximized restores to maximized first: twice at most.
  for (int step = 0; step < 2 && (IsIconic(hwnd_) || IsZoomed(hwnd_)); ++step) {
    ShowWindow(hwnd_, SW_RESTORE);
  }
}

void Win32MainWindow::ApplyState(WindowState state) {
  switch (state) {
    case WindowState::kNormal:
      LeaveFullScreen();
      RestoreToNormal();
      break;
    case WindowState::kMinimized:
      ShowWindow(hwnd_, SW_MINIMIZE);
      break;
    case WindowState::kMaximized:
      LeaveFullScreen();
      ShowWindow(hwnd_, SW_MAXIMIZE);
      break;
    case WindowState::kFullScreen:
      if (IsIconic(hwnd_) && full_screen_) ShowWindow(hwnd_, SW_RESTORE);
      EnterFullScreen();
      break;
  }
}

void Win32MainWindow::SetState(WindowState state) {
  if (hwnd_ == nullptr) return;
  Applying applying(this);
  if (!IsWindowVisible(hwnd_)) {
    // ShowWindow would show it: Show takes the state up. Full screen is only a frame and a
    // rectangle, which a hidden window can take now.
    if (state == WindowState::kFullScreen) {
      has_pending_state_ = false;
      EnterFullScreen();
    } else {
      if (full_screen_) LeaveFullScreen();
      has_pending_state_ = true;
      pending_state_ = state;
    }
    return;
  }
  ApplyState(state);
}

WindowState Win32MainWindow::CurrentState() const {
  if (IsIconic(hwnd_)) return WindowState::kMinimized;
  if (full_screen_) return WindowState::kFullScreen;
  if (IsZoomed(hwnd_)) return WindowState::kMaximized;
  return WindowState::kNormal;
}

WindowState Win32MainWindow::State() const {
  if (hwnd_ == nullptr) return reported_state_;
  if (has_pending_state_ && !IsWindowVisible(hwnd_)) return pending_state_;
  return CurrentState();
}

void Win32MainWindow::SetStayOnTop(bool on_top) {
  if (hwnd_ == nullptr) return;
  Applying applying(this);
  SetWindowPos(hwnd_, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32MainWindow::Show() {
  if (hwnd_ == nullptr) return;
  Applying applying(this);
  if (!has_pending_state_) {
    ShowWindow(hwnd_, SW_SHOW);
  } else {
    has_pending_state_ = false;
    switch (pending_state_) {
      case WindowState::kMinimized:
        ShowWindow(hwnd_, SW_SHOWMINIMIZED);
        break;
      case WindowState::kMaximized:
        ShowWindow(hwnd_, SW_SHOWMAXIMIZED);
        break;
      case WindowState::kNormal:
      case WindowState::kFullScreen:
        ShowWindow(hwnd_, SW_SHOW);
        RestoreToNormal();
        break;
    }
  }
  UpdateWindow(hwnd_);
}

void Win32MainWindow::Present() {
  if (hwnd_ == nullptr) return;
  Show();
  Applying applying(this);
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
  BringWindowToTop(hwnd_);
}

void Win32MainWindow::Hide() {
  if (hwnd_ == nullptr) return;
  Applying applying(this);
  ShowWindow(hwnd_, SW_HIDE);
}

void Win32MainWindow::RequestClose() {
  // Asynchronous like the close box: the query runs from the message loop.
  if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void Win32MainWindow::PlaceProgressBar() {
  // Its own visibility bit: the window itself may be hidden.
  if (progress_bar_ == nullptr || !(StyleOf(progress_bar_, GWL_STYLE) & WS_VISIBLE)) {
    return;
  }
  RECT client = {};
  GetClientRect(hwnd_, &client);
  const int height = MulDiv(kProgressBarHeight, static_cast<int>(DpiOf(hwnd_)), 96);
  // Above every sibling, the web view's window among them.
  SetWindowPos(progress_bar_, HWND_TOP, 0, client.bottom - height, client.right, height,
               SWP_NOACTIVATE);
}

void Win32MainWindow::ShowProgressBar(bool visible) {
  if (hwnd_ == nullptr) return;
  if (progress_bar_ == nullptr) {
    if (!visible) return;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    progress_bar_ =
        CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_CLIPSIBLINGS | PBS_MARQUEE, 0, 0, 0,
                        0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (progress_bar_ == nullptr) return;
    ApplyStyleToWindow(hwnd_);  // the bar takes the style's colours
  }
  SendMessageW(progress_bar_, PBM_SETMARQUEE, visible ? TRUE : FALSE, kMarqueeIntervalMs);
  ShowWindow(progress_bar_, visible ? SW_SHOWNA : SW_HIDE);
  PlaceProgressBar();
}

bool Win32MainWindow::RunShortcut(KeyEventKind kind, uint32_t virtual_key, int32_t key_data) {
  HMENU bar = hwnd_ != nullptr ? GetMenu(hwnd_) : nullptr;
  const bool alt_key = virtual_key == VK_MENU || virtual_key == VK_LMENU || virtual_key == VK_RMENU;
  const bool repeated = (key_data & (1 << 30)) != 0;  // the key was down already
  const bool was_alt_alone = alt_alone_;
  const bool key_down = kind == KeyEventKind::kKeyDown || kind == KeyEventKind::kSystemKeyDown;
  if (key_down) {
    // AltGr (Ctrl with the right Alt) types characters and never enters the menu bar.
    const bool ctrl_held = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    alt_alone_ = alt_key && !ctrl_held && (!repeated || was_alt_alone);
  } else if (alt_key) {
    alt_alone_ = false;
  }
  if (bar == nullptr) return false;
  // SC_KEYMENU is what the system sends itself for these keys: with a character it opens the
  // item of that access key, with none it selects the bar's first item.
  if (kind == KeyEventKind::kSystemKeyDown && virtual_key == VK_F10) {
    // Shift+F10 and Ctrl+F10 are the page's (its context menu, for one). The physical state:
    // the keys went to the browser, not to this thread's key state.
    if ((GetAsyncKeyState(VK_SHIFT) | GetAsyncKeyState(VK_CONTROL)) & 0x8000) return false;
    PostMessageW(hwnd_, WM_SYSCOMMAND, SC_KEYMENU, 0);
    return true;
  }
  if (kind == KeyEventKind::kSystemKeyDown && !alt_key) {
    const wchar_t access_key = MenuAccessKey(bar, virtual_key);
    if (access_key == L'\0') return false;
    PostMessageW(hwnd_, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(access_key));
    return true;
  }
  if (kind == KeyEventKind::kSystemKeyUp && alt_key && was_alt_alone) {
    PostMessageW(hwnd_, WM_SYSCOMMAND, SC_KEYMENU, 0);
    return true;
  }
  return false;
}

Status Win32MainWindow::SetMenuBar(const std::vector<MenuItemSpec>& items, MenuDelegate* delegate) {
  if (hwnd_ == nullptr) return Status::InvalidArgument("win32: the main window has closed");
  std::unique_ptr<Win32Menu> menu;
  if (!items.empty()) {
    menu = std::make_unique<Win32Menu>(Win32Menu::Kind::kBar, items,
                                       SmallIconSizeForDpi(DpiOf(hwnd_)));
    if (menu->Handle() == nullptr) {
      return os::Win32Error("win32: the menu bar could not be made", GetLastError());
    }
  }
  Applying applying(this);
  if (!SetMenu(hwnd_, menu ? menu->Handle() : nullptr)) {
    return os::Win32Error("win32: the menu bar could not be attached", GetLastError());
  }
  DrawMenuBar(hwnd_);
  // The old menu is detached now and goes.
  menu_ = std::move(menu);
  menu_delegate_ = delegate;
  menu_items_ = items;
  return Status::Ok();
}

LRESULT CALLBACK Win32MainWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* window = static_cast<Win32MainWindow*>(create->lpCreateParams);
    window->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return window->HandleMessage(message, wparam, lparam);
}

LRESULT Win32MainWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = hwnd_;
  switch (message) {
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_SIZE:
      OnSize(wparam, LOWORD(lparam), HIWORD(lparam));
      break;
    case WM_MOVE:
      if (!IsIconic(hwnd_)) {
        RECT outer = {};
        GetWindowRect(hwnd_, &outer);
        last_left_ = outer.left;
        last_top_ = outer.top;
      }
      break;
    case WM_GETMINMAXINFO:
      OnMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_ERASEBKGND: {
      RECT client = {};
      GetClientRect(hwnd_, &client);
      HBRUSH brush = StyleBackgroundBrush();
      FillRect(reinterpret_cast<HDC>(wparam), &client,
               brush != nullptr ? brush : GetSysColorBrush(COLOR_WINDOW));
      return 1;
    }
    case WM_COMMAND: {
      int id = 0;
      // Menus send a notification code of 0 and no control window.
      if (HIWORD(wparam) == 0 && lparam == 0 && menu_ && menu_delegate_ != nullptr &&
          menu_->IdOfCommand(LOWORD(wparam), &id)) {
        MenuDelegate* delegate = menu_delegate_;
        CallGuarded(kWin32Port, "the main menu's click report",
                    [delegate, id] { delegate->OnMenuItemClicked(id); });
        return 0;
      }
      break;
    }
    case WM_PARENTNOTIFY:
      // A child made later (the web view's window) goes under the busy indicator.
      if (LOWORD(wparam) == WM_CREATE) PlaceProgressBar();
      break;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      // The menu's images are drawn again at the new resolution's size.
      if (menu_) SetMenuBar(menu_items_, menu_delegate_);
      return 0;
    }
    case WM_DESTROY:
      // The menu is ours to destroy, not the window's.
      if (menu_) SetMenu(hwnd_, nullptr);
      break;
    case WM_ACTIVATE:
      // Activated by any means (a click, Alt+Tab, the task bar): the page takes the focus.
      if (LOWORD(wparam) != WA_INACTIVE && delegate_ != nullptr) {
        CallGuarded(kWin32Port, "the main window's activation report",
                    [this] { delegate_->OnActivated(); });
      }
      break;
    case WM_NCDESTROY: {
      const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
      OnNcDestroy();  // `this` may be gone after it
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32MainWindow::OnClose() {
  bool allowed = false;
  CallGuarded(kWin32Port, "the main window's close query",
              [this, &allowed] { allowed = delegate_->OnCloseQuery(); });
  if (allowed && hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void Win32MainWindow::OnSize(WPARAM kind, int width, int height) {
  WindowState state = WindowState::kNormal;
  if (kind == SIZE_MINIMIZED) {
    state = WindowState::kMinimized;
  } else {
    RECT outer = {};
    GetWindowRect(hwnd_, &outer);
    last_width_ = outer.right - outer.left;
    last_height_ = outer.bottom - outer.top;
    if (full_screen_) {
      state = WindowState::kFullScreen;
    } else if (kind == SIZE_MAXIMIZED) {
      state = WindowState::kMaximized;
    }
    PlaceProgressBar();
  }
  const bool user = applying_ == 0;
  if (state != reported_state_) {
    reported_state_ = state;
    if (user && delegate_ != nullptr) {
      CallGuarded(kWin32Port, "the main window's state report",
                  [this, state] { delegate_->OnStateChanged(state); });
    }
  }
  // Every new client size is reported, asked for or not: the page's web view is laid out from it.
  if (kind != SIZE_MINIMIZED && (width != reported_width_ || height != reported_height_)) {
    reported_width_ = width;
    reported_height_ = height;
    if (delegate_ != nullptr) {
      CallGuarded(kWin32Port, "the main window's size report",
                  [this, width, height] { delegate_->OnResized(width, height); });
    }
  }
}

void Win32MainWindow::OnMinMaxInfo(MINMAXINFO* info) const {
  // The constraints are outer sizes, like the system's own.
  const WindowGeometry& g = geometry_;
  if (g.min_width > 0) {
    info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, g.min_width);
  }
  if (g.min_height > 0) {
    info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, g.min_height);
  }
  if (g.max_width > 0) {
    info->ptMaxTrackSize.x = g.max_width;
    info->ptMaxSize.x = std::min<LONG>(info->ptMaxSize.x, g.max_width);
  }
  if (g.max_height > 0) {
    info->ptMaxTrackSize.y = g.max_height;
    info->ptMaxSize.y = std::min<LONG>(info->ptMaxSize.y, g.max_height);
  }
}

void Win32MainWindow::OnNcDestroy() {
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  hwnd_ = nullptr;
  progress_bar_ = nullptr;
  menu_.reset();
  menu_delegate_ = nullptr;
  auto& live = LiveWindows();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (closing_by_owner_ || delegate_ == nullptr) return;
  // Nothing of this object is touched after OnClosed: its owner may delete it there.
  WindowDelegate* delegate = delegate_;
  CallGuarded(kWin32Port, "the main window's close report", [delegate] { delegate->OnClosed(); });
}

}  // namespace

std::unique_ptr<NativeWindow> CreateMainWindow(WindowDelegate* delegate) {
  auto window = std::make_unique<Win32MainWindow>(delegate);
  if (!window->Created()) return nullptr;
  return window;
}

Status SetMainMenu(NativeWindow* window, const std::vector<MenuItemSpec>& items,
                   MenuDelegate* delegate) {
  auto* main_window = dynamic_cast<Win32MainWindow*>(window);
  if (main_window == nullptr) return Status::InvalidArgument("win32: no main window for the menu");
  return main_window->SetMenuBar(items, delegate);
}

HWND OwnerWindow() {
  const auto& live = LiveWindows();
  return live.empty() ? nullptr : live.back()->Handle();
}

}  // namespace lumo::port::win32
