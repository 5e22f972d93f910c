/*
 * Pins down what the StrUtils helpers return for quoting, splitting and joining, path prefixes,
 * random strings, number and variant formatting, substring search, URL queries and cache folder
 * paths. Most tests loop over a local table of inputs and expected results, so a new case is
 * usually one more row. Non-ASCII text is mostly spelt as UTF-8 byte escapes, which keeps the
 * expectations independent of the source file's encoding. The tests share no state; the cache
 * folder test alone needs a real folder, which its fixture makes beforehand and removes
 * afterwards.
 */
#include "util/str_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "util/path_rules.h"

namespace lumo {
namespace {

using Strings = std::vector<std::string>;

// Code points of a UTF-8 string; the tests only feed it valid text.
std::u32string CodePoints(const std::string& text) {
  std::u32string result;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte alone decides the length. A continuation byte (0x80 to 0xBF) in this position
    // would be taken for the start of a two-byte sequence, which is why the text has to be valid.
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // 0x7F >> n keeps the payload bits of a multi-byte lead: for n = 3 the mask is 0x0F, so 0xE2
    // gives 2. The loop then appends six bits per byte, and E2 82 AC ends as 0x20AC.
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    result.push_back(cp);
    i += static_cast<size_t>(n);
  }
  return result;
}

TEST(StringToJsonStringTest, EscapesToAsciiJson) {
  static const struct {
    // Not a char pointer, because one row starts with a NUL byte and needs its explicit length of
    // 3 to keep the bytes behind it.
    std::string value;
    const char* json;
  } cases[] = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {"a\"b\\c/d", R"("a\"b\\c\/d")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1F", 3), R"("\u0000\u0001\u001F")"},
      {"\x7F", "\"\x7F\""},  // 127 is not above 127
      {"caf\xC3\xA9", R"("caf\u00E9")"},
      {"\xE2\x82\xAC", R"("\u20AC")"},
      {"\xEF\xBB\xBF", R"("\uFEFF")"},
      {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},  // U+1F600 as a surrogate pair
      {"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},  // U+10FFFF
      // Ill-formed UTF-8 becomes U+FFFD without eating the characters that follow.
      {"a\xFF!", R"("a\uFFFD!")"},
      {"\xE2\x82!", R"("\uFFFD!")"},
      {"\xC0\xAF", R"("\uFFFD\uFFFD")"},                      // overlong "/"
      {"\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},            // encoded surrogate
      {"\xF4\x90\x80\x80", R"("\uFFFD\uFFFD\uFFFD\uFFFD")"},  // above U+10FFFF
      {"\xF0\x9F\x98", R"("\uFFFD")"},                        // cut off at the end
  };
  for (const auto& c : cases) EXPECT_EQ(StrUtils::StringToJsonString(c.value), c.json) << c.json;
}

// The search resumes behind each match, so "aa" is found in "aaaaa" at 0 and 2 and leaves "", "",
// "a". An empty value still gives one empty piece, and an empty separator leaves the value whole.
TEST(ExplodeImplodeTest, ExplodeSplitsLeftToRightWithoutOverlap) {
  static const struct {
    const char* separator;
    const char* value;
    Strings expected;
  } cases[] = {
      {",", "", {""}},
      {"", "a,b", {"a,b"}},
      {",", "a,b,", {"a", "b", ""}},
      {",", ",", {"", ""}},
      {"::", "a::b", {"a", "b"}},
      {"::", ":::a", {"", ":a"}},
      {"aa", "aaaaa", {"", "", "a"}},
      {"; ", "*.txt; *.md", {"*.txt", "*.md"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrUtils::ExplodeStrings(c.separator, c.value), c.expected)
        << "[" << c.separator << "] [" << c.value << "]";
  }
}

TEST(ExplodeImplodeTest, ImplodeJoinsAndUndoesExplode) {
  EXPECT_EQ(StrUtils::ImplodeStrings(", ", {}), "");
  EXPECT_EQ(StrUtils::ImplodeStrings(", ", {"a"}), "a");
  EXPECT_EQ(StrUtils::ImplodeStrings(", ", {"a", "b"}), "a, b");
  EXPECT_EQ(StrUtils::ImplodeStrings(",", {"", ""}), ",");
  // Joining restores these values because n separators give n + 1 pieces, empty ones included:
  // ",x," splits into "", "x", "" and joins to ",x," again.
  for (const char* value : {"", "a", "a,,b,", ",x,"}) {
    EXPECT_EQ(StrUtils::ImplodeStrings(",", StrUtils::ExplodeStrings(",", value)), value);
  }
}

// The rows fix the order of the steps: split at "\n", drop the lines that are empty at that point,
// and only then trim blanks, tabs and "\r". The result is the bare element list without brackets,
// and an input with nothing but line breaks gives an empty text.
TEST(JavascriptQuotingTest, ArrayFromMultilineString) {
  static const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"\n\n", ""},
      {"a", R"("a")"},
      {"a\r\nb", R"("a", "b")"},
      {"a\n\nb\n", R"("a", "b")"},
      {"a\n \nb", R"("a", "", "b")"},     // a line of blanks is not empty as split
      {"a\r\n\r\nb", R"("a", "", "b")"},  // neither is a line holding only "\r"
      {"  x y\t\n", R"("x y")"},
      {"it's \"so\"", R"("it\x27s \x22so\x22")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrUtils::GetJavascriptArrayFromMultilineString(c.value), c.expected) << c.value;
  }
}

TEST(JavascriptQuotingTest, QuoteAndUnquote) {
  static const struct {
    const char* plain;
    // Only the two kinds of quotes are replaced here; ":" and "|" pass through.
    const char* javascript;  // QuoteJavascript
    // Also replaces ":" by \x3a and "|" by \x7c.
    const char* arguments;   // QuoteArguments
  } cases[] = {
      {"", "", ""},
      {"say 'hi' \"x\" \"y\"", R"(say \x27hi\x27 \x22x\x22 \x22y\x22)",
       R"(say \x27hi\x27 \x22x\x22 \x22y\x22)"},
      {"a:'b'|c", R"(a:\x27b\x27|c)", R"(a\x3a\x27b\x27\x7cc)"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xF0\x9F\x98\x80"},
  };
  // Each row is checked in both directions, so its plain text must not contain anything that
  // already reads as an escape, or unquoting would not give it back.
  for (const auto& c : cases) {
    EXPECT_EQ(StrUtils::QuoteJavascript(c.plain), c.javascript);
    EXPECT_EQ(StrUtils::UnquoteJavascript(c.javascript), c.plain);
    EXPECT_EQ(StrUtils::QuoteArguments(c.plain), c.arguments);
    EXPECT_EQ(StrUtils::UnquoteArguments(c.arguments), c.plain);
  }
  // Escapes already in the text are not protected, so they do not survive a round trip.
  EXPECT_EQ(StrUtils::UnquoteJavascript(StrUtils::QuoteJavascript(R"(a\x27b)")), "a'b");
  EXPECT_EQ(StrUtils::UnquoteArguments(StrUtils::QuoteArguments(R"(\x7c)")), "|");
  // Only the lower-case x is an escape.
  EXPECT_EQ(StrUtils::UnquoteJavascript(R"(\X27\X22)"), R"(\X27\X22)");
}

// A prefix has to start at the first character and include its closing slash, so "/app/files/a"
// and "app/files" both fail. A path below app/plugins counts as plugin relative but not as app
// relative.
TEST(FilePathTest, PrefixTestsIgnoreAsciiCaseAndWantForwardSlashes) {
  static const struct {
    const char* path;
    bool http, app, plugin;
  } cases[] = {
      {"http://example.org", true, false, false},
      {"HTTPS://example.org/a", true, false, false},
      {"https:/example.org", false, false, false},
      {"ftp://example.org", false, false, false},
      {"App/Files/a.png", false, true, false},
      {"app\\files\\a.png", false, false, false},
      {"app/files", false, false, false},
      {"/app/files/a", false, false, false},
      {"APP/PLUGINS/p.dll", false, false, true},
      {"app/plugin/p.dll", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrUtils::FilePathIsHttpUrl(c.path), c.http) << c.path;
    EXPECT_EQ(StrUtils::FilePathIsAppRelative(c.path), c.app) << c.path;
    EXPECT_EQ(StrUtils::FilePathIsPluginRelative(c.path), c.plugin) << c.path;
  }
}

TEST(RandomStringTest, DrawsTheRequestedNumberOfCharactersFromTheSequence) {
  // A count of zero or less and an empty sequence give an empty string instead of a failure.
  EXPECT_EQ(StrUtils::GetRandomString(0, "abc"), "");
  EXPECT_EQ(StrUtils::GetRandomString(-5, "abc"), "");
  EXPECT_EQ(StrUtils::GetRandomString(5, ""), "");
  EXPECT_EQ(StrUtils::GetRandomString(4, "z"), "zzzz");

  // Characters, not bytes: every drawn character is a whole one of the sequence.
  const std::string multibyte = "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";  // ä € U+1F600
  // The sequence's characters take 2, 3 and 4 bytes, so 50 of them take between 100 and 200 bytes.
  // The count can be checked only after decoding.
  const std::u32string drawn = CodePoints(StrUtils::GetRandomString(50, multibyte));
  ASSERT_EQ(drawn.size(), 50u);
  for (char32_t c : drawn) EXPECT_TRUE(c == 0xE4 || c == 0x20AC || c == 0x1F600) << uint32_t{c};

  // Uniform over the whole sequence: in 2000 draws every one of 36 characters shows up.
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz1234567890";
  // With uniform draws a given character is missing from all 2000 with a chance of (35/36)^2000,
  // about 3e-25, so this does not fail by bad luck.
  const std::string long_draw = StrUtils::GetRandomString(2000, alphabet);
  EXPECT_EQ(std::set<char>(long_draw.begin(), long_draw.end()),
            std::set<char>(alphabet.begin(), alphabet.end()));
  // Two equal results of 32 characters would in practice mean that the generator restarts from the
  // same state on each call.
  EXPECT_NE(StrUtils::GetRandomString(32, alphabet), StrUtils::GetRandomString(32, alphabet));
}

TEST(RandomStringTest, ControlRandomSuffix) {
  const std::string name = StrUtils::GetControlRandomSuffix("button");
  // 7 characters for "button-" and 10 random ones. This has to stop the test on a mismatch,
  // because substr(7) throws when the name is shorter than that.
  ASSERT_EQ(name.size(), 17u);
  EXPECT_EQ(name.substr(0, 7), "button-");
  for (char c : name.substr(7)) {
    EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << name;
  }
}

// The length counts digits and leaves out the sign: -7 with 3 gives "-007", and INT_MIN has 10
// digits, so 12 adds two zeroes. A length that is too small or negative cuts nothing off. INT_MIN
// also has no positive int counterpart, so it cannot be padded by negating it as an int.
TEST(SmallFormattersTest, AddLeadingZeroes) {
  static const struct {
    int number, length;
    const char* expected;
  } cases[] = {
      {7, 3, "007"},   {1234, 2, "1234"}, {0, 0, "0"},   {0, 3, "000"},
      {-7, 3, "-007"}, {5, -1, "5"},      {42, 2, "42"}, {INT_MIN, 12, "-002147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrUtils::AddLeadingZeroes(c.number, c.length), c.expected)
        << c.number << ", " << c.length;
  }
}

TEST(SmallFormattersTest, RepeatStringAndCapitalize) {
  EXPECT_EQ(StrUtils::RepeatString("ab", 3), "ababab");
  EXPECT_EQ(StrUtils::RepeatString("ab", 1), "ab");
  EXPECT_EQ(StrUtils::RepeatString("ab", 0), "");
  EXPECT_EQ(StrUtils::RepeatString("ab", -2), "");
  EXPECT_EQ(StrUtils::RepeatString("", 5), "");

  // Just the first character may change, so the second word of "hello world" stays lower-case.
  EXPECT_EQ(StrUtils::Capitalize(""), "");
  EXPECT_EQ(StrUtils::Capitalize("a"), "A");
  EXPECT_EQ(StrUtils::Capitalize("hello world"), "Hello world");
  EXPECT_EQ(StrUtils::Capitalize("Hello"), "Hello");
  EXPECT_EQ(StrUtils::Capitalize("1abc"), "1abc");
  EXPECT_EQ(StrUtils::Capitalize("\xC3\xA9lan"), "\xC3\xA9lan");  // ASCII letters only
}

// A whole word must have no letter or digit on either side, so "(cat)" counts and "cat9" does not.
// An empty search text is not found. Ignoring case has to work on characters instead of bytes, as
// the Latin, Cyrillic and Greek rows show.
TEST(SubStringExistsTest, HonoursCaseAndWholeWordOptions) {
  static const struct {
    const char* text;
    const char* sub;
    bool match_case, whole_word, expected;
  } cases[] = {
      {"Hello World", "world", false, false, true},
      {"Hello World", "world", true, false, false},
      {"Hello World", "World", true, false, true},
      {"Hello World", "lo W", false, false, true},
      {"Hello", "Hello World", false, false, false},
      {"", "a", false, false, false},
      {"abc", "", false, false, false},
      {"concat", "cat", false, true, false},
      {"concat cat.", "cat", false, true, true},  // the second occurrence is a word
      {"(cat)", "CAT", false, true, true},
      {"cats", "cat", false, true, false},
      {"cat9", "cat", false, true, false},
      {"na\xC3\xAFve", "na", false, true, false},  // an accented letter continues the word
      {"\xC3\x84PFEL", "\xC3\xA4pfel", false, false, true},  // ÄPFEL / äpfel
      {"\xC3\x84PFEL", "\xC3\xA4pfel", true, false, false},
      {"\xC5\x81\xC3\x93\xC5\xB9", "\xC5\x82\xC3\xB3\xC5\xBA", false, false, true},  // ŁÓŹ
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8", false, false, true},  // ПРИ
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1", false, false, true},                  // ΣΑ
      {"cat \xE2\x82", "cat", false, true, true},  // a cut-off sequence reads as U+FFFD
  };
  for (const auto& c : cases) {
    // Existence cannot depend on the direction, but the way to the answer does: in "concat cat." a
    // forward search first meets the "cat" inside "concat" and has to go on, while a backward
    // search meets the whole word at once.
    for (bool forward : {true, false}) {
      StringSearchOptions options;
      options.forward = forward;
      options.match_case = c.match_case;
      options.whole_word = c.whole_word;
      EXPECT_EQ(StrUtils::SubStringExists(c.text, c.sub, options), c.expected)
          << c.text << " / " << c.sub << " case=" << c.match_case << " word=" << c.whole_word
          << " forward=" << forward;
    }
  }
}

// Floating-point values get at most 15 significant digits without trailing zeroes. 123456789012345
// fits and stays plain, while 1e15 would need a sixteenth digit and switches to "1E15"; on the
// small side 0.00001 is still plain. Integers must not pass through a double, which cannot hold
// -9007199254740993, that is -(2^53 + 1).
TEST(OleVarToStrTest, ConvertsStringsNumbersAndBooleans) {
  static const struct {
    OleVariant value;
    const char* expected;
  } cases[] = {
      {std::monostate{}, ""},
      {VariantNull{}, ""},
      {std::string("text"), "text"},
      {int64_t{42}, "42"},
      {int64_t{-9007199254740993}, "-9007199254740993"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {0.0, "0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {100.0, "100"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.25e20, "1.25E20"},
      {0.00001, "0.00001"},
      {1.5e-7, "1.5E-7"},
      {-1e-300, "-1E-300"},
      {std::nan(""), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {true, "True"},
      {false, "False"},
  };
  for (const auto& c : cases) EXPECT_EQ(StrUtils::OleVarToStr(c.value), c.expected) << c.expected;
}

// The leftmost complete pair wins. In "12xx34 5x6" the 12 has no digit behind its "x" and the 34
// has no "x", so the search moves on to 5x6.
TEST(StrToResolutionTest, FindsTheFirstWidthByHeight) {
  static const struct {
    const char* value;
    int32_t width, height;
  } cases[] = {
      {"1920x1080", 1920, 1080},
      {"1920X1080", -1, -1},
      {"", -1, -1},
      {"screen: 800x600px", 800, 600},
      {"1x2x3", 1, 2},
      {"x600", -1, -1},
      {"800x", -1, -1},
      {"12xx34 5x6", 5, 6},
      {"0800x0600", 800, 600},
      {"2147483647x0", 2147483647, 0},
  };
  for (const auto& c : cases) {
    // No row expects 7, so a leftover 7 would show an output that was not written. Finding nothing
    // is not an error: the status is ok and both outputs are -1.
    int32_t width = 7, height = 7;
    ASSERT_TRUE(StrUtils::StrToResolution(c.value, &width, &height).ok()) << c.value;
    EXPECT_EQ(width, c.width) << c.value;
    EXPECT_EQ(height, c.height) << c.value;
  }
}

// 2147483648 is one above the largest int32_t. A pair that is too large ends the search, so the
// 5x5 behind it is not used, and both outputs become -1 even where one of the numbers would fit.
TEST(StrToResolutionTest, ReportsNumbersTooLargeForInt32) {
  for (const char* value : {"2147483648x1", "1x99999999999999999999", "99999999999x1 5x5"}) {
    int32_t width = 7, height = 7;
    const Status st = StrUtils::StrToResolution(value, &width, &height);
    EXPECT_EQ(st.code(), Status::Code::kInvalidArgument) << value;
    EXPECT_NE(st.message().find("32-bit"), std::string::npos) << st.message();
    EXPECT_EQ(width, -1) << value;
    EXPECT_EQ(height, -1) << value;
  }
}

// The fragment is cut off at "#" before the first "?" is looked for, so "p#frag?a=1" has no query.
// The rest is split at "&" with empty pieces kept, though an empty query gives no pieces at all.
// Broken percent escapes stay as written, and decoded bytes that are not UTF-8 become U+FFFD.
TEST(GetUrlArgumentsTest, SplitsAndDecodesTheQuery) {
  static const struct {
    const char* url;
    Strings expected;
  } cases[] = {
      {"http://host/page?a=1&b=2", {"a=1", "b=2"}},
      {"http://host/page", {}},
      {"http://host/page?", {}},
      {"file:///index.html?q=a+b%20c", {"q=a b c"}},
      {"p?x=%3D%26", {"x==&"}},  // decoded after splitting
      {"p?n=%2B+", {"n=+ "}},    // "+" becomes a blank before decoding
      {"p?a&&b&", {"a", "", "b", ""}},
      {"p?n=%C3%a9", {"n=\xC3\xA9"}},
      {"p?n=%zz%4", {"n=%zz%4"}},
      {"p?n=%FF", {"n=\xEF\xBF\xBD"}},
      {"p?a=1#frag?b=2", {"a=1"}},
      {"p#frag?a=1", {}},
      {"p?a=1?b", {"a=1?b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(StrUtils::GetUrlArguments(c.url), c.expected) << c.url;
}

// Provides a folder that really exists, because the expected cache path depends on whether the
// application's folder is there.
class CacheDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    // A non-ASCII folder name checks that the path reaches the file system as UTF-8.
    root_ = std::filesystem::temp_directory_path(ec) /
            std::filesystem::path(u8"lumo_cache_dir_test_\u00E9");
    ASSERT_FALSE(ec);
    std::filesystem::create_directories(root_, ec);
    ASSERT_FALSE(ec) << ec.message();
    // u8string() gives UTF-8 on every system, while string() would use the native narrow encoding.
    // Its char8_t units have to be copied over, since std::u8string does not convert to
    // std::string.
    const std::u8string u8 = root_.u8string();
    root_text_.assign(u8.begin(), u8.end());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path root_;
  std::string root_text_;  // UTF-8, without a trailing delimiter
};

// With an existing application folder the result is the executable's path without its last
// extension, plus the suffix. If that folder is missing or not given, the same name goes below the
// default folder. Without an application path the temp_cache name is used there instead. The
// result ends with one delimiter, whether or not the inputs had one.
TEST_F(CacheDirTest, PlacesTheSubFolderBesideTheAppOrInTheDefaultFolder) {
  const std::string d(1, kPathDelimiter);
  // Not created anywhere in this test, so the rows using it take the default folder.
  const std::string missing = root_text_ + d + "missing";
  const struct {
    std::string app, suffix, temp_cache, default_dir, expected;
  } cases[] = {
      {root_text_ + d + "MyApp.exe", "_cache", "tmp", "fallback",
       root_text_ + d + "MyApp_cache" + d},
      {root_text_ + d + "my.app.exe", "_c", "", "fallback", root_text_ + d + "my.app_c" + d},
      {root_text_ + d + "tool", "_c", "", "fallback", root_text_ + d + "tool_c" + d},
      {missing + d + "MyApp.exe", "_cache", "tmp", "fallback", "fallback" + d + "MyApp_cache" + d},
      {missing + d + "MyApp.exe", "_cache", "", "fallback" + d, "fallback" + d + "MyApp_cache" + d},
      {"MyApp.exe", "_cache", "", "fallback", "fallback" + d + "MyApp_cache" + d},
      {"", "_cache", "tc", root_text_, root_text_ + d + "tc" + d},
      {"", "_cache", "tc" + d, root_text_ + d, root_text_ + d + "tc" + d},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrUtils::GetCorvaneCacheDir(c.app, c.suffix, c.temp_cache, c.default_dir),
              c.expected)
        << c.app;
  }
}

}  // namespace
}  // namespace lumo
