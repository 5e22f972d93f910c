// Texts the win32 dialogs hand to the system and read back from it: the filter list of the
// common file dialogs, the answer buffer of an open dialog (one path, or a folder followed by
// several names), and captions that must show an ampersand literally.
//
// Pure functions without windows; any thread. Windows builds only.
#pragma once

#include <string>
#include <vector>

#include "port/port.h"

namespace lumo::port::win32 {

// "name\0pattern\0" for every filter, ending with one more NUL; empty when there are none (the
// dialog then gets no filter list at all).
std::wstring FileDialogFilterText(const std::vector<FileFilter>& filters);

// The paths in a common dialog's answer buffer of `capacity` characters: either one full path,
// or (after a multiple selection) the folder and then the names chosen in it, each ended by a
// NUL and the whole list by a second NUL. Reads nothing beyond `capacity`.
std::vector<std::wstring> SplitFileDialogAnswer(const wchar_t* buffer, size_t capacity);

// `caption` with every "&" doubled, so that a button or label shows it instead of taking it as
// the mark of a keyboard shortcut.
std::wstring LiteralCaption(const std::wstring& caption);

}  // namespace lumo::port::win32
