// Style previews: where the sample window's parts land in the picture, and PNG files that a
// decoder written here from the PNG rules (chunks, CRCs, zlib data, filter bytes) reads back
// pixel for pixel.
#include "styles/theme_preview.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "styles/style_palettes.h"
#include "styles/styles_utils.h"

namespace lumo {
namespace {

// EXPECT is used because ASSERT needs a function that returns void. The static default palette
// gives the reference something that outlives the call, so a missing name is reported as a failure
// rather than a null dereference.
const StylePalette& Palette(const char* name) {
  const StylePalette* palette = FindStylePalette(name);
  EXPECT_NE(palette, nullptr) << name;
  static const StylePalette kNone;
  return palette != nullptr ? *palette : kNone;
}

// Right and bottom are exclusive, and only exact colour matches count. The caller keeps the
// rectangle inside the image.
int CountColor(const RgbaImage& image, int left, int top, int right, int bottom, Color color) {
  int n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) n += image.ColorAt(x, y) == color;
  }
  return n;
}

// The probes sit on both sides of each edge, so a part shifted or resized by one pixel is noticed:
// the OK outline is checked at its last column and row, and the window face just beyond them.
TEST(ThemePreviewTest, TheSampleWindowsPartsAreWhereTheyBelong) {
  const StylePalette& p = Palette("Windows10 Dark");
  const int w = 300, h = 180;
  const RgbaImage image = PaintThemePreview(p, "Windows10 Dark", w, h);
  ASSERT_EQ(image.width, w);
  ASSERT_EQ(image.height, h);
  // Buttons are placed from the bottom edge, so their top row follows the height of the picture.
  const int top = h - kPreviewButtonsAboveBottom;

  const struct {
    const char* what;
    int x, y;
    Color color;
  } probes[] = {
      {"frame, top left", 0, 0, p.border},
      {"frame, bottom right", w - 1, h - 1, p.border},
      {"caption bar", kPreviewFrameWidth + 1, kPreviewFrameWidth + 1, p.caption},
      {"window face", w - 20, h - 10, p.window},
      {"face just above the buttons", kPreviewOkLeft + 1, top - 1, p.window},
      {"face left of OK", kPreviewOkLeft - 1, top + 1, p.window},
      {"OK outline (default: highlight)", kPreviewOkLeft, top, p.highlight},
      {"OK outline, last column", kPreviewOkLeft + kPreviewButtonWidth - 1, top, p.highlight},
      {"OK outline, last row", kPreviewOkLeft, top + kPreviewButtonHeight - 1, p.highlight},
      {"face right of OK", kPreviewOkLeft + kPreviewButtonWidth, top + 1, p.window},
      {"face below OK", kPreviewOkLeft + 1, top + kPreviewButtonHeight, p.window},
      {"OK face", kPreviewOkLeft + 2, top + 2, p.button},
      {"Cancel outline", kPreviewCancelLeft, top, p.border},
      {"Cancel face", kPreviewCancelLeft + 2, top + 2, p.button},
      {"face right of Cancel", kPreviewCancelLeft + kPreviewButtonWidth, top + 1, p.window},
  };
  for (const auto& probe : probes) {
    EXPECT_EQ(image.ColorAt(probe.x, probe.y), probe.color) << probe.what;
    // The picture must be opaque at each probe, whatever part it falls on.
    EXPECT_EQ(image.Alpha(probe.x, probe.y), 0xFF) << probe.what;
  }

  // Text: the caption in the caption bar, the labels inside their buttons; "Cancel" has more
  // ink than "OK".
  const int caption_bottom = kPreviewFrameWidth + kPreviewCaptionHeight;
  // The threshold only shows that a caption was drawn. The count spans the whole bar, so the "x"
  // of the close box is included.
  EXPECT_GT(CountColor(image, 0, 0, w, caption_bottom, p.caption_text), 60);
  const int ok_ink = CountColor(image, kPreviewOkLeft, top, kPreviewOkLeft + kPreviewButtonWidth,
                                top + kPreviewButtonHeight, p.button_text);
  const int cancel_ink =
      CountColor(image, kPreviewCancelLeft, top, kPreviewCancelLeft + kPreviewButtonWidth,
                 top + kPreviewButtonHeight, p.button_text);
  EXPECT_GT(ok_ink, 10);
  EXPECT_GT(cancel_ink, ok_ink);
  // This count also covers the window face and the frame's sides, so it relies on a palette whose
  // button text differs from both the window and the border colour.
  EXPECT_EQ(CountColor(image, 0, caption_bottom, w, top, p.button_text), 0)
      << "no text outside the caption and the buttons";
}

TEST(ThemePreviewTest, CaptionsAreDrawnAndClipped) {
  const StylePalette& p = Palette("Luna");
  const int caption_bottom = kPreviewFrameWidth + kPreviewCaptionHeight;
  const RgbaImage a = PaintThemePreview(p, "Luna", 240, 120);
  const RgbaImage b = PaintThemePreview(p, "Sky", 240, 120);
  // Only the caption bar differs between two captions.
  EXPECT_NE(std::vector<uint8_t>(a.pixels.begin(), a.pixels.begin() + caption_bottom * 240 * 4),
            std::vector<uint8_t>(b.pixels.begin(), b.pixels.begin() + caption_bottom * 240 * 4));
  // Pixels are stored row by row at 4 bytes each, so this offset is the first byte below the
  // caption bar in a picture 240 wide.
  EXPECT_EQ(std::vector<uint8_t>(a.pixels.begin() + caption_bottom * 240 * 4, a.pixels.end()),
            std::vector<uint8_t>(b.pixels.begin() + caption_bottom * 240 * 4, b.pixels.end()));

  // A character beyond ASCII is drawn as one '?', whatever its length in UTF-8.
  EXPECT_EQ(PaintThemePreview(p, "\xC3\x89t\xE2\x82\xAC", 240, 120).pixels,
            PaintThemePreview(p, "?t?", 240, 120).pixels);

  // A caption too long for the bar stops before the close box; the box keeps its "x".
  const RgbaImage long_caption = PaintThemePreview(p, std::string(200, 'M'), 240, 120);
  const RgbaImage no_caption = PaintThemePreview(p, "", 240, 120);
  // The close box takes the last kPreviewCaptionHeight columns inside the frame.
  const int close_left = 240 - kPreviewFrameWidth - kPreviewCaptionHeight;
  for (int y = 0; y < caption_bottom; ++y) {
    // Starting 2 pixels left of the box checks that the long caption leaves a gap there too.
    for (int x = close_left - 2; x < 240; ++x) {
      ASSERT_EQ(long_caption.ColorAt(x, y), no_caption.ColorAt(x, y)) << x << "," << y;
    }
  }
  // Makes the comparison above meaningful: without any ink in the box, two empty areas would also
  // be equal.
  EXPECT_GT(CountColor(no_caption, close_left, 0, 240, caption_bottom, p.caption_text), 0);

  // Sizes smaller than the layout clip it instead of failing.
  for (const auto& [width, height] : {std::pair{1, 1}, {10, 200}, {200, 10}, {60, 50}}) {
    const RgbaImage small = PaintThemePreview(p, "Luna", width, height);
    // The cast comes first so that the whole product is computed as size_t.
    ASSERT_EQ(small.pixels.size(), static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      // Even at 1 x 1, where no button fits, each pixel must be painted opaque.
      for (int x = 0; x < width; ++x) ASSERT_EQ(small.Alpha(x, y), 0xFF) << width << "x" << height;
    }
  }
}

// ---- A PNG reader for the tests ----------------------------------------------------------------

uint32_t BigEndian32(const std::string& bytes, size_t at) {
  // Each byte passes through uint8_t first, since a signed char above 0x7F would spread its sign
  // into the upper bits. Bytes 00 00 01 40 give 320. The caller must leave four bytes from the
  // given position.
  return uint32_t{static_cast<uint8_t>(bytes[at])} << 24 |
         uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16 |
         uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8 | static_cast<uint8_t>(bytes[at + 3]);
}

// Reads an 8-bit RGBA, non-interlaced PNG whose rows all use filter 0; fails the test otherwise.
RgbaImage ReadPng(const std::string& png) {
  RgbaImage image;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  std::vector<std::string> order;
  std::string idat;
  // A chunk takes at least 12 bytes: length, type and CRC at 4 each, with the data between type
  // and CRC. The length field counts the data alone.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = BigEndian32(png, at);
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, length);
    const uint32_t crc = BigEndian32(png, at + 8 + length);
    const auto* typed = reinterpret_cast<const Bytef*>(png.data() + at + 4);
    // A PNG chunk's CRC covers its type and data but not its length field, hence the start at
    // offset 4 and the size 4 + length. The inner call returns zlib's starting value.
    EXPECT_EQ(crc, crc32(crc32(0, Z_NULL, 0), typed, 4 + length)) << type;
    order.push_back(type);
    if (type == "IHDR") {
      image.width = static_cast<int>(BigEndian32(data, 0));
      image.height = static_cast<int>(BigEndian32(data, 4));
      // The explicit length 5 is needed because the literal contains zero bytes. They stand for 8
      // bits per channel, RGBA, and the standard compression, filtering and no interlacing.
      EXPECT_EQ(data.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
    } else if (type == "IDAT") {
      idat += data;
    }
    at += 12 + length;
  }
  // One IDAT chunk is expected, so an encoder that splits its data would fail here although the
  // reader could join the pieces.
  EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // Each row starts with a filter byte: a 3 x 2 picture has rows of 3 * 4 + 1 = 13 bytes and 26
  // bytes in all.
  const size_t row = static_cast<size_t>(image.width) * 4 + 1;
  std::string raw(row * image.height, '\0');
  // Goes in as the room available and comes back as the size unpacked. Too much data makes
  // uncompress fail; too little shows in the size check after it.
  uLongf raw_size = raw.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                       reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
            Z_OK);
  EXPECT_EQ(raw_size, raw.size());
  for (int y = 0; y < image.height; ++y) {
    EXPECT_EQ(raw[y * row], '\0') << "filter of row " << y;
    // Leaves out the filter byte, so the collected pixels have the same layout as a painted image.
    image.pixels.insert(image.pixels.end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
  }
  return image;
}

TEST(ThemePreviewTest, PngFilesHoldTheExactPixels) {
  // The sizes include the smallest picture and one whose width and height differ, which would
  // reveal the two being swapped.
  for (const auto& [width, height] : {std::pair{1, 1}, {3, 2}, {320, 200}}) {
    const RgbaImage painted = PaintThemePreview(Palette("Ruby Graphite"), "Ruby", width, height);
    std::string png;
    ASSERT_TRUE(EncodePng(painted, &png).ok());
    const RgbaImage read = ReadPng(png);
    EXPECT_EQ(read.width, width);
    EXPECT_EQ(read.height, height);
    EXPECT_EQ(read.pixels, painted.pixels) << width << "x" << height;
  }
  // Old content in the output must be cleared when encoding is refused, so a caller cannot mistake
  // it for a picture.
  std::string png = "stale";
  EXPECT_FALSE(EncodePng(RgbaImage(), &png).ok());
  EXPECT_TRUE(png.empty());
}

// Unlike TrySetStyle, a preview needs the exact spelling, and "Windows" gets a message of its own
// because the system look has no palette to paint. The rows touch both ends of the size limit: 0
// and 4097 are refused, 1 and 4096 accepted.
TEST(ThemePreviewTest, DrawThemePreviewNamesItsRefusals) {
  const struct {
    const char* name;
    int width, height;
    const char* error;  // null: a PNG of that size
  } cases[] = {
      {"Windows", 200, 100, "Not available \"Windows\" preview."},
      {"Nope", 200, 100, "Style 'Nope' not found"},
      {"glow", 200, 100, "Style 'glow' not found"},  // exact names only
      {"Glow", 0, 100, "A preview is 1 to 4096 pixels wide and high, not 0 x 100"},
      {"Glow", 200, 4097, "A preview is 1 to 4096 pixels wide and high, not 200 x 4097"},
      {"Glow", 200, 100, nullptr},
      {"Windows10 SlateGray", 4096, 1, nullptr},
  };
  for (const auto& c : cases) {
    std::string png = "stale";
    const Status st = StyleUtils::DrawThemePreview(c.name, c.width, c.height, &png);
    if (c.error != nullptr) {
      EXPECT_EQ(st.message(), c.error) << c.name;
      EXPECT_TRUE(png.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(st.ok()) << c.name << ": " << st.message();
    const RgbaImage read = ReadPng(png);
    // The file must hold the same picture that painting directly gives, with the style's own name
    // as the caption.
    EXPECT_EQ(read.pixels,
              PaintThemePreview(*FindStylePalette(c.name), c.name, c.width, c.height).pixels)
        << c.name;
  }
  // Different styles give different pictures.
  std::string glow, glossy;
  ASSERT_TRUE(StyleUtils::DrawThemePreview("Glow", 200, 100, &glow).ok());
  ASSERT_TRUE(StyleUtils::DrawThemePreview("Glossy", 200, 100, &glossy).ok());
  EXPECT_NE(glow, glossy);
}

}  // namespace
}  // namespace lumo
