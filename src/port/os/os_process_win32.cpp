// Win32 implementation of the OS process facilities: cmd.exe /C started with CreateProcessW, its
// standard output and standard error read from one anonymous pipe; the engine runtime probe
// through the loader library's version export. Text arrives as UTF-8 and goes to the
// wide-character API as UTF-16.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "port/os/os_error.h"
#include "port/os/os_process.h"
#include "port/os/win32_text.h"
#include "util/utf8.h"

namespace lumo::os {
namespace {

constexpr DWORD kReadChunk = 64 * 1024;
constexpr char kEngineVersionExport[] = "GetAvailableCoreWebView2BrowserVersionString";

// The loader's export: asked with no browser folder, it answers the installed runtime's version
// in memory of the COM task allocator, or null.
using GetBrowserVersionFn = HRESULT(WINAPI*)(PCWSTR browser_folder, LPWSTR* version);
using CoTaskMemFreeFn = void(WINAPI*)(LPVOID memory);

// Text in the system's ANSI code page as UTF-8. The whole output is converted at once, so a
// double-byte character split between two reads of the pipe stays whole.
std::string FromAnsiCodePage(const std::string& bytes) {
  return ToValidUtf8(AnsiCodePageToUtf8(bytes));
}

// The interpreter from the system folder, so that a cmd.exe lying in the application's or the
// current folder is never the one started.
std::wstring SystemInterpreterPath() {
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::wstring(folder, n) + L"\\cmd.exe";
}

template <typename Fn>
Fn LibraryFunction(HMODULE library, const char* name) {
  // Through the generic function type, which converts to any other without a warning.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

void FreeTaskMemory(void* memory) {
  // ole32 is not linked into the core; it is one of the system's known libraries, so loading it
  // by name cannot pick up a planted copy.
  HMODULE ole32 = LoadLibraryW(L"ole32.dll");
  if (ole32 == nullptr) return;  // leak the few bytes rather than free them with another allocator
  if (auto free_fn = LibraryFunction<CoTaskMemFreeFn>(ole32, "CoTaskMemFree")) free_fn(memory);
  FreeLibrary(ole32);
}

}  // namespace

std::string QuoteCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += argument;  // backslashes alone mean nothing to the parser
      continue;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled and the quote escaped; elsewhere they stand.
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      line += c;
      backslashes = 0;
    }
    line.append(backslashes * 2, '\\');  // before the closing quote
    line += '"';
  }
  return line;
}


Status RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment,
                  int* exit_code) {
  // The environment block: this process's variables but those replaced, then the new ones.
  std::wstring block;
  if (LPWCH current = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring variable(entry);
      const size_t equals = variable.find(L'=', 1);  // "=C:=C:\\" names start with "="
      const std::string name = Narrow(variable.substr(0, equals));
      const bool replaced =
          std::any_of(environment.begin(), environment.end(), [&name](const auto& pair) {
            return _stricmp(pair.first.c_str(), name.c_str()) == 0;
          });
      if (!replaced) block += variable + L'\0';
    }
    FreeEnvironmentStringsW(current);
  }
  for (const auto& [name, value] : environment) block += Widen(name + "=" + value) + L'\0';
  block += L'\0';

  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::wstring command_line = Widen(QuoteCommandLine(words));  // must be writable
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(Widen(program).c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process)) {
    return Win32Error("Cannot start " + program, GetLastError());
  }
  // The program shares the console and gets its Ctrl+C itself; here it only ends the wait.
  SetConsoleCtrlHandler(nullptr, TRUE);
  WaitForSingleObject(process.hProcess, INFINITE);
  SetConsoleCtrlHandler(nullptr, FALSE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  *exit_code = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return Status::Ok();
}

Status RunShellCommand(const port::CommandSpec& request, std::string* output) {
  output->clear();
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof(inheritable);
  inheritable.bInheritHandle = TRUE;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
    return Win32Error("Cannot create a pipe for the command", GetLastError());
  }
  // Only the write end goes to the command; a read end held by the child would be harmless,
  // but it has no use there.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = request.show_window ? SW_SHOWNORMAL : SW_HIDE;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;

  const std::wstring interpreter = SystemInterpreterPath();
  std::wstring command_line = L"cmd.exe /C " + Widen(request.command);  // must be writable
  const std::wstring folder = Widen(request.working_folder);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(
      interpreter.empty() ? nullptr : interpreter.c_str(), command_line.data(), nullptr, nullptr,
      TRUE, 0, nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  const DWORD start_error = started ? 0 : GetLastError();
  // Closed at once: the read ends when the command's last handle to the pipe closes.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    if (!request.working_folder.empty()) {
      return Win32Error("Cannot start the command in \"" + request.working_folder + "\"",
                        start_error);
    }
    return Win32Error("Cannot start cmd.exe", start_error);
  }

  std::string bytes;
  size_t used = 0;
  for (;;) {
    if (bytes.size() - used < kReadChunk) {
      bytes.resize(std::max<size_t>(bytes.size() * 2, used + kReadChunk));
    }
    DWORD got = 0;
    if (!ReadFile(read_end, bytes.data() + used, kReadChunk, &got, nullptr) || got == 0) break;
    used += got;
  }
  bytes.resize(used);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(read_end);
  *output = FromAnsiCodePage(bytes);
  return Status::Ok();
}

bool EngineRuntimeInstalled(const std::string& loader_library_path) {
  if (loader_library_path.empty()) return false;
  const std::wstring path = Widen(loader_library_path);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // A file that is not a library, or lacks a library it needs, must answer false, not stop the
  // start-up behind a system error box.
  DWORD previous_mode = 0;
  const BOOL mode_set =
      SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
  HMODULE library = LoadLibraryW(path.c_str());
  if (mode_set) SetThreadErrorMode(previous_mode, nullptr);
  if (library == nullptr) return false;
  bool installed = false;
  if (auto version_fn = LibraryFunction<GetBrowserVersionFn>(library, kEngineVersionExport)) {
    LPWSTR version = nullptr;
    version_fn(nullptr, &version);  // the result code is not needed: the version tells
    installed = version != nullptr && version[0] != L'\0';
    if (version != nullptr) FreeTaskMemory(version);
  }
  FreeLibrary(library);
  return installed;
}

bool IsSymbolicLink(const std::string& path) {
  // The reparse tag tells links from other reparse points (cloud placeholders, deduplicated
  // files), which are ordinary files and folders to the user.
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Widen(path).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace lumo::os
