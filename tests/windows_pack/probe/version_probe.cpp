// A small Windows program for the packaging tests, linked with the runtime's
// own resources (resources/lumo-runtime.rc) so that lumo-pack can package it
// as it packages the runtime. Run under Wine, it reports what the system
// sees in its own file (or in the file named on its command line): every
// version string through GetFileVersionInfoW and VerQueryValueW, the numeric
// file version, and whether an archive begins at the image end. Output: UTF-8
// lines "key=value".
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const wchar_t* const kKeys[] = {L"CompanyName",      L"FileDescription", L"FileVersion",
                                L"InternalName",     L"LegalCopyright",  L"LegalTrademarks",
                                L"OriginalFileName", L"ProgramID",       L"ProductName",
                                L"ProductVersion",   L"Comments"};

std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void Line(const std::string& key, const std::string& value) {
  std::printf("%s=%s\n", key.c_str(), value.c_str());
}

void ReportVersion(const wchar_t* path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &handle);
  std::vector<char> buffer(size);
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, buffer.data())) {
    Line("version-info", "none");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(buffer.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    char text[64];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                  LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                  LOWORD(fixed->dwFileVersionLS));
    Line("fixed-file-version", text);
  }
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* pairs = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueW(buffer.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&pairs), &bytes)) {
    Line("translation", "none");
    return;
  }
  for (UINT i = 0; i < bytes / sizeof(Translation); ++i) {
    wchar_t table[16];
    swprintf(table, 16, L"%04X%04X", pairs[i].language, pairs[i].code_page);
    Line("translation", Utf8(table));
    for (const wchar_t* key : kKeys) {
      std::wstring query = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + key;
      wchar_t* value = nullptr;
      UINT chars = 0;
      if (VerQueryValueW(buffer.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars)) {
        Line(Utf8(key), Utf8(value));
      }
    }
  }
}

uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

void ReportImageEnd(const wchar_t* path) {
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Line("image-end", "unreadable");
    return;
  }
  std::string bytes;
  char block[65536];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof(block), &got, nullptr) && got > 0) bytes.append(block, got);
  CloseHandle(file);
  const size_t pe = Le32(bytes, 0x3C);
  const size_t sections = static_cast<uint8_t>(bytes[pe + 6]) | static_cast<uint8_t>(bytes[pe + 7])
                                                                    << 8;
  const size_t optional =
      static_cast<uint8_t>(bytes[pe + 20]) | static_cast<uint8_t>(bytes[pe + 21]) << 8;
  size_t end = 0;
  for (size_t i = 0; i < sections; ++i) {
    const size_t header = pe + 24 + optional + 40 * i;
    end = std::max<size_t>(end, size_t{Le32(bytes, header + 20)} + Le32(bytes, header + 16));
  }
  Line("appended", std::to_string(bytes.size() - end));
  Line("archive-at-image-end", bytes.compare(end, 4, "PK\x03\x04") == 0 ? "yes" : "no");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // "\n" line ends, as the tests read them
  std::wstring path;
  if (argc > 1) {
    path = argv[1];
  } else {
    std::vector<wchar_t> self(32768);
    path.assign(self.data(),
                GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  }
  ReportVersion(path.c_str());
  ReportImageEnd(path.c_str());
  return 0;
}
