#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {

ModalResult ShowPasswordPrompt(const PasswordPromptSpec&) { return kMrCancel; }

std::unique_ptr<InstallerWindow> ShowInstallerWindow(const InstallerWindowSpec&) {
  return nullptr;
}

}  // namespace lumo::port::win32
