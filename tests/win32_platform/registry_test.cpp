// The win32 registry against the real registry (Wine's here): every line of the UserRegistry
// contract, run below a key of its own, HKEY_CURRENT_USER\Software\LumoTests\<random>, which is
// removed at the end. Values of other types and string data without a terminating NUL are
// written with the registry functions themselves, as another program would leave them.
#include "port/win32/win32_registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "port/os/win32_text.h"
#include "port/win32/win32_platform.h"
#include "settings/registry_steps.h"

namespace lumo::port::win32 {
namespace {

using namespace std::string_literals;
using Code = Status::Code;
using os::Narrow;
using os::Widen;

constexpr wchar_t kTestsKey[] = L"Software\\LumoTests";

using Op = testing::RegistryOp;
using Step = testing::RegistryStep;

class Win32RegistryTest : public ::testing::Test {
 protected:
  Win32RegistryTest() {
    std::random_device random;
    name_ = std::to_wstring(random()) + std::to_wstring(random());
    path_ = std::wstring(kTestsKey) + L"\\" + name_;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &root_, nullptr),
              ERROR_SUCCESS);
    registry_ = std::make_unique<Win32UserRegistry>(root_);
  }
  ~Win32RegistryTest() override {
    registry_.reset();
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, kTestsKey);  // only when no other run uses it
  }

  // Runs the steps in order.
  void Run(const std::vector<Step>& steps) { lumo::testing::RunRegistrySteps(*registry_, steps); }

  // Writes raw data of any type below the test's key, as another program could.
  void WriteRaw(const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                DWORD bytes) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root_, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(opened, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
    RegCloseKey(opened);
  }

  // The names the registry stores below `key`: its subkeys and its values, as enumerated.
  std::vector<std::string> StoredNames(const std::wstring& key) {
    std::vector<std::string> names;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root_, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      DWORD length = 256;
      if (RegEnumKeyExW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      names.push_back("key " + Narrow(std::wstring(name, length)));
    }
    for (DWORD i = 0;; ++i) {
      DWORD length = 256;
      if (RegEnumValueW(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      names.push_back("value " + Narrow(std::wstring(name, length)));
    }
    RegCloseKey(opened);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::wstring name_;  // of the test's key below kTestsKey
  std::wstring path_;  // of the test's key below HKEY_CURRENT_USER
  HKEY root_ = nullptr;
  std::unique_ptr<Win32UserRegistry> registry_;
};

TEST_F(Win32RegistryTest, ValuesAreWrittenReadAndDeletedUnderCreatedKeys) {
  Run({
      // A missing key: reads answer "" with kNotFound.
      {Op::kRead, "Software\\Example", "Count", "", Code::kNotFound},
      {Op::kValueExists, "Software\\Example", "Count", "false", Code::kNotFound},
      {Op::kDeleteValue, "Software\\Example", "Count", "", Code::kNotFound},
      {Op::kKeyExists, "Software", "", "false"},
      {Op::kDeleteKey, "Software", "", "", Code::kNotFound},
      // Writing creates every missing key of the path.
      {Op::kWrite, "Software\\Example", "Count", "5"},
      {Op::kRead, "Software\\Example", "Count", "5"},
      {Op::kKeyExists, "Software", "", "true"},
      {Op::kKeyExists, "Software\\Example", "", "true"},
      {Op::kValueExists, "Software\\Example", "Count", "true"},
      // A key without the value: "" with ok.
      {Op::kRead, "Software", "Count", ""},
      {Op::kValueExists, "Software", "Count", "false"},
      // Overwriting replaces; empty data is a value that exists and reads as "".
      {Op::kWrite, "Software\\Example", "Count", "6"},
      {Op::kRead, "Software\\Example", "Count", "6"},
      {Op::kWrite, "Software\\Example", "Empty", ""},
      {Op::kValueExists, "Software\\Example", "Empty", "true"},
      {Op::kRead, "Software\\Example", "Empty", ""},
      // Deleting a value leaves the key and the other values.
      {Op::kDeleteValue, "Software\\Example", "Count"},
      {Op::kDeleteValue, "Software\\Example", "Count", "", Code::kNotFound},
      {Op::kRead, "Software\\Example", "Count", ""},
      {Op::kValueExists, "Software\\Example", "Empty", "true"},
      // Text beyond Latin-1 and outside the BMP goes through UTF-16 and back.
      {Op::kWrite, "Software\\Ünïcode 中文", "Größe 😀", "line 1\r\nline 2 \"q\" \\ é 😀"},
      {Op::kRead, "Software\\Ünïcode 中文", "Größe 😀", "line 1\r\nline 2 \"q\" \\ é 😀"},
      // The data ends at its first NUL for readers.
      {Op::kWrite, "k", "n", "before\0after"s},
      {Op::kRead, "k", "n", "before"},
      // A backslash in a value name is an ordinary character.
      {Op::kWrite, "Software", "a\\b", "x"},
      {Op::kRead, "Software", "a\\b", "x"},
      {Op::kKeyExists, "Software\\a", "", "false"},
  });
}

TEST_F(Win32RegistryTest, NamesCompareWithoutRegardToCaseAndKeepTheirFirstCase) {
  Run({
      {Op::kWrite, "Software\\MyApp", "Theme", "dark"},
      {Op::kRead, "SOFTWARE\\myapp", "THEME", "dark"},
      {Op::kWrite, "software\\MYAPP", "theme", "light"},
      {Op::kRead, "Software\\MyApp", "Theme", "light"},
      {Op::kKeyExists, "sOfTwArE", "", "true"},
      {Op::kValueExists, "SOFTWARE\\MYAPP", "tHeMe", "true"},
      {Op::kWrite, "Software\\Ärger", "Größe", "1"},
      {Op::kRead, "SOFTWARE\\äRGER", "GRÖßE", "1"},
  });
  EXPECT_EQ(StoredNames(L""), (std::vector<std::string>{"key Software"}));
  EXPECT_EQ(StoredNames(L"Software"), (std::vector<std::string>{"key MyApp", "key Ärger"}));
  EXPECT_EQ(StoredNames(L"Software\\MyApp"), (std::vector<std::string>{"value Theme"}));
  Run({
      {Op::kDeleteKey, "SOFTWARE\\MYAPP"},
      {Op::kKeyExists, "Software\\MyApp", "", "false"},
  });
}

TEST_F(Win32RegistryTest, ALeadingBackslashChangesNothingAndTheRootHoldsValues) {
  Run({
      {Op::kWrite, "\\Software\\Example", "Count", "5"},
      {Op::kRead, "Software\\Example", "Count", "5"},
      {Op::kRead, "\\Software\\Example", "Count", "5"},
      {Op::kKeyExists, "\\Software", "", "true"},
      {Op::kKeyExists, "\\", "", "true"},
      {Op::kKeyExists, "", "", "true"},
      {Op::kWrite, "\\", "AtRoot", "r"},
      {Op::kRead, "", "AtRoot", "r"},
      {Op::kDeleteKey, "\\", "", "", Code::kInvalidArgument},
      {Op::kDeleteKey, "", "", "", Code::kInvalidArgument},
      {Op::kRead, "\\", "AtRoot", "r"},
      {Op::kDeleteKey, "\\Software"},
      {Op::kKeyExists, "Software", "", "false"},
  });
}

TEST_F(Win32RegistryTest, DeleteKeyRemovesTheWholeBranchAndNothingElse) {
  Run({
      {Op::kWrite, "App\\Window\\Position\\Deep", "Left", "10"},
      {Op::kWrite, "App\\Window", "State", "normal"},
      {Op::kWrite, "App\\Recent", "1", "a.txt"},
      {Op::kWrite, "Apps\\Window", "x", "3"},
      {Op::kDeleteKey, "App\\Window"},
      {Op::kKeyExists, "App\\Window", "", "false"},
      {Op::kKeyExists, "App\\Window\\Position", "", "false"},
      {Op::kRead, "App\\Window\\Position\\Deep", "Left", "", Code::kNotFound},
      {Op::kKeyExists, "App\\Recent", "", "true"},
      {Op::kDeleteKey, "App"},
      {Op::kDeleteKey, "App", "", "", Code::kNotFound},
      {Op::kKeyExists, "App\\Recent", "", "false"},
      {Op::kRead, "Apps\\Window", "x", "3"},
      // A key made again after its deletion starts empty.
      {Op::kWrite, "App\\Window", "Other", "o"},
      {Op::kRead, "App\\Window", "State", ""},
  });
}

TEST_F(Win32RegistryTest, PathsThatNameNoKeyAreRefusedByWritesAndMissingForTheRest) {
  const std::string bad_paths[] = {
      "a\\\\b",       // an empty component
      "a\\",          // a trailing backslash
      "a\\b\\",       // a trailing backslash after a subkey
      "\\\\a",        // two leading backslashes
      "a\0b"s,        // a NUL, which would cut the name short
      "a\\\xff\xfe",  // bytes that are not UTF-8
  };
  for (const std::string& key : bad_paths) {
    SCOPED_TRACE(key);
    Run({
        {Op::kWrite, key, "n", "v", Code::kInvalidArgument},
        {Op::kRead, key, "n", "", Code::kNotFound},
        {Op::kValueExists, key, "n", "false", Code::kNotFound},
        {Op::kDeleteValue, key, "n", "", Code::kNotFound},
        {Op::kKeyExists, key, "", "false"},
        {Op::kDeleteKey, key, "", "", Code::kNotFound},
    });
    // The refused write created nothing, not even the first component.
    EXPECT_TRUE(StoredNames(L"").empty());
  }
  // Names and data that cannot be stored as given: writes refuse them, lookups find nothing.
  Run({
      {Op::kWrite, "k", "a\0b"s, "v", Code::kInvalidArgument},
      {Op::kWrite, "k", "\xc3(", "v", Code::kInvalidArgument},
      {Op::kWrite, "k", "ok", "\xc3(", Code::kInvalidArgument},
      {Op::kKeyExists, "k", "", "false"},
      {Op::kWrite, "k", "a", "v"},
      {Op::kRead, "k", "a\0b"s, ""},
      {Op::kValueExists, "k", "a\0b"s, "false"},
      {Op::kDeleteValue, "k", "a\0b"s, "", Code::kNotFound},
      {Op::kRead, "k", "a", "v"},
  });
}

TEST_F(Win32RegistryTest, ValuesLeftByOtherProgramsReadAsTheirText) {
  // Without a terminating NUL, and with an odd byte count.
  const wchar_t unterminated[] = {L'a', L'b', L'c'};
  WriteRaw(L"k", L"Unterminated", REG_SZ, unterminated, sizeof(unterminated));
  WriteRaw(L"k", L"OddBytes", REG_SZ, unterminated, sizeof(unterminated) - 1);
  WriteRaw(L"k", L"NoBytes", REG_SZ, L"", 0);
  // An expandable string reads as its unexpanded text.
  const wchar_t expandable[] = L"%SystemRoot%\\x";
  WriteRaw(L"k", L"Expand", REG_EXPAND_SZ, expandable, sizeof(expandable));
  // Other types are values that exist but are no strings.
  const DWORD number = 5;
  WriteRaw(L"k", L"Number", REG_DWORD, &number, sizeof(number));
  WriteRaw(L"k", L"Binary", REG_BINARY, "\x01\x02", 2);
  const wchar_t multi[] = L"a\0b\0";
  WriteRaw(L"k", L"Multi", REG_MULTI_SZ, multi, sizeof(multi));
  Run({
      {Op::kRead, "k", "Unterminated", "abc"},
      {Op::kRead, "k", "OddBytes", "ab"},
      {Op::kRead, "k", "NoBytes", ""},
      {Op::kValueExists, "k", "NoBytes", "true"},
      {Op::kRead, "k", "Expand", "%SystemRoot%\\x"},
      {Op::kRead, "k", "Number", "", Code::kInvalidArgument},
      {Op::kRead, "k", "Binary", "", Code::kInvalidArgument},
      {Op::kRead, "k", "Multi", "", Code::kInvalidArgument},
      {Op::kValueExists, "k", "Number", "true"},
      // Writing over one makes it a string.
      {Op::kWrite, "k", "Number", "6"},
      {Op::kRead, "k", "Number", "6"},
      {Op::kDeleteValue, "k", "Binary"},
      {Op::kValueExists, "k", "Binary", "false"},
  });
  DWORD type = 0;
  EXPECT_EQ(RegGetValueW(root_, L"k", L"Number", RRF_RT_ANY, &type, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

// The platform's registry is the real HKEY_CURRENT_USER.
TEST_F(Win32RegistryTest, ThePlatformsRegistryIsTheCurrentUsersHive) {
  Win32Platform platform;
  const std::string key = Narrow(path_) + "\\Platform";
  UserRegistry& registry = platform.Registry();
  ASSERT_TRUE(registry.WriteValue("\\" + key, "Name", "value").ok());
  Run({{Op::kRead, "Platform", "Name", "value"}});
  std::string read;
  ASSERT_TRUE(registry.ReadValue(key, "NAME", &read).ok());
  EXPECT_EQ(read, "value");
  EXPECT_TRUE(registry.DeleteKey(key).ok());
  Run({{Op::kKeyExists, "Platform", "", "false"}});
}

}  // namespace
}  // namespace lumo::port::win32
