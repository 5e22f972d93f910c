// The check of an application's ID (key ID of lumo.ini). The ID names the application's data
// folder and its single-instance lock on every system, so it must be a plain file name there:
// the packager refuses to build with an ID that fails this check, and the runtime refuses to
// start with one before it makes or deletes any folder. Any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "util/status.h"

namespace lumo {

inline constexpr size_t kMaxAppIdLength = 64;

// Ok for an ID of 1 to 64 letters (A-Z, a-z), digits, '.', '-' and '_' that is not "." or "..",
// does not end with '.' (Windows drops a trailing dot from a folder name) and is no Windows
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension); else
// InvalidArgument with a text that says what is wrong.
Status CheckAppId(std::string_view id);

}  // namespace lumo
