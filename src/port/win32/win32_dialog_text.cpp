/*
 * Converts between the lists the program uses and the NUL-separated character blocks of the common
 * file dialogs, and escapes captions. The functions share no state: one builds the filter block
 * before a dialog opens, another takes its answer apart afterwards.
 */
#include "port/win32/win32_dialog_text.h"

#include "port/os/win32_text.h"

namespace lumo::port::win32 {

// A filter "Text" with the pattern "*.txt" becomes "Text\0*.txt\0\0". The NULs are part of the
// string's length, so it must be passed on by c_str() and not measured with wcslen.
std::wstring FileDialogFilterText(const std::vector<FileFilter>& filters) {
  std::wstring text;
  for (const FileFilter& filter : filters) {
    text += os::Widen(filter.name);
    text += L'\0';
    text += os::Widen(filter.pattern);
    text += L'\0';
  }
  if (!text.empty()) text += L'\0';
  return text;
}

std::vector<std::wstring> SplitFileDialogAnswer(const wchar_t* buffer, size_t capacity) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start < capacity && buffer[start] != L'\0') {
    size_t end = start;
    while (end < capacity && buffer[end] != L'\0') ++end;
    parts.emplace_back(buffer + start, end - start);
    start = end + 1;
  }
  // A single part is already a full path, and an empty buffer gives an empty list. Otherwise
  // "C:\docs", "a.txt", "b.txt" become "C:\docs\a.txt" and "C:\docs\b.txt".
  if (parts.size() <= 1) return parts;
  // A folder and the names chosen in it; a root folder ("C:\") already ends with the delimiter.
  const std::wstring& folder = parts.front();
  const bool delimited = !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
  std::vector<std::wstring> paths;
  for (size_t i = 1; i < parts.size(); ++i) {
    paths.push_back(delimited ? folder + parts[i] : folder + L'\\' + parts[i]);
  }
  return paths;
}

std::wstring LiteralCaption(const std::wstring& caption) {
  std::wstring text;
  text.reserve(caption.size());
  for (const wchar_t c : caption) {
    text += c;
    if (c == L'&') text += L'&';
  }
  return text;
}

}  // namespace lumo::port::win32
