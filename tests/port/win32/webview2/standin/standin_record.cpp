// The stand-in's record file writer.
#include "port/win32/webview2/standin/standin_record.h"

#include <windows.h>

#include <mutex>

#include "port/win32/webview2/standin/standin_config.h"
#include "port/win32/webview2/standin/standin_support.h"
#include "port/win32/webview2/standin/standin_text.h"

namespace lumo::webview2_standin {

// The object is left open here; Write adds the pid and the closing brace.
// Record(L"title").Add(L"title", L"A") ends up as {"kind":"title","title":"A","pid":12}.
Record::Record(const wchar_t* kind) : line_(L"{\"kind\":" + JsonQuote(kind)) {}

Record& Record::Add(const wchar_t* name, const std::wstring& value) {
  return AddJson(name, JsonQuote(value));
}

Record& Record::Add(const wchar_t* name, int64_t value) {
  return AddJson(name, std::to_wstring(value));
}

Record& Record::AddBool(const wchar_t* name, bool value) {
  return AddJson(name, value ? L"true" : L"false");
}

Record& Record::AddJson(const wchar_t* name, const std::wstring& json) {
  // The leading comma is right for the first member too, because "kind" already stands before it.
  line_ += L"," + JsonQuote(name) + L":" + json;
  return *this;
}

void Record::Write() {
  std::wstring path = ReadVariable(kRecordVariable);
  if (path.empty()) return;
  // The line is completed in a copy, so line_ stays open.
  std::string bytes =
      ToUtf8(line_ + L",\"pid\":" + std::to_wstring(GetCurrentProcessId()) + L"}") + "\n";
  static std::mutex mutex;
  // Keeps threads of this process apart; the whole line then goes out in one append-mode write.
  std::lock_guard<std::mutex> lock(mutex);
  // Opened for each line: appends of other processes land between lines, never inside one.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace lumo::webview2_standin
