#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "settings/text_decoding.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;

// The bytes of UTF-16 code units in the given order, byte-order mark in front.
std::string Utf16Bytes(const std::u16string& text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

std::string WithLfBreaks(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

TEST(SplitLinesTest, BreaksLikeAStringList) {
  static const struct {
    std::string text;
    Lines lines;
  } kCases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},  // CR, then CR LF: one empty line between
      {"a\n\rb", {"a", "", "b"}},    // LF CR is two breaks, not one
      {"a\r\n\r\n", {"a", ""}},
      {"  x = y \t", {"  x = y \t"}},  // lines keep their blanks; the INI store trims
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SplitLines(c.text), c.lines) << "text: " << testing::PrintToString(c.text);
  }
}

TEST(DecodeTextTest, ByteOrderMarks) {
  // U+00FC, U+65E5 and U+1F600 (a surrogate pair in UTF-16) cover every UTF-8 length.
  const std::string utf8 = "A\xC3\xBC\xE6\x97\xA5\xF0\x9F\x98\x80";
  const std::u16string utf16 = u"A\u00FC\u65E5\U0001F600";
  EXPECT_EQ(DecodeText("\xEF\xBB\xBF" + utf8), utf8);
  EXPECT_EQ(DecodeText(Utf16Bytes(utf16, false)), utf8);
  EXPECT_EQ(DecodeText(Utf16Bytes(utf16, true)), utf8);
  EXPECT_EQ(DecodeText(utf8), utf8);
  // Without a mark, bytes that are not UTF-8 are in the ANSI code page: Linux's is UTF-8 and
  // passes them through; Windows converts them from its own (Windows-1252 under the test's
  // locale, where FF is y with diaeresis and C3 A with tilde).
#if defined(_WIN32)
  if (GetACP() == 1252) {
    EXPECT_EQ(DecodeText("a\xFF\xC3"), "a\xC3\xBF\xC3\x83");
  }
#else
  EXPECT_EQ(DecodeText("a\xFF\xC3"), "a\xFF\xC3");
#endif
  // Only a leading mark counts.
  EXPECT_EQ(DecodeText("a\xEF\xBB\xBF"), "a\xEF\xBB\xBF");
  EXPECT_EQ(DecodeText("\xEF\xBB\xBF"), "");
  EXPECT_EQ(DecodeText("\xFF\xFE"), "");
  EXPECT_EQ(DecodeText(""), "");
}

TEST(DecodeTextTest, DamagedUtf16BecomesReplacementCharacters) {
  const std::string kFffd = "\xEF\xBF\xBD";
  static const struct {
    std::u16string units;
    std::string utf8;
  } kCases[] = {
      {{'a', 0xD800}, "a" + kFffd},       // high surrogate at the end
      {{0xD800, 'b'}, kFffd + "b"},       // high surrogate before a non-surrogate
      {{0xDC00, 0xD800}, kFffd + kFffd},  // low before high is no pair
      {{0xD800, 0xD800, 0xDC00}, kFffd + "\xF0\x90\x80\x80"},  // the second high pairs
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DecodeText(Utf16Bytes(c.units, false)), c.utf8);
    EXPECT_EQ(DecodeText(Utf16Bytes(c.units, true)), c.utf8);
  }
  // Half a code unit at the end.
  EXPECT_EQ(DecodeText(std::string("\xFF\xFE\x61\x00\x62", 5)), "a" + kFffd);
  EXPECT_EQ(DecodeText(std::string("\xFE\xFF\x00\x61\x00", 5)), "a" + kFffd);
}

TEST(ParseIniIntegerTest, AcceptedForms) {
  static const struct {
    const char* text;
    int32_t value;
  } kCases[] = {
      {"0", 0},
      {"1024", 1024},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"0x1", 1},
      {"0X1a", 26},
      {"$1A", 26},
      {"$1a", 26},
      {"0x7FFFFFFF", 2147483647},
      // Hexadecimal up to FFFFFFFF is the int32 with those bits (colour constants).
      {"$FF00001A", static_cast<int32_t>(0xFF00001Au)},
      {"0xFFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
      {"0x000000000001", 1},
  };
  for (const auto& c : kCases) {
    int32_t value = 12345;
    EXPECT_TRUE(ParseIniInteger(c.text, &value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(ParseIniIntegerTest, RejectedForms) {
  static const char* const kCases[] = {
      // clang-format off
      "", "-", "+", "true", "1.0", "12 px", "1 2", "1e3", "$", "0x", "0x-1", "-$1", "-0x1",
      "$G", "0x1g", "x1A", "2147483648", "-2147483649", "99999999999999999999", "$100000000",
      "0x1FFFFFFFF",
      "\xEF\xBC\x91",  // a full-width digit one
      // clang-format on
  };
  for (const char* text : kCases) {
    int32_t value = 12345;
    EXPECT_FALSE(ParseIniInteger(text, &value)) << testing::PrintToString(std::string(text));
    EXPECT_EQ(value, 12345) << "left alone on failure";
  }
}

class MemIniFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ini_.SetStrings({
        "ID=before-any-section",
        "[app]",
        "Width = 1024",
        "IndexHtml=",
        "name=First",
        "Name=Second",
        "Title",
        "Theme=Dark",
        "Theme",
        "  ; Password=commented",
        "# Hash=is a key",
        "Path = a = b  ",
        "Note=x ; kept",
        "\t Height\t=\t700 \t",
        "[Other]",
        "Width=5",
        "[ APP ]",
        "DirName=www",
        "[]",
        "Empty=section name",
        "[Unclosed",
        "Left=60",
    });
  }

  IniFile ini_;
};

TEST_F(MemIniFileTest, Strings) {
  static const struct {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: absent
  } kCases[] = {
      {"App", "IndexHtml", ""},   // present and empty, not the default
      {"App", "Name", "Second"},  // name and Name are one key; the later line wins
      {"app", "NAME", "Second"},
      {"App", "Title", nullptr},  // no "="
      {"App", "Theme", "Dark"},   // a later line without "=" hides nothing
      {"App", "Password", nullptr},
      {"App", "# Hash", "is a key"},  // only ";" starts a comment
      {"App", "Path", "a = b"},       // split at the first "="
      {"App", "Note", "x ; kept"},    // no comments after a value
      {"App", "Height", "700"},
      {"App", "DirName", "www"},  // [ APP ] continues [app]
      {"App", "ID", nullptr},     // lines before the first section are ignored
      {"Other", "Width", "5"},
      {"Other", "Name", nullptr},
      {"", "Empty", "section name"},
      {"", "[Unclosed", nullptr},
      {"", "Left", "60"},  // "[Unclosed" is a key line without "=", not a section
      {"Missing", "Width", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini_.ValueExists(c.section, c.key), c.expected != nullptr);
    EXPECT_EQ(ini_.ReadString(c.section, c.key, "<def>"),
              c.expected != nullptr ? c.expected : "<def>");
  }
  EXPECT_TRUE(ini_.SectionExists("APP"));
  EXPECT_FALSE(ini_.SectionExists("Unclosed"));
}

TEST_F(MemIniFileTest, IntegersFallBackToTheDefault) {
  EXPECT_EQ(ini_.ReadInteger("App", "Width", 800), 1024);
  EXPECT_EQ(ini_.ReadInteger("App", "Height", 600), 700);
  EXPECT_EQ(ini_.ReadInteger("Other", "Width", 800), 5);
  EXPECT_EQ(ini_.ReadInteger("App", "IndexHtml", 50), 50);  // empty value
  EXPECT_EQ(ini_.ReadInteger("App", "Name", 50), 50);       // not a number
  EXPECT_EQ(ini_.ReadInteger("App", "Top", 50), 50);        // absent
}

TEST(MemIniFileBoolTest, BooleansReadAsIntegers) {
  static const struct {
    const char* line;
    bool def;
    bool expected;
  } kCases[] = {
      {"AllowDebug=true", false, false},  // a word is no integer: the default
      {"AllowDebug=true", true, true},   {"AllowDebug=1", false, true},
      {"AllowDebug=0x1", false, true},   {"AllowDebug=-1", false, true},
      {"AllowDebug=2", false, true},     {"AllowDebug=0", true, false},
      {"AllowDebug=$0", true, false},    {"AllowDebug=", true, true},
      {"AllowDebug", true, true},        {"allowdebug = 1", false, true},
  };
  for (const auto& c : kCases) {
    IniFile ini;
    ini.SetStrings({"[App]", c.line});
    EXPECT_EQ(ini.ReadBool("App", "AllowDebug", c.def), c.expected)
        << c.line << " with default " << c.def;
  }
}

TEST(MemIniFileReloadTest, SetStringsReplacesEarlierContent) {
  IniFile ini;
  ini.SetStrings({"[App]", "ID=old", "Name=n"});
  ini.SetStrings({"[App]", "ID=new"});
  EXPECT_EQ(ini.ReadString("App", "ID", ""), "new");
  EXPECT_FALSE(ini.ValueExists("App", "Name"));
  ini.LoadFromBytes("");
  EXPECT_FALSE(ini.SectionExists("App"));
  EXPECT_EQ(ini.ReadString("App", "ID", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("App", "Width", 800), 800);
  EXPECT_TRUE(ini.ReadBool("App", "EdgeInstaller", true));
}

// One settings file saved by different editors reads the same.
TEST(MemIniFileLoadTest, EncodingsGiveTheSameSettings) {
  const std::u16string text =
      u"; saved by an editor\r\n[App]\r\nID=demo\r\nName=Gr\u00FC\u00DFe \u65E5\U0001F600\r\n"
      u"DirName=www\r\nWidth = 1024\r\nAllowDebug=1\r\n";
  // The name of `text` in UTF-8.
  const std::string name = "Gr\xC3\xBC\xC3\x9F\x65 \xE6\x97\xA5\xF0\x9F\x98\x80";
  const std::string utf8 = "; saved by an editor\r\n[App]\r\nID=demo\r\nName=" + name +
                           "\r\nDirName=www\r\nWidth = 1024\r\nAllowDebug=1\r\n";
  const struct {
    const char* label;
    std::string bytes;
  } kFiles[] = {
      {"UTF-8 without mark", utf8},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + utf8},
      {"UTF-16 LE", Utf16Bytes(text, false)},
      {"UTF-16 BE", Utf16Bytes(text, true)},
      {"UTF-8 with mark, LF breaks", "\xEF\xBB\xBF" + WithLfBreaks(utf8)},
  };
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.label);
    IniFile ini;
    ini.LoadFromBytes(f.bytes);
    EXPECT_EQ(ini.ReadString("App", "ID", ""), "demo");
    EXPECT_EQ(ini.ReadString("App", "Name", ""), name);
    EXPECT_EQ(ini.ReadString("App", "DirName", ""), "www");
    EXPECT_EQ(ini.ReadInteger("App", "Width", 800), 1024);
    EXPECT_TRUE(ini.ReadBool("App", "AllowDebug", false));
  }

  // Pure ASCII: with or without the UTF-8 mark, the same settings.
  const std::string ascii = "[App]\nID=a\nName=b\nDirName=c\n";
  IniFile plain;
  IniFile marked;
  plain.LoadFromBytes(ascii);
  marked.LoadFromBytes("\xEF\xBB\xBF" + ascii);
  for (const char* key : {"ID", "Name", "DirName", "IndexHtml"}) {
    EXPECT_EQ(plain.ReadString("App", key, "<def>"), marked.ReadString("App", key, "<def>")) << key;
  }
  EXPECT_EQ(marked.ReadString("App", "ID", ""), "a");  // the mark is not part of "[App]"
}

}  // namespace
}  // namespace lumo
