// The icon file of a package turned into the pictures the desktop is given: each format's
// pictures read back pixel by pixel, the choice among an ICO's images, and the refusals with
// their reasons.
#include "desktop/app_icon.h"

#include <gtest/gtest.h>

#include "desktop/builtin_icon.h"
#include "desktop/icon_fixture.h"
#include "desktop/png_codec.h"

namespace lumo {
namespace {

using testing::Checker;
using testing::DecodePng;
using testing::IcoBitmap;
using testing::IcoFile;
using testing::Pixels;
using testing::PngClaiming;

// Each pixel is packed as 0xRRGGBBAA, so shifting by 24, 16, 8 and 0 emits the bytes in the R, G,
// B, A order of PNG. Opaque red, 0xFF0000FF, becomes FF 00 00 FF.
std::string PngOf(const Pixels& p) {
  std::vector<uint8_t> bytes;
  for (uint32_t c : p.rgba) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(c >> shift));
  }
  return EncodePng(p.width, p.height, bytes);
}

// A failed decode is recorded but does not stop the test; the caller then goes on with whatever is
// in the pixels.
Pixels Decoded(const IconPicture& picture) {
  Pixels pixels;
  EXPECT_TRUE(DecodePng(picture.bytes, &pixels)) << "not a PNG of RGBA pixels";
  return pixels;
}

constexpr char kSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
    "<rect width=\"10\" height=\"10\" fill=\"red\"/></svg>\n";

// The root element decides what counts as SVG. What comes before it has to be skipped properly,
// even a '>' inside a comment or a '<b>' inside a doctype entity, while an svg element nested in
// html does not count. The cursor bytes need an explicit length of 6 because they contain NULs;
// they differ from an icon header in the type field, 2 instead of 1.
TEST(AppIconTest, FormatsAreKnownByTheirContent) {
  const struct {
    const char* name;
    std::string bytes;
    IconFormat format;
  } cases[] = {
      {"png", PngOf(Checker(2, 2)), IconFormat::kPng},
      {"ico", IcoFile({{2, IcoBitmap(Checker(2, 2), 32)}}), IconFormat::kIco},
      {"svg", kSvg, IconFormat::kSvg},
      {"svg after a byte-order mark, declaration, comment and doctype",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- drawn > by hand -->\n"
       "<!DOCTYPE svg [<!ENTITY a \"<b>\">]>\n<svg width=\"1\"/>",
       IconFormat::kSvg},
      {"svg with a prefixed root", "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"/>",
       IconFormat::kSvg},
      {"another XML document", "<?xml version=\"1.0\"?><html><svg/></html>", IconFormat::kUnknown},
      {"an element only named like svg", "<svgx/>", IconFormat::kUnknown},
      {"a cursor file", std::string("\0\0\2\0\1\0", 6), IconFormat::kUnknown},
      {"text", "hello", IconFormat::kUnknown},
      {"nothing", "", IconFormat::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(SniffIconFormat(c.bytes), c.format) << c.name;
  EXPECT_EQ(IconEntryName(IconFormat::kSvg), "lumo-icon.svg");
}

// Each bit depth icons use, at a width whose rows need padding to 4 bytes, read back with the
// transparency of the mask; a 32-bit image keeps its alpha channel.
TEST(AppIconTest, IcoBitmapsOfEveryDepthBecomeTheSamePixels) {
  // At 5 pixels wide, a row takes 1, 3, 5 or 15 bytes at 1, 4, 8 or 24 bits and is padded to 4, 4,
  // 8 or 16. At 32 bits it takes 20 and needs no padding.
  const Pixels picture = Checker(5, 3);
  for (int bits : {1, 4, 8, 24, 32}) {
    // One bit holds two colours: a picture of two colours and a transparent corner.
    Pixels expected = picture;
    if (bits == 1) {
      // Red stays red, every other visible colour becomes green, and pixels with alpha 0 are left
      // alone, so the bitmap needs just two palette entries.
      for (uint32_t& c : expected.rgba) {
        if (c & 0xFF) c = (c == 0xFF0000FF) ? 0xFF0000FF : 0x00FF00FF;
      }
    }
    std::vector<IconPicture> pictures;
    ASSERT_TRUE(IconPicturesOf(IcoFile({{5, IcoBitmap(expected, bits)}}), &pictures).ok()) << bits;
    ASSERT_EQ(pictures.size(), 1u) << bits;
    EXPECT_EQ(pictures[0].format, IconPicture::Format::kPng);
    EXPECT_EQ(pictures[0].size, 5) << bits;
    const Pixels read = Decoded(pictures[0]);
    // Transparent pixels keep no colour worth comparing.
    Pixels masked = read;
    // Only the side read back is normalised, so the expected picture must already hold 0 in its
    // transparent pixels for the comparison to succeed.
    for (uint32_t& c : masked.rgba) {
      if ((c & 0xFF) == 0) c = 0;
    }
    EXPECT_TRUE(masked == expected) << bits << " bits a pixel";
  }
}

TEST(AppIconTest, A32BitBitmapWithoutAlphaTakesItsTransparencyFromTheMask) {
  // Old writers leave every alpha byte 0 and say everything in the mask.
  Pixels with_alpha = Checker(3, 2);
  std::string bitmap = IcoBitmap(with_alpha, 32);
  // Pixels follow the 40-byte bitmap header as B, G, R, A, so the first alpha byte is at 43. Two
  // rows of 3 pixels take 24 bytes; the loop clears offsets 43, 47, 51, 55, 59 and 63 and stops
  // before the mask, which begins at 64.
  for (size_t at = 40 + 3; at < 40 + 2 * 12; at += 4) bitmap[at] = '\0';
  std::vector<IconPicture> pictures;
  ASSERT_TRUE(IconPicturesOf(IcoFile({{3, bitmap}}), &pictures).ok());
  const Pixels read = Decoded(pictures[0]);
  EXPECT_EQ(read.At(0, 0) & 0xFF, 0u);
  // The stored alpha is 0 here, yet the pixel must come out fully opaque because the mask does not
  // hide it.
  EXPECT_EQ(read.At(1, 0), 0x00FF00FFu);
  EXPECT_EQ(read.At(2, 1), 0xFF0000FFu);
}

// Of each size the image with the most colours wins, a PNG before a bitmap of the same depth;
// pictures come smallest first; an image that cannot be read gives way to the others.
TEST(AppIconTest, EachSizeOfAnIcoGivesItsBestImage) {
  const Pixels small = Checker(16, 16);
  const Pixels large = Checker(32, 32, false);
  std::string unreadable = IcoBitmap(Checker(48, 48), 32);
  unreadable[14] = 16;  // 16 bits a pixel: no icon writer uses it, and it is not read
  // The entries are deliberately out of order: 32 comes before 16, and the 4-bit image before the
  // 32-bit one, so neither file order nor first place can give the right answer. Five entries of
  // three sizes leave two pictures.
  const std::string ico = IcoFile({{32, IcoBitmap(large, 4)},
                                   {48, unreadable},
                                   {32, IcoBitmap(large, 32)},
                                   {16, PngOf(small)},
                                   {16, IcoBitmap(small, 32)}});
  std::vector<IconPicture> pictures;
  ASSERT_TRUE(IconPicturesOf(ico, &pictures).ok());
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].size, 16);
  EXPECT_EQ(pictures[0].bytes, PngOf(small)) << "the PNG is passed on as it is";
  EXPECT_EQ(pictures[1].size, 32);
  EXPECT_TRUE(Decoded(pictures[1]) == large);
}

TEST(AppIconTest, PngAndSvgFilesAreTheirOwnPicture) {
  const std::string png = PngOf(Checker(7, 3));
  std::vector<IconPicture> pictures;
  ASSERT_TRUE(IconPicturesOf(png, &pictures).ok());
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].size, 7);
  EXPECT_EQ(pictures[0].bytes, png);
  // The vector still holds the PNG picture from the call above, so a size of 1 afterwards shows
  // that the call replaces old contents and does not append.
  ASSERT_TRUE(IconPicturesOf(kSvg, &pictures).ok());
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].format, IconPicture::Format::kSvg);
  EXPECT_EQ(pictures[0].bytes, kSvg);
}

TEST(AppIconTest, TheBuiltInIconReadsInEverySize) {
  std::vector<IconPicture> pictures;
  ASSERT_TRUE(IconPicturesOf(BuiltInIconFile(), &pictures).ok());
  std::vector<int> sizes;
  for (const IconPicture& picture : pictures) {
    sizes.push_back(picture.size);
    Pixels pixels;
    EXPECT_TRUE(DecodePng(picture.bytes, &pixels)) << picture.size;
  }
  // The exact list also fixes the order, smallest first, and fails if a size is lost because its
  // image could not be read.
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));
}

TEST(AppIconTest, FilesThatAreNoUsableIconAreRefusedWithTheirReason) {
  const std::string png = PngOf(Checker(4, 4));
  std::string damaged_png = png;
  // The IHDR data fills offsets 16 to 28, after the signature, chunk length and chunk type. The
  // chunk's CRC covers it, so one flipped bit there is enough to be noticed.
  damaged_png[20] ^= 1;  // a byte of the header's width: its CRC no longer fits
  std::string zero_alpha_16bit = IcoBitmap(Checker(2, 2), 32);
  zero_alpha_16bit[14] = 16;
  std::string compressed = IcoBitmap(Checker(2, 2), 8);
  // Offset 16 is the compression field of the bitmap header, where 0 means plain pixels.
  compressed[16] = 1;  // RLE8
  const struct {
    const char* name;
    std::string bytes;
    // A fragment that must occur somewhere in the message, so the wording around it may change
    // freely.
    const char* reason;
  } cases[] = {
      {"empty", "", "it is empty"},
      {"text", "just some words", "it is not a PNG, an ICO or an SVG image"},
      {"JPEG", "\xFF\xD8\xFF\xE0 JFIF", "a JPEG image"},
      {"GIF", "GIF89a....", "a GIF image"},
      {"BMP", "BM............", "a BMP image"},
      {"cursor", std::string("\0\0\2\0\1\0", 6), "a cursor file"},
      {"compressed SVG", "\x1F\x8B\x08\x00", "compressed"},
      {"executable", "\x7F" "ELF\x02\x01", "an executable"},
      {"too large", std::string(kMaxAppIconFileSize + 1, '<'), "at most 1048576"},
      {"PNG cut short", png.substr(0, png.size() - 5), "cut short"},
      {"PNG damaged", damaged_png, "IHDR chunk is damaged"},
      {"PNG of a huge picture", PngClaiming(4000, 16), "4000 x 16 pixels"},
      {"PNG of no pixels", PngClaiming(0, 16), "no pixels"},
      {"ICO cut short", IcoFile({{2, IcoBitmap(Checker(2, 2), 32)}}).substr(0, 20),
       "the ICO file is invalid"},
      {"ICO of no images", std::string("\0\0\1\0\0\0", 6), "holds no images"},
      {"ICO of a depth not read", IcoFile({{2, zero_alpha_16bit}}), "16 bits a pixel"},
      {"ICO of a compressed bitmap", IcoFile({{2, compressed}}), "compressed, which is not read"},
      {"ICO of a bitmap cut short", IcoFile({{2, IcoBitmap(Checker(2, 2), 24).substr(0, 44)}}),
       "cut short"},
      {"ICO of a huge bitmap", IcoFile({{0, IcoBitmap(Checker(1100, 1), 1)}}), "1100 x 1 pixels"},
      {"SVG never closed", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/>", "never closed"},
      {"SVG not in UTF-8", "<svg>\xE9t\xE9</svg>", "not UTF-8"},
  };
  // Some cuts are chosen by layout. An ICO header and one directory entry take 6 + 16 = 22 bytes,
  // so 20 ends inside the entry; 44 bytes of bitmap keep the 40-byte header but only 4 of the 16
  // pixel bytes. The 1100-pixel bitmap has 0 in its directory entry, so its real width has to come
  // from the bitmap header.
  for (const auto& c : cases) {
    // Starting with one picture shows that a refusal empties the output, so a caller cannot
    // mistake old pictures for a result.
    std::vector<IconPicture> pictures{IconPicture{}};
    const Status st = IconPicturesOf(c.bytes, &pictures);
    EXPECT_EQ(st.code(), Status::Code::kInvalidArgument) << c.name;
    EXPECT_NE(st.message().find(c.reason), std::string::npos) << c.name << ": " << st.message();
    EXPECT_TRUE(pictures.empty()) << c.name;
  }
}

TEST(AppIconTest, EachSizeIsDrawnFromThePictureThatLosesLeast) {
  const auto png = [](int size) { return IconPicture{IconPicture::Format::kPng, size, ""}; };
  const std::vector<IconPicture> pngs = {png(16), png(48), png(256)};
  const struct {
    int size;
    int chosen;
  } cases[] = {{8, 16}, {16, 16}, {24, 48}, {48, 48}, {64, 256}, {512, 256}};
  // The smallest picture at least as large as the request wins, since shrinking loses less than
  // enlarging: 24 takes 48, not 16. Past the largest, as with 512, the 256 one has to do.
  for (const auto& c : cases) EXPECT_EQ(PictureForSize(pngs, c.size)->size, c.chosen) << c.size;
  std::vector<IconPicture> with_svg = pngs;
  // The SVG has size 0 and comes last, yet it is preferred even where a PNG of exactly 16 exists.
  with_svg.push_back({IconPicture::Format::kSvg, 0, kSvg});
  EXPECT_EQ(PictureForSize(with_svg, 16)->format, IconPicture::Format::kSvg);
  // With no pictures the result is null, so callers must check it before use.
  EXPECT_EQ(PictureForSize({}, 16), nullptr);
}

}  // namespace
}  // namespace lumo
