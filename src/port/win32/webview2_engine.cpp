#include "port/win32/win32_ui.h"

namespace lumo::port::win32 {

std::unique_ptr<WebViewEngineFactory> CreateWebView2EngineFactory() { return nullptr; }

}  // namespace lumo::port::win32
