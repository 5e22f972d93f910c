// UTF-8 validity: what the registry, the settings decoder and others ask before taking bytes as
// UTF-8 text. A real U+FFFD is valid; every ill-formed kind is not.
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo {
namespace {

TEST(IsValidUtf8, AgreesWithWhatToValidUtf8WouldChange) {
  static const struct {
    std::string text;
    bool valid;
  } kCases[] = {
      {"", true},
      {"plain ASCII", true},
      {"A\xC3\xBC\xE6\x97\xA5\xF0\x9F\x98\x80", true},  // 2-, 3- and 4-byte characters
      {"\xEF\xBF\xBD", true},                             // U+FFFD itself
      {std::string("a\0b", 3), true},                     // NUL is a character
      {"\x80", false},                                    // a lone continuation byte
      {"\xC3", false},                                    // cut short at the end
      {"\xE6\x97x", false},                               // cut short before another
      {"\xC0\xAF", false},                                // overlong
      {"\xED\xA0\x80", false},                            // an encoded surrogate
      {"\xF4\x90\x80\x80", false},                        // beyond U+10FFFF
      {"caf\xE9", false},                                 // Windows-1252, not UTF-8
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << ::testing::PrintToString(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), ToValidUtf8(c.text) == c.text)
        << ::testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace lumo
