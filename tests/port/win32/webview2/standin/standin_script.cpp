// Reading and splitting the stand-in's page-action script.
#include "port/win32/webview2/standin/standin_script.h"

#include <windows.h>

#include "port/win32/webview2/standin/standin_config.h"
#include "port/win32/webview2/standin/standin_support.h"
#include "port/win32/webview2/standin/standin_text.h"

namespace lumo::webview2_standin {

// Turns the text of a page script into the list of actions one process should run, and loads that
// text from disk. ReadPageScript finds the path in an environment variable, reads the whole file
// as bytes and decodes it, and ParsePageScript then works on the decoded string alone. Parsing
// walks the lines once, with a single flag deciding whether the current section applies to the
// given start address.
std::vector<PageAction> ParsePageScript(const std::wstring& script, const std::wstring& start_uri) {
  std::vector<PageAction> actions;
  bool in_section = true;  // before the first on-start, every process runs the lines
  size_t start = 0;
  int line_number = 0;
  while (start < script.size()) {
    size_t end = script.find(L'\n', start);
    if (end == std::wstring::npos) end = script.size();
    std::wstring line = script.substr(start, end - start);
    start = end + 1;
    ++line_number;
    // Files with CRLF line ends leave a carriage return here, which would otherwise become part of
    // the argument.
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    size_t first = line.find_first_not_of(L" \t");
    if (first == std::wstring::npos || line[first] == L'#') continue;
    line = line.substr(first);
    PageAction action;
    action.line = line_number;
    action.text = line;
    size_t blank = line.find(L' ');
    action.verb = line.substr(0, blank);
    if (blank != std::wstring::npos) action.argument = line.substr(blank + 1);
    if (action.verb == L"on-start") {
      // An exact, case-sensitive comparison that holds until the next on-start line, which is
      // itself not returned as an action.
      in_section = action.argument == start_uri;
      continue;
    }
    if (in_section) actions.push_back(action);
  }
  return actions;
}

bool ReadPageScript(std::wstring* script, std::wstring* error) {
  error->clear();
  std::wstring path = ReadVariable(kScriptVariable);
  if (path.empty()) return false;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = L"cannot open the script " + path;
    return false;
  }
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  CloseHandle(file);
  // On fewer than three bytes the comparison is simply unequal, so an empty file passes through.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  *script = FromUtf8(bytes);
  return true;
}

}  // namespace lumo::webview2_standin
