// The colours of one visual style, as portable code defines them (styles/style_palettes.h holds
// the table) and as a port receives them to apply (Platform::ApplyStyle).
// A plain value; any thread.
#pragma once

#include <string>

#include "styles/color.h"

namespace lumo {

struct StylePalette {
  std::string name;
  Color window, window_text, button, button_text, highlight, highlight_text, caption, caption_text,
      border;
  bool dark = false;
};

// The background of edit fields in a style: a step darker than the window in a dark style and
// lighter in a light one.
constexpr Color FieldColor(const StylePalette& palette) {
  return palette.dark ? MixColors(palette.window, kBlack, 0.25)
                      : MixColors(palette.window, kWhite, 0.75);
}

}  // namespace lumo
