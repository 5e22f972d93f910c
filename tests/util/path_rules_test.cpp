#include "util/path_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo {
namespace {

constexpr PathRules kWin = PathRules::kWindows;
constexpr PathRules kPosix = PathRules::kPosix;

TEST(PathRulesTest, TrailingDelimiter) {
  static const struct {
    PathRules rules;
    const char* path;
    const char* expected;
  } cases[] = {
      {kWin, "", "\\"},         {kWin, "C:\\x", "C:\\x\\"}, {kWin, "C:\\x\\", "C:\\x\\"},
      {kWin, "C:/x/", "C:/x/"}, {kPosix, "", "/"},          {kPosix, "/x", "/x/"},
      {kPosix, "/x/", "/x/"},   {kPosix, "a\\", "a\\/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithTrailingDelimiter(c.path, c.rules), c.expected) << c.path;
  }
  EXPECT_EQ(std::string(1, kPathDelimiter), WithTrailingDelimiter(""));
}

// Both callers of the climb check: the request server (kNoClimb: a path below a URL's root) and
// the packager (kRelativeName: an entry name extracted into a folder, or the ini's DirName).
TEST(PathRulesTest, OnlyPathsThatStayInsideTheirFolder) {
  static const struct {
    std::string path;
    bool no_climb;       // the request server accepts it
    bool relative_name;  // the packager accepts it
  } cases[] = {
      {"www/index.html", true, true},
      {"www/", true, true},
      {"a..b/c", true, true},
      {"...", true, true},
      {"a/./b", true, true},
      {"..", false, false},
      {"../x", false, false},
      {"a/../../x", false, false},
      {"a/..", false, false},
      {"a\\..\\x", false, false},  // "\" separates for both, whatever the build
      {"a/..\\b.txt", false, false},
      {"..%2Fx", true, true},  // escapes are names, not separators
      {std::string("a\0b", 3), false, false},
      {std::string("a/b\0", 4), false, false},
      // What only the packager refuses: no name, a root, a drive.
      {"", true, false},
      {"/etc/passwd", true, false},
      {"\\x", true, false},
      {"C:x", true, false},
      {"c:/x", true, false},
      {"1:x", true, false},
      {"a:", true, false},
      {"abc:d", true, true},  // a colon further on names no drive
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StaysInsideFolder(c.path, InsideFolder::kNoClimb), c.no_climb) << c.path;
    EXPECT_EQ(StaysInsideFolder(c.path, InsideFolder::kRelativeName), c.relative_name) << c.path;
  }
}

}  // namespace
}  // namespace lumo
