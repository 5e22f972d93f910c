/*
 * Checks the letter-shift arithmetic behind the archive password: the modulus, the shift back with
 * its rules for keys, and the round trip through both directions.
 */
#include "startup/archive_password.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(FloorModTest, StaysBetweenZeroAndModulusAlsoForNegativeValues) {
  // In C++ -27 % 26 is -1, so a negative remainder needs the modulus added: -1 + 26 gives the 25
  // expected here.
  const struct {
    int64_t a, n, expected;
  } cases[] = {{0, 26, 0}, {25, 26, 25}, {26, 26, 0}, {27, 26, 1},
               {-1, 26, 25}, {-26, 26, 0}, {-27, 26, 25}, {-51, 26, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(FloorMod(c.a, c.n), c.expected) << c.a << " mod " << c.n;
  }
}

TEST(UnshiftTextTest, ShiftsLettersBackByTheKeyAndKeepsOtherCharacters) {
  // In "a-a" with the key "ABC" the dash uses up the B, so the last letter moves back by C, two
  // places, from a past z to y.
  const struct {
    const char* text;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Bcd", "B", "Abc"},          // one key letter shifts every letter
      {"A", "B", "Z"},              // wraps below A
      {"a", "Z", "b"},              // Z shifts by 25, small letters wrap too
      {"a-a", "ABC", "a-y"},        // the key advances over the dash as well
      {"Q7#x!", "AAAAA", "Q7#x!"},  // A shifts by nothing
      {"", "K", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(UnshiftText(c.text, c.key, &out).ok()) << c.text;
    EXPECT_EQ(out, c.expected) << c.text << " with " << c.key;
  }
}

TEST(UnshiftTextTest, RejectsKeysOtherThanCapitalLetters) {
  // The last key is Ä in UTF-8, a capital letter but outside A to Z.
  for (const char* key : {"", "ab", "A1", "A B", "\xC3\x84"}) {
    std::string out = "untouched";
    Status st = UnshiftText("Text", key, &out);
    EXPECT_FALSE(st.ok()) << key;
    EXPECT_EQ(st.message(), kInvalidKeyMessage);
    // A refused key must leave the caller's text as it was.
    EXPECT_EQ(out, "untouched");
  }
}

TEST(ArchivePasswordTest, BuildConstantsDecodeAndShiftTextInvertsTheDecoder) {
  const std::string password = ArchivePassword();
  EXPECT_EQ(password.size(), 26u);
  std::string enciphered, back;
  ASSERT_TRUE(ShiftText(password, "KMRWTOBZHQFLEXCAVNJYD", &enciphered).ok());
  ASSERT_TRUE(UnshiftText(enciphered, "KMRWTOBZHQFLEXCAVNJYD", &back).ok());
  EXPECT_EQ(back, password);
}

}  // namespace
}  // namespace lumo
