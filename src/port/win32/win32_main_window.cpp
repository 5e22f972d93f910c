#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {

std::unique_ptr<NativeWindow> CreateMainWindow(WindowDelegate*) { return nullptr; }

Status SetMainMenu(NativeWindow*, const std::vector<MenuItemSpec>&, MenuDelegate*) {
  return NotSupported("win32", "the main menu");
}

HWND OwnerWindow() { return nullptr; }

}  // namespace lumo::port::win32
