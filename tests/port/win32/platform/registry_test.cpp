// The win32 registry against the real registry (Wine's here), below a key of its own,
// HKEY_CURRENT_USER\Software\LumoTests\<random>, which is removed at the end: the UserRegistry
// contract, and what only the real registry shows. Values of other types and string data without
// a terminating NUL are written with the registry functions themselves, as another program would
// leave them.
#include "port/win32/win32_registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "port/os/win32_text.h"
#include "port/registry_contract.h"
#include "port/win32/win32_platform.h"

namespace lumo::port::win32 {
namespace {

using namespace std::string_literals;
using Code = Status::Code;
using lumo::testing::UserRegistryContract;
using os::Narrow;
using os::Widen;

constexpr wchar_t kTestsKey[] = L"Software\\LumoTests";

using Op = lumo::testing::RegistryOp;
using Step = lumo::testing::RegistryStep;

// A key of the test's own below kTestsKey, and the registry rooted at it.
class TestKey : public lumo::testing::RegistryUnderTest {
 public:
  TestKey() {
    std::random_device random;
    path_ = std::wstring(kTestsKey) + L"\\" + std::to_wstring(random()) + std::to_wstring(random());
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &root_, nullptr),
              ERROR_SUCCESS);
    registry_ = std::make_unique<Win32UserRegistry>(root_);
  }
  ~TestKey() override {
    registry_.reset();
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, kTestsKey);  // only when no other run uses it
  }
  UserRegistry& Registry() override { return *registry_; }
  HKEY Root() const { return root_; }
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;  // of the key below HKEY_CURRENT_USER
  HKEY root_ = nullptr;
  std::unique_ptr<Win32UserRegistry> registry_;
};

INSTANTIATE_TEST_SUITE_P(Win32, UserRegistryContract,
                         ::testing::Values(lumo::testing::RegistryKind{
                             "HkeyCurrentUser", [] { return std::make_unique<TestKey>(); }}),
                         lumo::testing::RegistryKindName);

class Win32RegistryTest : public ::testing::Test {
 protected:
  // Runs the steps in order.
  void Run(const std::vector<Step>& steps) {
    lumo::testing::RunRegistrySteps(key_.Registry(), steps);
  }

  // Writes raw data of any type below the test's key, as another program could.
  void WriteRaw(const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                DWORD bytes) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key_.Root(), key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &opened, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(opened, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
    RegCloseKey(opened);
  }

  // The names the registry stores below `key`: its subkeys and its values, as enumerated.
  std::vector<std::string> StoredNames(const std::wstring& key) {
    std::vector<std::string> names;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(key_.Root(), key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
      return names;
    }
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

  TestKey key_;
};

// Names keep the case they were first written in, whatever case later calls use.
TEST_F(Win32RegistryTest, NamesKeepTheirFirstCase) {
  Run({
      {Op::kWrite, "Software\\MyApp", "Theme", "dark"},
      {Op::kWrite, "software\\MYAPP", "theme", "light"},
      {Op::kWrite, "SOFTWARE\\ärger", "GRÖßE", "1"},
      {Op::kWrite, "Software\\Ärger", "Größe", "2"},
  });
  EXPECT_EQ(StoredNames(L""), (std::vector<std::string>{"key Software"}));
  EXPECT_EQ(StoredNames(L"Software"), (std::vector<std::string>{"key MyApp", "key ärger"}));
  EXPECT_EQ(StoredNames(L"Software\\MyApp"), (std::vector<std::string>{"value Theme"}));
  EXPECT_EQ(StoredNames(L"Software\\ärger"), (std::vector<std::string>{"value GRÖßE"}));
}

// A refused write leaves nothing in the hive, not even an empty key.
TEST_F(Win32RegistryTest, RefusedWritesLeaveNothingInTheHive) {
  for (const std::string key : {"a\\\\b", "a\\b\\", "\\\\a", "a\\\xff\xfe"}) {
    SCOPED_TRACE(::testing::PrintToString(key));
    Run({{Op::kWrite, key, "n", "v", Code::kInvalidArgument}});
    EXPECT_TRUE(StoredNames(L"").empty());
  }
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
  EXPECT_EQ(RegGetValueW(key_.Root(), L"k", L"Number", RRF_RT_ANY, &type, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

// The platform's registry is the real HKEY_CURRENT_USER.
TEST_F(Win32RegistryTest, ThePlatformsRegistryIsTheCurrentUsersHive) {
  Win32Platform platform;
  const std::string key = Narrow(key_.Path()) + "\\Platform";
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
