#include "util/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo {
namespace {

TEST(AsciiTest, OnlyTheLettersAToZChangeCase) {
  const struct {
    char32_t c;
    char32_t lower;
    char32_t upper;
  } cases[] = {
      {U'A', U'a', U'A'},
      {U'Z', U'z', U'Z'},
      {U'a', U'a', U'A'},
      {U'z', U'z', U'Z'},
      // The neighbours of the two ranges stay as they are.
      {U'@', U'@', U'@'},
      {U'[', U'[', U'['},
      {U'`', U'`', U'`'},
      {U'{', U'{', U'{'},
      {U'0', U'0', U'0'},
      {U'.', U'.', U'.'},
      // Letters beyond ASCII are not ASCII letters, whatever the locale says.
      {U'\u00C4', U'\u00C4', U'\u00C4'},
      {U'\u00E4', U'\u00E4', U'\u00E4'},
      // A code point whose low byte is a letter must not be taken for one.
      {U'\u0141', U'\u0141', U'\u0141'},
      {U'\u0161', U'\u0161', U'\u0161'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LowerAscii(c.c), c.lower) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(UpperAscii(c.c), c.upper) << static_cast<uint32_t>(c.c);
    if (c.c < 0x80) {
      EXPECT_EQ(LowerAscii(static_cast<char>(c.c)), static_cast<char>(c.lower));
      EXPECT_EQ(UpperAscii(static_cast<char16_t>(c.c)), static_cast<char16_t>(c.upper));
    }
  }
  // Bytes of UTF-8 sequences (negative as a signed char) pass through.
  EXPECT_EQ(LowerAscii("\xC3\x84"
                       "Ab.HTML"),
            "\xC3\x84"
            "ab.html");
  EXPECT_EQ(LowerAscii(""), "");
}

TEST(AsciiTest, ComparesTextsWithoutRegardToAsciiCase) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
    bool a_starts_with_b;
  } cases[] = {
      {"Content-Type", "content-type", true, true},
      {"FILE:///x", "file:///x", true, true},
      {"FILE:///x", "file:", false, true},
      {"file:", "FILE:///x", false, false},  // a prefix longer than the text
      {"", "", true, true},
      {"abc", "", false, true},
      {"abc", "abd", false, false},
      {"a[c", "a{c", false, false},  // '[' and '{' are 32 apart but are not letters
      {"a@c", "a`c", false, false},
      {"\xC3\xA4", "\xC3\x84", false, false},  // a and A with diaeresis stay different
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    EXPECT_EQ(StartsWithIgnoringAsciiCase(c.a, c.b), c.a_starts_with_b) << c.a << " / " << c.b;
  }
  // Embedded NULs count as characters, unlike a C string comparison.
  EXPECT_FALSE(EqualsIgnoringAsciiCase(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
  EXPECT_TRUE(EqualsIgnoringAsciiCase(std::string_view("A\0b", 3), std::string_view("a\0B", 3)));
  // UTF-16 keys (version resources) fold the same way, and only ASCII letters.
  EXPECT_TRUE(EqualsIgnoringAsciiCase(u"StringFileInfo", u"STRINGFILEINFO"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(u"\u00E4", u"\u00C4"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(u"\u0161", u"\u0141"));
}

}  // namespace
}  // namespace lumo
