// The visual styles the application carries: one palette per style name, defined once here for
// every port. A port turns a palette into its own look (the gtk port into a CSS style sheet);
// "Windows", the system's own look, has no palette.
//
// Colours are 0x00RRGGBB. Every palette is coherent: text colours are readable on the colour
// they are drawn on, and a style marked dark has a dark window colour with light text.
//
// The table is immutable and built once on first use; any thread may read it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "port/port.h"

namespace lumo {

// The palettes of the 39 named styles, in the order the application lists them.
const std::vector<port::StylePalette>& StylePalettes();

// The palette whose name equals `name` exactly (with case); null for "Windows" and for a name
// that is no style.
const port::StylePalette* FindStylePalette(std::string_view name);

// The red, green and blue parts of a palette colour.
inline constexpr uint8_t ColorRed(uint32_t color) { return static_cast<uint8_t>(color >> 16); }
inline constexpr uint8_t ColorGreen(uint32_t color) { return static_cast<uint8_t>(color >> 8); }
inline constexpr uint8_t ColorBlue(uint32_t color) { return static_cast<uint8_t>(color); }

}  // namespace lumo
