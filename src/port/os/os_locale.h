// The system's local conventions the portable core needs: the ANSI code page that a text file
// without a byte-order mark may be written in, and the local time zone that dates in an archive
// are given in. One implementation per OS (posix, win32).
// Stateless; any thread.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace lumo::os {

// Text in the system's ANSI code page as UTF-8. POSIX systems have no such code page: their
// text is UTF-8, passed through unchanged, invalid sequences included. Windows: the active code
// page (GetACP), passed through unchanged where that is UTF-8 itself.
std::string AnsiToUtf8(std::string_view bytes);

// `t` broken down in the local time zone into *local; false, leaving *local as it was, when the
// system cannot convert it.
bool LocalTime(std::time_t t, std::tm* local);

}  // namespace lumo::os
