// Lumo's own icon (resources/lumo.ico), built into the program: the runtime's windows show it
// until a package's icon replaces it, and for good when the package has none; the desktop entry
// of such a package shows it too. Any thread.
#pragma once

#include <string_view>

namespace lumo {

// The bytes of the built-in ICO file.
std::string_view BuiltInIconFile();

}  // namespace lumo
