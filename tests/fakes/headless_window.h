// The headless fakes' main window: a NativeWindow that only records what
// portable code asks of it, plus hooks through which tests act as the user.
//
// Programmatic calls (SetSize, SetState, ...) record the new value and report
// nothing, so a test sees exactly what the code under test decided. The User*
// hooks and RequestClose change the window as the user would and report
// through the WindowDelegate; ClickMenuItem reports through the MenuDelegate.
//
// The portable code that called CreateMainWindow owns the window; the delegates
// are not owned and must outlive it. The window is listed in its platform's
// HeadlessWindowList while it lives, whichever of the two is destroyed first.
// UI thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "port/engine.h"
#include "port/port.h"

namespace lumo::port {

class HeadlessWindow;

// The windows of one platform that are still alive, shared between the
// platform and its windows; each window removes itself when destroyed.
struct HeadlessWindowList {
  std::vector<HeadlessWindow*> windows;  // in order of creation
};

// The item `id` of a menu tree if the user could click it: found depth first,
// enabled along with every menu above it, not a separator ("-") and not a
// submenu header (opening a submenu reports no click). Null otherwise.
const MenuItemSpec* FindClickableMenuItem(const std::vector<MenuItemSpec>& items, int id);

class HeadlessWindow : public NativeWindow {
 public:
  HeadlessWindow(WindowDelegate* delegate, std::shared_ptr<HeadlessWindowList> list);
  ~HeadlessWindow() override;
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }
  // Records the geometry and takes its size; no constraint is enforced.
  void SetGeometry(const WindowGeometry& geometry) override;
  void SetSize(int width, int height) override;
  void GetSize(int* width, int* height) const override;
  void SetBorderStyle(BorderStyle style) override { border_style_ = style; }
  void SetState(WindowState state) override { state_ = state; }
  WindowState State() const override { return state_; }
  void SetStayOnTop(bool on_top) override { stay_on_top_ = on_top; }
  // The position last set through SetGeometry (the headless screen never moves a window).
  void GetPosition(int* left, int* top) const override;
  void Show() override { visible_ = true; }
  // Shows the window and counts the raise.
  void Present() override {
    visible_ = true;
    ++presents_;
  }
  void Hide() override { visible_ = false; }
  // Asks the delegate's OnCloseQuery; if granted (or with no delegate), the
  // window becomes closed and hidden, then OnClosed is called last, so the
  // owner may destroy the window from it. A closed window ignores the request.
  void RequestClose() override;
  // This window itself: a fake engine may cast it back to HeadlessWindow*.
  void ShowProgressBar(bool visible) override { progress_bar_visible_ = visible; }
  void* NativeHandle() override { return this; }
  // Records the key; it is a shortcut when its virtual key is one of set_shortcut_keys.
  bool RunShortcut(KeyEventKind kind, uint32_t virtual_key, int32_t key_data) override;

  // Inspection.
  WindowDelegate* delegate() const { return delegate_; }
  const WindowGeometry& geometry() const { return geometry_; }  // as last set
  int width() const { return width_; }
  int height() const { return height_; }
  BorderStyle border_style() const { return border_style_; }
  bool stay_on_top() const { return stay_on_top_; }
  bool visible() const { return visible_; }
  int presents() const { return presents_; }  // times Present was called
  bool progress_bar_visible() const { return progress_bar_visible_; }
  bool closed() const { return closed_; }
  struct OfferedKey {
    KeyEventKind kind;
    uint32_t virtual_key;
    int32_t key_data;
  };
  const std::vector<OfferedKey>& offered_keys() const { return offered_keys_; }
  void set_shortcut_keys(std::vector<uint32_t> keys) { shortcut_keys_ = std::move(keys); }
  int close_queries() const { return close_queries_; }  // times OnCloseQuery was asked
  const std::vector<MenuItemSpec>& menu() const { return menu_; }
  MenuDelegate* menu_delegate() const { return menu_delegate_; }

  // The main menu, set through HeadlessPlatform::SetMainMenu.
  void SetMenu(const std::vector<MenuItemSpec>& items, MenuDelegate* delegate);

  // The user resizes the window or changes its state: recorded, then reported.
  void UserResize(int width, int height);
  void UserSetState(WindowState state);
  // The user clicks menu item `id`: reported to the menu delegate if the window
  // is not closed and the item is clickable (see FindClickableMenuItem).
  // Answers whether it was reported.
  bool ClickMenuItem(int id);

 private:
  WindowDelegate* delegate_;
  std::shared_ptr<HeadlessWindowList> list_;
  std::string title_;
  WindowGeometry geometry_;
  int width_ = WindowGeometry().width;
  int height_ = WindowGeometry().height;
  BorderStyle border_style_ = BorderStyle::kSizeable;
  WindowState state_ = WindowState::kNormal;
  bool stay_on_top_ = false;
  bool visible_ = false;
  int presents_ = 0;
  bool progress_bar_visible_ = false;
  bool closed_ = false;
  std::vector<OfferedKey> offered_keys_;
  std::vector<uint32_t> shortcut_keys_;
  int close_queries_ = 0;
  std::vector<MenuItemSpec> menu_;
  MenuDelegate* menu_delegate_ = nullptr;
};

}  // namespace lumo::port
