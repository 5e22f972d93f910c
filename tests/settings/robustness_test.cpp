// Settings files and registry paths no application would write but any archive or page can hold:
// binary bytes, lines of megabytes, stray byte-order marks, key names of a megabyte and paths of
// thousands of keys. The stores read what can be read and refuse the rest; nothing is lost that
// was readable.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "port/registry/user_registry.h"
#include "settings/ini_file.h"
#include "test_support.h"

namespace lumo {
namespace {

using namespace std::string_literals;

TEST(IniRobustnessTest, BinaryBytesAroundKeysLeaveTheKeysReadable) {
  const std::string garbage = testing::RandomBytes(64 * 1024, 17);
  const std::string file = "[App]\r\nName=a\0b\r\n\x01\x02 junk \xFF\xFE\r\nWidth=1024\r\n"s +
                           garbage + "\r\n[App]\r\nHeight=7\r\n" + std::string(100, '\0');
  IniFile ini;
  ini.LoadFromBytes(file);
  EXPECT_EQ(ini.ReadString("App", "Name", ""), "a\0b"s);  // inner NULs are part of the value
  EXPECT_EQ(ini.ReadInteger("App", "Width", 0), 1024);
  EXPECT_EQ(ini.ReadInteger("App", "Height", 0), 7);

  IniFile only_binary;
  only_binary.LoadFromBytes(testing::RandomBytes(64 * 1024, 18));
  EXPECT_FALSE(only_binary.SectionExists("App"));
}

TEST(IniRobustnessTest, LinesOfMegabytesAreReadWhole) {
  const std::string value(8 * 1024 * 1024, 'v');
  const std::string name(4 * 1024 * 1024, 's');
  const std::string file = "[App]\nLong=" + value + "\n" + std::string(8 * 1024 * 1024, 'x') +
                           "\nAfter=1\n[" + name + "]\nKey=in a long section\n";
  IniFile ini;
  ini.LoadFromBytes(file);
  EXPECT_EQ(ini.ReadString("App", "Long", "").size(), value.size());
  EXPECT_EQ(ini.ReadString("App", "Long", ""), value);
  EXPECT_TRUE(ini.ReadBool("App", "After", false));  // the line without "=" stored nothing
  EXPECT_EQ(ini.ReadString(name, "Key", ""), "in a long section");
}

TEST(IniRobustnessTest, ByteOrderMarksOnlyCountAtTheStart) {
  const std::string utf8_mark = "\xEF\xBB\xBF";
  const struct {
    const char* what;
    std::string bytes;
    bool app_found;
  } cases[] = {
      {"a mark alone", utf8_mark, false},
      {"a UTF-16 mark alone", "\xFF\xFE", false},
      {"a UTF-16 mark and one odd byte", "\xFF\xFE[", false},
      // The second mark is text of the first line, so "[App]" is no section line there.
      {"two UTF-8 marks", utf8_mark + utf8_mark + "[App]\nID=x\n", false},
      {"a mark before each line", utf8_mark + "[App]\n" + utf8_mark + "ID=x\n", true},
      // UTF-8 text behind a UTF-16 mark decodes to other characters, never to "[App]".
      {"UTF-8 behind a UTF-16 mark", "\xFF\xFE[App]\r\nID=x\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniFile ini;
    ini.LoadFromBytes(c.bytes);
    EXPECT_EQ(ini.SectionExists("App"), c.app_found);
  }
}

class RegistryRobustnessTest : public ::testing::TestWithParam<bool> {
 protected:
  RegistryRobustnessTest() {
    if (GetParam()) {
      registry_ = std::make_unique<FileUserRegistry>(dir_.File("registry.json"));
    } else {
      registry_ = std::make_unique<MemoryUserRegistry>();
    }
  }
  testing::TempDir dir_;
  std::unique_ptr<port::UserRegistry> registry_;
};

TEST_P(RegistryRobustnessTest, VeryLongNamesAndValuesKeepEveryByte) {
  const std::string key = "Software\\" + std::string(1024 * 1024, 'k');
  const std::string name(64 * 1024, 'n');
  const std::string value(4 * 1024 * 1024, 'v');
  ASSERT_TRUE(registry_->WriteValue(key, name, value).ok());
  std::string read;
  ASSERT_TRUE(registry_->ReadValue(key, name, &read).ok());
  EXPECT_EQ(read, value);
  ASSERT_TRUE(registry_->DeleteKey(key).ok());
  bool exists = true;
  ASSERT_TRUE(registry_->KeyExists(key, &exists).ok());
  EXPECT_FALSE(exists);
}

TEST_P(RegistryRobustnessTest, PathsOfThousandsOfKeysAreRefusedWithoutCreatingAny) {
  std::string deep = "a";
  for (int i = 0; i < 100000; ++i) deep += "\\a";
  EXPECT_EQ(registry_->WriteValue(deep, "n", "v").code(), Status::Code::kInvalidArgument);
  bool exists = true;
  ASSERT_TRUE(registry_->KeyExists(deep, &exists).ok());
  EXPECT_FALSE(exists);
  ASSERT_TRUE(registry_->KeyExists("a", &exists).ok());
  EXPECT_FALSE(exists);
  std::string read = "unchanged";
  EXPECT_EQ(registry_->ReadValue(deep, "n", &read).code(), Status::Code::kNotFound);
  EXPECT_EQ(registry_->DeleteKey(deep).code(), Status::Code::kNotFound);
}

INSTANTIATE_TEST_SUITE_P(Stores, RegistryRobustnessTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "File" : "Memory");
                         });

}  // namespace
}  // namespace lumo
