// The window class derived from an application's ID: a desktop file ID that desktops accept,
// the same for the same ID.
#include "desktop/desktop_identity.h"

#include <gtest/gtest.h>

#include <regex>

#include "settings/app_id.h"

namespace lumo {
namespace {

TEST(DesktopIdentityTest, TheWindowClassIsTheIdAsADesktopFileId) {
  const struct {
    const char* id;
    const char* window_class;
  } cases[] = {
      {"com.example.Notes", "com.example.Notes"},  // reverse-DNS, as desktops recommend
      {"my-app", "my-app"},
      {"Under_Score", "Under_Score"},
      {"a..b", "a.b"},            // no empty element
      {".hidden", "hidden"},      // a leading dot would hide the entry's file
      {"1st", "_1st"},            // no element begins with a digit
      {"org.2048.Game", "org._2048.Game"},
      {"x.-y", "x.-y"},
      {"a b/c\xC3\xA9", "a_b_c__"},  // outside the ID's characters (never in a valid ID)
      {"...", "lumo-app"},
      {"", "lumo-app"},
  };
  const std::regex element("[A-Za-z_-][A-Za-z0-9_-]*");
  for (const auto& c : cases) {
    const std::string window_class = WindowClassOf(c.id);
    EXPECT_EQ(window_class, c.window_class) << c.id;
    // Every answer is a desktop file ID: non-empty elements, none beginning with a digit.
    size_t start = 0;
    while (start <= window_class.size()) {
      const size_t end = std::min(window_class.find('.', start), window_class.size());
      EXPECT_TRUE(std::regex_match(window_class.substr(start, end - start), element))
          << c.id << " gives " << window_class;
      start = end + 1;
    }
  }
}

}  // namespace
}  // namespace lumo
