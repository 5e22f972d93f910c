// The page-action script of the stand-in (format in standin_config.h): reading the file named
// by kScriptVariable and splitting it into actions. Pure apart from the file read; any thread.
#pragma once

#include <string>
#include <vector>

namespace lumo::webview2_standin {

struct PageAction {
  int line = 0;           // 1-based line of the file
  std::wstring verb;      // the first word
  std::wstring argument;  // the rest of the line after one blank, as written
  std::wstring text;      // the whole line
};

// The actions of `script` for a process whose first navigation went to `start_uri`: the lines
// before the first on-start line, and those of on-start sections naming `start_uri`.
std::vector<PageAction> ParsePageScript(const std::wstring& script, const std::wstring& start_uri);

// Reads the script file named by kScriptVariable (UTF-8, a byte-order mark allowed). False with
// `*error` set when the variable names a file that cannot be read; false with `*error` empty
// when the variable is unset.
bool ReadPageScript(std::wstring* script, std::wstring* error);

}  // namespace lumo::webview2_standin
