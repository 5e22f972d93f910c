/*
 * Paints a small sample window into an RGBA buffer and packs such a buffer into a PNG.
 * PaintThemePreview works from the outside in: the border colour covers the whole image, then the
 * caption bar, the face, the text and the buttons are laid over it, so the order of the calls
 * decides what stays visible. The drawing reaches the pixels through RgbaImage::Fill, which clips
 * to the image, so the layout code may compute positions beyond the edges. EncodePng takes the
 * finished image separately, compresses its rows with zlib and wraps them in checksummed chunks.
 */
#include "styles/theme_preview.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "styles/style_palettes.h"

namespace lumo {
namespace {

// The printable ASCII characters 32 to 126 in a 5 x 7 pixel font: five columns per character,
// left to right, bit 0 the top row.
constexpr uint8_t kFont5x7[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00},  // space !
    {0x00, 0x07, 0x00, 0x07, 0x00}, {0x14, 0x7F, 0x14, 0x7F, 0x14},  // " #
    {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},  // $ %
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00},  // & '
    {0x00, 0x1C, 0x22, 0x41, 0x00}, {0x00, 0x41, 0x22, 0x1C, 0x00},  // ( )
    {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},  // * +
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08},  // , -
    {0x00, 0x60, 0x60, 0x00, 0x00}, {0x20, 0x10, 0x08, 0x04, 0x02},  // . /
    {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},  // 0 1
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31},  // 2 3
    {0x18, 0x14, 0x12, 0x7F, 0x10}, {0x27, 0x45, 0x45, 0x45, 0x39},  // 4 5
    {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},  // 6 7
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E},  // 8 9
    {0x00, 0x36, 0x36, 0x00, 0x00}, {0x00, 0x56, 0x36, 0x00, 0x00},  // : ;
    {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},  // < =
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06},  // > ?
    {0x32, 0x49, 0x79, 0x41, 0x3E}, {0x7E, 0x11, 0x11, 0x11, 0x7E},  // @ A
    {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},  // B C
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41},  // D E
    {0x7F, 0x09, 0x09, 0x09, 0x01}, {0x3E, 0x41, 0x49, 0x49, 0x7A},  // F G
    {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},  // H I
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41},  // J K
    {0x7F, 0x40, 0x40, 0x40, 0x40}, {0x7F, 0x02, 0x0C, 0x02, 0x7F},  // L M
    {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},  // N O
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E},  // P Q
    {0x7F, 0x09, 0x19, 0x29, 0x46}, {0x46, 0x49, 0x49, 0x49, 0x31},  // R S
    {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},  // T U
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x3F, 0x40, 0x38, 0x40, 0x3F},  // V W
    {0x63, 0x14, 0x08, 0x14, 0x63}, {0x07, 0x08, 0x70, 0x08, 0x07},  // X Y
    {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},  // Z [
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00},  // backslash ]
    {0x04, 0x02, 0x01, 0x02, 0x04}, {0x40, 0x40, 0x40, 0x40, 0x40},  // ^ _
    {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},  // ` a
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20},  // b c
    {0x38, 0x44, 0x44, 0x48, 0x7F}, {0x38, 0x54, 0x54, 0x54, 0x18},  // d e
    {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x0C, 0x52, 0x52, 0x52, 0x3E},  // f g
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00},  // h i
    {0x20, 0x40, 0x44, 0x3D, 0x00}, {0x7F, 0x10, 0x28, 0x44, 0x00},  // j k
    {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},  // l m
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38},  // n o
    {0x7C, 0x14, 0x14, 0x14, 0x08}, {0x08, 0x14, 0x14, 0x18, 0x7C},  // p q
    {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},  // r s
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C},  // t u
    {0x1C, 0x20, 0x40, 0x20, 0x1C}, {0x3C, 0x40, 0x30, 0x40, 0x3C},  // v w
    {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},  // x y
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00},  // z {
    {0x00, 0x00, 0x7F, 0x00, 0x00}, {0x00, 0x41, 0x36, 0x08, 0x00},  // | }
    {0x08, 0x04, 0x08, 0x10, 0x08},                                  // ~
};

// The advance is one pixel more than the glyph, which leaves a blank column between neighbouring
// characters.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;

// With the far edges excluded, a width is right - left, and two areas can share an edge value
// without overlapping.
struct Rect {
  int left, top, right, bottom;  // right and bottom excluded
};

// The characters of UTF-8 text as the font draws them: ASCII as it is, every other character
// (one lead byte and its continuation bytes) as '?'.
std::string DrawableText(std::string_view text) {
  // What comes out holds characters 32 to 126 and nothing else, which DrawText relies on when it
  // indexes the font table.
  std::string drawable;
  for (unsigned char c : text) {
    if (c < 0x80) {
      // Control characters and 127 have no glyph; left as they are they would index outside the
      // table.
      drawable += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    } else if ((c & 0xC0) != 0x80) {
      // The lead byte alone yields the '?', and continuation bytes (10xxxxxx) yield nothing. "é"
      // is C3 A9: C3 gives one '?', A9 is skipped, so the text keeps one cell per character.
      drawable += '?';
    }
  }
  return drawable;
}

// The width without the blank column after the last character, so that centring is exact: "Cancel"
// is 6 * 6 - 1 = 35 pixels. Empty text is handled apart, as the formula would give -1.
int TextWidth(std::string_view text) {
  return text.empty() ? 0 : static_cast<int>(text.size()) * kGlyphAdvance - 1;
}

// Draws printable ASCII text with its top-left corner at (x, y), clipped to `clip`.
void DrawText(RgbaImage& image, int x, int y, std::string_view text, Color color,
              const Rect& clip) {
  // The text must hold characters 32 to 126: the callers pass literals or the result of
  // DrawableText.
  for (char c : text) {
    // The table begins at the space, so 'A' (65) is entry 33.
    const uint8_t* glyph = kFont5x7[static_cast<unsigned char>(c) - 32];
    for (int col = 0; col < kGlyphWidth; ++col) {
      for (int row = 0; row < kGlyphHeight; ++row) {
        // The shift binds tighter than the &, so this tests bit `row` of the column; unset bits
        // leave the background as it is.
        if ((glyph[col] >> row & 1) == 0) continue;
        const int px = x + col, py = y + row;
        // The test is made per pixel, so a character that crosses the edge of `clip` is cut
        // through rather than dropped. Fill then clips to the image itself.
        if (px >= clip.left && px < clip.right && py >= clip.top && py < clip.bottom) {
          image.Fill(px, py, 1, 1, color);
        }
      }
    }
    x += kGlyphAdvance;
  }
}

// Two nested fills make the outline: the first covers the whole box, the second all but its
// outermost pixels. The label is centred by its drawn width: "OK" is 11 pixels wide, so it starts
// (75 - 11) / 2 = 32 pixels from the left and (25 - 7) / 2 = 9 from the top. Its clip lies inside
// the outline, so a label too long for the button cannot paint over the edge.
void DrawButton(RgbaImage& image, int left, int top, std::string_view label, bool is_default,
                const StylePalette& palette) {
  const Rect box{left, top, left + kPreviewButtonWidth, top + kPreviewButtonHeight};
  // A one-pixel outline; the default button's is in the highlight colour, as focus shows.
  image.Fill(left, top, kPreviewButtonWidth, kPreviewButtonHeight,
             is_default ? palette.highlight : palette.border);
  image.Fill(left + 1, top + 1, kPreviewButtonWidth - 2, kPreviewButtonHeight - 2, palette.button);
  const int text_x = left + (kPreviewButtonWidth - TextWidth(label)) / 2;
  const int text_y = top + (kPreviewButtonHeight - kGlyphHeight) / 2;
  DrawText(image, text_x, text_y, label, palette.button_text,
           {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1});
}

// PNG stores its integers with the highest byte first: 75 is written as 00 00 00 4B. The cast to
// char keeps the low eight bits of each shifted value.
void AppendBigEndian32(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(value >> shift));
}

// A PNG chunk is length, type, data and CRC. The length counts the data alone, while the CRC
// covers type and data but not the length.
void AppendChunk(std::string* png, const char type[4], const std::string& data) {
  AppendBigEndian32(png, static_cast<uint32_t>(data.size()));
  // Kept as an offset, not a pointer, because the appends that follow may move the string's
  // buffer.
  const size_t type_at = png->size();
  png->append(type, 4);
  png->append(data);
  const auto* crc_bytes = reinterpret_cast<const Bytef*>(png->data() + type_at);
  // The inner call with Z_NULL returns zlib's starting value. An empty chunk still has a CRC,
  // taken over the four type bytes.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), crc_bytes, static_cast<uInt>(4 + data.size()));
  AppendBigEndian32(png, static_cast<uint32_t>(crc));
}

}  // namespace

// A pixel's bytes start at (y * width + x) * 4: in an image 10 pixels wide, (3, 2) is at 92. The
// cast to size_t comes before the multiplication, so a large image does not overflow int.
Color RgbaImage::ColorAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return kBlack;
  const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
  return Color::FromRgb(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
}

// Outside the image the answer is 0, the same as for a pixel inside that nothing has painted yet.
uint8_t RgbaImage::Alpha(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  return pixels[(static_cast<size_t>(y) * width + x) * 4 + 3];
}

void RgbaImage::Fill(int x, int y, int w, int h, Color color) {
  // The rectangle is cut to the image before the loops: x = -2 with w = 5 fills columns 0 to 2. A
  // height of zero or less gives no rows.
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + w, width), bottom = std::min(y + h, height);
  for (int row = top; row < bottom; ++row) {
    uint8_t* p = &pixels[(static_cast<size_t>(row) * width + left) * 4];
    for (int col = left; col < right; ++col, p += 4) {
      p[0] = color.red();
      p[1] = color.green();
      p[2] = color.blue();
      // Colours replace what was there without blending, and the alpha byte, zero in a new image,
      // becomes opaque.
      p[3] = 0xFF;
    }
  }
}

RgbaImage PaintThemePreview(const StylePalette& palette, std::string_view caption, int width,
                            int height) {
  // Negative sizes become 0 before the buffer is allocated, since they would turn into huge values
  // as size_t. The empty image returned for them is one that EncodePng refuses.
  RgbaImage image(std::max(width, 0), std::max(height, 0));
  if (image.width == 0 || image.height == 0) return image;

  // Frame, then the caption bar and the window's face inside it.
  image.Fill(0, 0, image.width, image.height, palette.border);
  // The caption bar and the face leave out this margin on each side, and what stays uncovered of
  // the border colour is the frame.
  const int inner_left = kPreviewFrameWidth, inner_right = image.width - kPreviewFrameWidth;
  const int caption_top = kPreviewFrameWidth;
  const int caption_bottom = caption_top + kPreviewCaptionHeight;
  image.Fill(inner_left, caption_top, inner_right - inner_left, kPreviewCaptionHeight,
             palette.caption);
  // The face takes the rows between the caption bar and the lower frame. At a height of 200 it
  // starts at 3 + 22 = 25 and is 200 - 3 - 25 = 172 rows high, ending at row 196.
  image.Fill(inner_left, caption_bottom, inner_right - inner_left,
             image.height - kPreviewFrameWidth - caption_bottom, palette.window);

  // The close box at the right end of the caption bar; the caption text stops before it.
  const int close_left = inner_right - kPreviewCaptionHeight;
  // Shared by the caption and the "x" so that they stand on one line: 3 + (22 - 7) / 2 = 10.
  const int text_y = caption_top + (kPreviewCaptionHeight - kGlyphHeight) / 2;
  DrawText(image, close_left + (kPreviewCaptionHeight - kGlyphWidth) / 2, text_y, "x",
           palette.caption_text, {close_left, caption_top, inner_right, caption_bottom});
  // The caption may be any UTF-8 text, so it passes through DrawableText first. The clip ends two
  // pixels before the close box, which keeps a long caption from running into the "x".
  DrawText(image, inner_left + 6, text_y, DrawableText(caption), palette.caption_text,
           {inner_left, caption_top, close_left - 2, caption_bottom});

  // Measured from the bottom edge, so the buttons follow the height: at 200 their top is 155.
  // Below 45 it is negative, and Fill cuts off the upper part. The left positions are fixed, with
  // "Cancel" reaching to 110 + 75 = 185; the buttons are painted after the frame and clipped to
  // the image, not to the face, so in a narrow image they cover the frame.
  const int buttons_top = image.height - kPreviewButtonsAboveBottom;
  DrawButton(image, kPreviewOkLeft, buttons_top, "OK", true, palette);
  DrawButton(image, kPreviewCancelLeft, buttons_top, "Cancel", false, palette);
  return image;
}

Status EncodePng(const RgbaImage& image, std::string* png) {
  png->clear();
  // The fields of RgbaImage are public, so the buffer is checked against the sizes: the row loop
  // below reads by width and height and would otherwise run past the end.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return Status::InvalidArgument("A PNG needs an image of at least one pixel");
  }
  // Each row is preceded by its filter type, 0 (none): Deflate does the work.
  const size_t row_bytes = static_cast<size_t>(image.width) * 4;
  std::string raw;
  // One extra byte per row for the filter type: a 2 x 3 image takes (8 + 1) * 3 = 27 bytes.
  raw.reserve((row_bytes + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(&image.pixels[y * row_bytes]), row_bytes);
  }
  // The largest size the compressed data can have. compress2 needs that much room and then stores
  // the real size in `packed_size`, to which the string is cut afterwards.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return Status::IOError("The PNG image data cannot be compressed");
  }
  packed.resize(packed_size);

  std::string header;
  AppendBigEndian32(&header, static_cast<uint32_t>(image.width));
  AppendBigEndian32(&header, static_cast<uint32_t>(image.height));
  // The length is given because the literal holds zero bytes, at the first of which a plain C
  // string would end. With the two sizes before it the header has the 13 bytes IHDR requires.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, Deflate, filters, no interlace

  png->assign("\x89PNG\r\n\x1A\n", 8);
  // PNG requires IHDR first and IEND last. The image data goes into a single IDAT, in the zlib
  // format that compress2 produces.
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", packed);
  AppendChunk(png, "IEND", std::string());
  return Status::Ok();
}

}  // namespace lumo
