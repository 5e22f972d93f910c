#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {

Status ApplyStyle(const StylePalette*) { return NotSupported("win32", "visual styles"); }

}  // namespace lumo::port::win32
