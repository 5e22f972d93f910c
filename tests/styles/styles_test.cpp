// The visual styles: the names the application carries, their order, how a name is matched and
// applied through the platform, what start-up does with the Theme setting, and whether each
// palette is a readable, coherent look that fits its name.
#include "styles/styles_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/headless_platform.h"
#include "startup/packaged_fixture.h"
#include "startup/startup.h"
#include "styles/style_palettes.h"

namespace lumo {
namespace {

using port::HeadlessPlatform;

// The names as the styles spell them, written out here independently of the table.
// clang-format off
const std::vector<std::string> kNamedStyles = {
    "Amakrits",           "Amethyst Kamri",      "Aqua Graphite",       "Aqua Light Slate",
    "Auric",              "Carbon",              "Charcoal Dark Slate", "Cobalt XEMedia",
    "Cyan Dusk",          "Cyan Night",          "Emerald Light Slate", "Glossy",
    "Glow",               "Golden Graphite",     "Iceberg Classico",    "Lavender Classico",
    "Light",              "Luna",                "Metropolis UI Black", "Metropolis UI Blue",
    "Metropolis UI Dark", "Metropolis UI Green", "Obsidian",            "Onyx Blue",
    "Ruby Graphite",      "Sapphire Kamri",      "Silver",              "Sky",
    "Slate Classico",     "Smokey Quartz Kamri", "Tablet Dark",         "Tablet Light",
    "Turquoise Gray",     "Windows10",           "Windows10 Blue",      "Windows10 Dark",
    "Windows10 Green",    "Windows10 Purple",    "Windows10 SlateGray",
};
// clang-format on

int CompareIgnoringCase(const std::string& a, const std::string& b) {
  // Only the shared length is compared here, and the first differing letter decides: "Sky" against
  // "Silver" agree on s, then k against i gives 1.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // The cast matters because std::tolower is undefined for negative values other than EOF, which
    // a signed char can hold for bytes above 0x7F.
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // Equal over the shared length, so the shorter name comes first: "Windows" (7) against
  // "Windows10" (9) gives -1. Zero is left for names that differ in case at most.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Every test starts and ends in the system look: the active style belongs to the process.
class StylesTest : public ::testing::Test {
 protected:
  // The fixture, and so platform_, is new for each test, but the active name behind GetActiveTheme
  // carries over; setting the style here brings the two into step. The status is dropped on
  // purpose, as the tests check the resulting state themselves.
  void SetUp() override { (void)StyleUtils::TrySetStyle(platform_, kSystemStyleName); }
  void TearDown() override { (void)StyleUtils::TrySetStyle(platform_, kSystemStyleName); }

  // An empty result means the platform holds no palette, which is how the system look appears.
  // Returning an optional lets a test compare both situations with a single EXPECT_EQ.
  std::optional<std::string> AppliedName() const {
    if (!platform_.applied_style()) return std::nullopt;
    return platform_.applied_style()->name;
  }

  HeadlessPlatform platform_;
};

// The unsorted list must be the system look followed by the styles in exactly the order of
// kNamedStyles, so adding, renaming or moving a style means changing that list and the counts of
// 40 as well.
TEST_F(StylesTest, TheSystemLookAndTheThirtyNineStylesAreAvailable) {
  EXPECT_EQ(StyleUtils::GetActiveTheme(), "Windows");
  const std::vector<std::string> listed = StyleUtils::GetAvailables(false);
  // 39 named styles plus "Windows". It is an ASSERT because front() and begin() + 1 below need a
  // list that is not empty.
  ASSERT_EQ(listed.size(), 40u);
  EXPECT_EQ(listed.front(), "Windows");
  EXPECT_EQ(std::vector<std::string>(listed.begin() + 1, listed.end()), kNamedStyles);
  ASSERT_EQ(StylePalettes().size(), kNamedStyles.size());
  for (const std::string& name : kNamedStyles) {
    const StylePalette* palette = FindStylePalette(name);
    // Stops the test on a missing palette, since the next line dereferences the pointer.
    ASSERT_NE(palette, nullptr) << name;
    EXPECT_EQ(palette->name, name);
  }
  // Only the exact name finds a palette; the system look has none.
  for (const char* name : {"Windows", "windows10 dark", "Windows10 Dark ", "", "Nope"}) {
    EXPECT_EQ(FindStylePalette(name), nullptr) << name;
  }
}

TEST_F(StylesTest, SortedNamesAreAlphabeticalWithoutRegardToCase) {
  const std::vector<std::string> sorted = StyleUtils::GetAvailables(true);
  ASSERT_EQ(sorted.size(), 40u);
  // A set drops duplicates, so 40 entries here mean 40 distinct spellings.
  EXPECT_EQ(std::set<std::string>(sorted.begin(), sorted.end()).size(), 40u);
  for (size_t i = 1; i < sorted.size(); ++i) {
    // The comparison is strict, so two names that differ only in case would fail here although the
    // set above counts them as two.
    EXPECT_LT(CompareIgnoringCase(sorted[i - 1], sorted[i]), 0)
        << sorted[i - 1] << " / " << sorted[i];
  }
  EXPECT_EQ(sorted.front(), "Amakrits");
  EXPECT_EQ(sorted.back(), "Windows10 SlateGray");
  // A name that begins another comes first: the system look sits just before "Windows10".
  const auto windows = std::find(sorted.begin(), sorted.end(), "Windows");
  // Guards the dereferences below. The neighbours on both sides exist as long as "Windows" is
  // neither first nor last, which the front and back checks above cover.
  ASSERT_NE(windows, sorted.end());
  EXPECT_EQ(*(windows + 1), "Windows10");
  EXPECT_EQ(*(windows - 1), "Turquoise Gray");
}

// Each row asks for one name and checks three things: whether it is accepted, which name is then
// active and which palette the platform holds. The refused rows show that spaces and line ends are
// not trimmed and that a doubled space inside a name is not collapsed.
TEST_F(StylesTest, NamesMatchWithoutRegardToCaseAndTheStylesSpellingBecomesActive) {
  const struct {
    const char* requested;
    bool set;
    const char* active;                  // afterwards
    std::optional<std::string> applied;  // the palette the platform holds afterwards
  } cases[] = {
      {"Windows10 Dark", true, "Windows10 Dark", "Windows10 Dark"},
      {"windows10 dark", true, "Windows10 Dark", "Windows10 Dark"},
      {"LUNA", true, "Luna", "Luna"},
      {"Windows", true, "Windows", std::nullopt},
      {"wINDOWS", true, "Windows", std::nullopt},
      {"No Such Style", false, "Luna", "Luna"},
      {"", false, "Luna", "Luna"},
      {"Windows10  Dark", false, "Luna", "Luna"},
      {" Luna", false, "Luna", "Luna"},
      {"Luna\n", false, "Luna", "Luna"},
  };
  for (const auto& c : cases) {
    // Every row starts from Luna, so a refused name has a known style to leave in place, and rows
    // do not depend on their order.
    ASSERT_TRUE(StyleUtils::TrySetStyle(platform_, "Luna").ok());
    EXPECT_EQ(StyleUtils::TrySetStyle(platform_, c.requested).ok(), c.set) << c.requested;
    EXPECT_EQ(StyleUtils::GetActiveTheme(), c.active) << c.requested;
    // For "Windows" in either spelling this compares two empty optionals: going back to the system
    // look must take the earlier Luna palette off the platform.
    EXPECT_EQ(AppliedName(), c.applied) << c.requested;
  }
  EXPECT_TRUE(platform_.shown_dialogs.empty());
}

// "Sky Blue" begins with the name of the active style, so matching on a prefix would wrongly
// accept it.
TEST_F(StylesTest, AnUnknownNameAnswersNotFoundAndChangesNothing) {
  ASSERT_TRUE(StyleUtils::TrySetStyle(platform_, "Sky").ok());

  const Status st = StyleUtils::TrySetStyle(platform_, "Sky Blue");
  EXPECT_EQ(st.code(), Status::Code::kNotFound);
  // The message quotes the name as it was requested. Start-up shows this same text in its dialog,
  // as the "Midnight" case further down expects.
  EXPECT_EQ(st.message(), "Style 'Sky Blue' not found");
  EXPECT_EQ(StyleUtils::GetActiveTheme(), "Sky");
  EXPECT_EQ(AppliedName(), "Sky");
  // Showing it is the caller's choice (start-up shows it, the bridge answers false).
  EXPECT_TRUE(platform_.shown_dialogs.empty());
}

// A platform that refuses every style but the system look.
class RefusingPlatform : public HeadlessPlatform {
 public:
  // A null palette stands for the system look. It is passed on to the base class so that switching
  // back still works on a platform that refuses the rest.
  Status ApplyStyle(const StylePalette* palette) override {
    if (palette != nullptr) return Status::NotSupported("test: no styles here");
    return HeadlessPlatform::ApplyStyle(palette);
  }
};

// The platform's own code and message must reach the caller unchanged, and the active name must
// stay "Windows". Recording the new name before the platform has accepted it would break this.
TEST_F(StylesTest, AStyleThePlatformCannotApplyDoesNotBecomeActive) {
  RefusingPlatform refusing;
  const Status st = StyleUtils::TrySetStyle(refusing, "Glow");
  EXPECT_EQ(st.code(), Status::Code::kNotSupported);
  EXPECT_EQ(st.message(), "test: no styles here");
  EXPECT_EQ(StyleUtils::GetActiveTheme(), "Windows");
  EXPECT_TRUE(StyleUtils::TrySetStyle(refusing, "Windows").ok());
}

// Each case runs a whole start-up on its own packaged application and platform. An unknown theme
// costs one dialog and leaves the system look, but start-up still goes on.
TEST_F(StylesTest, StartUpAppliesTheThemeSettingAndGoesOnWhenItNamesNoStyle) {
  testing::TempDir dir;
  const struct {
    const char* theme;  // null: no Theme line
    const char* active;
    const char* message;  // the one dialog shown, or null
  } cases[] = {
      {"Windows10 Dark", "Windows10 Dark", nullptr},
      {"obsidian", "Obsidian", nullptr},
      {nullptr, "Windows", nullptr},
      {"Midnight", "Windows", "Style 'Midnight' not found"},
  };
  int n = 0;
  for (const auto& c : cases) {
    (void)StyleUtils::TrySetStyle(platform_, kSystemStyleName);
    // The Theme line is appended after the other keys, so it still falls in the [App] section;
    // with a null theme the key is absent altogether rather than empty.
    std::string ini = "[App]\nID=styles-test\nName=Styles\nDirName=www\n";
    if (c.theme != nullptr) ini += std::string("Theme=") + c.theme + "\n";
    // The counter gives the cases separate names, app0 to app3, because they share one temporary
    // directory. The string must outlive the platform's use of argv, which points into its buffer.
    std::string exe = testing::MakePackagedApp(dir, ini, "app" + std::to_string(n++));
    // Built like main's argument vector: one writable string, then the null pointer that ends it,
    // which the count of 1 leaves out.
    char* argv[] = {exe.data(), nullptr};
    // This is not the fixture's platform_. The reset above goes through platform_ and still helps
    // here, because the active name is shared by the whole process.
    HeadlessPlatform platform(1, argv);
    platform.SetFolderRoot(dir.File("home"));
    Startup startup(platform);
    const char* label = c.theme != nullptr ? c.theme : "(none)";
    // An empty result is what this test takes as start-up going on; it is expected for "Midnight"
    // too.
    EXPECT_EQ(startup.Run(), std::nullopt) << label;
    EXPECT_EQ(StyleUtils::GetActiveTheme(), c.active) << label;
    // The std::string makes this a comparison of text; two const char pointers would be compared
    // by address.
    if (std::string(c.active) == "Windows") {
      EXPECT_FALSE(platform.applied_style().has_value()) << label;
    } else {
      ASSERT_TRUE(platform.applied_style().has_value()) << label;
      EXPECT_EQ(platform.applied_style()->name, c.active);
    }
    if (c.message == nullptr) {
      EXPECT_TRUE(platform.shown_dialogs.empty()) << label;
    } else {
      // Exactly one dialog, and an ASSERT so that element 0 exists for the next line.
      ASSERT_EQ(platform.shown_dialogs.size(), 1u) << label;
      EXPECT_EQ(platform.shown_dialogs[0].text, c.message);
    }
  }
}

// ---- Palettes ----------------------------------------------------------------------------------

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double Luminance(Color color) {
  // Scales a byte to 0 to 1 and undoes the sRGB gamma curve. Bytes up to 10 (10 / 255 = 0.0392)
  // take the linear branch, the rest the power curve; 128 comes out near 0.216, not 0.5.
  const auto channel = [](uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so black gives 0 and white 1. Green counts most and blue least, as
  // the eye sees them.
  return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) +
         0.0722 * channel(color.blue());
}

// The lighter colour goes on top, so the order of the arguments does not matter. Results run from
// 1 for equal colours to 21 for black on white (1.05 / 0.05); the 0.05 also keeps the divisor
// above zero.
double Contrast(Color a, Color b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Brightness is left out because the palette tests judge it through Luminance.
struct Hsv {
  double hue;  // degrees, 0 to 360
  double saturation;
};

// Worked example: 0x204080 has channels 32, 64 and 128, so blue is the largest and the spread is
// 96. Hue is 60 * ((32 - 64) / 96 + 4) = 220 and saturation 96 / 128 = 0.75.
Hsv HueOf(Color color) {
  const double r = color.red() / 255.0, g = color.green() / 255.0, b = color.blue() / 255.0;
  const double max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
  double hue = 0;
  // A grey has no spread: its hue stays 0 and the division by zero is avoided.
  if (d > 0) {
    // Comparing doubles with == is sound here, because max is a copy of one of the three values.
    if (max == r)
      hue = 60 * std::fmod((g - b) / d, 6.0);
    else if (max == g)
      hue = 60 * ((b - r) / d + 2);
    else
      hue = 60 * ((r - g) / d + 4);
  }
  // Reds that lean towards blue come out negative: 0xFF0040 gives about -15, which becomes 345.
  if (hue < 0) hue += 360;
  // Black has a maximum of 0 and gets saturation 0 instead of a division by zero.
  return {hue, max > 0 ? d / max : 0};
}

TEST(StylePalettesTest, TextIsReadableOnWhatItIsDrawnOn) {
  for (const StylePalette& p : StylePalettes()) {
    EXPECT_GE(Contrast(p.window, p.window_text), 4.5) << p.name;
    EXPECT_GE(Contrast(p.button, p.button_text), 4.5) << p.name;
    EXPECT_GE(Contrast(p.caption, p.caption_text), 4.5) << p.name;
    // Selected text is held to the guidelines' lower AA limit, 3.0, while the pairs above must
    // reach 4.5, the limit for normal text.
    EXPECT_GE(Contrast(p.highlight, p.highlight_text), 3.0) << p.name;
    // The selection must stand out from the window it appears in.
    EXPECT_NE(p.highlight, p.window) << p.name;
    EXPECT_NE(p.border, p.window) << p.name;
  }
}

// The gap between 0.15 and 0.6 is deliberate in effect: a mid-grey window such as 0x808080, near
// 0.216, fails whichever way its dark flag is set.
TEST(StylePalettesTest, DarkStylesAreDarkAndLightStylesLight) {
  for (const StylePalette& p : StylePalettes()) {
    if (p.dark) {
      EXPECT_LT(Luminance(p.window), 0.15) << p.name;
      EXPECT_GT(Luminance(p.window_text), 0.6) << p.name;
    } else {
      EXPECT_GT(Luminance(p.window), 0.6) << p.name;
      EXPECT_LT(Luminance(p.window_text), 0.1) << p.name;
    }
  }
}

TEST(StylePalettesTest, EveryStyleLooksDifferent) {
  const auto& all = StylePalettes();
  for (size_t i = 0; i < all.size(); ++i) {
    // Starting at i + 1 compares each pair once and never a style with itself.
    for (size_t j = i + 1; j < all.size(); ++j) {
      const StylePalette &a = all[i], &b = all[j];
      // Two styles may share up to three of these four colours; only a match in all four fails.
      EXPECT_FALSE(a.window == b.window && a.caption == b.caption && a.highlight == b.highlight &&
                   a.button == b.button)
          << a.name << " and " << b.name;
    }
  }
}

TEST(StylePalettesTest, EachStyleFitsItsName) {
  enum class Part { kWindow, kHighlight, kCaption };
  const struct {
    const char* name;
    std::optional<bool> dark;
    Part part;  // the colour whose hue the name promises, when hue_from < hue_to
    double hue_from, hue_to;
  } cases[] = {
      {"Windows10", false, Part::kHighlight, 195, 215},
      {"Windows10 Blue", true, Part::kWindow, 200, 225},
      {"Windows10 Green", true, Part::kWindow, 120, 160},
      {"Windows10 Purple", true, Part::kWindow, 255, 290},
      {"Windows10 SlateGray", true, Part::kWindow, 190, 220},
      {"Windows10 Dark", true, Part::kWindow, 0, 0},
      {"Metropolis UI Black", true, Part::kWindow, 0, 0},
      {"Metropolis UI Blue", true, Part::kWindow, 200, 225},
      {"Metropolis UI Green", true, Part::kWindow, 120, 160},
      {"Metropolis UI Dark", true, Part::kWindow, 0, 0},
      {"Tablet Dark", true, Part::kWindow, 0, 0},
      {"Tablet Light", false, Part::kWindow, 0, 0},
      {"Light", false, Part::kWindow, 0, 0},
      {"Carbon", true, Part::kWindow, 0, 0},
      {"Obsidian", true, Part::kWindow, 0, 0},
      {"Charcoal Dark Slate", true, Part::kWindow, 0, 0},
      {"Cyan Night", true, Part::kHighlight, 180, 200},
      {"Cyan Dusk", true, Part::kHighlight, 180, 200},
      {"Aqua Graphite", true, Part::kHighlight, 180, 200},
      {"Aqua Light Slate", false, Part::kHighlight, 180, 200},
      {"Turquoise Gray", std::nullopt, Part::kHighlight, 165, 185},
      {"Emerald Light Slate", false, Part::kHighlight, 140, 165},
      {"Golden Graphite", true, Part::kHighlight, 38, 55},
      {"Auric", true, Part::kHighlight, 38, 55},
      {"Ruby Graphite", true, Part::kHighlight, 340, 360},
      {"Amethyst Kamri", false, Part::kCaption, 260, 290},
      {"Lavender Classico", false, Part::kCaption, 240, 270},
      {"Sapphire Kamri", false, Part::kCaption, 210, 230},
      {"Cobalt XEMedia", true, Part::kWindow, 205, 230},
      {"Onyx Blue", true, Part::kHighlight, 210, 230},
      {"Luna", false, Part::kCaption, 210, 225},
      {"Sky", false, Part::kCaption, 195, 215},
      {"Iceberg Classico", false, Part::kCaption, 195, 215},
      {"Smokey Quartz Kamri", false, Part::kCaption, 15, 35},
  };
  for (const auto& c : cases) {
    const StylePalette* p = FindStylePalette(c.name);
    ASSERT_NE(p, nullptr) << c.name;
    // This asks whether the row states an expectation, not whether the style is dark: an optional
    // holding false is still true here. "Turquoise Gray" states none, so either is accepted.
    if (c.dark) {
      EXPECT_EQ(p->dark, *c.dark) << c.name;
    }
    // Rows with the range 0, 0 promise no hue, so only their dark flag is checked.
    if (c.hue_from >= c.hue_to) continue;
    const Color color = c.part == Part::kWindow      ? p->window
                        : c.part == Part::kHighlight ? p->highlight
                                                     : p->caption;
    const Hsv hsv = HueOf(color);
    // The hue of a near-grey swings widely with tiny channel changes, so a minimum saturation is
    // needed for the range checks below to mean anything.
    EXPECT_GT(hsv.saturation, 0.15) << c.name << ": a colour, not a grey";
    // Ranges do not wrap past 360. Ruby's 340 to 360 therefore rejects a pure red, whose hue is 0.
    EXPECT_GE(hsv.hue, c.hue_from) << c.name;
    EXPECT_LE(hsv.hue, c.hue_to) << c.name;
  }
}

}  // namespace
}  // namespace lumo
