// The page script of the bridge: resources/lumo-bridge.js, which defines `window.lumo`, compiled
// into the program so that the page form can inject it into every document.
//
// The text is generated into page_script.cpp by scripts/embed-page-script.sh; a test keeps the
// two equal byte for byte. Constant after first use; any thread.
#pragma once

#include <string>

namespace lumo {

// The script's text (ASCII, LF line ends).
const std::string& LumoBridgeScript();

}  // namespace lumo
