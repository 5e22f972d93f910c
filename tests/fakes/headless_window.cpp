#include "fakes/headless_window.h"

#include <algorithm>
#include <utility>

namespace lumo::port {

const MenuItemSpec* FindClickableMenuItem(const std::vector<MenuItemSpec>& items, int id) {
  for (const MenuItemSpec& item : items) {
    if (!item.enabled) continue;  // neither it nor anything under it can be reached
    if (item.caption == "-") continue;
    if (item.submenu || !item.children.empty()) {  // a parent opens its submenu, never clicks
      if (const MenuItemSpec* found = FindClickableMenuItem(item.children, id)) return found;
      continue;
    }
    if (item.id == id) return &item;
  }
  return nullptr;
}

HeadlessWindow::HeadlessWindow(WindowDelegate* delegate, std::shared_ptr<HeadlessWindowList> list)
    : delegate_(delegate), list_(std::move(list)) {
  list_->windows.push_back(this);
}

HeadlessWindow::~HeadlessWindow() {
  auto& windows = list_->windows;
  windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

void HeadlessWindow::SetGeometry(const WindowGeometry& geometry) {
  geometry_ = geometry;
  width_ = geometry.width;
  height_ = geometry.height;
}

void HeadlessWindow::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
}

void HeadlessWindow::GetSize(int* width, int* height) const {
  if (width != nullptr) *width = width_;
  if (height != nullptr) *height = height_;
}

void HeadlessWindow::GetPosition(int* left, int* top) const {
  if (left != nullptr) *left = geometry_.left;
  if (top != nullptr) *top = geometry_.top;
}

bool HeadlessWindow::RunShortcut(KeyEventKind kind, uint32_t virtual_key, int32_t key_data) {
  offered_keys_.push_back({kind, virtual_key, key_data});
  return std::find(shortcut_keys_.begin(), shortcut_keys_.end(), virtual_key) !=
         shortcut_keys_.end();
}

void HeadlessWindow::RequestClose() {
  if (closed_) return;
  ++close_queries_;
  WindowDelegate* delegate = delegate_;
  if (delegate != nullptr && !delegate->OnCloseQuery()) return;
  closed_ = true;
  visible_ = false;
  // Nothing of this object is touched after OnClosed: its owner may delete it there.
  if (delegate != nullptr) delegate->OnClosed();
}

void HeadlessWindow::SetMenu(const std::vector<MenuItemSpec>& items, MenuDelegate* delegate) {
  menu_ = items;
  menu_delegate_ = delegate;
}

void HeadlessWindow::UserResize(int width, int height) {
  width_ = width;
  height_ = height;
  if (delegate_ != nullptr) delegate_->OnResized(width, height);
}

void HeadlessWindow::UserSetState(WindowState state) {
  state_ = state;
  if (delegate_ != nullptr) delegate_->OnStateChanged(state);
}

bool HeadlessWindow::ClickMenuItem(int id) {
  if (closed_ || menu_delegate_ == nullptr) return false;
  if (FindClickableMenuItem(menu_, id) == nullptr) return false;
  menu_delegate_->OnMenuItemClicked(id);
  return true;
}

}  // namespace lumo::port
