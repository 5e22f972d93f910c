// Previews of the visual styles: a small sample window (frame, caption bar with a caption, and
// the two buttons "OK" and "Cancel") painted in a style's palette into an RGBA image, and a
// minimal PNG encoder (zlib's Deflate) to hand the image to anything that shows pictures.
//
// Portable and self-contained: the text is drawn with a built-in 5 x 7 pixel font, so no font
// or platform facility is involved. Images are plain values owned by the caller. The functions
// keep no state; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "styles/color.h"
#include "styles/style_palette.h"
#include "util/status.h"

namespace lumo {

// A picture of width x height pixels, rows top to bottom, 4 bytes per pixel (R, G, B, A).
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  RgbaImage() = default;
  RgbaImage(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4, 0) {}

  // The colour of the pixel at (x, y) (alpha left out); black outside the image.
  Color ColorAt(int x, int y) const;
  uint8_t Alpha(int x, int y) const;
  // Fills the rectangle, clipped to the image, with an opaque colour.
  void Fill(int x, int y, int w, int h, Color color);
};

// The sizes of the sample window's parts, in pixels.
inline constexpr int kPreviewButtonWidth = 75;
inline constexpr int kPreviewButtonHeight = 25;
inline constexpr int kPreviewOkLeft = 30;
inline constexpr int kPreviewCancelLeft = 110;
inline constexpr int kPreviewButtonsAboveBottom = 45;  // from the buttons' top to the bottom edge
inline constexpr int kPreviewFrameWidth = 3;
inline constexpr int kPreviewCaptionHeight = 22;

// Paints the sample window over the whole image: a frame in the border colour, a caption bar
// in the caption colours holding `caption` (ASCII is drawn, any other character as '?'), the
// window's face, and the buttons "OK" and "Cancel" (75 x 25, at 30 and 110 pixels from the
// left, their tops 45 pixels above the bottom edge). Parts that do not fit are clipped.
// `width` and `height` must be positive.
RgbaImage PaintThemePreview(const StylePalette& palette, std::string_view caption, int width,
                            int height);

// The image as a PNG file (8-bit RGBA, not interlaced).
Status EncodePng(const RgbaImage& image, std::string* png);

}  // namespace lumo
