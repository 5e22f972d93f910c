// Turning the bytes of a text file from the archive into UTF-8 lines: the byte-order mark decides
// the encoding (UTF-8, UTF-16 little- or big-endian); text without a mark is UTF-8 when it reads
// as UTF-8, else in the system ANSI code page. The settings file is read this way before the INI store parses it.
//
// The functions keep no state; any thread may call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// `bytes` as UTF-8, by its byte-order mark:
// - EF BB BF (UTF-8): the mark is dropped and the rest passed through unchanged;
// - FF FE (UTF-16 little-endian) and FE FF (UTF-16 big-endian): the mark is dropped and the
//   code units converted; an unpaired surrogate, or an odd last byte, becomes U+FFFD;
// - no mark: the bytes unchanged when they are valid UTF-8, otherwise AnsiToUtf8(bytes).
// Bytes that are not valid in their encoding never make the call fail.
std::string DecodeText(std::string_view bytes);

// Text in the system ANSI code page as UTF-8. Linux has no such code page: its text is UTF-8,
// passed through unchanged, invalid sequences included. On Windows, the active code page (GetACP).
std::string AnsiToUtf8(std::string_view bytes);

// `text` split into lines at every CR LF, LF or CR, breaks removed. A break at the very end
// starts no further line, so "a\n" gives one line and "" gives none; "a\n\nb" gives a, "" and b,
// and "a\r\r\nb" gives a, "" and b.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace lumo
