// The MIME types Windows registers, added over the built-in rows of a MimeTable.
//
// Empty for now: the built-in rows stand alone on Windows. The win32 port fills this from the
// registry, in this order so that the later source wins: every key of HKEY_CLASSES_ROOT that
// begins with "." gives its "Content Type" value for that extension, then every key under
// HKEY_CLASSES_ROOT\MIME\Database\Content Type gives its "Extension" value for the key's type;
// extensions lower-cased. The registry calls themselves belong with the other Win32 calls under
// src/port/ (as port/os does for files); this file only hands their rows to the table.
// Called once per process by MimeTable::Instance().
#include "util/mime_table.h"

namespace lumo {

void LoadPlatformMimeRows(MimeTable& /*table*/) {}

}  // namespace lumo
