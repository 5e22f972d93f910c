// A colour of the application's visual styles and windows. Colours are written in two byte orders
// in this program: 0x00RRGGBB in the style palettes and style sheets, and 0x00BBGGRR in the
// settings and in Windows' drawing calls. A Color is made only through FromRgb or FromBgr and read
// back only through Rgb or Bgr, so the order is named at every crossing and the two cannot be
// swapped silently.
//
// A plain value; any thread.
#pragma once

#include <cstdint>

namespace lumo {

class Color {
 public:
  constexpr Color() = default;

  static constexpr Color FromRgb(uint32_t rgb) {
    return Color(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                 static_cast<uint8_t>(rgb));
  }
  static constexpr Color FromBgr(uint32_t bgr) {
    return Color(static_cast<uint8_t>(bgr), static_cast<uint8_t>(bgr >> 8),
                 static_cast<uint8_t>(bgr >> 16));
  }

  constexpr uint32_t Rgb() const {
    return (uint32_t{red_} << 16) | (uint32_t{green_} << 8) | uint32_t{blue_};
  }
  constexpr uint32_t Bgr() const {
    return (uint32_t{blue_} << 16) | (uint32_t{green_} << 8) | uint32_t{red_};
  }
  constexpr uint8_t red() const { return red_; }
  constexpr uint8_t green() const { return green_; }
  constexpr uint8_t blue() const { return blue_; }

  friend constexpr bool operator==(Color a, Color b) = default;

 private:
  constexpr Color(uint8_t red, uint8_t green, uint8_t blue)
      : red_(red), green_(green), blue_(blue) {}

  uint8_t red_ = 0, green_ = 0, blue_ = 0;
};

// `a` moved by `t` (0 to 1) towards `b`, channel by channel, for the shades a port derives from a
// palette (hover, pressed, disabled).
constexpr Color MixColors(Color a, Color b, double t) {
  const auto mix = [t](uint8_t from, uint8_t to) {
    return static_cast<uint8_t>(from + (to - from) * t + 0.5);
  };
  return Color::FromRgb((uint32_t{mix(a.red(), b.red())} << 16) |
                        (uint32_t{mix(a.green(), b.green())} << 8) | mix(a.blue(), b.blue()));
}

inline constexpr Color kBlack = Color::FromRgb(0x000000);
inline constexpr Color kWhite = Color::FromRgb(0xFFFFFF);

}  // namespace lumo
