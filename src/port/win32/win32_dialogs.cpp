#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {

ModalResult ShowMessageDialog(const MessageDialogSpec&, HWND) { return kMrCancel; }

Status ShowFileDialog(const FileDialogSpec&, HWND, std::vector<std::string>* paths) {
  paths->clear();
  return NotSupported("win32", "file dialogs");
}

}  // namespace lumo::port::win32
