// The visual styles the application carries: one palette per style name, defined once here for
// every port. A port turns a palette into its own look (the gtk port into a CSS style sheet);
// "Windows", the system's own look, has no palette.
//
// The table writes colours as 0x00RRGGBB. Every palette is coherent: text colours are readable on the colour
// they are drawn on, and a style marked dark has a dark window colour with light text.
//
// The table is immutable and built once on first use; any thread may read it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "styles/style_palette.h"

namespace lumo {

// The palettes of the 39 named styles, in the order the application lists them.
const std::vector<StylePalette>& StylePalettes();

// The palette whose name equals `name` exactly (with case); null for "Windows" and for a name
// that is no style.
const StylePalette* FindStylePalette(std::string_view name);

}  // namespace lumo
