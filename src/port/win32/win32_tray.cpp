#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {

struct TrayIcon::State {};

TrayIcon::TrayIcon() : state_(std::make_unique<State>()) {}
TrayIcon::~TrayIcon() = default;

Status TrayIcon::Show(const std::string&, const std::string&, TrayDelegate*) {
  return NotSupported("win32", "the tray icon");
}
Status TrayIcon::Hide() { return NotSupported("win32", "the tray icon"); }
bool TrayIcon::Visible() const { return false; }
Status TrayIcon::SetMenu(const std::vector<MenuItemSpec>&) {
  return NotSupported("win32", "the tray menu");
}
Status TrayIcon::ShowNotification(const NotificationSpec&, NotificationDelegate*) {
  return NotSupported("win32", "notifications");
}

}  // namespace lumo::port::win32
