// The colour type: the two byte orders it is made from and read back in, and the mixing the
// ports derive shades with.
#include <gtest/gtest.h>

#include "styles/color.h"
#include "styles/style_palette.h"

namespace lumo {
namespace {

TEST(ColorTest, BothByteOrdersNameTheSameChannels) {
  static const struct {
    uint32_t rgb, bgr;
    uint8_t red, green, blue;
  } kCases[] = {
      {0x123456, 0x563412, 0x12, 0x34, 0x56},
      {0xFF0000, 0x0000FF, 0xFF, 0x00, 0x00},
      {0x0000FF, 0xFF0000, 0x00, 0x00, 0xFF},
      {0xFFFFFF, 0xFFFFFF, 0xFF, 0xFF, 0xFF},
      {0x000000, 0x000000, 0x00, 0x00, 0x00},
  };
  for (const auto& c : kCases) {
    const Color from_rgb = Color::FromRgb(c.rgb), from_bgr = Color::FromBgr(c.bgr);
    EXPECT_EQ(from_rgb, from_bgr) << std::hex << c.rgb;
    EXPECT_EQ(from_rgb.red(), c.red) << std::hex << c.rgb;
    EXPECT_EQ(from_rgb.green(), c.green) << std::hex << c.rgb;
    EXPECT_EQ(from_rgb.blue(), c.blue) << std::hex << c.rgb;
    EXPECT_EQ(from_bgr.Rgb(), c.rgb) << std::hex << c.rgb;
    EXPECT_EQ(from_rgb.Bgr(), c.bgr) << std::hex << c.rgb;
  }
  // The byte above the colour (alpha, or a system-colour flag) is not a channel.
  EXPECT_EQ(Color::FromRgb(0xFF123456).Rgb(), 0x123456u);
  EXPECT_EQ(Color::FromBgr(0xFF563412).Bgr(), 0x563412u);
}

TEST(ColorTest, MixingMovesEachChannelTowardsTheOther) {
  const Color a = Color::FromRgb(0x204080), b = Color::FromRgb(0xA0C0FF);
  EXPECT_EQ(MixColors(a, b, 0.0), a);
  EXPECT_EQ(MixColors(a, b, 1.0), b);
  // Halfway, rounded: (0x20+0xA0)/2, (0x40+0xC0)/2, (0x80+0xFF)/2 rounded up.
  EXPECT_EQ(MixColors(a, b, 0.5).Rgb(), 0x6080C0u);
  // Channels stay apart: mixing red with blue never leaks into green.
  EXPECT_EQ(MixColors(Color::FromRgb(0xFF0000), Color::FromRgb(0x0000FF), 0.5).green(), 0);
}

TEST(ColorTest, EditFieldsAreDarkerInDarkStylesAndLighterInLightOnes) {
  StylePalette dark;
  dark.window = Color::FromRgb(0x404040);
  dark.dark = true;
  EXPECT_EQ(FieldColor(dark).Rgb(), 0x303030u);
  StylePalette light;
  light.window = Color::FromRgb(0xC0C0C0);
  EXPECT_EQ(FieldColor(light).Rgb(), 0xEFEFEFu);  // 0xC0 + 0x3F * 0.75, rounded
}

}  // namespace
}  // namespace lumo
